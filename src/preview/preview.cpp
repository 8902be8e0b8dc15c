#include "preview/preview.h"

#include "mupdf/contexto.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace medifolha::preview {

namespace {

class ErroPreview : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Read through Qt rather than MuPDF's fopen so that non-ASCII paths open on Windows too.
QByteArray ler_pdf(const std::string& caminho) {
    QFile arquivo(QString::fromStdString(caminho));
    if (!arquivo.open(QIODevice::ReadOnly))
        throw ErroPreview("não foi possível abrir " + caminho + ": " +
                          arquivo.errorString().toStdString());
    QByteArray bytes = arquivo.readAll();
    if (arquivo.error() != QFileDevice::NoError)
        throw ErroPreview("não foi possível ler " + caminho + ": " +
                          arquivo.errorString().toStdString());
    if (bytes.isEmpty())
        throw ErroPreview("arquivo vazio: " + caminho);
    return bytes;
}

// The handles of one open document, dropped on every way out so that the file is never left
// open after a refresh.
struct DocumentoAberto {
    fz_context* ctx;
    fz_buffer* buf = nullptr;
    fz_stream* fluxo = nullptr;
    fz_document* doc = nullptr;
    fz_page* pagina = nullptr;

    explicit DocumentoAberto(fz_context* c) : ctx(c) {}
    DocumentoAberto(const DocumentoAberto&) = delete;
    DocumentoAberto& operator=(const DocumentoAberto&) = delete;
    ~DocumentoAberto() {
        fz_drop_page(ctx, pagina);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, fluxo);
        fz_drop_buffer(ctx, buf);
        // The decoded images stay in MuPDF's store after the document is gone, and the next
        // refresh opens a new document that never finds them: left there, they would pile up
        // to the store's 256 MiB limit (about 0.8 MiB a refresh with a logo and a watermark).
        fz_empty_store(ctx);
    }
};

struct LiberaSws {
    void operator()(SwsContext* sws) const { sws_freeContext(sws); }
};

// The three colour planes in swscale's GBRP order. Rows start on 64-byte boundaries, which
// swscale's planar path needs (with unaligned rows it gets narrow pictures wrong), and the
// buffer has slack at the end, since its vector code reads a little past a row's end.
class PlanosGbr {
public:
    // Keeps the memory it already has when the new size fits in it.
    void preparar(int largura, int altura) {
        largura_ = largura;
        altura_ = altura;
        const int passo = (largura + 63) / 64 * 64;
        const size_t tamanho_plano = static_cast<size_t>(passo) * altura;
        dados_.resize(3 * tamanho_plano + FOLGA);
        for (int k = 0; k < 3; ++k) {
            planos_[k] = dados_.data() + k * tamanho_plano;
            passos_[k] = passo;
        }
    }

    // From packed RGB rows of 3 * largura bytes.
    void separar(const unsigned char* rgb) {
        for (int y = 0; y < altura_; ++y) {
            const size_t base = static_cast<size_t>(y) * passos_[0];
            uint8_t *g = planos_[0] + base, *b = planos_[1] + base, *r = planos_[2] + base;
            for (int x = 0; x < largura_; ++x, rgb += 3) {
                r[x] = rgb[0];
                g[x] = rgb[1];
                b[x] = rgb[2];
            }
        }
    }

    // Into packed RGB rows of 3 * largura bytes.
    void juntar(unsigned char* rgb) const {
        for (int y = 0; y < altura_; ++y) {
            const size_t base = static_cast<size_t>(y) * passos_[0];
            const uint8_t *g = planos_[0] + base, *b = planos_[1] + base, *r = planos_[2] + base;
            for (int x = 0; x < largura_; ++x, rgb += 3) {
                rgb[0] = r[x];
                rgb[1] = g[x];
                rgb[2] = b[x];
            }
        }
    }

