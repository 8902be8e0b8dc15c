#include "document/preparo.h"

#include "document/imagem.h"
#include "mupdf/contexto.h"

#include <algorithm>

namespace medifolha::documento {

PreparoEmSegundoPlano::PreparoEmSegundoPlano(std::function<void()> pronto)
    : pronto_(std::move(pronto)) {
    // Cloned here, on the thread that owns the base context, as MuPDF asks.
    auto clone = std::make_shared<mupdf::ContextoProprio>(mupdf::clonar_contexto());
    fio_ = std::thread([this, clone] {
        mupdf::adotar_contexto(std::move(*clone));
        trabalhar();
    });
}

PreparoEmSegundoPlano::~PreparoEmSegundoPlano() {
    {
        const std::lock_guard trava(trava_);
        parar_ = true;
        pedidos_.clear();
    }
    mudou_.notify_all();
    fio_.join();
}

void PreparoEmSegundoPlano::pedir(const std::string& caminho, double caixa_largura,
                                  double caixa_altura) {
    {
        const std::lock_guard trava(trava_);
        const Pedido pedido{caminho, caixa_largura, caixa_altura};
        if ((trabalhando_ && atual_ == pedido) ||
            std::find(pedidos_.begin(), pedidos_.end(), pedido) != pedidos_.end())
            return;
        pedidos_.push_back(pedido);
    }
    mudou_.notify_all();
}

bool PreparoEmSegundoPlano::ocupado() const {
    const std::lock_guard trava(trava_);
    return trabalhando_ || !pedidos_.empty();
}

void PreparoEmSegundoPlano::esperar() const {
    std::unique_lock trava(trava_);
    mudou_.wait(trava, [this] { return !trabalhando_ && pedidos_.empty(); });
}

void PreparoEmSegundoPlano::trabalhar() {
    for (;;) {
        Pedido pedido;
        {
            std::unique_lock trava(trava_);
            mudou_.wait(trava, [this] { return parar_ || !pedidos_.empty(); });
            if (parar_)
                break;
            pedido = std::move(pedidos_.front());
            pedidos_.pop_front();
            atual_ = pedido;
            trabalhando_ = true;
        }
        preparar_para_outra_thread(pedido.caminho, pedido.caixa_largura, pedido.caixa_altura);
        {
            const std::lock_guard trava(trava_);
            trabalhando_ = false;
        }
        mudou_.notify_all();
        if (pronto_)
            pronto_();
    }
    // The thread's own caches go with it; nothing is left under way.
    const std::lock_guard trava(trava_);
    trabalhando_ = false;
    mudou_.notify_all();
}

} // namespace medifolha::documento
