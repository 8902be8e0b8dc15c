#pragma once
// Sends what waits in the local history to the server, on a thread of its own (Qt SQL's
// connections belong to the thread that made them): at once when asked, and every minute
// while something waits. Its signals arrive on the thread that made it (the window's).

#include "historico/historico.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QThread;

namespace medifolha::historico {

struct PonteEnvio;

class EnvioEmSegundoPlano : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVALO_MS = 60000;
    // After the server refused the oldest row: it is tried again this soon, so that a row it
    // will never take is set aside within seconds and the rest goes on.
    static constexpr int INTERVALO_RECUSA_MS = 2000;
    // How long closing waits for a send in progress, which is cut off past it.
    static constexpr int ESPERA_PARAR_MS = 3000;

    // `arquivo_local`: the local history's file (UTF-8 path). Nothing is sent until
    // enviar_agora() or the first minute; the state is reported after each attempt.
    EnvioEmSegundoPlano(const QString& arquivo_local, const Servidor& servidor,
                        const QString& senha, int espera_ms = ESPERA_PADRAO_MS,
                        QObject* parent = nullptr);
    // Stops within a bounded time, cutting a call to a stuck server.
    ~EnvioEmSegundoPlano() override;

    // Queued to the thread: sends now (after what it is doing ends).
    void enviar_agora();
    // Stops the thread (bounded); nothing is sent after it.
    void parar();
    // Puts what was set aside back in the queue and sends now.
    void reenviar_separadas();

signals:
    // After each attempt: prescriptions still waiting, whether the server was away, and why.
    void estado(int pendentes, bool fora_do_ar, const QString& erro);
    // Prescriptions recorded on the server without their number, which another page had.
    void conflitos(const std::vector<medifolha::historico::Conflito>& lista);
    // After each attempt: prescriptions set aside because the server refused them.
    void nao_enviadas(int quantas, const QString& motivo);

private:
    class Trabalho;
    std::shared_ptr<PonteEnvio> ponte_;
    QThread* fio_ = nullptr;
    Trabalho* trabalho_ = nullptr; // lives on fio_
};

} // namespace medifolha::historico
