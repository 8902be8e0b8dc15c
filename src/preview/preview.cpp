#include "preview/preview.h"

#include "mupdf/contexto.h"
#include "preview/fundo.h"
#include "preview/textos.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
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
        throw ErroPreview(std::string(textos::erro_abrir) + caminho + ": " +
                          arquivo.errorString().toStdString());
    QByteArray bytes = arquivo.readAll();
    if (arquivo.error() != QFileDevice::NoError)
        throw ErroPreview(std::string(textos::erro_ler) + caminho + ": " +
                          arquivo.errorString().toStdString());
    if (bytes.isEmpty())
        throw ErroPreview(std::string(textos::erro_vazio) + caminho);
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

struct LiberaQuadro {
    void operator()(AVFrame* quadro) const { av_frame_free(&quadro); }
};

// Lanczos overshoots next to a sharp edge, and swscale keeps only a fraction of a level above
// full scale between its two passes: a channel shrunk over 0..255 comes out up to 20 levels
// too dark beside dark strokes. The channel is shrunk over 16..235 instead (the headroom video
// levels leave), and stretched back after.
struct Niveis {
    std::array<uint8_t, 256> entrada;
    std::array<uint8_t, 256> saida;
    Niveis() {
        for (int v = 0; v < 256; ++v) {
            entrada[v] = static_cast<uint8_t>(16 + (v * 219 + 127) / 255);
            const int volta = ((v - 16) * 255 + (v >= 16 ? 109 : -109)) / 219;
            saida[v] = static_cast<uint8_t>(std::clamp(volta, 0, 255));
        }
    }
};

const Niveis& niveis() {
    static const Niveis n;
    return n;
}

// One colour channel as a grey picture in a frame of its own. Rows start on 64-byte
// boundaries, which swscale's vector code needs (with unaligned rows it gets narrow pictures
// wrong), and the buffer has the slack that code reads past a row's end.
class Canal {
public:
    // Keeps the frame it already has when the size is the same.
    void preparar(int largura, int altura) {
        if (quadro_ && quadro_->width == largura && quadro_->height == altura)
            return;
        quadro_.reset(av_frame_alloc());
        if (!quadro_)
            throw std::bad_alloc();
        quadro_->format = AV_PIX_FMT_GRAY8;
        quadro_->width = largura;
        quadro_->height = altura;
        if (av_frame_get_buffer(quadro_.get(), 64) < 0) {
            quadro_.reset();
            throw std::bad_alloc();
        }
    }

    // Channel `k` (0 red, 1 green, 2 blue) of packed RGB rows of 3 * largura bytes, in the
    // narrower levels.
    void tirar(const unsigned char* rgb, int k) {
        const size_t passo = static_cast<size_t>(quadro_->width) * 3;
        const uint8_t* n = niveis().entrada.data();
        for (int y = 0; y < quadro_->height; ++y)
            tirar_linha(rgb + static_cast<size_t>(y) * passo + k, linha(y), quadro_->width, n);
    }

    // Into channel `k` of packed RGB rows of 3 * largura bytes, stretched back.
    void por(unsigned char* rgb, int k) const {
        const size_t passo = static_cast<size_t>(quadro_->width) * 3;
        const uint8_t* n = niveis().saida.data();
        for (int y = 0; y < quadro_->height; ++y)
            por_linha(linha(y), rgb + static_cast<size_t>(y) * passo + k, quadro_->width, n);
    }

    AVFrame* quadro() const { return quadro_.get(); }

private:
    // The channel and the packed row never overlap: saying so lets the compiler vectorise.
    static void tirar_linha(const unsigned char* __restrict rgb, uint8_t* __restrict c, int largura,
                            const uint8_t* __restrict n) {
        for (int x = 0; x < largura; ++x)
            c[x] = n[rgb[3 * x]];
    }
    static void por_linha(const uint8_t* __restrict c, unsigned char* __restrict rgb, int largura,
                          const uint8_t* __restrict n) {
        for (int x = 0; x < largura; ++x)
            rgb[3 * x] = n[c[x]];
    }

    uint8_t* linha(int y) const {
        return quadro_->data[0] + static_cast<ptrdiff_t>(y) * quadro_->linesize[0];
    }

    std::unique_ptr<AVFrame, LiberaQuadro> quadro_;
};

