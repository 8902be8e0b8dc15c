/*
 * Keeps, for each thread, the pixels that a page's leading images leave, and reuses them when the
 * next page starts with the same images. A wrapping device queues image, image-mask clip and
 * clip-end calls instead of drawing them. The first call it can't queue, or the close, ends the
 * start: the queue is compared with the kept description, then either the kept pixels are copied
 * into the pixmap or the queue is replayed on the target and the result is kept. Later calls go
 * straight to the target. The device must be closed, since the close is what paints a page made
 * only of images.
 */
#include "preview/fundo.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace medifolha::preview {

namespace {

// Everything about an image that decides how it is drawn: its encoded samples and how to
// decode them. Plain copies, so that a kept description outlives the document it came from.
struct DescricaoImagem {
    int w = 0, h = 0, n = 0, bpc = 0;
    unsigned imagemask = 0, interpolate = 0, use_colorkey = 0, use_decode = 0, invert_cmyk_jpeg = 0,
             scalable = 0;
    int orientation = 0, xres = 0, yres = 0;
    // Held without a reference and used only to compare addresses, never read through.
    fz_colorspace* cores = nullptr; // one of the context's device spaces, or none
    // Two entries for each component, as in `decode`: an image with n = 3 has 6.
    std::vector<int> colorkey;
    std::vector<float> decode;
    int tipo = FZ_IMAGE_UNKNOWN;
    // Meaning depends on `tipo`; slots a format doesn't use stay 0, so that the whole array can be
    // compared at once.
    int parametros[4] = {};
    // Still compressed: comparing these bytes with a new document's tells whether the picture is
    // the same without decoding either.
    std::vector<unsigned char> bytes;
    // The soft mask, described the same way; null when the image has none.
    std::unique_ptr<DescricaoImagem> mascara;
};

// One of the calls that draw an image at the start of a page: the image, or a clip to an
// image's mask (MuPDF draws an image with a soft mask inside such a clip), or the clip's end.
enum class Chamada { Imagem, RecorteMascara, FimRecorte };

// The kept counterpart of Pendente: the same call, but with the image described by copies rather
// than held by reference.
struct Desenho {
    Chamada chamada;
    DescricaoImagem imagem; // none for FimRecorte
    fz_matrix ctm;
    float alfa;
    fz_color_params cor;
    fz_rect recorte;
};

// The picture kept for the current page's images.
struct Fundo {
    // The pixmap's box when the picture was taken; another scale or page size that changes it
    // makes the picture unusable.
    fz_irect caixa;
    int n = 0;
    // In the order they were drawn, since overlapping images give different pixels in another
    // order.
    std::vector<Desenho> desenhos;
    std::vector<unsigned char> amostras; // rows of caixa's width * n bytes
};

// No MuPDF object inside: it can outlive the context at the thread's end.
thread_local std::optional<Fundo> fundo_guardado;
// Pages without images, or whose queue ended inside an open clip, count in neither field.
thread_local UsoDoFundo uso;

// Compares addresses, so a space that merely resembles device RGB, such as one built from an ICC
// profile, is refused. No space at all is accepted, as with stencil masks.
bool espaco_conhecido(fz_context* ctx, fz_colorspace* cs) {
    return !cs || cs == fz_device_gray(ctx) || cs == fz_device_rgb(ctx) ||
           cs == fz_device_cmyk(ctx);
}

// The parameters of the compressed formats this program writes; other formats are not kept.
bool parametros_de(const fz_compression_params& p, int (&saida)[4]) {
    switch (p.type) {
    case FZ_IMAGE_RAW:
        // Raw samples need no parameters. `saida` is left as it came, so callers must pass it
        // zeroed for the later comparison to mean anything.
        return true;
    case FZ_IMAGE_FLATE:
        saida[0] = p.u.flate.columns;
        saida[1] = p.u.flate.colors;
        saida[2] = p.u.flate.predictor;
        saida[3] = p.u.flate.bpc;
        return true;
    case FZ_IMAGE_JPEG:
        // Only the first slot is written; the other three keep the caller's zeros.
        saida[0] = p.u.jpeg.color_transform;
        return true;
    default:
        return false;
    }
}

// Whether the image can be described; says nothing and allocates nothing.
bool descritivel(fz_context* ctx, fz_image* img) {
    // Also turns away a null image, so callers may pass one.
    if (!img || !espaco_conhecido(ctx, img->colorspace))
        return false;
    fz_compressed_buffer* cb = fz_compressed_image_buffer(ctx, img);
    int p[4] = {};
    // An image without a compressed buffer has no encoded bytes to compare, so it can't be
    // recognised in the next document.
    if (!cb || !cb->buffer || !parametros_de(cb->params, p))
        return false;
    // One mask that can't be described rules out the whole image, because a change in it would go
    // unnoticed.
    return !img->mask || descritivel(ctx, img->mask);
}

// Copies all that corresponde() compares. Call it only for an image that descritivel() accepted:
// the compressed buffer is used here without a null check. A field added here must be added to the
// comparison too, or a change in it would bring back an outdated picture. May throw
// std::bad_alloc.
void descrever(fz_context* ctx, fz_image* img, DescricaoImagem& d) {
    d.w = img->w;
    d.h = img->h;
    d.n = img->n;
    d.bpc = img->bpc;
    d.imagemask = img->imagemask;
    d.interpolate = img->interpolate;
    d.use_colorkey = img->use_colorkey;
    d.use_decode = img->use_decode;
    d.invert_cmyk_jpeg = img->invert_cmyk_jpeg;
    d.scalable = img->scalable;
    d.orientation = img->orientation;
    d.xres = img->xres;
    d.yres = img->yres;
    d.cores = img->colorspace;
    d.colorkey.assign(img->colorkey, img->colorkey + 2 * img->n);
    d.decode.assign(img->decode, img->decode + 2 * img->n);
    fz_compressed_buffer* cb = fz_compressed_image_buffer(ctx, img);
    d.tipo = cb->params.type;
    parametros_de(cb->params, d.parametros);
    unsigned char* dados = nullptr;
    const size_t tamanho = fz_buffer_storage(ctx, cb->buffer, &dados);
    // `dados` points into the image's own buffer, which goes away with the document, hence the
    // copy.
    d.bytes.assign(dados, dados + tamanho);
    if (img->mask) {
        d.mascara = std::make_unique<DescricaoImagem>();
        descrever(ctx, img->mask, *d.mascara);
    }
}

// Whether a new document's image would draw as the described one. Images are matched by content,
// not by address, since each refresh opens a new document with new image objects.
bool corresponde(fz_context* ctx, const DescricaoImagem& d, fz_image* img) {
    if (!descritivel(ctx, img))
        return false;
    fz_compressed_buffer* cb = fz_compressed_image_buffer(ctx, img);
    int p[4] = {};
    parametros_de(cb->params, p);
    unsigned char* dados = nullptr;
    const size_t tamanho = fz_buffer_storage(ctx, cb->buffer, &dados);
    // The order matters: `n` is compared before the memcmp calls, whose lengths come from the
    // description's own 2 * n entries, and the sizes are compared before the bytes, so that
    // neither side is read past its end.
    const bool iguais =
        d.w == img->w && d.h == img->h && d.n == img->n && d.bpc == img->bpc &&
        d.imagemask == img->imagemask && d.interpolate == img->interpolate &&
        d.use_colorkey == img->use_colorkey && d.use_decode == img->use_decode &&
        d.invert_cmyk_jpeg == img->invert_cmyk_jpeg && d.scalable == img->scalable &&
        d.orientation == img->orientation && d.xres == img->xres && d.yres == img->yres &&
        d.cores == img->colorspace &&
        std::memcmp(d.colorkey.data(), img->colorkey, sizeof(int) * d.colorkey.size()) == 0 &&
        std::memcmp(d.decode.data(), img->decode, sizeof(float) * d.decode.size()) == 0 &&
        d.tipo == cb->params.type && std::memcmp(d.parametros, p, sizeof p) == 0 &&
        d.bytes.size() == tamanho &&
        (tamanho == 0 || std::memcmp(d.bytes.data(), dados, tamanho) == 0);
    // Both must have a mask or both lack one; past this point a described mask means that
    // `img->mask` is not null either.
    if (!iguais || (d.mascara == nullptr) != (img->mask == nullptr))
        return false;
    return !d.mascara || corresponde(ctx, *d.mascara, img->mask);
}

// Field by field rather than with memcmp, which would also compare any padding.
bool mesmos_parametros(const fz_color_params& a, const fz_color_params& b) {
    return a.ri == b.ri && a.bp == b.bp && a.op == b.op && a.opm == b.opm;
}

// Exact on purpose: a shift of a fraction of a pixel changes the smoothed edges, so a near match
// is not enough. A false mismatch only costs one more drawing.
bool mesma_matriz(const fz_matrix& a, const fz_matrix& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// The images of a page are few; a page that starts with more calls is drawn without the kept
// picture.
constexpr int MAXIMO_PENDENTES = 16;

// A queued call. `imagem` is a counted reference, null for FimRecorte, which soltar_pendentes()
// gives back.
struct Pendente {
    Chamada chamada;
    fz_image* imagem;
    fz_matrix ctm;
    float alfa;
    fz_color_params cor;
    fz_rect recorte;
};

// Allocated by MuPDF as zeroed memory, with no constructor or destructor run, so it may hold only
// plain data; a std::vector here would never be built or freed. The zeroing is also what starts
// `pendentes` and `recortes` at 0.
struct DispositivoComFundo {
    // Must stay the first member: MuPDF sees only this part, and como() casts its address back to
    // the whole structure.
    fz_device super;
    // Borrowed, like `pixmap`: neither is dropped with this device.
    fz_device* alvo;
    fz_pixmap* pixmap;
    int coletando; // still at the start of the page: only images so far
    int pendentes;
    int recortes; // clips opened and not yet closed among the pending calls
    Pendente chamadas[MAXIMO_PENDENTES];
};

// Valid only for devices made by novo_dispositivo_com_fundo().
DispositivoComFundo* como(fz_device* dev) {
    return reinterpret_cast<DispositivoComFundo*>(dev);
}

// Leaves the queue empty, so a second call does nothing; drop_device() relies on that after a
// normal close. Dropping a null image, as for a clip's end, is allowed.
void soltar_pendentes(fz_context* ctx, DispositivoComFundo* d) {
    for (int i = 0; i < d->pendentes; ++i) {
        fz_drop_image(ctx, d->chamadas[i].imagem);
        d->chamadas[i].imagem = nullptr;
    }
    d->pendentes = 0;
}

bool mesmo_retangulo(const fz_rect& a, const fz_rect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Whether the kept picture is what replaying the queue would paint: same box, same components, and
// the same calls in the same order. Cheap checks come first; the images' bytes are compared last.
bool fundo_serve(fz_context* ctx, const DispositivoComFundo* d) {
    if (!fundo_guardado)
        return false;
    const Fundo& f = *fundo_guardado;
    const fz_irect caixa = fz_pixmap_bbox(ctx, d->pixmap);
    // Equal box and components also make the kept samples exactly as long as the pixmap's, which
    // the copy in terminar_inicio() depends on.
    if (f.caixa.x0 != caixa.x0 || f.caixa.y0 != caixa.y0 || f.caixa.x1 != caixa.x1 ||
        f.caixa.y1 != caixa.y1 || f.n != fz_pixmap_components(ctx, d->pixmap) ||
        f.desenhos.size() != static_cast<size_t>(d->pendentes))
        return false;
    for (int i = 0; i < d->pendentes; ++i) {
        const Desenho& g = f.desenhos[static_cast<size_t>(i)];
        const Pendente& p = d->chamadas[i];
        if (g.chamada != p.chamada)
            return false;
        // A clip's end has no image or position of its own; its place in the sequence is all there
        // is to compare.
        if (p.chamada == Chamada::FimRecorte)
            continue;
        if (!mesma_matriz(g.ctm, p.ctm) || g.alfa != p.alfa || !mesmos_parametros(g.cor, p.cor) ||
            !mesmo_retangulo(g.recorte, p.recorte) || !corresponde(ctx, g.imagem, p.imagem))
            return false;
    }
    return true;
}

// Bytes from the first row to the last. For an RGB page of 800 x 1131 pixels with tight rows the
// stride is 2400, which gives 2,714,400 bytes.
size_t tamanho_amostras(fz_context* ctx, fz_pixmap* pixmap) {
    return static_cast<size_t>(fz_pixmap_stride(ctx, pixmap)) *
           static_cast<size_t>(fz_pixmap_height(ctx, pixmap));
}

// Keeps what the images left on the page. Never throws: without memory for it, nothing is
// kept and the next render draws its images again.
void guardar_fundo(fz_context* ctx, const DispositivoComFundo* d) {
    // Frees the old picture before the new one is built, so that two page-sized copies are never
    // held at once.
    fundo_guardado.reset();
    try {
        // Built apart and moved into place only when complete, so a half-filled description can
        // never be matched.
        Fundo f;
        f.caixa = fz_pixmap_bbox(ctx, d->pixmap);
        f.n = fz_pixmap_components(ctx, d->pixmap);
        f.desenhos.resize(static_cast<size_t>(d->pendentes));
        for (int i = 0; i < d->pendentes; ++i) {
            Desenho& g = f.desenhos[static_cast<size_t>(i)];
            const Pendente& p = d->chamadas[i];
            g.chamada = p.chamada;
            if (p.imagem)
                descrever(ctx, p.imagem, g.imagem);
            g.ctm = p.ctm;
            g.alfa = p.alfa;
            g.cor = p.cor;
            g.recorte = p.recorte;
        }
        const unsigned char* amostras = fz_pixmap_samples(ctx, d->pixmap);
        // Must run after the queue was replayed and before anything else is painted, or later
        // content would become part of the picture. The background is in it too, so each page has
        // to start from the same cleared pixmap.
        f.amostras.assign(amostras, amostras + tamanho_amostras(ctx, d->pixmap));
        fundo_guardado = std::move(f);
    } catch (const std::bad_alloc&) {
        fundo_guardado.reset();
    }
}

// The start of the page is over: put the images on it, from the kept picture or drawn.
void terminar_inicio(fz_context* ctx, fz_device* dev) {
    // Each callback that doesn't queue its call runs this first, so the images reach the page
    // before what is drawn over them. From the second time on it returns at once.
    DispositivoComFundo* d = como(dev);
    if (!d->coletando)
        return;
    // Cleared before any drawing: if a MuPDF call below throws, a later callback won't replay the
    // queue, and the references still in it are released by drop_device().
    d->coletando = 0;
    if (d->pendentes == 0) {
        fundo_guardado.reset(); // a page without images: nothing to keep
        return;
    }

    // Rows of the whole page, as the kept picture was taken, and every clip closed again, so
    // that all was painted on the page itself; otherwise the calls go on as usual.
    const bool inteira = d->recortes == 0 &&
                         fz_pixmap_stride(ctx, d->pixmap) ==
                             fz_pixmap_width(ctx, d->pixmap) * fz_pixmap_components(ctx, d->pixmap);
    // For example, mask clip, image and clip end take `recortes` from 0 to 1 and back to 0, so the
    // three calls can be replaced by the picture. If text comes before the clip end, `recortes` is
    // still 1: the clip has to be really open on the target, so the calls are replayed.
    if (inteira && fundo_serve(ctx, d)) {
        std::memcpy(fz_pixmap_samples(ctx, d->pixmap), fundo_guardado->amostras.data(),
                    fundo_guardado->amostras.size());
        ++uso.reaproveitados;
        soltar_pendentes(ctx, d);
        return;
    }
    // Replays in arrival order on the target, with the arguments each call came with.
    for (int i = 0; i < d->pendentes; ++i) {
        const Pendente& p = d->chamadas[i];
        switch (p.chamada) {
        case Chamada::Imagem:
            fz_fill_image(ctx, d->alvo, p.imagem, p.ctm, p.alfa, p.cor);
            break;
        case Chamada::RecorteMascara:
            fz_clip_image_mask(ctx, d->alvo, p.imagem, p.ctm, p.recorte);
            break;
        case Chamada::FimRecorte:
            fz_pop_clip(ctx, d->alvo);
            break;
        }
    }
    if (inteira) {
        guardar_fundo(ctx, d);
        // Counts the drawing even when there was no memory to keep its picture.
        ++uso.desenhados;
    } else {
        // With a clip still open, what was painted may not be on the page's pixmap yet, so there
        // is no picture to take.
        fundo_guardado.reset();
    }
    soltar_pendentes(ctx, d);
}

// Queues a call and returns true, or returns false and changes nothing; the caller must then end
// the start of the page and forward the call itself. Refused are calls after the start, calls
// beyond the queue's 16 places, images that can't be described, and a clip end with no queued clip
// to close.
bool guardar_chamada(fz_context* ctx, DispositivoComFundo* d, Chamada chamada, fz_image* img,
                     fz_matrix ctm, float alfa, fz_color_params cor, fz_rect recorte) {
    if (!d->coletando || d->pendentes == MAXIMO_PENDENTES || (img && !descritivel(ctx, img)) ||
        (chamada == Chamada::FimRecorte && d->recortes == 0))
        return false;
    // The queue takes its own reference because the interpreter may drop the image as soon as the
    // callback returns.
    d->chamadas[d->pendentes] = {chamada, img ? fz_keep_image(ctx, img) : nullptr, ctm, alfa, cor,
                                 recorte};
    ++d->pendentes;
    if (chamada == Chamada::RecorteMascara)
        ++d->recortes;
    else if (chamada == Chamada::FimRecorte)
        --d->recortes;
    return true;
}

// When the image can't be queued, the earlier ones are painted first, and this one then goes over
// them as it would without this device.
void fill_image(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm, float alpha,
                fz_color_params cp) {
    DispositivoComFundo* d = como(dev);
    if (guardar_chamada(ctx, d, Chamada::Imagem, img, ctm, alpha, cp, fz_empty_rect))
        return;
    terminar_inicio(ctx, dev);
    fz_fill_image(ctx, d->alvo, img, ctm, alpha, cp);
}

void set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
    DispositivoComFundo* d = como(dev);
    // The kept picture assumes the plain device spaces, which this program's pages use.
    const bool outros = cs && (fz_default_gray(ctx, cs) != fz_device_gray(ctx) ||
                               fz_default_rgb(ctx, cs) != fz_device_rgb(ctx) ||
                               fz_default_cmyk(ctx, cs) != fz_device_cmyk(ctx));
    // Images already queued came before this change, so they are painted before the target learns
    // of it. The plain device spaces with nothing queued change nothing, and the page's start goes
    // on.
    if (outros || d->pendentes > 0) {
        terminar_inicio(ctx, dev);
        d->coletando = 0;
    }
    fz_set_default_colorspaces(ctx, d->alvo, cs);
}

// Everything else ends the start of the page and goes on to the draw device as it came.
void close_device(fz_context* ctx, fz_device* dev) {
    // On a page with nothing but images, this is where they are painted, so it must come before
    // the target is closed.
    terminar_inicio(ctx, dev);
    fz_close_device(ctx, como(dev)->alvo);
}
// Only gives back the images of a render that stopped before its start ended. Nothing is drawn
// here, and the target stays with its owner.
void drop_device(fz_context* ctx, fz_device* dev) {
    soltar_pendentes(ctx, como(dev));
}
void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    terminar_inicio(ctx, dev);
    fz_fill_path(ctx, como(dev)->alvo, path, even_odd, ctm, cs, color, alpha, cp);
}
void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* st,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                 fz_color_params cp) {
    terminar_inicio(ctx, dev);
    fz_stroke_path(ctx, como(dev)->alvo, path, st, ctm, cs, color, alpha, cp);
}
void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
               fz_rect scissor) {
    terminar_inicio(ctx, dev);
    fz_clip_path(ctx, como(dev)->alvo, path, even_odd, ctm, scissor);
}
void clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                      const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
    terminar_inicio(ctx, dev);
    fz_clip_stroke_path(ctx, como(dev)->alvo, path, st, ctm, scissor);
}
void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    terminar_inicio(ctx, dev);
    fz_fill_text(ctx, como(dev)->alvo, text, ctm, cs, color, alpha, cp);
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                 fz_color_params cp) {
    terminar_inicio(ctx, dev);
    fz_stroke_text(ctx, como(dev)->alvo, text, st, ctm, cs, color, alpha, cp);
}
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
               fz_rect scissor) {
    terminar_inicio(ctx, dev);
    fz_clip_text(ctx, como(dev)->alvo, text, ctm, scissor);
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                      const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
    terminar_inicio(ctx, dev);
    fz_clip_stroke_text(ctx, como(dev)->alvo, text, st, ctm, scissor);
}
// Invisible text paints nothing, yet it ends the start of the page like any other call.
void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    terminar_inicio(ctx, dev);
    fz_ignore_text(ctx, como(dev)->alvo, text, ctm);
}
void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                fz_color_params cp) {
    terminar_inicio(ctx, dev);
    fz_fill_shade(ctx, como(dev)->alvo, shade, ctm, alpha, cp);
}
// Never queued: a stencil is painted with a colour, and a queued call has no place for a colour
// space and its components.
void fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    terminar_inicio(ctx, dev);
    fz_fill_image_mask(ctx, como(dev)->alvo, img, ctm, cs, color, alpha, cp);
}
// The 1 and the default colour parameters are fillers: a clip has neither, and constant values
// always compare equal.
void clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm,
                     fz_rect scissor) {
    if (guardar_chamada(ctx, como(dev), Chamada::RecorteMascara, img, ctm, 1,
                        fz_default_color_params, scissor))
        return;
    terminar_inicio(ctx, dev);
    fz_clip_image_mask(ctx, como(dev)->alvo, img, ctm, scissor);
}
// Queued only while a queued clip is open; the end of a clip already sent to the target follows it
// there.
void pop_clip(fz_context* ctx, fz_device* dev) {
    if (guardar_chamada(ctx, como(dev), Chamada::FimRecorte, nullptr, fz_identity, 1,
                        fz_default_color_params, fz_empty_rect))
        return;
    terminar_inicio(ctx, dev);
    fz_pop_clip(ctx, como(dev)->alvo);
}
void begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                const float* bc, fz_color_params cp) {
    terminar_inicio(ctx, dev);
    fz_begin_mask(ctx, como(dev)->alvo, area, luminosity, cs, bc, cp);
}
void end_mask(fz_context* ctx, fz_device* dev) {
    terminar_inicio(ctx, dev);
    fz_end_mask(ctx, como(dev)->alvo);
}
void begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                 int knockout, int blendmode, float alpha) {
    terminar_inicio(ctx, dev);
    fz_begin_group(ctx, como(dev)->alvo, area, cs, isolated, knockout, blendmode, alpha);
}
void end_group(fz_context* ctx, fz_device* dev) {
    terminar_inicio(ctx, dev);
    fz_end_group(ctx, como(dev)->alvo);
}
int begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep,
               float ystep, fz_matrix ctm, int id) {
    terminar_inicio(ctx, dev);
    // The target's answer has to go back to the interpreter, which uses it to decide whether the
    // tile's contents must be run.
    return fz_begin_tile_id(ctx, como(dev)->alvo, area, view, xstep, ystep, ctm, id);
}
void end_tile(fz_context* ctx, fz_device* dev) {
    terminar_inicio(ctx, dev);
    fz_end_tile(ctx, como(dev)->alvo);
}
void render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
    terminar_inicio(ctx, dev);
    fz_render_flags(ctx, como(dev)->alvo, set, clear);
}
void begin_layer(fz_context* ctx, fz_device* dev, const char* nome) {
    terminar_inicio(ctx, dev);
    fz_begin_layer(ctx, como(dev)->alvo, nome);
}
void end_layer(fz_context* ctx, fz_device* dev) {
    terminar_inicio(ctx, dev);
    fz_end_layer(ctx, como(dev)->alvo);
}

} // namespace

