#pragma once
// Waiting on the event loop for something that takes a while (a timer, a window), bounded.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <chrono>

namespace medifolha::teste {

// Processes events until `condicao()` holds or `limite` passes; returns whether it held. Use
// with ASSERT_TRUE, so a deadline that passes fails the test instead of hanging it.
template <class Condicao>
bool esperar_ate(Condicao condicao, std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    const QDeadlineTimer prazo(limite);
    while (!condicao()) {
        if (prazo.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace medifolha::teste
