#include "document/imagem.h"

#include "arquivo/arquivo.h"
#include "document/textos.h"
#include "mupdf/contexto.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <optional>
#include <utility>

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

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// One row under PNG filter `tipo` (1 Sub, 2 Up, 3 Average, 4 Paeth; 0 copies), `bpp` bytes
// per pixel; `acima` is the previous row, or zeros for the first.
void filtrar_linha(int tipo, const unsigned char* linha, const unsigned char* acima, size_t n,
                   size_t bpp, unsigned char* saida) {
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? linha[i - bpp] : 0;
        const int b = acima[i];
        const int c = i >= bpp ? acima[i - bpp] : 0;
        int previsto = 0;
        switch (tipo) {
        case 1:
            previsto = a;
            break;
        case 2:
            previsto = b;
            break;
        case 3:
            previsto = (a + b) / 2;
            break;
        case 4:
            previsto = paeth(a, b, c);
            break;
        default:
            break;
        }
        saida[i] = static_cast<unsigned char>(linha[i] - previsto);
    }
}

// Rewrites 8-bit samples as PNG-predicted rows (a filter byte, then the row), each row with
// the filter whose output has the smallest sum of absolute values, the usual heuristic. For
// photographs and scans this makes the deflated stream several times smaller, and quicker
// to write on every save. A MuPDF step: call it inside fz_try.
fz_buffer* prever_png(fz_context* ctx, const unsigned char* dados, size_t linhas, size_t n,
                      size_t bpp) {
    fz_buffer* saida = fz_new_buffer(ctx, linhas * (n + 1));
    unsigned char* candidata = nullptr;
    unsigned char* zeros = nullptr;
    fz_var(candidata);
    fz_var(zeros);
    fz_try(ctx) {
        candidata = static_cast<unsigned char*>(fz_malloc(ctx, n));
        zeros = static_cast<unsigned char*>(fz_calloc(ctx, n, 1));
        unsigned char* destino = saida->data;
        for (size_t y = 0; y < linhas; ++y) {
            const unsigned char* linha = dados + y * n;
            const unsigned char* acima = y ? linha - n : zeros;
            int melhor = 0;
            unsigned long long menor = ~0ULL;
            for (int tipo = 0; tipo <= 4; ++tipo) {
                filtrar_linha(tipo, linha, acima, n, bpp, candidata);
                unsigned long long soma = 0;
                for (size_t i = 0; i < n; ++i)
                    soma += static_cast<unsigned long long>(
                        std::abs(static_cast<signed char>(candidata[i])));
                if (soma < menor) {
                    menor = soma;
                    melhor = tipo;
                }
            }
            *destino++ = static_cast<unsigned char>(melhor);
            filtrar_linha(melhor, linha, acima, n, bpp, destino);
            destino += n;
        }
        saida->len = linhas * (n + 1);
    }
    fz_always(ctx) {
        fz_free(ctx, candidata);
        fz_free(ctx, zeros);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, saida);
        fz_rethrow(ctx);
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
    unsigned char* dados = nullptr;
    fz_var(cru);
    fz_var(previsto);
    fz_var(comprimido);
    fz_var(dados);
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
        if (previsivel)
            previsto = prever_png(ctx, cru->data, static_cast<size_t>(altura), linha, cores);

        size_t tamanho = 0;
        dados = fz_new_deflated_data_from_buffer(ctx, &tamanho, previsto ? previsto : cru,
                                                 FZ_DEFLATE_DEFAULT);
        comprimido = fz_new_buffer_from_data(ctx, dados, tamanho);
        dados = nullptr;
        pdf_dict_put(ctx, ref, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        if (previsto) {
            parametros = pdf_dict_put_dict(ctx, ref, PDF_NAME(DecodeParms), 4);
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
        fz_free(ctx, dados);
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

[[noreturn]] void falhar_grande_demais(const QString& caminho, Tamanho tamanho) {
    throw ErroImagem(texto(textos::erro_imagem_grande)
                         .arg(caminho)
                         .arg(tamanho.largura)
                         .arg(tamanho.altura)
                         .arg(IMAGEM_LADO_MAXIMO)
                         .arg(IMAGEM_PIXELS_MAXIMO / 1'000'000)
                         .toStdString());
}

std::shared_ptr<const ImagemPronta> preparar(const QString& caminho, const QByteArray& bytes) {
    fz_context* ctx = mupdf::contexto();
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

    const auto* dados = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t tamanho = static_cast<size_t>(bytes.size());
    fz_buffer* buf = nullptr;
    fz_image* imagem = nullptr;
    pdf_document* doc = nullptr;
    pdf_obj* objeto = nullptr;
    int largura = 0;
    int altura = 0;
    mupdf::ErroCapturado erro;
    fz_var(buf);
    fz_var(imagem);
    fz_var(doc);
    fz_var(objeto);
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(ctx, dados, tamanho);
        // Reads only the header: the size is known before anything is decoded.
        imagem = fz_new_image_from_buffer(ctx, buf);
        largura = imagem->w;
        altura = imagem->h;
        if (!grande_demais(largura, altura)) {
            doc = pdf_create_document(ctx);
            // Keeps JPEG data as it is (DCTDecode); decodes the other formats and turns their
            // alpha channel or transparent colour into a soft mask.
            objeto = pdf_add_image(ctx, doc, imagem);
            comprimir_fluxo(ctx, doc, objeto);
            comprimir_fluxo(ctx, doc, pdf_dict_get(ctx, objeto, PDF_NAME(SMask)));
            comprimir_fluxo(ctx, doc, pdf_dict_get(ctx, objeto, PDF_NAME(Mask)));
        }
    }
    fz_always(ctx) {
        fz_drop_image(ctx, imagem);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, objeto);
        pdf_drop_document(ctx, doc);
        erro.capturar(ctx);
    }
    if (erro)
        falhar(textos::erro_decodificar, caminho, QString::fromStdString(erro.mensagem()));
    if (grande_demais(largura, altura))
        falhar_grande_demais(caminho, {largura, altura});
    return std::make_shared<const ImagemPronta>(doc, objeto, largura, altura);
}

// A file is taken as unchanged while its absolute path, size, modification time and status
// change time stay the same; the last one moves on every rewrite, even one that puts the
// old modification time back.
struct Chave {
    QString caminho;
    qint64 tamanho = 0;
    qint64 modificado = 0;
    qint64 alterado = 0;
    bool operator==(const Chave&) const = default;
};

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

} // namespace