// Shrinks one colour channel. The three channels are independent, so each goes on a thread of
// its own: swscale's own slice threads were measured to take more cores and no less time.
// Every refresh shrinks the same sizes, and setting up the filters and touching fresh
// buffers cost about as much as the resampling itself: the scaler and the buffers are kept
// for the next call.
class RedutorDeCanal {
public:
    // Channel `k` of `origem` into the same channel of `destino`, already sized.
    void reduzir(const ImagemRgb& origem, int k, ImagemRgb& destino) {
        SwsContext* sws =
            escalonador(origem.largura, origem.altura, destino.largura, destino.altura);
        entrada_.preparar(origem.largura, origem.altura);
        entrada_.tirar(origem.amostras.data(), k);
        saida_.preparar(destino.largura, destino.altura);
        if (sws_scale_frame(sws, saida_.quadro(), entrada_.quadro()) < 0)
            throw ErroPreview(std::string(textos::erro_reducao));
        saida_.por(destino.amostras.data(), k);
    }

private:
    // Made anew only when the sizes change. (sws_getCachedContext was seen rebuilding an
    // unchanged one on several calls in a row.)
    SwsContext* escalonador(int largura, int altura, int nova_largura, int nova_altura) {
        const std::array<int, 4> tamanhos = {largura, altura, nova_largura, nova_altura};
        if (!sws_ || tamanhos != tamanhos_) {
            sws_.reset(sws_alloc_context());
            if (!sws_)
                throw ErroPreview(std::string(textos::erro_preparar_reducao));
            // Grey to grey: each channel filtered on its own, with no colour conversion.
            SwsContext* s = sws_.get();
            const bool ok = av_opt_set_int(s, "srcw", largura, 0) >= 0 &&
                            av_opt_set_int(s, "srch", altura, 0) >= 0 &&
                            av_opt_set_pixel_fmt(s, "src_format", AV_PIX_FMT_GRAY8, 0) >= 0 &&
                            av_opt_set_int(s, "dstw", nova_largura, 0) >= 0 &&
                            av_opt_set_int(s, "dsth", nova_altura, 0) >= 0 &&
                            av_opt_set_pixel_fmt(s, "dst_format", AV_PIX_FMT_GRAY8, 0) >= 0 &&
                            av_opt_set_int(s, "sws_flags", SWS_LANCZOS, 0) >= 0 &&
                            av_opt_set_int(s, "threads", 1, 0) >= 0 &&
                            sws_init_context(s, nullptr, nullptr) >= 0;
            if (!ok) {
                sws_.reset();
                throw ErroPreview(std::string(textos::erro_preparar_reducao));
            }
            tamanhos_ = tamanhos;
        }
        return sws_.get();
    }

    std::unique_ptr<SwsContext, LiberaSws> sws_;
    std::array<int, 4> tamanhos_ = {};
    Canal entrada_;
    Canal saida_;
};

// The three channels' shrinkers of one calling thread, and the threads that run them.
class Redutor {
public:
    ImagemRgb reduzir(const ImagemRgb& origem, int largura, int altura, int fios) {
        ImagemRgb destino;
        destino.largura = largura;
        destino.altura = altura;
        destino.amostras.resize(static_cast<size_t>(largura) * 3 * static_cast<size_t>(altura));
        // Channel k goes to thread k % fios; this thread takes its share too. The threads
        // write different bytes of the result.
        const int n = std::clamp(fios, 1, 3);
        std::array<std::exception_ptr, 3> erros;
        auto parte = [&](int t) {
            for (int k = t; k < 3; k += n) {
                try {
                    canais_[k].reduzir(origem, k, destino);
                } catch (...) {
                    erros[k] = std::current_exception();
                }
            }
        };
        std::vector<std::thread> outros;
        outros.reserve(2); // so that adding a started thread never throws
        int t = 1;
        try {
            for (; t < n; ++t)
                outros.emplace_back(parte, t);
        } catch (const std::system_error&) {
            // No thread to be had: this one does the rest.
        }
        parte(0);
        for (int resto = t; resto < n; ++resto)
            parte(resto);
        for (std::thread& o : outros)
            o.join();
        for (const std::exception_ptr& e : erros)
            if (e)
                std::rethrow_exception(e);
        return destino;
    }

private:
    std::array<RedutorDeCanal, 3> canais_;
};

