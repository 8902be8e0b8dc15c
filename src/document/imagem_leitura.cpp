// Reading and checking an image file before anything is decoded: its format, the size it
// declares (a GIF's frames too), a JPEG decoded whole, and MuPDF's image of it.
#include "document/imagem_detalhe.h"

#include "arquivo/arquivo.h"
#include "document/textos.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace medifolha::documento {

using namespace detalhe_imagem;

namespace {

bool formato_aceito(int formato) {
    return formato == FZ_IMAGE_PNG || formato == FZ_IMAGE_JPEG || formato == FZ_IMAGE_BMP ||
           formato == FZ_IMAGE_GIF;
}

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

[[noreturn]] void falhar_ao_decodificar(const QString& caminho, const mupdf::ErroCapturado& erro) {
    falhar(textos::erro_decodificar, caminho, QString::fromStdString(erro.mensagem()));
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

} // namespace

namespace detalhe_imagem {

QString texto(std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

[[noreturn]] void falhar(std::string_view modelo, const QString& caminho) {
    throw ErroImagem(texto(modelo).arg(caminho).toStdString());
}

[[noreturn]] void falhar(std::string_view modelo, const QString& caminho, const QString& motivo) {
    throw ErroImagem(texto(modelo).arg(caminho, motivo).toStdString());
}

bool grande_demais(int largura, int altura) {
    return largura > IMAGEM_LADO_MAXIMO || altura > IMAGEM_LADO_MAXIMO ||
           static_cast<long long>(largura) * altura > IMAGEM_PIXELS_MAXIMO;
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

[[noreturn]] void falhar_grande_demais(const QString& caminho, Tamanho tamanho) {
    throw ErroImagem(texto(textos::erro_imagem_grande)
                         .arg(caminho)
                         .arg(tamanho.largura)
                         .arg(tamanho.altura)
                         .arg(IMAGEM_LADO_MAXIMO)
                         .arg(IMAGEM_PIXELS_MAXIMO / 1'000'000)
                         .toStdString());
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

[[noreturn]] void jpeg_falhou(j_common_ptr info) {
    auto* erros = reinterpret_cast<ErrosJpeg*>(info->err);
    (*info->err->format_message)(info, erros->motivo);
    std::longjmp(erros->retorno, 1);
}

void conferir_jpeg_inteiro(const QString& caminho, const QByteArray& bytes) {
    const std::string motivo = motivo_jpeg_incompleto(bytes);
    if (!motivo.empty())
        falhar(textos::erro_incompleta, caminho, QString::fromStdString(motivo));
}

// The image from its bytes, header read only: its size is known before anything is decoded.
// `emprestados`: the image reads `bytes` where they are instead of a copy (35 MB for a 12-MP
// photo's PNG), and must then be dropped before them; only for an image that is to be reduced,
// since the page keeps a JPEG's data as it is, and with it the buffer.
ImagemFz abrir_imagem(fz_context* ctx, const QString& caminho, const QByteArray& bytes,
                      bool emprestados) {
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

} // namespace detalhe_imagem

} // namespace medifolha::documento
