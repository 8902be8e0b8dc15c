#pragma once
// A slow link for the tests: a TCP proxy on 127.0.0.1 that forwards every connection to a
// loopback destination and holds every piece of data a given time each way, in order, as a
// clinic's VPN does. It runs on a thread of its own, started by the constructor and stopped
// (bounded: it only ever waits in poll() with a short timeout) by the destructor, which closes
// every socket it opened.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace medifolha::teste {

class ProxyLento {
public:
    // Forwards to 127.0.0.1:`porta_destino`; throws std::runtime_error when it cannot listen.
    ProxyLento(int porta_destino, std::chrono::milliseconds atraso);
    ~ProxyLento();
    ProxyLento(const ProxyLento&) = delete;
    ProxyLento& operator=(const ProxyLento&) = delete;

    // Where to connect instead of the destination.
    int porta() const { return porta_; }
    // Bytes forwarded so far, both ways.
    std::uint64_t bytes() const { return bytes_.load(); }

private:
    void laco();

    int destino_;
    std::chrono::milliseconds atraso_;
    int escuta_ = -1;
    int porta_ = 0;
    int acordar_[2] = {-1, -1}; // a pipe: the destructor's word to stop
    std::atomic<std::uint64_t> bytes_{0};
    std::thread fio_;
};

} // namespace medifolha::teste
