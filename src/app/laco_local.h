#pragma once
// A wait on work done elsewhere (a worker thread, a thread of its own) while a local event
// loop turns: the window keeps drawing meanwhile. The one way the program waits like this.

#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace medifolha {

class LacoLocal {
public:
    LacoLocal();
    ~LacoLocal();
    LacoLocal(const LacoLocal&) = delete;
    LacoLocal& operator=(const LacoLocal&) = delete;

    // Turns the loop (with `flags`: ExcludeUserInputEvents keeps the person's input out) until
    // `pronto()`, asked every `olhar` (never, for milliseconds::max()) and whenever acordar()
    // is called, or until `prazo` passed (milliseconds::max(): no bound), or until terminar().
    // `a_cada_olhada` runs after each look that found it not ready. True when it was ready.
    bool esperar(const std::function<bool()>& pronto, std::chrono::milliseconds prazo,
                 std::chrono::milliseconds olhar,
                 QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents,
                 const std::function<void()>& a_cada_olhada = {});
    // From any thread: the loop looks again at once.
    void acordar();
    // From the loop's thread (a "Cancelar"): the wait ends, not ready.
    void terminar();

private:
    struct Estado;
    std::shared_ptr<Estado> estado_;
};

// Runs `trabalho` on a thread of its own and waits for it under a local loop with `flags`;
// returns its result, or throws what it threw.
template <class F> auto em_outro_fio(F trabalho, QEventLoop::ProcessEventsFlags flags) {
    using R = decltype(trabalho());
    LacoLocal laco;
    std::exception_ptr falha;
    std::optional<R> resultado;
    std::atomic<bool> feito{false};
    std::thread fio([&] {
        try {
            resultado.emplace(trabalho());
        } catch (...) {
            falha = std::current_exception();
        }
        feito.store(true);
        laco.acordar();
    });
    laco.esperar([&] { return feito.load(); }, std::chrono::milliseconds::max(),
                 std::chrono::milliseconds::max(), flags);
    fio.join();
    if (falha)
        std::rethrow_exception(falha);
    return std::move(*resultado);
}

} // namespace medifolha
