#include "document/preparo.h"

#include "document/imagem.h"
#include "mupdf/contexto.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace medifolha::documento {

using namespace std::chrono_literals;

// What an owner shares with the worker, which may outlive it.
struct PreparoEmSegundoPlano::Dono {
    // Under the worker's lock.
    int pendentes = 0; // waiting or under way

    // Apart from the worker's lock, so that the callback may ask for more while it runs.
    std::mutex trava_aviso;
    std::function<void()> pronto;
};

namespace {

using Dono = PreparoEmSegundoPlano::Dono;

struct Pedido {
    std::shared_ptr<Dono> dono;
    std::string caminho;
    double caixa_largura = 0;
    double caixa_altura = 0;

    bool mesmo(const Dono* d, const std::string& c, double l, double a) const {
        return dono.get() == d && caminho == c && caixa_largura == l && caixa_altura == a;
    }
};

// The one worker of the process and its queue. Never destroyed: the thread may still be
// finishing an image while the process's statics are torn down.
struct Trabalhador {
    std::mutex trava;
    std::condition_variable mudou;
    std::deque<Pedido> fila;
    std::optional<Pedido> atual;
    bool iniciado = false;
};

Trabalhador& trabalhador() {
    static Trabalhador* t = new Trabalhador;
    return *t;
}

std::atomic<bool> portao_fechado{false};
std::atomic<bool> no_portao{false};

// The longest the worker sleeps without looking at its queue again. Every change wakes it; this
// only bounds the wait should a wake-up ever be lost.
constexpr auto OLHAR_DE_NOVO = 500ms;

[[noreturn]] void trabalhar(Trabalhador& t) {
    for (;;) {
        Pedido pedido;
        {
            std::unique_lock trava(t.trava);
            while (t.fila.empty())
                t.mudou.wait_for(trava, OLHAR_DE_NOVO);
            pedido = std::move(t.fila.front());
            t.fila.pop_front();
            t.atual = pedido;
        }
        if (portao_fechado.load()) {
            no_portao.store(true);
            while (portao_fechado.load())
                std::this_thread::sleep_for(5ms);
            no_portao.store(false);
        }
        try {
            preparar_para_outra_thread(pedido.caminho, pedido.caixa_largura, pedido.caixa_altura);
        } catch (...) {
            // Out of memory handing it over: the page then prepares it itself.
        }
        try {
            const std::lock_guard aviso(pedido.dono->trava_aviso);
            if (pedido.dono->pronto)
                pedido.dono->pronto();
        } catch (...) {
            // The owner not told (out of memory posting it): its next refresh finds the image.
        }
        {
            const std::lock_guard trava(t.trava);
            --pedido.dono->pendentes;
            t.atual.reset();
        }
        t.mudou.notify_all();
    }
}

// At the process's end, however it comes (a test program's included).
void esperar_na_saida() {
    PreparoEmSegundoPlano::esperar_todos(30s);
}

} // namespace

PreparoEmSegundoPlano::PreparoEmSegundoPlano(std::function<void()> pronto)
    : dono_(std::make_shared<Dono>()) {
    dono_->pronto = std::move(pronto);
    Trabalhador& t = trabalhador();
    const std::lock_guard trava(t.trava);
    if (t.iniciado)
        return;
    // Cloned here, on the thread that owns the base context, as MuPDF asks.
    std::thread([&t, clone = mupdf::clonar_contexto()]() mutable {
        mupdf::adotar_contexto(std::move(clone));
        trabalhar(t);
    }).detach();
    t.iniciado = true;
    std::atexit(esperar_na_saida);
}

PreparoEmSegundoPlano::~PreparoEmSegundoPlano() {
    Trabalhador& t = trabalhador();
    {
        const std::lock_guard trava(t.trava);
        const auto meus = std::remove_if(t.fila.begin(), t.fila.end(),
                                         [&](const Pedido& p) { return p.dono == dono_; });
        dono_->pendentes -= static_cast<int>(t.fila.end() - meus);
        t.fila.erase(meus, t.fila.end());
    }
    t.mudou.notify_all();
    // From here on the worker tells no one; a call under way is waited for (it only posts).
    std::function<void()> pronto;
    {
        const std::lock_guard aviso(dono_->trava_aviso);
        pronto.swap(dono_->pronto);
    }
}

void PreparoEmSegundoPlano::pedir(const std::string& caminho, double caixa_largura,
                                  double caixa_altura) {
    Trabalhador& t = trabalhador();
    {
        const std::lock_guard trava(t.trava);
        const auto igual = [&](const Pedido& p) {
            return p.mesmo(dono_.get(), caminho, caixa_largura, caixa_altura);
        };
        if ((t.atual && igual(*t.atual)) || std::any_of(t.fila.begin(), t.fila.end(), igual))
            return;
        t.fila.push_back({dono_, caminho, caixa_largura, caixa_altura});
        ++dono_->pendentes;
    }
    t.mudou.notify_all();
}

bool PreparoEmSegundoPlano::ocupado() const {
    Trabalhador& t = trabalhador();
    const std::lock_guard trava(t.trava);
    return dono_->pendentes > 0;
}

int PreparoEmSegundoPlano::pendentes() const {
    Trabalhador& t = trabalhador();
    const std::lock_guard trava(t.trava);
    return dono_->pendentes;
}

bool PreparoEmSegundoPlano::esperar(std::chrono::milliseconds prazo) const {
    Trabalhador& t = trabalhador();
    std::unique_lock trava(t.trava);
    return t.mudou.wait_for(trava, prazo, [this] { return dono_->pendentes == 0; });
}

bool PreparoEmSegundoPlano::esperar_todos(std::chrono::milliseconds prazo) {
    Trabalhador& t = trabalhador();
    std::unique_lock trava(t.trava);
    return t.mudou.wait_for(trava, prazo, [&t] { return t.fila.empty() && !t.atual; });
}

void PreparoEmSegundoPlano::segurar(bool sim) {
    portao_fechado.store(sim);
}

bool PreparoEmSegundoPlano::segurado() {
    return no_portao.load();
}

} // namespace medifolha::documento
