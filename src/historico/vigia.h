#pragma once
// A deadline for each call to a server. A stopped server (or a machine that froze) leaves its
// sockets open, and its kernel may still acknowledge what is sent, so neither TCP keepalives
// nor a user timeout end the wait; past the deadline the watchdog shuts the connection's
// socket down, and the call blocked on it fails at once.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace medifolha::historico {

class Vigia {
public:
    Vigia();
    ~Vigia();
    Vigia(const Vigia&) = delete;
    Vigia& operator=(const Vigia&) = delete;

    // Watches `soquete` for `prazo` from now (replacing what was watched before; -1 watches
    // nothing and forgets that the last deadline passed).
    void armar(int soquete, std::chrono::milliseconds prazo);
    // Moves the deadline of what is watched to `prazo` from now (nothing if nothing is): a
    // call of many statements has a deadline from each statement's start.
    void renovar(std::chrono::milliseconds prazo);
    // Stops watching; true when, since armar(), the deadline passed (or interromper() was
    // called) and the socket was shut down. After it returns the socket is not touched again.
    bool desarmar();
    // From any thread: shuts down what is watched now, as if its deadline had passed.
    void interromper();

private:
    void laco();
    void cortar(); // with mutex_ held

    std::mutex mutex_;
    std::condition_variable mudou_;
    int soquete_ = -1;
    std::chrono::steady_clock::time_point prazo_{};
    bool disparou_ = false;
    bool fim_ = false;
    std::thread fio_;
};

// Shuts a socket down both ways without closing it (its descriptor stays the owner's).
void desligar_soquete(int soquete);

// Arms a watchdog for one scope.
class Armada {
public:
    Armada(Vigia& v, int soquete, std::chrono::milliseconds prazo) : v_(v) {
        v_.armar(soquete, prazo);
    }
    ~Armada() { v_.desarmar(); }
    Armada(const Armada&) = delete;
    Armada& operator=(const Armada&) = delete;

private:
    Vigia& v_;
};

} // namespace medifolha::historico
