// An image made ready for the page: shrunk when it is finer than the page needs, kept as JPEG
// when it looks like a photograph, its streams compressed once, and embedded as an XObject in
// a private document.
#include "document/imagem_detalhe.h"

#include "document/png_direto.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <zlib.h>

namespace medifolha::documento {

using namespace detalhe_imagem;

namespace {

// Whether 8-bit samples (`n` to a pixel, rows `passo` bytes apart) look like a photograph or a
// scan rather than drawn art: in drawn art most pixels repeat their left neighbour exactly, in
// a photograph few do. Every other row is looked at. Measured on reduced pictures: a noisy
// colour photo 0.11 of its pixels, the same photo in grey 0.29 (one channel repeats by chance
// far more often than three together), drawn art on white or on nothing 0.88 to 0.90.
bool amostras_de_foto(const unsigned char* amostras, ptrdiff_t passo, int largura, int altura,
                      int n) {
    if (largura < 2 || altura < 1 || n < 1)
        return false;
    long long iguais = 0, pares = 0;
    for (int y = 0; y < altura; y += 2) {
        const unsigned char* linha = amostras + y * passo;
        for (int x = 1; x < largura; ++x, ++pares)
            iguais += std::memcmp(linha + (x - 1) * n, linha + x * n, static_cast<size_t>(n)) == 0;
    }
    // Fewer than a quarter repeat in colour, fewer than half in grey.
    return n == 1 ? iguais * 2 < pares : iguais * 4 < pares;
}

// Rewrites 8-bit samples as PNG-predicted rows, every row under the "Up" filter (a filter byte
// of 2, then each byte less the one above it; the first row less zeros). For photographs and
// scans this makes the deflated stream several times smaller, and quicker to write on every
// save. Measured on a reduced 12-megapixel watermark (1772 x 1329, RGB), against choosing each
// row's filter of the five by the smallest sum of absolute values (the usual heuristic, used
// here before): 9 ms instead of 90 to 120 ms, for a stream deflated at level 3 0.7 % smaller
// for a photo-like picture and 2.5 % larger for drawn art. A MuPDF step: call it inside fz_try.
fz_buffer* prever_png(fz_context* ctx, const unsigned char* dados, size_t linhas, size_t n) {
    fz_buffer* saida = fz_new_buffer(ctx, linhas * (n + 1));
    unsigned char* destino = saida->data;
    for (size_t y = 0; y < linhas; ++y) {
        const unsigned char* linha = dados + y * n;
        *destino++ = 2; // Up
        if (y == 0) {
            std::memcpy(destino, linha, n);
        } else {
            const unsigned char* acima = linha - n;
            for (size_t i = 0; i < n; ++i)
                destino[i] = static_cast<unsigned char>(linha[i] - acima[i]);
        }
        destino += n;
    }
    saida->len = linhas * (n + 1);
    return saida;
}

// `entrada` deflated by zlib at `nivel` with `estrategia`. A MuPDF step: call it inside fz_try.
fz_buffer* deflacionar(fz_context* ctx, const fz_buffer* entrada, int nivel, int estrategia) {
    // zlib's memory from MuPDF's allocator, as MuPDF's own deflate does.
    z_stream z{};
    z.opaque = ctx;
    z.zalloc = [](voidpf c, uInt itens, uInt tamanho) -> voidpf {
        return fz_malloc_no_throw(static_cast<fz_context*>(c), size_t{itens} * tamanho);
    };
    z.zfree = [](voidpf c, voidpf p) {
        fz_free(static_cast<fz_context*>(c), p);
    };
    const int inicio = deflateInit2(&z, nivel, Z_DEFLATED, 15, 8, estrategia);
    if (inicio == Z_MEM_ERROR)
        fz_throw(ctx, FZ_ERROR_MEMORY, "deflateInit2: out of memory");
    if (inicio != Z_OK)
        fz_throw(ctx, FZ_ERROR_GENERIC, "deflateInit2 failed");
    fz_buffer* saida = nullptr;
    fz_try(ctx) {
        saida = fz_new_buffer(ctx, deflateBound(&z, static_cast<uLong>(entrada->len)));
    }
    fz_catch(ctx) {
        deflateEnd(&z);
        fz_rethrow(ctx);
    }
    // Within the accepted bounds a stream is far below zlib's 4 GiB.
    z.next_in = entrada->data;
    z.avail_in = static_cast<uInt>(entrada->len);
    z.next_out = saida->data;
    z.avail_out = static_cast<uInt>(saida->cap);
    const int resultado = deflate(&z, Z_FINISH);
    saida->len = z.total_out;
    deflateEnd(&z);
    if (resultado != Z_STREAM_END) {
        fz_drop_buffer(ctx, saida);
        fz_throw(ctx, FZ_ERROR_GENERIC, "deflate failed");
    }
    return saida;
}

// pdf_add_image leaves decoded samples unfiltered, and the writer would deflate them again on
// every save; deflating them once here is what makes a cached image cheap to reuse.
// A MuPDF step: call it inside fz_try.
void comprimir_fluxo(fz_context* ctx, pdf_document* doc, pdf_obj* ref) {
    if (!pdf_is_stream(ctx, ref) || pdf_dict_get(ctx, ref, PDF_NAME(Filter)))
        return;
    fz_buffer* cru = nullptr;
    fz_buffer* previsto = nullptr;
    fz_buffer* comprimido = nullptr;
    fz_var(cru);
    fz_var(previsto);
    fz_var(comprimido);
    fz_try(ctx) {
        cru = pdf_load_stream(ctx, ref);
        const int largura = pdf_dict_get_int(ctx, ref, PDF_NAME(Width));
        const int altura = pdf_dict_get_int(ctx, ref, PDF_NAME(Height));
        const int bits = pdf_dict_get_int(ctx, ref, PDF_NAME(BitsPerComponent));
        const size_t linha = altura > 0 ? cru->len / static_cast<size_t>(altura) : 0;
        const size_t cores = largura > 0 ? linha / static_cast<size_t>(largura) : 0;
        pdf_obj* parametros = pdf_dict_get(ctx, ref, PDF_NAME(DecodeParms));
        const bool previsivel = bits == 8 && cores >= 1 && cores <= 4 &&
                                linha * static_cast<size_t>(altura) == cru->len &&
                                cores * static_cast<size_t>(largura) == linha &&
                                (!parametros || pdf_dict_len(ctx, parametros) == 0);
        const bool foto = previsivel && amostras_de_foto(cru->data, static_cast<ptrdiff_t>(linha),
                                                         largura, altura, static_cast<int>(cores));
        if (previsivel)
            previsto = prever_png(ctx, cru->data, static_cast<size_t>(altura), linha);
        comprimido = deflacionar(ctx, previsto ? previsto : cru, NIVEL_DEFLATE,
                                 foto ? Z_RLE : Z_DEFAULT_STRATEGY);
        pdf_dict_put(ctx, ref, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        if (previsto) {
            parametros = pdf_dict_put_dict(ctx, ref, PDF_NAME(DecodeParms), 4);
            // PNG prediction, each row naming its filter (all of them Up).
            pdf_dict_put_int(ctx, parametros, PDF_NAME(Predictor), 15);
            pdf_dict_put_int(ctx, parametros, PDF_NAME(Colors), static_cast<int64_t>(cores));
            pdf_dict_put_int(ctx, parametros, PDF_NAME(BitsPerComponent), 8);
            pdf_dict_put_int(ctx, parametros, PDF_NAME(Columns), largura);
        } else if (parametros && pdf_dict_len(ctx, parametros) == 0) {
            pdf_dict_del(ctx, ref, PDF_NAME(DecodeParms));
        }
        pdf_update_stream(ctx, doc, ref, comprimido, 1);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, cru);
        fz_drop_buffer(ctx, previsto);
        fz_drop_buffer(ctx, comprimido);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// A MuPDF step: call it inside fz_try.
void inverter_cmyk_adobe(fz_context* ctx, pdf_obj* objeto) {
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, objeto, PDF_NAME(Filter)), PDF_NAME(DCTDecode)) ||
        !pdf_name_eq(ctx, pdf_dict_get(ctx, objeto, PDF_NAME(ColorSpace)), PDF_NAME(DeviceCMYK)) ||
        pdf_dict_get(ctx, objeto, PDF_NAME(Decode)))
        return;
    pdf_obj* decode = pdf_dict_put_array(ctx, objeto, PDF_NAME(Decode), 8);
    for (int i = 0; i < 4; ++i) {
        pdf_array_push_int(ctx, decode, 1);
        pdf_array_push_int(ctx, decode, 0);
    }
}

// The pixel size an image shown at largura × altura is embedded at when drawn into a box of
// caixa_largura × caixa_altura points: its own size, unless that is finer than REDUZIR_ACIMA_PPI
// at the drawn size; then the size that gives EMBUTIR_PPI. Its own size without a box.
Tamanho tamanho_embutido(Tamanho mostrado, double caixa_largura, double caixa_altura) {
    const auto [largura, altura] = mostrado;
    if (caixa_largura <= 0 || caixa_altura <= 0 || largura <= 0 || altura <= 0)
        return mostrado;
    const double escala = std::min(caixa_largura / largura, caixa_altura / altura);
    const double polegadas_largura = largura * escala / 72.0;
    const double polegadas_altura = altura * escala / 72.0;
    if (largura / polegadas_largura <= REDUZIR_ACIMA_PPI)
        return mostrado;
    return {std::max(1, static_cast<int>(std::lround(polegadas_largura * EMBUTIR_PPI))),
            std::max(1, static_cast<int>(std::lround(polegadas_altura * EMBUTIR_PPI)))};
}

// The image's own gray, RGB or CMYK space; RGB for any other (a palette, say).
fz_colorspace* espaco_de_reducao(fz_context* ctx, fz_image* imagem) {
    fz_colorspace* cores = imagem->colorspace;
    const enum fz_colorspace_type tipo =
        cores ? fz_colorspace_type(ctx, cores) : FZ_COLORSPACE_NONE;
    if (tipo == FZ_COLORSPACE_GRAY || tipo == FZ_COLORSPACE_RGB || tipo == FZ_COLORSPACE_CMYK)
        return cores;
    return fz_device_rgb(ctx);
}

// Whether every pixel of a pixmap with alpha (the last component) is fully opaque.
bool opaca(fz_context* ctx, fz_pixmap* pixmap) {
    const int n = fz_pixmap_components(ctx, pixmap);
    const int largura = fz_pixmap_width(ctx, pixmap);
    const int altura = fz_pixmap_height(ctx, pixmap);
    const ptrdiff_t passo = fz_pixmap_stride(ctx, pixmap);
    const unsigned char* amostras = fz_pixmap_samples(ctx, pixmap);
    for (int y = 0; y < altura; ++y) {
        const unsigned char* linha = amostras + y * passo;
        for (int x = 0; x < largura; ++x)
            if (linha[x * n + n - 1] != 255)
                return false;
    }
    return true;
}

// The same pixels without their alpha channel, for a pixmap that is opaque throughout (where
// premultiplied colour is the colour itself). A MuPDF step: call it inside fz_try.
fz_pixmap* sem_canal_alfa(fz_context* ctx, fz_pixmap* pixmap) {
    const int largura = fz_pixmap_width(ctx, pixmap);
    const int altura = fz_pixmap_height(ctx, pixmap);
    const int n = fz_pixmap_components(ctx, pixmap);
    fz_pixmap* saida =
        fz_new_pixmap(ctx, fz_pixmap_colorspace(ctx, pixmap), largura, altura, nullptr, 0);
    const ptrdiff_t passo = fz_pixmap_stride(ctx, pixmap);
    const ptrdiff_t passo_saida = fz_pixmap_stride(ctx, saida);
    const unsigned char* origem = fz_pixmap_samples(ctx, pixmap);
    unsigned char* destino = fz_pixmap_samples(ctx, saida);
    for (int y = 0; y < altura; ++y) {
        const unsigned char* de = origem + y * passo;
        unsigned char* para = destino + y * passo_saida;
        for (int x = 0; x < largura; ++x, de += n, para += n - 1)
            std::memcpy(para, de, static_cast<size_t>(n - 1));
    }
    return saida;
}

// ---- the steps of a preparation: each owns what it makes until it hands it on, and turns
// MuPDF's failure into ErroImagem once its own handles are dropped ----

struct LiberaDocumento {
    fz_context* ctx;
    void operator()(pdf_document* d) const { pdf_drop_document(ctx, d); }
};
struct LiberaObjeto {
    fz_context* ctx;
    void operator()(pdf_obj* o) const { pdf_drop_obj(ctx, o); }
};

// Whether the opaque pixels look like a photograph or a scan, which JPEG keeps as they look,
// rather than drawn art (a logo's flat colours and sharp edges, which JPEG blurs).
bool parece_foto(fz_context* ctx, fz_pixmap* pixmap) {
    return !fz_pixmap_alpha(ctx, pixmap) &&
           amostras_de_foto(fz_pixmap_samples(ctx, pixmap), fz_pixmap_stride(ctx, pixmap),
                            fz_pixmap_width(ctx, pixmap), fz_pixmap_height(ctx, pixmap),
                            fz_pixmap_components(ctx, pixmap));
}

// The pixels of an opaque gray or RGB pixmap as a baseline JPEG, or empty when libjpeg fails
// (the caller keeps the lossless image then). Nothing C++ lives across libjpeg's jump.
struct JpegFeito {
    unsigned char* dados = nullptr; // malloc'd by libjpeg
    unsigned long tamanho = 0;
};

JpegFeito codificar_jpeg(fz_context* ctx, fz_pixmap* pixmap) {
    const int n = fz_pixmap_components(ctx, pixmap);
    ErrosJpeg erros;
    jpeg_compress_struct info{};
    JpegFeito feito;
    info.err = jpeg_std_error(&erros.gerente);
    erros.gerente.error_exit = jpeg_falhou;
    if (setjmp(erros.retorno)) {
        jpeg_destroy_compress(&info);
        std::free(feito.dados);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &feito.dados, &feito.tamanho);
    info.image_width = static_cast<JDIMENSION>(fz_pixmap_width(ctx, pixmap));
    info.image_height = static_cast<JDIMENSION>(fz_pixmap_height(ctx, pixmap));
    info.input_components = n;
    info.in_color_space = n == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, QUALIDADE_JPEG, TRUE);
    jpeg_start_compress(&info, TRUE);
    const ptrdiff_t passo = fz_pixmap_stride(ctx, pixmap);
    unsigned char* amostras = fz_pixmap_samples(ctx, pixmap);
    while (info.next_scanline < info.image_height) {
        JSAMPROW linha = amostras + static_cast<ptrdiff_t>(info.next_scanline) * passo;
        jpeg_write_scanlines(&info, &linha, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return feito;
}

// The reduced pixmap as an image to embed: JPEG when it looks like a photograph and has no
// transparency, in gray or RGB; its own pixels otherwise. A MuPDF step: call it inside fz_try.
fz_image* imagem_embutivel(fz_context* ctx, fz_pixmap* pixmap) {
    fz_colorspace* cores = fz_pixmap_colorspace(ctx, pixmap);
    const bool dct_possivel =
        cores && (fz_colorspace_is_gray(ctx, cores) || fz_colorspace_is_rgb(ctx, cores));
    if (!dct_possivel || !parece_foto(ctx, pixmap))
        return fz_new_image_from_pixmap(ctx, pixmap, nullptr);
    const JpegFeito jpeg = codificar_jpeg(ctx, pixmap);
    if (!jpeg.dados)
        return fz_new_image_from_pixmap(ctx, pixmap, nullptr);
    fz_buffer* buf = nullptr;
    fz_image* imagem = nullptr;
    fz_var(buf);
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(ctx, jpeg.dados, jpeg.tamanho);
        imagem = fz_new_image_from_buffer(ctx, buf);
    }
    fz_always(ctx) {
        std::free(jpeg.dados);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return imagem;
}

// The image's pixels drawn at `tamanho` (as shown, turned as `orientacao` says) by MuPDF's own
// scaler, a filter that averages over the whole footprint of each new pixel, its transparency
// kept as an alpha channel unless it is opaque throughout.
// A PNG of the plain kind goes straight from its bytes to the new size instead (see
// document/png_direto.h), when it is upright.
ImagemFz reduzir(fz_context* ctx, const QString& caminho, fz_image* imagem, Tamanho tamanho,
                 Orientacao orientacao, int formato, const QByteArray& bytes) {
    std::optional<PixelsReduzidos> direto;
    if (formato == FZ_IMAGE_PNG && orientacao.exif() == 1)
        direto = reduzir_png_simples(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size()), imagem->w, imagem->h,
                                     tamanho.largura, tamanho.altura);
    fz_colorspace* const cores = espaco_de_reducao(ctx, imagem);
    const fz_matrix desenho = orientacao.matriz_de_pixels(static_cast<float>(tamanho.largura),
                                                          static_cast<float>(tamanho.altura));
    fz_pixmap* pixmap = nullptr;
    fz_device* dispositivo = nullptr;
    fz_image* reduzida = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(pixmap);
    fz_var(dispositivo);
    fz_var(reduzida);
    fz_try(ctx) {
        if (direto) {
            pixmap =
                fz_new_pixmap(ctx, direto->cores == 1 ? fz_device_gray(ctx) : fz_device_rgb(ctx),
                              direto->largura, direto->altura, nullptr, direto->alfa);
            const std::size_t linha =
                static_cast<std::size_t>(direto->largura) * fz_pixmap_components(ctx, pixmap);
            for (int y = 0; y < direto->altura; ++y)
                std::memcpy(fz_pixmap_samples(ctx, pixmap) + y * fz_pixmap_stride(ctx, pixmap),
                            direto->amostras.data() + y * linha, linha);
        } else {
            pixmap = fz_new_pixmap(ctx, cores, tamanho.largura, tamanho.altura, nullptr, 1);
            fz_clear_pixmap(ctx, pixmap); // transparent
            dispositivo = fz_new_draw_device(ctx, fz_identity, pixmap);
            fz_fill_image(ctx, dispositivo, imagem, desenho, 1, fz_default_color_params);
            fz_close_device(ctx, dispositivo);
        }
        if (fz_pixmap_alpha(ctx, pixmap) && opaca(ctx, pixmap)) {
            // Nothing to mask: no soft mask in the file, as before the reduction.
            fz_pixmap* sem_alfa = sem_canal_alfa(ctx, pixmap);
            fz_drop_pixmap(ctx, pixmap);
            pixmap = sem_alfa;
        }
        reduzida = imagem_embutivel(ctx, pixmap);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dispositivo);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    if (erro)
        recusar_ilegivel(caminho, erro);
    return ImagemFz(reduzida, {ctx});
}

// The image as a page draws it: an XObject (and soft mask) in a private document, its streams
// already compressed.
struct Embutida {
    std::unique_ptr<pdf_document, LiberaDocumento> doc;
    std::unique_ptr<pdf_obj, LiberaObjeto> objeto;
};

Embutida embutir(fz_context* ctx, const QString& caminho, fz_image* imagem, bool cmyk_adobe) {
    pdf_document* doc = nullptr;
    pdf_obj* objeto = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(doc);
    fz_var(objeto);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        // Keeps JPEG data as it is (DCTDecode) when it was not reduced; decodes the other
        // formats and turns their alpha channel or transparent colour into a soft mask.
        objeto = pdf_add_image(ctx, doc, imagem);
        if (cmyk_adobe)
            inverter_cmyk_adobe(ctx, objeto);
        comprimir_fluxo(ctx, doc, objeto);
        comprimir_fluxo(ctx, doc, pdf_dict_get(ctx, objeto, PDF_NAME(SMask)));
        comprimir_fluxo(ctx, doc, pdf_dict_get(ctx, objeto, PDF_NAME(Mask)));
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, objeto);
        pdf_drop_document(ctx, doc);
        erro.capturar(ctx);
    }
    if (erro)
        recusar_ilegivel(caminho, erro);
    return {std::unique_ptr<pdf_document, LiberaDocumento>(doc, {ctx}),
            std::unique_ptr<pdf_obj, LiberaObjeto>(objeto, {ctx})};
}

