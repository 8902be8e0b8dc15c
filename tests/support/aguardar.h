#pragma once
// Waiting on something another thread or the event loop brings, always with a deadline.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

namespace medifolha::teste {

// Handles events until `pronto()` holds or `limite` has passed; returns whether it holds.
template <class F>
bool aguardar(F&& pronto, std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    const QDeadlineTimer prazo(limite);
    while (!pronto()) {
        if (prazo.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace medifolha::teste
