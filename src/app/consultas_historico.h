#pragma once
// What the window asks the history while a person types (the name's completion, the number's
// line, Ctrl+N's next number, the history window's search and page), answered by a thread of
// its own with its own connection: the server's, or the local file's. Connecting, the
// host-name lookup included, happens there too. Requests of one kind that come in a burst
// (a key after another) are sent once, a moment after the last; an answer that a newer
// request of its kind has made stale is dropped. Answers arrive as queued calls on the
// window's thread, to the object that asked, and never after it is gone.

#include "historico/historico.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace medifolha {

struct EstadoConsultas;

class ConsultasHistorico : public QObject {
    Q_OBJECT

public:
    // Keys come closer together than this while a person types.
    static constexpr int ESPERA_TECLAS_MS = 150;

    explicit ConsultasHistorico(QObject* parent = nullptr);
    // Stops within a bounded time, cutting a call to a stuck server.
    ~ConsultasHistorico() override;

    // Where the answers come from: the server, or the local file at `arquivo` (UTF-8, absolute).
    // Requests in flight for the old one are dropped.
    void usar(std::optional<historico::Servidor> servidor, const QString& senha,
              const QString& arquivo, int espera_ms);
    bool no_servidor() const { return no_servidor_; }

    // Runs `trabalho` on the worker; `resposta` gets its result on the window's thread, in
    // `contexto`'s thread, unless a newer request of `tipo` came meanwhile or `contexto` is
    // gone. `atraso_ms`: sent that long after the last request of its kind (0: at once).
    // A failure gives `resposta` nothing, and is reported by falhou().
    template <class R>
    void pedir(const QString& tipo, QObject* contexto,
               std::function<R(historico::Historico&)> trabalho,
               std::function<void(std::optional<R>)> resposta, int atraso_ms = 0) {
        pedir_ou_erro<R>(
            tipo, contexto, std::move(trabalho),
            [resposta = std::move(resposta)](std::optional<R> r, const QString&) {
                resposta(std::move(r));
            },
            atraso_ms);
    }
    // The same, with the failure's text when there is no result.
    template <class R>
    void pedir_ou_erro(const QString& tipo, QObject* contexto,
                       std::function<R(historico::Historico&)> trabalho,
                       std::function<void(std::optional<R>, const QString& erro)> resposta,
                       int atraso_ms = 0) {
        auto resultado = std::make_shared<std::optional<R>>();
        enviar(
            tipo, contexto,
            [resultado, trabalho = std::move(trabalho)](historico::Historico& h) {
                resultado->emplace(trabalho(h));
            },
            [resultado, resposta = std::move(resposta)](const QString* erro) {
                resposta(erro ? std::nullopt : std::move(*resultado), erro ? *erro : QString());
            },
            atraso_ms);
    }

    // Whether a request of `tipo` waits for its answer.
    bool esperando(const QString& tipo) const;

signals:
    // A request failed: `erro` holds the history's exception (ErroForaDoAr: the server away).
    void falhou(std::exception_ptr erro);

private:
    void enviar(const QString& tipo, QObject* contexto,
                std::function<void(historico::Historico&)> trabalho,
                std::function<void(const QString* erro)> resposta, int atraso_ms);
    void despachar(const QString& tipo);

    struct Pendente {
        QObject* contexto = nullptr;
        std::function<void(historico::Historico&)> trabalho;
        std::function<void(const QString*)> resposta;
    };
    class Trabalhador;
    std::shared_ptr<EstadoConsultas> estado_;
    QThread* fio_ = nullptr;
    Trabalhador* trabalhador_ = nullptr; // lives on fio_
    std::map<QString, QTimer*> atrasos_;
    std::map<QString, Pendente> adiados_;
    bool no_servidor_ = false;
};

} // namespace medifolha
