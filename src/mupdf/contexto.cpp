/*
 * Gives each thread one MuPDF context, made on demand or adopted from a clone, and turns MuPDF
 * errors into C++ exceptions. contexto() creates the thread's context at its first call; a worker
 * can instead adopt a clone made beforehand by the thread that starts it. The contexts share one
 * table of mutexes, which MuPDF locks through callbacks.
 */
#include "mupdf/contexto.h"

#include <memory>
#include <mutex>

namespace medifolha::mupdf {

namespace {

// MuPDF prints its own errors and warnings on stderr; ours are reported by whoever catches
// them, once.
void calar(void*, const char*) {}

thread_local const fz_alloc_context* alocador_da_thread = nullptr;

// One set of locks for every context of the process: a static outlives every thread's context,
// the main thread's included.
std::mutex travas[FZ_LOCK_MAX];

void travar(void*, int lock) {
    travas[lock].lock();
}

void destravar(void*, int lock) {
    travas[lock].unlock();
}

const fz_locks_context TRAVAS{nullptr, travar, destravar};

ContextoProprio criar_contexto() {
    ContextoProprio ctx(fz_new_context(alocador_da_thread, &TRAVAS, FZ_STORE_DEFAULT));
    if (!ctx)
        throw ErroMupdf("não foi possível iniciar o MuPDF");
    fz_set_error_callback(ctx.get(), calar, nullptr);
    fz_set_warning_callback(ctx.get(), calar, nullptr);
    // Declared outside fz_try because a longjmp skips destructors; when it throws below, ctx drops
    // the context on the way out.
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

ContextoProprio& contexto_da_thread() {
    thread_local ContextoProprio ctx;
    return ctx;
}

} // namespace

fz_context* contexto() {
    // A failed creation throws before the assignment, so the slot stays empty and the next call
    // tries again.
    ContextoProprio& ctx = contexto_da_thread();
    if (!ctx)
        ctx = criar_contexto();
    return ctx.get();
}

ContextoProprio clonar_contexto() {
    ContextoProprio clone(fz_clone_context(contexto()));
    if (!clone)
        throw ErroMupdf("não foi possível iniciar o MuPDF");
    fz_set_error_callback(clone.get(), calar, nullptr);
    fz_set_warning_callback(clone.get(), calar, nullptr);
    return clone;
}

void adotar_contexto(ContextoProprio clone) {
    ContextoProprio& ctx = contexto_da_thread();
    // A thread that already has a context keeps it, and the clone is dropped on return.
    if (!ctx)
        ctx = std::move(clone);
}

void usar_alocador_nesta_thread(const fz_alloc_context* alocador) {
    alocador_da_thread = alocador;
}

void ErroCapturado::capturar(fz_context* ctx) {
    houve_ = true;
    sem_memoria_ = fz_caught(ctx) == FZ_ERROR_MEMORY;
    // Copied into a std::string below, since MuPDF reuses its message buffer for later errors.
    const char* msg = fz_caught_message(ctx);
    mensagem_ = (msg && *msg) ? msg : "erro desconhecido no MuPDF";
}

void ErroCapturado::lancar_se_houver() const {
    if (houve_)
        throw ErroMupdf(mensagem_);
}

} // namespace medifolha::mupdf
