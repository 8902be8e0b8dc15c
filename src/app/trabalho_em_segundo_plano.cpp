#include "app/trabalho_em_segundo_plano.h"

#include "mupdf/contexto.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace medifolha {

namespace {

using namespace std::chrono_literals;

// Never destroyed: the thread may be finishing a job while the process's statics go.
struct Fila {
    std::mutex trava;
    std::condition_variable mudou;
    std::deque<std::function<void()>> trabalhos;
    bool ocupado = false;
    bool iniciado = false;
};

Fila& fila() {
    static Fila* f = new Fila;
    return *f;
}

std::atomic<bool> parando{false};

[[noreturn]] void trabalhar(Fila& f) {
    for (;;) {
        std::function<void()> trabalho;
        {
            std::unique_lock trava(f.trava);
            // Every change wakes it; the bound only covers a wake-up that was lost.
            while (f.trabalhos.empty())
                f.mudou.wait_for(trava, 500ms);
            trabalho = std::move(f.trabalhos.front());
            f.trabalhos.pop_front();
            f.ocupado = true;
        }
        try {
            trabalho();
        } catch (...) {
            // A job reports its own failures; nothing may end this thread.
        }
        {
            const std::lock_guard trava(f.trava);
            f.ocupado = false;
        }
        f.mudou.notify_all();
    }
}

void esperar_na_saida() {
    parando.store(true);
    Fila& f = fila();
    std::unique_lock trava(f.trava);
    f.trabalhos.clear();
    f.mudou.wait_for(trava, 10s, [&] { return !f.ocupado; });
}

} // namespace

void trabalhar_em_segundo_plano(std::function<void()> trabalho) {
    Fila& f = fila();
    {
        const std::lock_guard trava(f.trava);
        if (!f.iniciado) {
            // Cloned here, on the thread that owns the base context, as MuPDF asks.
            std::thread([&f, clone = mupdf::clonar_contexto()]() mutable {
                mupdf::adotar_contexto(std::move(clone));
                trabalhar(f);
            }).detach();
            f.iniciado = true;
            std::atexit(esperar_na_saida);
        }
        f.trabalhos.push_back(std::move(trabalho));
    }
    f.mudou.notify_all();
}

bool parar_trabalhos() {
    return parando.load();
}

} // namespace medifolha