ImagemPronta::ImagemPronta(pdf_document* doc, pdf_obj* objeto, int largura, int altura)
    : ctx_(mupdf::contexto()), doc_(doc), objeto_(objeto), largura_(largura), altura_(altura) {}

ImagemPronta::~ImagemPronta() {
    pdf_drop_obj(ctx_, objeto_);
    pdf_drop_document(ctx_, doc_);
}

pdf_obj* ImagemPronta::copiar_para(fz_context* ctx, pdf_document* destino) const {
    return pdf_graft_object(ctx, destino, objeto_);
}

bool existe(const std::string& caminho) {
    return !caminho.empty() && QFileInfo::exists(QString::fromStdString(caminho));
}

std::shared_ptr<const ImagemPronta> carregar_imagem(const std::string& caminho) {
    const QString nome = QString::fromStdString(caminho);
    const QFileInfo info(nome);
    if (info.isDir())
        falhar(textos::erro_pasta, nome);

    const Chave chave{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch(),
                      info.metadataChangeTime().toMSecsSinceEpoch()};
    Cache& itens = cache();
    for (auto it = itens.begin(); it != itens.end(); ++it) {
        if (it->first == chave) {
            itens.splice(itens.begin(), itens, it);
            return itens.front().second;
        }
    }

    if (info.size() > IMAGEM_BYTES_MAXIMO)
        throw ErroImagem(texto(textos::erro_arquivo_grande)
                             .arg(nome)
                             .arg(info.size())
                             .arg(IMAGEM_BYTES_MAXIMO)
                             .toStdString());
    const arquivo::Leitura leitura = arquivo::ler(nome, IMAGEM_BYTES_MAXIMO);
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
    const QByteArray& bytes = leitura.bytes;

    auto pronta = preparar(nome, bytes);
    itens.emplace_front(chave, pronta);
    if (itens.size() > ITENS_EM_CACHE)
        itens.pop_back();
    return pronta;
}

} // namespace medifolha::documento
