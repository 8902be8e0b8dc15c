// Prepared images kept for reuse: per thread in memory, handed over by the worker thread, and
// across runs on the disk (document/cache_disco.h); and the loaders that look there before
// reading and preparing a file.
#include "document/imagem_detalhe.h"

#include "document/cache_disco.h"
#include "document/textos.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace medifolha::documento {

using namespace detalhe_imagem;

namespace {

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

QByteArray ImagemPronta::em_bytes() const {
    return serializar(ctx_, doc_, objeto_, largura_, altura_, orientacao_);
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