// Each callback that the target should receive must be set here: MuPDF skips those left null, so
// what they draw would be missing from the page. `alvo` and `pixmap` are borrowed and must outlive
// the device.
fz_device* novo_dispositivo_com_fundo(fz_context* ctx, fz_device* alvo, fz_pixmap* pixmap) {
    DispositivoComFundo* d = fz_new_derived_device(ctx, DispositivoComFundo);
    d->super.close_device = close_device;
    d->super.drop_device = drop_device;
    d->super.fill_path = fill_path;
    d->super.stroke_path = stroke_path;
    d->super.clip_path = clip_path;
    d->super.clip_stroke_path = clip_stroke_path;
    d->super.fill_text = fill_text;
    d->super.stroke_text = stroke_text;
    d->super.clip_text = clip_text;
    d->super.clip_stroke_text = clip_stroke_text;
    d->super.ignore_text = ignore_text;
    d->super.fill_shade = fill_shade;
    d->super.fill_image = fill_image;
    d->super.fill_image_mask = fill_image_mask;
    d->super.clip_image_mask = clip_image_mask;
    d->super.pop_clip = pop_clip;
    d->super.begin_mask = begin_mask;
    d->super.end_mask = end_mask;
    d->super.begin_group = begin_group;
    d->super.end_group = end_group;
    d->super.begin_tile = begin_tile;
    d->super.end_tile = end_tile;
    d->super.render_flags = render_flags;
    d->super.set_default_colorspaces = set_default_colorspaces;
    d->super.begin_layer = begin_layer;
    d->super.end_layer = end_layer;
    // What the interpreter asks of the device, as the draw device would answer.
    d->super.hints = alvo->hints;
    // Copied once, so hints or flags changed on `alvo` afterwards are not seen through this
    // device.
    d->super.flags = alvo->flags;
    d->alvo = alvo;
    d->pixmap = pixmap;
    d->coletando = 1;
    return &d->super;
}

// A copy of the calling thread's counters; renders on other threads don't show in it.
UsoDoFundo uso_do_fundo() {
    return uso;
}

// Affects the calling thread alone and leaves the counters as they are.
void esquecer_fundo() {
    fundo_guardado.reset();
}

} // namespace medifolha::preview
