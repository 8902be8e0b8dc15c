#pragma once
// A print scheduler that accepts connections but never answers: the private scheduler stopped
// with SIGSTOP. A watchdog resumes it after a deadline, so code that waits on it without a
// bound of its own returns, and the test fails instead of hanging.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <utility>

namespace medifolha::teste {

// Stopped for the scope, resumed on destruction (or earlier, by retomar).
class Pausa {
public:
    explicit Pausa(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Pausa() { retomar(); }
    Pausa(const Pausa&) = delete;
    Pausa& operator=(const Pausa&) = delete;
    void retomar() {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

// When the scope outlives `limite`, runs `acao` (and again every few milliseconds until the
// scope ends) to free whatever the code under test is stuck on; disparou() then says so.
class Vigia {
public:
    Vigia(std::chrono::milliseconds limite, std::function<void()> acao)
        : acao_(std::move(acao)), fio_([this, limite] {
              std::unique_lock trava(mutex_);
              if (fim_.wait_for(trava, limite, [this] { return encerrado_; }))
                  return;
              disparou_ = true;
              while (!fim_.wait_for(trava, std::chrono::milliseconds(10),
                                    [this] { return encerrado_; }))
                  acao_();
          }) {}
    // Resumes a stopped process.
    Vigia(pid_t pid, std::chrono::milliseconds limite)
        : Vigia(limite, [pid] { ::kill(pid, SIGCONT); }) {}
    ~Vigia() {
        {
            const std::lock_guard trava(mutex_);
            encerrado_ = true;
        }
        fim_.notify_all();
        fio_.join();
    }
    Vigia(const Vigia&) = delete;
    Vigia& operator=(const Vigia&) = delete;
    bool disparou() const { return disparou_; }

private:
    std::function<void()> acao_;
    std::mutex mutex_;
    std::condition_variable fim_;
    bool encerrado_ = false;
    std::atomic<bool> disparou_ = false;
    std::thread fio_;
};

} // namespace medifolha::teste
