#include "app/laco_local.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <mutex>

namespace medifolha {

struct LacoLocal::Estado {
    std::mutex trava;
    // While a wait turns: its loop, and its look (only ever run on the loop's thread).
    QEventLoop* laco = nullptr;
    std::function<void()> olhar;
    void olhar_se_espera() {
        if (olhar)
            olhar();
    }
};

LacoLocal::LacoLocal() : estado_(std::make_shared<Estado>()) {}

LacoLocal::~LacoLocal() = default;

bool LacoLocal::esperar(const std::function<bool()>& pronto, std::chrono::milliseconds prazo,
                        std::chrono::milliseconds olhar, QEventLoop::ProcessEventsFlags flags,
                        const std::function<void()>& a_cada_olhada) {
    if (pronto())
        return true;
    const bool sem_prazo = prazo == std::chrono::milliseconds::max();
    const QDeadlineTimer fim =
        sem_prazo ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(prazo);
    QEventLoop laco;
    bool achou = false;
    {
        const std::lock_guard trava(estado_->trava);
        estado_->laco = &laco;
        estado_->olhar = [&] {
            if (pronto()) {
                achou = true;
                laco.quit();
            } else if (fim.hasExpired()) {
                laco.quit();
            } else if (a_cada_olhada) {
                a_cada_olhada();
            }
        };
    }
    QTimer relogio;
    if (olhar != std::chrono::milliseconds::max()) {
        relogio.setInterval(olhar);
        QObject::connect(&relogio, &QTimer::timeout, &laco,
                         [e = estado_] { e->olhar_se_espera(); });
        relogio.start();
    }
    if (!sem_prazo)
        QTimer::singleShot(prazo, &laco, [e = estado_] { e->olhar_se_espera(); });
    // Woken before the loop ran: it looks at once.
    QMetaObject::invokeMethod(
        &laco, [e = estado_] { e->olhar_se_espera(); }, Qt::QueuedConnection);
    laco.exec(flags);
    {
        const std::lock_guard trava(estado_->trava);
        estado_->laco = nullptr;
        estado_->olhar = nullptr;
    }
    return achou;
}

void LacoLocal::acordar() {
    const std::lock_guard trava(estado_->trava);
    // Queued to the loop: gone with it when the wait has ended (its pending calls go too).
    if (estado_->laco)
        QMetaObject::invokeMethod(
            estado_->laco, [e = estado_] { e->olhar_se_espera(); }, Qt::QueuedConnection);
}

void LacoLocal::terminar() {
    const std::lock_guard trava(estado_->trava);
    if (estado_->laco)
        estado_->laco->quit();
}

} // namespace medifolha
