#pragma once
// Images prepared off the window's thread. One worker thread serves the whole process: started
// by the first PreparoEmSegundoPlano, with a clone of that thread's MuPDF context, it takes the
// requests of every owner one at a time and hands each result to carregar_imagem (see
// document/imagem.h).
//
// The thread never ends before the process does. On Windows that is what keeps it sound: MinGW
// runs a thread_local object's destructor after the thread's storage for it has been freed, and
// both this program (the MuPDF context) and Qt (its regular expressions' JIT stack, used by
// folder listings) keep such objects; a worker that ended crashed in them now and then.
//
// Nothing here waits without a bound. The worker wakes on every change and looks again on a
// timer as well; esperar() takes a deadline; and an owner never waits for the thread: destroying
// it drops its waiting requests and returns, while one under way finishes on its own (its result
// still reaches the other threads and the disk cache) without telling the owner.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace medifolha::documento {

class PreparoEmSegundoPlano {
public:
    // `pronto` is called on the worker thread after each of this owner's requests is done
    // (prepared or refused), before esperar() sees it done; never once the destructor has
    // returned. It may ask for more.
    explicit PreparoEmSegundoPlano(std::function<void()> pronto);
    ~PreparoEmSegundoPlano();
    PreparoEmSegundoPlano(const PreparoEmSegundoPlano&) = delete;
    PreparoEmSegundoPlano& operator=(const PreparoEmSegundoPlano&) = delete;

    // Asks for the image at `caminho` prepared for the box, unless that is asked already.
    void pedir(const std::string& caminho, double caixa_largura, double caixa_altura);
    // Whether one of this owner's requests is waiting or under way.
    bool ocupado() const;
    // How many of this owner's requests are waiting or under way.
    int pendentes() const;
    // Waits until every request of this owner made so far is done, or `prazo` has passed: false
    // then. The default is far beyond any image within the accepted bounds.
    bool esperar(std::chrono::milliseconds prazo = std::chrono::seconds(120)) const;

    // Waits, at most `prazo`, until no request of any owner (gone ones included) is waiting or
    // under way; false if one still is. The process calls it before it ends, so that the worker
    // is not cut off halfway through writing a cache entry or preparing while statics go.
    static bool esperar_todos(std::chrono::milliseconds prazo);

    // For tests: while held, the worker waits with the request it has taken before preparing it
    // (it counts as under way), so that a test can see what happens meanwhile.
    static void segurar(bool segurado);
    // Whether the worker is waiting there.
    static bool segurado();

    struct Dono;

private:
    std::shared_ptr<Dono> dono_;
};

} // namespace medifolha::documento
