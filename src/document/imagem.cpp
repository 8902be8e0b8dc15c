#include "document/imagem.h"

#include "arquivo/arquivo.h"
#include "document/cache_disco.h"
#include "document/png_direto.h"
#include "document/textos.h"
#include "mupdf/contexto.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <zlib.h>

namespace medifolha::documento {

namespace {

QString texto(std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

[[noreturn]] void falhar(std::string_view modelo, const QString& caminho) {
    throw ErroImagem(texto(modelo).arg(caminho).toStdString());
}

[[noreturn]] void falhar(std::string_view modelo, const QString& caminho, const QString& motivo) {
    throw ErroImagem(texto(modelo).arg(caminho, motivo).toStdString());
}

bool formato_aceito(int formato) {
    return formato == FZ_IMAGE_PNG || formato == FZ_IMAGE_JPEG || formato == FZ_IMAGE_BMP ||
           formato == FZ_IMAGE_GIF;
}

bool grande_demais(int largura, int altura) {
    return largura > IMAGEM_LADO_MAXIMO || altura > IMAGEM_LADO_MAXIMO ||
           static_cast<long long>(largura) * altura > IMAGEM_PIXELS_MAXIMO;
}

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

// How the Up-predicted rows are deflated, measured on a reduced 12-megapixel watermark
// (1772 x 1329, RGB) against the recipe used before (each row's filter chosen of the five, then
// level 3): a photo-like picture (one with transparency, which stays lossless) with zlib's
// run-length strategy, 85 ms with the prediction instead of 323 ms, and a stream 14 % smaller,
// since its noise leaves nothing for longer matches to find (level 3 alone takes 194 ms, zlib's
// default level 960 ms); drawn art, whose runs and repeated rows that strategy misses (its
// stream a third larger), at level 3: 29 ms instead of 111 ms, 2.5 % larger. Level 1 would
// save drawn art another 3 ms for a stream up to 10 % larger than before.
constexpr int NIVEL_DEFLATE = 3;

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

struct Tamanho {
    int largura = 0;
    int altura = 0;
};

// MuPDF sizes a GIF by its logical screen, but decodes every frame at the size the frame
// itself declares, padding short frame data with zeros byte by byte: a file of a hundred
// bytes whose frame claims 65535 × 65535 pixels takes gigabytes and minutes. So the frames
// are measured here, before MuPDF sees the file, against the same limits, their pixels added
// up since each one is decoded. The blocks are walked exactly as MuPDF's GIF reader walks
// them (fixed-size graphic control blocks included), or a frame could hide from one walk and
// not the other. Returns the frame that goes over, if any; anything MuPDF would refuse ends
// the walk and is left for MuPDF to report.
std::optional<Tamanho> quadro_gif_grande_demais(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    // Data sub-blocks from `p`, up to the empty one; -1 when the file ends first.
    const auto pular_subblocos = [&](qsizetype p) -> qsizetype {
        while (p < n) {
            const int tamanho = b[p];
            p += 1 + tamanho;
            if (tamanho == 0)
                return p;
        }
        return -1;
    };
    const auto tabela_de_cores = [](unsigned char flags) -> qsizetype {
        return (flags & 0x80) ? 3 << ((flags & 0x07) + 1) : 0;
    };

    constexpr qsizetype CABECALHO = 13; // signature, version and logical screen descriptor
    if (n < CABECALHO)
        return std::nullopt;
    const bool gif89a = bytes.startsWith("GIF89a");
    qsizetype p = CABECALHO + tabela_de_cores(b[10]);
    long long pixels = 0;
    while (p >= 0 && p < n) {
        if (b[p] == 0x2C) { // image descriptor, local colour table, LZW data
            if (n - p < 10)
                break;
            const Tamanho quadro{b[p + 5] | b[p + 6] << 8, b[p + 7] | b[p + 8] << 8};
            pixels += static_cast<long long>(quadro.largura) * quadro.altura;
            if (grande_demais(quadro.largura, quadro.altura) || pixels > IMAGEM_PIXELS_MAXIMO)
                return quadro;
            p = pular_subblocos(p + 10 + tabela_de_cores(b[p + 9]) + 1);
        } else if (b[p] == 0x21 && gif89a && n - p >= 2) {
            switch (b[p + 1]) {
            case 0xF9: // graphic control: always 8 bytes
                p += 8;
                break;
            case 0x01: // plain text
                p = pular_subblocos(p + 15);
                break;
            case 0xFE: // comment
                p = pular_subblocos(p + 2);
                break;
            case 0xFF: // application
                p = pular_subblocos(p + 14);
                break;
            default:
                return std::nullopt;
            }
        } else { // the trailer, or a block MuPDF refuses
            break;
        }
    }
    return std::nullopt;
}

// Whether a JPEG carries Adobe's APP14 marker. Adobe's CMYK JPEGs (what print shops deliver)
// store every ink inverted, and readers of a PDF undo that only when the image's Decode array
// says so.
bool tem_marcador_adobe(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype p = 2; // after SOI
    while (p + 4 <= n && b[p] == 0xFF) {
        const int marcador = b[p + 1];
        if (marcador == 0xDA || marcador == 0xD9) // start of scan, end of image
            break;
        const qsizetype tamanho = b[p + 2] << 8 | b[p + 3];
        if (marcador == 0xEE && tamanho >= 7 && p + 4 + 5 <= n &&
            std::memcmp(b + p + 4, "Adobe", 5) == 0)
            return true;
        p += 2 + tamanho;
    }
    return false;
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

[[noreturn]] void falhar_grande_demais(const QString& caminho, Tamanho tamanho) {
    throw ErroImagem(texto(textos::erro_imagem_grande)
                         .arg(caminho)
                         .arg(tamanho.largura)
                         .arg(tamanho.altura)
                         .arg(IMAGEM_LADO_MAXIMO)
                         .arg(IMAGEM_PIXELS_MAXIMO / 1'000'000)
                         .toStdString());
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

struct LiberaImagemFz {
    fz_context* ctx;
    void operator()(fz_image* i) const { fz_drop_image(ctx, i); }
};
using ImagemFz = std::unique_ptr<fz_image, LiberaImagemFz>;

struct LiberaDocumento {
    fz_context* ctx;
    void operator()(pdf_document* d) const { pdf_drop_document(ctx, d); }
};
struct LiberaObjeto {
    fz_context* ctx;
    void operator()(pdf_obj* o) const { pdf_drop_obj(ctx, o); }
};

[[noreturn]] void falhar_ao_decodificar(const QString& caminho, const mupdf::ErroCapturado& erro) {
    falhar(textos::erro_decodificar, caminho, QString::fromStdString(erro.mensagem()));
}

// An image of a known format that MuPDF fails to read (for any reason but a lack of memory) is
// one that cannot be decoded whole: one refusal for every format, whether the header or the
// pixels gave out (MuPDF reads a whole PNG to learn its header).
[[noreturn]] void recusar_ilegivel(const QString& caminho, const mupdf::ErroCapturado& erro) {
    if (erro.sem_memoria())
        falhar_ao_decodificar(caminho, erro);
    falhar(textos::erro_incompleta, caminho, QString::fromStdString(erro.mensagem()));
}

// The format, from the first bytes; anything but the four formats is refused here, and so is
// a GIF whose frames would take too much to decode.
int reconhecer_formato(fz_context* ctx, const QString& caminho, const QByteArray& bytes) {
    unsigned char inicio[8] = {};
    if (bytes.size() >= 8)
        std::copy(bytes.begin(), bytes.begin() + 8, inicio);
    const int formato = fz_recognize_image_format(ctx, inicio);
    if (!formato_aceito(formato))
        falhar(textos::erro_formato, caminho);
    if (formato == FZ_IMAGE_GIF) {
        if (const auto quadro = quadro_gif_grande_demais(bytes))
            falhar_grande_demais(caminho, *quadro);
    }
    return formato;
}

// libjpeg's failures end in a jump back to the check below; its corrupt-data warnings are
// counted.
struct ErrosJpeg {
    jpeg_error_mgr gerente;
    std::jmp_buf retorno;
    int avisos = 0;
    char motivo[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_falhou(j_common_ptr info) {
    auto* erros = reinterpret_cast<ErrosJpeg*>(info->err);
    (*info->err->format_message)(info, erros->motivo);
    std::longjmp(erros->retorno, 1);
}

void jpeg_avisou(j_common_ptr info, int nivel) {
    auto* erros = reinterpret_cast<ErrosJpeg*>(info->err);
    // Level -1 is data the decoder had to make up or skip; above it, trace messages.
    if (nivel < 0 && erros->avisos++ == 0)
        (*info->err->format_message)(info, erros->motivo);
}

// Decodes the whole JPEG (at an eighth of its size, which still reads every coefficient) and
// returns why it cannot be decoded whole, or "" when it can. MuPDF copies a JPEG into the page
// as it is, and a file cut short or damaged would otherwise be printed grey from where the
// data ends. Reading stops at the last row: what follows the image is not looked at.
// No C++ object lives across the jumps.
std::string motivo_jpeg_incompleto(const QByteArray& bytes) {
    ErrosJpeg erros;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&erros.gerente);
    erros.gerente.error_exit = jpeg_falhou;
    erros.gerente.emit_message = jpeg_avisou;
    if (setjmp(erros.retorno)) {
        jpeg_destroy_decompress(&info);
        return erros.motivo;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY linha = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                 info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, linha, 1);
    const bool inteira = erros.avisos == 0;
    jpeg_destroy_decompress(&info);
    return inteira ? std::string() : std::string(erros.motivo);
}

void conferir_jpeg_inteiro(const QString& caminho, const QByteArray& bytes) {
    const std::string motivo = motivo_jpeg_incompleto(bytes);
    if (!motivo.empty())
        falhar(textos::erro_incompleta, caminho, QString::fromStdString(motivo));
}

// Whether the opaque pixels look like a photograph or a scan, which JPEG keeps as they look,
// rather than drawn art (a logo's flat colours and sharp edges, which JPEG blurs).
bool parece_foto(fz_context* ctx, fz_pixmap* pixmap) {
    return !fz_pixmap_alpha(ctx, pixmap) &&
           amostras_de_foto(fz_pixmap_samples(ctx, pixmap), fz_pixmap_stride(ctx, pixmap),
                            fz_pixmap_width(ctx, pixmap), fz_pixmap_height(ctx, pixmap),
                            fz_pixmap_components(ctx, pixmap));
}

// The JPEG quality of a photo-like image made smaller: at 300 ppi and the watermark's 8 %,
// its rendered page differs from the lossless one by less than a grey level on average.
constexpr int QUALIDADE_JPEG = 90;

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

// The image from its bytes, header read only: its size is known before anything is decoded.
// `emprestados`: the image reads `bytes` where they are instead of a copy (35 MB for a 12-MP
// photo's PNG), and must then be dropped before them; only for an image that is to be reduced,
// since the page keeps a JPEG's data as it is, and with it the buffer.
ImagemFz abrir_imagem(fz_context* ctx, const QString& caminho, const QByteArray& bytes,
                      bool emprestados = false) {
    fz_buffer* buf = nullptr;
    fz_image* imagem = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(buf);
    fz_var(imagem);
    fz_try(ctx) {
        const auto* dados = reinterpret_cast<const unsigned char*>(bytes.constData());
        const auto tamanho = static_cast<size_t>(bytes.size());
        buf = emprestados ? fz_new_buffer_from_shared_data(ctx, dados, tamanho)
                          : fz_new_buffer_from_copied_data(ctx, dados, tamanho);
        imagem = fz_new_image_from_buffer(ctx, buf);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    if (erro)
        recusar_ilegivel(caminho, erro);
    return ImagemFz(imagem, {ctx});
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

// A file is taken as unchanged while its absolute path, size, modification time and status
// change time stay the same; the last one moves on every rewrite, even one that puts the
// old modification time back.
// The box it is drawn into is part of the key, since it decides the embedded size.
struct Chave {
    QString caminho;
    qint64 tamanho = 0;
    qint64 modificado = 0;
    qint64 alterado = 0;
    double caixa_largura = 0;
    double caixa_altura = 0;
    // An image given as bytes is known by their hash alone.
    QByteArray conteudo;
    bool operator==(const Chave&) const = default;
};

Chave chave_de(const QFileInfo& info, double caixa_largura, double caixa_altura) {
    return {info.absoluteFilePath(),
            info.size(),
            info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch(),
            caixa_largura,
            caixa_altura,
            {}};
}

// Two images are in use at a time; a few more entries cover switching back and forth.
constexpr std::size_t ITENS_EM_CACHE = 4;

using Cache = std::list<std::pair<Chave, std::shared_ptr<const ImagemPronta>>>;

// Per thread, like the MuPDF context its documents belong to. The context is created first
// so that it outlives the cache, which is destroyed before it at the thread's end.
Cache& cache() {
    mupdf::contexto();
    thread_local Cache itens;
    return itens;
}

void guardar_na_memoria(const Chave& chave, const std::shared_ptr<const ImagemPronta>& pronta) {
    Cache& itens = cache();
    itens.emplace_front(chave, pronta);
    if (itens.size() > ITENS_EM_CACHE)
        itens.pop_back();
}

std::shared_ptr<const ImagemPronta> achar_na_memoria(const Chave& chave) {
    Cache& itens = cache();
    for (auto it = itens.begin(); it != itens.end(); ++it) {
        if (it->first == chave) {
            itens.splice(itens.begin(), itens, it);
            return itens.front().second;
        }
    }
    return nullptr;
}

// ---- what is kept across runs, and what a worker thread hands over ----

// Bumped whenever a preparation of the same file and box would give other bytes. 2: lossless
// streams predicted by Up on every row, photo-like ones deflated by run length; plain PNGs
// reduced straight from their data.
constexpr int VERSAO_DO_PREPARO = 2;
constexpr auto RESUMO_DA_FONTE = QCryptographicHash::Blake2b_256;

std::mutex& trava_compartilhada() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const CacheEmDisco>& cache_em_disco_global() {
    static std::shared_ptr<const CacheEmDisco> cache;
    return cache;
}

std::shared_ptr<const CacheEmDisco> cache_em_disco() {
    const std::lock_guard trava(trava_compartilhada());
    return cache_em_disco_global();
}

// A file's bytes are named by where and what it is now; the digest of its content is what
// its prepared copies are filed under, so the same bytes at another path find them too.
QByteArray chave_de_identidade(const Chave& c) {
    return "identidade\n" + c.caminho.toUtf8() + '\n' + QByteArray::number(c.tamanho) + '\n' +
           QByteArray::number(c.modificado) + '\n' + QByteArray::number(c.alterado);
}

QByteArray chave_de_preparo(const QByteArray& resumo_fonte, double caixa_largura,
                            double caixa_altura) {
    // The compression's parameters too: an entry made with others is never served for these.
    return "preparo\n" + QByteArray::number(VERSAO_DO_PREPARO) + '\n' + resumo_fonte.toHex() +
           '\n' + QByteArray::number(caixa_largura, 'g', 17) + '\n' +
           QByteArray::number(caixa_altura, 'g', 17) + '\n' +
           QByteArray::number(REDUZIR_ACIMA_PPI, 'g', 17) + '\n' +
           QByteArray::number(EMBUTIR_PPI, 'g', 17) + "\nflate " +
           QByteArray::number(NIVEL_DEFLATE) + " up, rle for photos\ndct " +
           QByteArray::number(QUALIDADE_JPEG);
}

// The name of the object that a kept document's catalogue points to.
constexpr const char* NOME_NO_CATALOGO = "MedifolhaImagem";

void por_inteiro(QByteArray& b, qint32 v) {
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>((static_cast<quint32>(v) >> (8 * i)) & 0xFF));
}

qint32 ler_inteiro(const char* p) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(p[i]);
    return static_cast<qint32>(v);
}

constexpr qsizetype CABECALHO_SERIALIZADA = 12;

// A prepared image as bytes: its shown size, its orientation, and its private document written
// out as a PDF whose catalogue names the image.
QByteArray serializar(fz_context* ctx, pdf_document* doc, pdf_obj* objeto, int largura, int altura,
                      Orientacao orientacao) {
    pdf_write_options opcoes = pdf_default_write_options;
    fz_buffer* saida = nullptr;
    fz_output* out = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(saida);
    fz_var(out);
    fz_try(ctx) {
        pdf_obj* catalogo = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_dict_puts(ctx, catalogo, NOME_NO_CATALOGO, objeto);
        saida = fz_new_buffer(ctx, 64 * 1024);
        out = fz_new_output_with_buffer(ctx, saida);
        pdf_write_document(ctx, doc, out, &opcoes);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, saida);
        saida = nullptr;
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    const std::unique_ptr<fz_buffer, void (*)(fz_buffer*)> guarda(
        saida, [](fz_buffer* b) { fz_drop_buffer(mupdf::contexto(), b); });
    unsigned char* dados = nullptr;
    const size_t tamanho = fz_buffer_storage(ctx, saida, &dados);
    QByteArray b;
    b.reserve(CABECALHO_SERIALIZADA + static_cast<qsizetype>(tamanho));
    por_inteiro(b, largura);
    por_inteiro(b, altura);
    por_inteiro(b, orientacao.exif());
    b.append(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    return b;
}

// The image serializar wrote, or nullptr for anything else: what reaches here passed the disk
// cache's checks, but is parsed as untrusted all the same.
std::shared_ptr<const ImagemPronta> desserializar(const QByteArray& b) {
    if (b.size() <= CABECALHO_SERIALIZADA)
        return nullptr;
    const int largura = ler_inteiro(b.constData());
    const int altura = ler_inteiro(b.constData() + 4);
    const int exif = ler_inteiro(b.constData() + 8);
    if (largura <= 0 || altura <= 0 || grande_demais(largura, altura) || exif < 1 || exif > 8)
        return nullptr;
    fz_context* ctx = mupdf::contexto();
    fz_buffer* buf = nullptr;
    fz_stream* fluxo = nullptr;
    pdf_document* doc = nullptr;
    pdf_obj* objeto = nullptr;
    bool valido = false;
    fz_var(buf);
    fz_var(fluxo);
    fz_var(doc);
    fz_var(objeto);
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(b.constData()) + CABECALHO_SERIALIZADA,
            static_cast<size_t>(b.size() - CABECALHO_SERIALIZADA));
        fluxo = fz_open_buffer(ctx, buf);
        doc = pdf_open_document_with_stream(ctx, fluxo);
        pdf_obj* catalogo = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        objeto = pdf_keep_obj(ctx, pdf_dict_gets(ctx, catalogo, NOME_NO_CATALOGO));
        valido = pdf_is_stream(ctx, objeto) &&
                 pdf_name_eq(ctx, pdf_dict_get(ctx, objeto, PDF_NAME(Subtype)), PDF_NAME(Image));
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, fluxo);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        valido = false;
    }
    if (!valido) {
        pdf_drop_obj(ctx, objeto);
        pdf_drop_document(ctx, doc);
        return nullptr;
    }
    try {
        return std::make_shared<const ImagemPronta>(doc, objeto, largura, altura,
                                                    Orientacao::de_exif(exif));
    } catch (...) {
        pdf_drop_obj(ctx, objeto);
        pdf_drop_document(ctx, doc);
        throw;
    }
}

// What a worker thread prepared for another thread to take: the serialized image, or why it
// cannot be drawn.
struct Entregue {
    QByteArray serializada;
    std::string erro;
};

std::list<std::pair<Chave, Entregue>>& entregues() {
    static std::list<std::pair<Chave, Entregue>> itens;
    return itens;
}

void entregar(const Chave& chave, Entregue e) {
    const std::lock_guard trava(trava_compartilhada());
    auto& itens = entregues();
    itens.remove_if([&](const auto& par) { return par.first == chave; });
    itens.emplace_front(chave, std::move(e));
    if (itens.size() > ITENS_EM_CACHE)
        itens.pop_back();
}

std::optional<Entregue> entregue_para(const Chave& chave) {
    const std::lock_guard trava(trava_compartilhada());
    for (const auto& [k, e] : entregues())
        if (k == chave)
            return e;
    return std::nullopt;
}

QByteArray ler_bytes(const QString& nome, const QFileInfo& info) {
    if (info.size() > IMAGEM_BYTES_MAXIMO)
        throw ErroImagem(texto(textos::erro_arquivo_grande)
                             .arg(nome)
                             .arg(info.size())
                             .arg(IMAGEM_BYTES_MAXIMO)
                             .toStdString());
    arquivo::Leitura leitura = arquivo::ler(nome, IMAGEM_BYTES_MAXIMO);
    switch (leitura.estado) {
    case arquivo::Leitura::Estado::Lido:
        break;
    case arquivo::Leitura::Estado::NaoArquivo:
        falhar(textos::erro_nao_arquivo, nome);
    case arquivo::Leitura::Estado::Grande:
        throw ErroImagem(texto(textos::erro_arquivo_grande)
                             .arg(nome)
                             .arg(QStringLiteral("> %1").arg(IMAGEM_BYTES_MAXIMO))
                             .arg(IMAGEM_BYTES_MAXIMO)
                             .toStdString());
    case arquivo::Leitura::Estado::Ausente:
    case arquivo::Leitura::Estado::Erro:
        falhar(textos::erro_abrir, nome,
               leitura.motivo.isEmpty() ? QStringLiteral("arquivo não encontrado")
                                        : leitura.motivo);
    }
    return std::move(leitura.bytes);
}

// The prepared image from the disk cache, else read and prepared (and then kept there). When
// `serializada` is given it receives the image's bytes.
std::shared_ptr<const ImagemPronta> obter(const QString& nome, const QFileInfo& info,
                                          const Chave& chave, QByteArray* serializada) {
    const std::shared_ptr<const CacheEmDisco> disco = cache_em_disco();
    const auto do_disco = [&](const QByteArray& resumo) -> std::shared_ptr<const ImagemPronta> {
        const auto guardada =
            disco->ler(chave_de_preparo(resumo, chave.caixa_largura, chave.caixa_altura));
        if (!guardada)
            return nullptr;
        auto pronta = desserializar(*guardada);
        if (pronta && serializada)
            *serializada = *guardada;
        return pronta;
    };
    const QByteArray identidade = chave_de_identidade(chave);
    if (disco) {
        // The file unchanged since its content was last digested: no need to read it.
        if (const auto resumo = disco->ler(identidade); resumo && !resumo->isEmpty())
            if (auto pronta = do_disco(*resumo))
                return pronta;
    }
    const QByteArray bytes = ler_bytes(nome, info);
    QByteArray resumo;
    if (disco) {
        resumo = QCryptographicHash::hash(bytes, RESUMO_DA_FONTE);
        disco->gravar(identidade, resumo);
        if (auto pronta = do_disco(resumo))
            return pronta;
    }
    auto pronta = preparar(nome, bytes, chave.caixa_largura, chave.caixa_altura);
    if (disco || serializada) {
        QByteArray s = pronta->em_bytes();
        if (disco)
            disco->gravar(chave_de_preparo(resumo, chave.caixa_largura, chave.caixa_altura), s);
        if (serializada)
            *serializada = std::move(s);
    }
    return pronta;
}

// Whether the disk cache holds the prepared image, without reading the file or the entry.
bool no_disco(const Chave& chave) {
    const std::shared_ptr<const CacheEmDisco> disco = cache_em_disco();
    if (!disco)
        return false;
    const auto resumo = disco->ler(chave_de_identidade(chave));
    return resumo && !resumo->isEmpty() &&
           QFileInfo::exists(disco->arquivo_da_chave(
               chave_de_preparo(*resumo, chave.caixa_largura, chave.caixa_altura)));
}

} // namespace

namespace {

struct Afim {
    double a, b, c, d, e, f;
};

// Stored (u, v) to shown (X, Y), both in [0, 1] from the top-left corner:
// X = a u + c v + e, Y = b u + d v + f. Indexed by the Exif value.
constexpr Afim AFINS[] = {
    {1, 0, 0, 1, 0, 0},   // unused
    {1, 0, 0, 1, 0, 0},   // 1 as stored
    {-1, 0, 0, 1, 1, 0},  // 2 mirrored left to right
    {-1, 0, 0, -1, 1, 1}, // 3 upside down
    {1, 0, 0, -1, 0, 1},  // 4 mirrored top to bottom
    {0, 1, 1, 0, 0, 0},   // 5 rows become columns
    {0, 1, -1, 0, 1, 0},  // 6 a quarter turn clockwise
    {0, -1, -1, 0, 1, 1}, // 7 rows become columns, both reversed
    {0, -1, 1, 0, 0, 1},  // 8 a quarter turn anticlockwise
};

} // namespace

Orientacao Orientacao::de_exif(int valor) {
    return Orientacao(valor >= 1 && valor <= 8 ? valor : 1);
}

Orientacao Orientacao::da_mupdf(int valor) {
    // MuPDF's 0 (undefined) to 8, as Exif values.
    constexpr int EXIF[] = {1, 1, 8, 3, 6, 2, 5, 4, 7};
    return de_exif(valor >= 0 && valor <= 8 ? EXIF[valor] : 1);
}

fz_matrix Orientacao::matriz_de_pixels(float largura, float altura) const {
    const Afim& m = AFINS[exif_];
    return fz_make_matrix(static_cast<float>(largura * m.a), static_cast<float>(altura * m.b),
                          static_cast<float>(largura * m.c), static_cast<float>(altura * m.d),
                          static_cast<float>(largura * m.e), static_cast<float>(altura * m.f));
}

std::array<double, 6> Orientacao::matriz_na_pagina(double x, double y, double largura,
                                                   double altura) const {
    // The XObject's unit square has the image's row 0 at its top (t = 1), and the page's y
    // grows upwards: u = s, v = 1 - t, and the shown (X, Y) lands at (x + w X, y + h (1 - Y)).
    const Afim& m = AFINS[exif_];
    return {largura * m.a,
            -altura * m.b,
            -largura * m.c,
            altura * m.d,
            x + largura * (m.c + m.e),
            y + altura * (1 - m.d - m.f)};
}

ImagemPronta::ImagemPronta(pdf_document* doc, pdf_obj* objeto, int largura, int altura,
                           Orientacao orientacao)
    : ctx_(mupdf::contexto()), doc_(doc), objeto_(objeto), largura_(largura), altura_(altura),
      orientacao_(orientacao) {}

ImagemPronta::~ImagemPronta() {
    pdf_drop_obj(ctx_, objeto_);
    pdf_drop_document(ctx_, doc_);
}

QByteArray ImagemPronta::em_bytes() const {
    return serializar(ctx_, doc_, objeto_, largura_, altura_, orientacao_);
}

pdf_obj* ImagemPronta::copiar_para(fz_context* ctx, pdf_document* destino) const {
    return pdf_graft_object(ctx, destino, objeto_);
}

bool existe(const std::string& caminho) {
    return !caminho.empty() && QFileInfo::exists(QString::fromStdString(caminho));
}

void esvaziar_cache_de_imagens() {
    cache().clear();
    const std::lock_guard trava(trava_compartilhada());
    entregues().clear();
}

std::shared_ptr<const ImagemPronta> imagem_em_cache(const std::string& caminho,
                                                    double caixa_largura, double caixa_altura) {
    const QFileInfo info(QString::fromStdString(caminho));
    const Chave chave = chave_de(info, caixa_largura, caixa_altura);
    for (const auto& [k, pronta] : cache())
        if (k == chave)
            return pronta;
    return nullptr;
}

bool imagem_disponivel(const std::string& caminho, double caixa_largura, double caixa_altura) {
    const QFileInfo info(QString::fromStdString(caminho));
    if (caminho.empty() || !info.exists() || info.isDir())
        return true; // nothing to prepare: the page goes without it, or says why at once
    const Chave chave = chave_de(info, caixa_largura, caixa_altura);
    for (const auto& [k, pronta] : cache())
        if (k == chave)
            return true;
    return entregue_para(chave).has_value() || no_disco(chave);
}

long preparos_feitos() {
    return preparos.load();
}

void usar_cache_em_disco(const QString& pasta, qint64 limite) {
    auto novo = pasta.isEmpty() ? nullptr : std::make_shared<const CacheEmDisco>(pasta, limite);
    const std::lock_guard trava(trava_compartilhada());
    cache_em_disco_global() = std::move(novo);
}

void preparar_para_outra_thread(const std::string& caminho, double caixa_largura,
                                double caixa_altura) {
    const QString nome = QString::fromStdString(caminho);
    const QFileInfo info(nome);
    const Chave chave = chave_de(info, caixa_largura, caixa_altura);
    Entregue e;
    try {
        if (info.isDir())
            falhar(textos::erro_pasta, nome);
        obter(nome, info, chave, &e.serializada);
    } catch (const std::exception& ex) {
        e.erro = ex.what();
    }
    entregar(chave, std::move(e));
}

std::shared_ptr<const ImagemPronta> carregar_imagem(const std::string& caminho,
                                                    double caixa_largura, double caixa_altura) {
    const QString nome = QString::fromStdString(caminho);
    const QFileInfo info(nome);
    if (info.isDir())
        falhar(textos::erro_pasta, nome);

    const Chave chave = chave_de(info, caixa_largura, caixa_altura);
    if (auto pronta = achar_na_memoria(chave))
        return pronta;
    if (const auto e = entregue_para(chave)) {
        if (!e->erro.empty())
            throw ErroImagem(e->erro);
        if (auto pronta = desserializar(e->serializada)) {
            guardar_na_memoria(chave, pronta);
            return pronta;
        }
    }
    auto pronta = obter(nome, info, chave, nullptr);
    guardar_na_memoria(chave, pronta);
    return pronta;
}

std::shared_ptr<const ImagemPronta> carregar_imagem_de_bytes(const std::string& nome,
                                                             const std::string& bytes,
                                                             double caixa_largura,
                                                             double caixa_altura) {
    const QByteArray dados = QByteArray::fromRawData(bytes.data(), std::ssize(bytes));
    Chave chave;
    chave.caixa_largura = caixa_largura;
    chave.caixa_altura = caixa_altura;
    chave.conteudo = QCryptographicHash::hash(dados, QCryptographicHash::Sha256);
    Cache& itens = cache();
    for (auto it = itens.begin(); it != itens.end(); ++it) {
        if (it->first == chave) {
            itens.splice(itens.begin(), itens, it);
            return itens.front().second;
        }
    }
    const QString qnome = QString::fromStdString(nome);
    if (std::ssize(bytes) > IMAGEM_BYTES_MAXIMO)
        throw ErroImagem(texto(textos::erro_arquivo_grande)
                             .arg(qnome)
                             .arg(std::ssize(bytes))
                             .arg(IMAGEM_BYTES_MAXIMO)
                             .toStdString());
    auto pronta = preparar(qnome, dados, caixa_largura, caixa_altura);
    itens.emplace_front(std::move(chave), pronta);
    if (itens.size() > ITENS_EM_CACHE)
        itens.pop_back();
    return pronta;
}

} // namespace medifolha::documento