    uint8_t* const* planos() { return planos_; }
    const uint8_t* const* planos_leitura() const {
        return const_cast<const uint8_t* const*>(planos_);
    }
    const int* passos() const { return passos_; }

private:
    static constexpr size_t FOLGA = 64;
    int largura_ = 0, altura_ = 0;
    std::vector<uint8_t> dados_;
    // swscale always reads four entries (the fourth is alpha).
    uint8_t* planos_[4] = {};
    int passos_[4] = {};
};

// Every refresh shrinks the same sizes, and setting up the filters and touching fresh
// multi-megabyte buffers cost about as much as the resampling itself: each thread keeps its
// scaler and buffers for the next call.
class Redutor {
public:
    ImagemRgb reduzir(const ImagemRgb& origem, int largura, int altura) {
        SwsContext* sws = escalonador(origem.largura, origem.altura, largura, altura);
        entrada_.preparar(origem.largura, origem.altura);
        entrada_.separar(origem.amostras.data());
        saida_.preparar(largura, altura);
        const int linhas = sws_scale(sws, entrada_.planos_leitura(), entrada_.passos(), 0,
                                     origem.altura, saida_.planos(), saida_.passos());
        if (linhas != altura)
            throw ErroPreview("a redução da imagem falhou");

        ImagemRgb destino;
        destino.largura = largura;
        destino.altura = altura;
        destino.amostras.resize(static_cast<size_t>(largura) * 3 * static_cast<size_t>(altura));
        saida_.juntar(destino.amostras.data());
        return destino;
    }

private:
    // Made anew only when the sizes change. (sws_getCachedContext was seen rebuilding an
    // unchanged one on several calls in a row.)
    SwsContext* escalonador(int largura, int altura, int nova_largura, int nova_altura) {
        const std::array<int, 4> tamanhos = {largura, altura, nova_largura, nova_altura};
        if (!sws_ || tamanhos != tamanhos_) {
            sws_.reset();
            // Planar RGB goes through swscale's vectorised planar path: over twice as fast as
            // packed RGB24, and the same pixels. Without full horizontal chroma swscale gets
            // the last pixels of the bottom rows wrong (in RGB24 too).
            sws_.reset(sws_getContext(
                largura, altura, AV_PIX_FMT_GBRP, nova_largura, nova_altura, AV_PIX_FMT_GBRP,
                SWS_LANCZOS | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
            if (!sws_)
                throw ErroPreview("não foi possível preparar a redução da imagem");
            tamanhos_ = tamanhos;
        }
        return sws_.get();
    }

    std::unique_ptr<SwsContext, LiberaSws> sws_;
    std::array<int, 4> tamanhos_ = {};
    PlanosGbr entrada_;
    PlanosGbr saida_;
};

} // namespace

ImagemRgb renderizar_primeira_pagina(const std::string& caminho, float escala) {
    if (!(escala > 0.0f))
        throw std::invalid_argument("escala de renderização inválida");
    const QByteArray bytes = ler_pdf(caminho);

    fz_context* ctx = mupdf::contexto();
    const fz_matrix ctm = fz_scale(escala, escala);
    DocumentoAberto aberto{ctx};
    fz_irect caixa = fz_empty_irect;
    int paginas = 0;
    mupdf::ErroCapturado erro;
    fz_var(aberto.buf);
    fz_var(aberto.fluxo);
    fz_var(aberto.doc);
    fz_var(aberto.pagina);
    fz_var(paginas);
    fz_var(caixa);
    fz_try(ctx) {
        // The buffer borrows the bytes, which outlive the document.
        aberto.buf = fz_new_buffer_from_shared_data(
            ctx, reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<size_t>(bytes.size()));
        aberto.fluxo = fz_open_buffer(ctx, aberto.buf);
        aberto.doc = fz_open_document_with_stream(ctx, "application/pdf", aberto.fluxo);
        paginas = fz_count_pages(ctx, aberto.doc);
        if (paginas > 0) {
            aberto.pagina = fz_load_page(ctx, aberto.doc, 0);
            caixa = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, aberto.pagina), ctm));
        }
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    if (paginas <= 0)
        throw ErroPreview("o PDF não tem páginas: " + caminho);
    const int largura = caixa.x1 - caixa.x0;
    const int altura = caixa.y1 - caixa.y0;
    if (largura <= 0 || altura <= 0)
        throw ErroPreview("página vazia: " + caminho);

    // Drawn straight into the result's samples (what fz_new_pixmap_from_page does, less a
    // second page-sized buffer and a copy).
    ImagemRgb imagem;
    imagem.largura = largura;
    imagem.altura = altura;
    imagem.amostras.resize(static_cast<size_t>(largura) * 3 * static_cast<size_t>(altura));
    fz_pixmap* pix = nullptr;
    fz_device* dispositivo = nullptr;
    fz_var(pix);
    fz_var(dispositivo);
    fz_try(ctx) {
        pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), caixa, nullptr, 0,
                                               imagem.amostras.data());
        fz_clear_pixmap_with_value(ctx, pix, 0xFF);
        dispositivo = fz_new_draw_device(ctx, ctm, pix);
        fz_run_page(ctx, aberto.pagina, dispositivo, fz_identity, nullptr);
        fz_close_device(ctx, dispositivo);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dispositivo);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return imagem;
}

