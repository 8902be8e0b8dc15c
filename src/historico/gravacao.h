#pragma once
// Records what waits in the pending journal (pendentes.h), on a thread of its own with its own
// connection to the history, kept for the thread's life: at once when asked, at start, and
// every few seconds while something waits. Its signal arrives on the thread that made it.

#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace medifolha::historico {

struct PonteGravacao;

class GravacaoEmSegundoPlano : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVALO_MS = 3000;
    // How long this thread waits for another program's lock at each attempt.
    static constexpr int ESPERA_MS = 2000;

    // `arquivo`: the history's file (UTF-8 path). Tries once at once.
    explicit GravacaoEmSegundoPlano(const QString& arquivo, QObject* parent = nullptr);
    // Stops within about ESPERA_MS: a thread still waiting on a lock then ends by itself.
    ~GravacaoEmSegundoPlano() override;

    // Queued to the thread: records what waits now.
    void gravar_agora();

signals:
    // After each attempt: pages still waiting, and why the last could not be recorded.
    void estado(int restantes, const QString& erro);

private:
    class Trabalho;
    std::shared_ptr<PonteGravacao> ponte_;
    QThread* fio_ = nullptr;
    Trabalho* trabalho_ = nullptr; // lives on fio_
};

} // namespace medifolha::historico
