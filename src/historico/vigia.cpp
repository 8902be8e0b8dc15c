#include "historico/vigia.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace medifolha::historico {

void desligar_soquete(int soquete) {
    if (soquete < 0)
        return;
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(soquete), SD_BOTH);
#else
    ::shutdown(soquete, SHUT_RDWR);
#endif
}

Vigia::Vigia() : fio_([this] { laco(); }) {}

Vigia::~Vigia() {
    {
        std::lock_guard l(mutex_);
        fim_ = true;
    }
    mudou_.notify_all();
    fio_.join();
}

void Vigia::armar(int soquete, std::chrono::milliseconds prazo) {
    {
        std::lock_guard l(mutex_);
        soquete_ = soquete;
        prazo_ = std::chrono::steady_clock::now() + prazo;
        disparou_ = false;
    }
    mudou_.notify_all();
}

void Vigia::renovar(std::chrono::milliseconds prazo) {
    // Only later: the watching thread, woken at the old deadline, waits on for the new one.
    std::lock_guard l(mutex_);
    if (soquete_ >= 0)
        prazo_ = std::chrono::steady_clock::now() + prazo;
}

bool Vigia::desarmar() {
    std::lock_guard l(mutex_);
    soquete_ = -1;
    return disparou_;
}

void Vigia::interromper() {
    std::lock_guard l(mutex_);
    cortar();
}

void Vigia::cortar() {
    if (soquete_ < 0)
        return;
    desligar_soquete(soquete_);
    soquete_ = -1;
    disparou_ = true;
}

void Vigia::laco() {
    std::unique_lock l(mutex_);
    while (!fim_) {
        if (soquete_ < 0) {
            mudou_.wait(l);
            continue;
        }
        const auto prazo = prazo_;
        if (mudou_.wait_until(l, prazo) == std::cv_status::timeout && soquete_ >= 0 &&
            std::chrono::steady_clock::now() >= prazo_)
            cortar();
    }
}

} // namespace medifolha::historico
