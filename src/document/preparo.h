#pragma once
// Images prepared off the window's thread: one worker thread, with a clone of the MuPDF context
// of the thread that made it, takes requests one at a time and hands each result to
// carregar_imagem (see document/imagem.h).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace medifolha::documento {

class PreparoEmSegundoPlano {
public:
    // `pronto` is called on the worker thread after each request is done (prepared or refused).
    explicit PreparoEmSegundoPlano(std::function<void()> pronto);
    // Finishes the request under way, drops the others, and waits for the thread.
    ~PreparoEmSegundoPlano();
    PreparoEmSegundoPlano(const PreparoEmSegundoPlano&) = delete;
    PreparoEmSegundoPlano& operator=(const PreparoEmSegundoPlano&) = delete;

    // Asks for the image at `caminho` prepared for the box, unless that is asked already.
    void pedir(const std::string& caminho, double caixa_largura, double caixa_altura);
    // Whether a request is waiting or under way.
    bool ocupado() const;
    // Waits until every request made so far is done.
    void esperar() const;

private:
    struct Pedido {
        std::string caminho;
        double caixa_largura;
        double caixa_altura;
        bool operator==(const Pedido&) const = default;
    };
    void trabalhar();

    std::function<void()> pronto_;
    mutable std::mutex trava_;
    mutable std::condition_variable mudou_;
    std::deque<Pedido> pedidos_;
    Pedido atual_{};
    bool trabalhando_ = false;
    bool parar_ = false;
    std::thread fio_;
};

} // namespace medifolha::documento
