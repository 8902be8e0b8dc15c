#pragma once
// Signing off the window's thread, the way printing hands its jobs over: the certificate is
// opened and the file signed on one worker thread that lives as long as the process (it keeps
// a MuPDF context, and MinGW frees a thread's thread_local storage before destroying what is
// in it: a thread that ended would crash there), one job at a time, and each answer comes back
// to the window's event loop as a queued call. No event loop runs inside another meanwhile.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace medifolha {

class AssinaturaAssincrona : public QObject {
    Q_OBJECT

public:
    explicit AssinaturaAssincrona(QObject* pai = nullptr);
    // An answer still to come is dropped; the job itself finishes on the worker.
    ~AssinaturaAssincrona() override;

    // Runs `trabalho` on the worker, then `pronto` on this object's thread (unless this object
    // is gone by then). `trabalho` must not throw; what it finds it leaves where `pronto` reads
    // it. One job at a time: false, and nothing done, while one is under way. Throws
    // std::runtime_error (in Portuguese) when the worker cannot be started.
    bool executar(std::function<void()> trabalho, std::function<void()> pronto);

    // A job given whose answer has not been handed over yet.
    bool ocupada() const { return static_cast<bool>(atual_); }

    // Closing `janela` while a job is under way waits for its answer, at most `limite`; then
    // the window closes. fechando() says, meanwhile, that the window is on its way out.
    void segurar_fechamento(QWidget* janela, std::chrono::milliseconds limite);
    bool fechando() const { return static_cast<bool>(prazo_fechar_); }

    // For tests: while held, the worker waits before starting the job it has taken.
    static void segurar(bool segurado);

signals:
    void ocupacao_mudou(bool ocupada);

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

public:
    struct Estado;
    // The worker's answer, on this object's thread: `pronto` runs, unless handed over already.
    void entregar(const std::shared_ptr<Estado>& estado);

private:
    std::shared_ptr<Estado> atual_;
    QWidget* janela_ = nullptr;
    std::chrono::milliseconds limite_fechar_{0};
    QTimer* prazo_fechar_ = nullptr;
    bool pode_fechar_ = false;
};

} // namespace medifolha