std::pair<int, int> tamanho_reduzido(int largura, int altura, int largura_maxima,
                                     int altura_maxima) {
    if (largura <= 0 || altura <= 0 || largura_maxima <= 0 || altura_maxima <= 0)
        throw std::invalid_argument("tamanho de imagem inválido");
    if (largura <= largura_maxima && altura <= altura_maxima)
        return {largura, altura};

    // Exact integer arithmetic: the products stay below 2^62 for any int sizes.
    const std::int64_t w = largura, h = altura, mw = largura_maxima, mh = altura_maxima;
    if (mw * h >= mh * w) {
        // Height limits. Width candidates n = floor/ceil(mh * w / h); the aspect error of n
        // is |w * mh - n * h| / (h * mh), so compare the numerators.
        const std::int64_t baixo = mh * w / h;
        auto erro = [&](std::int64_t n) {
            return std::llabs(w * mh - n * h);
        };
        std::int64_t n = (baixo >= 1 && erro(baixo) <= erro(baixo + 1)) ? baixo : baixo + 1;
        return {static_cast<int>(n), altura_maxima};
    }
    // Width limits. Height candidates n = floor/ceil(mw * h / w); the aspect error of n is
    // |w * n - mw * h| / (h * n), so compare cross-multiplied.
    const std::int64_t baixo = mw * h / w;
    auto numerador = [&](std::int64_t n) {
        return std::llabs(w * n - mw * h);
    };
    const std::int64_t alto = baixo + 1;
    std::int64_t n =
        (baixo >= 1 && numerador(baixo) * alto <= numerador(alto) * baixo) ? baixo : alto;
    return {largura_maxima, static_cast<int>(n)};
}

ImagemRgb reduzir_lanczos(const ImagemRgb& origem, int largura_maxima, int altura_maxima) {
    const auto [largura, altura] =
        tamanho_reduzido(origem.largura, origem.altura, largura_maxima, altura_maxima);
    const size_t linha_origem = static_cast<size_t>(origem.largura) * 3;
    if (origem.amostras.size() != linha_origem * static_cast<size_t>(origem.altura))
        throw std::invalid_argument("amostras não correspondem ao tamanho da imagem");
    if (largura == origem.largura && altura == origem.altura)
        return origem;

    thread_local Redutor redutor;
    return redutor.reduzir(origem, largura, altura);
}

ImagemRgb renderizar_preview(const std::string& caminho) {
    return reduzir_lanczos(renderizar_primeira_pagina(caminho, ESCALA_RENDER));
}

} // namespace medifolha::preview
