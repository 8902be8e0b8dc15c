#pragma once
// Thin C++ layer over MuPDF shared by the page composer and the preview.
//
// MuPDF reports errors with longjmp. Every use follows the same shape: handles start as
// nullptr, nothing C++ is created or returned inside fz_try, handles are dropped in
// fz_always, the message is copied out in fz_catch, and only after the block a C++
// exception is thrown:
//
//     fz_buffer* buf = nullptr;
//     ErroCapturado erro;
//     fz_var(buf);
//     fz_try(ctx) { ... }
//     fz_always(ctx) { fz_drop_buffer(ctx, buf); }
//     fz_catch(ctx) { erro.capturar(ctx); }
//     erro.lancar_se_houver();
//
// Threads: each thread gets a context of its own, and everything made with it (documents,
// images, the caches of document/ and preview/) belongs to that thread. A worker thread gets a
// clone of the context of the thread that starts it, MuPDF's documented model: every context
// here is made with locks, and clones share their base's store.
#include <mupdf/fitz.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace medifolha::mupdf {

class ErroMupdf : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The context of the calling thread, created on first use with the document handlers
// registered. It lives until the thread ends. Throws ErroMupdf if MuPDF cannot start.
fz_context* contexto();

struct LiberaContexto {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};
using ContextoProprio = std::unique_ptr<fz_context, LiberaContexto>;

// A clone of the calling thread's context, made by that thread, for a thread it starts; that
// thread takes it with adotar_contexto before anything else of MuPDF. Throws ErroMupdf.
ContextoProprio clonar_contexto();

// Makes `clone` the calling thread's context, kept until the thread ends. Only before the
// thread's first contexto().
void adotar_contexto(ContextoProprio clone);

// For tests: the allocator that the calling thread's context will be created with (nullptr
// for MuPDF's own). It takes effect only if called before that thread's first contexto().
void usar_alocador_nesta_thread(const fz_alloc_context* alocador);

// Holds the message of a caught MuPDF error until it is safe to throw.
class ErroCapturado {
public:
    void capturar(fz_context* ctx);
    void lancar_se_houver() const;
    explicit operator bool() const { return houve_; }
    const std::string& mensagem() const { return mensagem_; }
    // MuPDF ran out of memory, as opposed to finding something wrong in what it read.
    bool sem_memoria() const { return sem_memoria_; }

private:
    bool houve_ = false;
    bool sem_memoria_ = false;
    std::string mensagem_;
};

} // namespace medifolha::mupdf
