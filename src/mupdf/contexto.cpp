#include "mupdf/contexto.h"

#include <memory>

namespace medifolha::mupdf {

namespace {

// MuPDF prints its own errors and warnings on stderr; ours are reported by whoever catches
// them, once.
void calar(void*, const char*) {}

struct LiberaContexto {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

thread_local const fz_alloc_context* alocador_da_thread = nullptr;

std::unique_ptr<fz_context, LiberaContexto> criar_contexto() {
    std::unique_ptr<fz_context, LiberaContexto> ctx(
        fz_new_context(alocador_da_thread, nullptr, FZ_STORE_DEFAULT));
    if (!ctx)
        throw ErroMupdf("não foi possível iniciar o MuPDF");
    fz_set_error_callback(ctx.get(), calar, nullptr);
    fz_set_warning_callback(ctx.get(), calar, nullptr);
    ErroCapturado erro;
    fz_try(ctx.get()) {
        fz_register_document_handlers(ctx.get());
    }
    fz_catch(ctx.get()) {
        erro.capturar(ctx.get());
    }
    erro.lancar_se_houver();
    return ctx;
}

} // namespace

fz_context* contexto() {
    thread_local std::unique_ptr<fz_context, LiberaContexto> ctx = criar_contexto();
    return ctx.get();
}

void usar_alocador_nesta_thread(const fz_alloc_context* alocador) {
    alocador_da_thread = alocador;
}

void ErroCapturado::capturar(fz_context* ctx) {
    houve_ = true;
    const char* msg = fz_caught_message(ctx);
    mensagem_ = (msg && *msg) ? msg : "erro desconhecido no MuPDF";
}

void ErroCapturado::lancar_se_houver() const {
    if (houve_)
        throw ErroMupdf(mensagem_);
}

} // namespace medifolha::mupdf