std::atomic<long> preparos{0};

} // namespace

namespace detalhe_imagem {

std::shared_ptr<const ImagemPronta> preparar(const QString& caminho, const QByteArray& bytes,
                                             double caixa_largura, double caixa_altura) {
    ++preparos;
    fz_context* ctx = mupdf::contexto();
    const int formato = reconhecer_formato(ctx, caminho, bytes);
    ImagemFz imagem = abrir_imagem(ctx, caminho, bytes, true);
    // Sized and drawn as a photo viewer shows it, not as its pixels are stored.
    Orientacao orientacao = Orientacao::da_mupdf(fz_image_orientation(ctx, imagem.get()));
    const Tamanho mostrado =
        orientacao.de_lado() ? Tamanho{imagem->h, imagem->w} : Tamanho{imagem->w, imagem->h};
    if (grande_demais(mostrado.largura, mostrado.altura))
        falhar_grande_demais(caminho, mostrado);
    if (formato == FZ_IMAGE_JPEG)
        conferir_jpeg_inteiro(caminho, bytes);

    const Tamanho embutido = tamanho_embutido(mostrado, caixa_largura, caixa_altura);
    if (embutido.largura != mostrado.largura || embutido.altura != mostrado.altura) {
        imagem = reduzir(ctx, caminho, imagem.get(), embutido, orientacao, formato, bytes);
        orientacao = {}; // the reduced pixels are upright
    } else {
        // Embedded as it is: from a copy of its own.
        imagem.reset();
        imagem = abrir_imagem(ctx, caminho, bytes);
    }
    const bool adobe = formato == FZ_IMAGE_JPEG && tem_marcador_adobe(bytes);
    Embutida embutida = embutir(ctx, caminho, imagem.get(), adobe);
    auto pronta = std::make_shared<const ImagemPronta>(
        embutida.doc.get(), embutida.objeto.get(), mostrado.largura, mostrado.altura, orientacao);
    // The holder owns them from here on.
    embutida.doc.release();
    embutida.objeto.release();
    return pronta;
}

} // namespace detalhe_imagem

long preparos_feitos() {
    return preparos.load();
}

} // namespace medifolha::documento