// `caminho` names the document in messages.
ImagemRgb renderizar_bytes(const QByteArray& bytes, const std::string& caminho, float escala,
                           bool com_fundo) {
    if (!(escala > 0.0f))
        throw std::invalid_argument(std::string(textos::erro_escala));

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
        throw ErroPreview(std::string(textos::erro_sem_paginas) + caminho);
    const int largura = caixa.x1 - caixa.x0;
    const int altura = caixa.y1 - caixa.y0;
    if (largura <= 0 || altura <= 0)
        throw ErroPreview(std::string(textos::erro_pagina_vazia) + caminho);

    // Drawn straight into the result's samples (what fz_new_pixmap_from_page does, less a
    // second page-sized buffer and a copy).
    ImagemRgb imagem;
    imagem.largura = largura;
    imagem.altura = altura;
    imagem.amostras.resize(static_cast<size_t>(largura) * 3 * static_cast<size_t>(altura));
    fz_pixmap* pix = nullptr;
    fz_device* dispositivo = nullptr;
    fz_device* com_imagens_guardadas = nullptr;
    fz_var(pix);
    fz_var(dispositivo);
    fz_var(com_imagens_guardadas);
    fz_try(ctx) {
        pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), caixa, nullptr, 0,
                                               imagem.amostras.data());
        fz_clear_pixmap_with_value(ctx, pix, 0xFF);
        dispositivo = fz_new_draw_device(ctx, ctm, pix);
        if (com_fundo) {
            com_imagens_guardadas = novo_dispositivo_com_fundo(ctx, dispositivo, pix);
            fz_run_page(ctx, aberto.pagina, com_imagens_guardadas, fz_identity, nullptr);
            fz_close_device(ctx, com_imagens_guardadas);
        } else {
            fz_run_page(ctx, aberto.pagina, dispositivo, fz_identity, nullptr);
            fz_close_device(ctx, dispositivo);
        }
    }
    fz_always(ctx) {
        fz_drop_device(ctx, com_imagens_guardadas);
        fz_drop_device(ctx, dispositivo);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return imagem;
}

ImagemRgb renderizar(const std::string& caminho, float escala, bool com_fundo) {
    return renderizar_bytes(ler_pdf(caminho), caminho, escala, com_fundo);
}

} // namespace

ImagemRgb renderizar_primeira_pagina(const std::string& caminho, float escala) {
    return renderizar(caminho, escala, false);
}

ImagemRgb renderizar_primeira_pagina(const std::vector<unsigned char>& pdf, float escala) {
    if (pdf.empty())
        throw ErroPreview(std::string(textos::erro_vazio));
    // Borrowed, not copied: the bytes outlive the render.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(pdf.data()),
                                                     static_cast<qsizetype>(pdf.size()));
    return renderizar_bytes(bytes, {}, escala, false);
}

std::pair<int, int> tamanho_reduzido(int largura, int altura, int largura_maxima,
                                     int altura_maxima) {
    if (largura <= 0 || altura <= 0 || largura_maxima <= 0 || altura_maxima <= 0)
        throw std::invalid_argument(std::string(textos::erro_tamanho));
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

ImagemRgb reduzir_lanczos(const ImagemRgb& origem, int largura_maxima, int altura_maxima,
                          int fios) {
    const auto [largura, altura] =
        tamanho_reduzido(origem.largura, origem.altura, largura_maxima, altura_maxima);
    const size_t linha_origem = static_cast<size_t>(origem.largura) * 3;
    if (origem.amostras.size() != linha_origem * static_cast<size_t>(origem.altura))
        throw std::invalid_argument(std::string(textos::erro_amostras));
    if (largura == origem.largura && altura == origem.altura)
        return origem;

    if (fios <= 0)
        fios = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    thread_local Redutor redutor;
    return redutor.reduzir(origem, largura, altura, fios);
}

ImagemRgb renderizar_pagina_preview(const std::string& caminho) {
    return renderizar(caminho, ESCALA_RENDER, true);
}

ImagemRgb renderizar_pagina_preview(const std::string& caminho, float escala) {
    return renderizar(caminho, escala, true);
}

ImagemRgb renderizar_preview(const std::string& caminho) {
    return reduzir_lanczos(renderizar_pagina_preview(caminho));
}

} // namespace medifolha::preview
