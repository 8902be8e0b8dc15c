// Prepared images kept across runs: keyed by the source's bytes and the box, bounded, checked
// when read, shared by programs filling the folder at once; and prepared by a worker thread.
#include "document/cache_disco.h"
#include "document/imagem.h"
#include "document/imagens_teste.h"
#include "document/pagina.h"
#include "document/preparo.h"
#include "support/diretorio.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace medifolha::teste;
namespace doc = medifolha::documento;

// A noisy picture, different for every `semente`, so that no two compress alike.
QByteArray imagem_png(int semente, int largura = 64, int altura = 48) {
    QImage imagem(largura, altura, QImage::Format_RGB32);
    unsigned estado = 2166136261u ^ static_cast<unsigned>(semente);
    for (int y = 0; y < altura; ++y)
        for (int x = 0; x < largura; ++x) {
            estado = estado * 1664525u + 1013904223u;
            imagem.setPixel(x, y, qRgb((x * 4 + semente) & 255, (y * 5) & 255, estado >> 24));
        }
    return em_formato(imagem, "PNG");
}

// One run of the program as the cache sees it: a fresh process has no image in memory.
class CacheDeImagensEmDisco : public ::testing::Test {
protected:
    void SetUp() override {
        doc::usar_cache_em_disco(pasta());
        doc::esvaziar_cache_de_imagens();
    }
    void TearDown() override {
        // Nothing of this test still being prepared when the next one counts preparations.
        EXPECT_TRUE(doc::PreparoEmSegundoPlano::esperar_todos(std::chrono::seconds(120)));
        doc::usar_cache_em_disco({});
        doc::esvaziar_cache_de_imagens();
    }
    QString pasta() const { return dir.arquivo(QStringLiteral("cache")); }
    std::string gravar(const QString& nome, const QByteArray& bytes) const {
        gravar_arquivo(dir.arquivo(nome), bytes);
        return dir.arquivo(nome).toStdString();
    }
    // Loads as a new run would; returns how many images it had to prepare.
    long carregar_numa_nova_execucao(const std::string& caminho, double caixa = 100) const {
        doc::esvaziar_cache_de_imagens();
        const long antes = doc::preparos_feitos();
        doc::carregar_imagem(caminho, caixa, caixa);
        return doc::preparos_feitos() - antes;
    }
    std::vector<QFileInfo> entradas() const {
        const auto lista = QDir(pasta()).entryInfoList(QDir::Files | QDir::Hidden);
        return {lista.begin(), lista.end()};
    }

    DiretorioDeTrabalho dir;
};

TEST_F(CacheDeImagensEmDisco, ChaveEOConteudoEACaixaNaoOCaminho) {
    const QByteArray bytes = imagem_png(1);
    const std::string a = gravar("a.png", bytes);
    EXPECT_EQ(carregar_numa_nova_execucao(a), 1);
    EXPECT_EQ(carregar_numa_nova_execucao(a), 0) << "the second run prepares nothing";

    const std::string copia = gravar("outra pasta copia.png", bytes);
    EXPECT_EQ(carregar_numa_nova_execucao(copia), 0) << "the same bytes at another path";

    // The last byte is the end chunk's checksum, which decoders do not read: the same picture
    // from other bytes.
    QByteArray mudada = bytes;
    mudada[mudada.size() - 1] = static_cast<char>(mudada[mudada.size() - 1] ^ 1);
    EXPECT_EQ(carregar_numa_nova_execucao(gravar("mudada.png", mudada)), 1);

    // The same file rewritten with other pixels, at the same path.
    gravar("a.png", imagem_png(2));
    EXPECT_EQ(carregar_numa_nova_execucao(a), 1);
    EXPECT_EQ(carregar_numa_nova_execucao(a, 50), 1) << "another box, another preparation";
}

TEST_F(CacheDeImagensEmDisco, PaginaDoCacheIgualAPaginaPreparada) {
    doc::ConteudoPagina c;
    c.paciente = "Ana";
    c.logo_path = gravar("logo.png", imagem_png(3, 900, 300));
    c.watermark_path = gravar("foto.jpg", jpeg_orientado(QImage(40, 20, QImage::Format_RGB32), 6));
    const auto preparada = doc::compor_pagina(c);
    doc::esvaziar_cache_de_imagens();
    const long antes = doc::preparos_feitos();
    const auto do_cache = doc::compor_pagina(c);
    EXPECT_EQ(doc::preparos_feitos(), antes);
    EXPECT_EQ(preparada, do_cache);
}

TEST_F(CacheDeImagensEmDisco, EntradaDanificadaOuAlheiaEIgnoradaESubstituida) {
    const std::string a = gravar("a.png", imagem_png(4));
    ASSERT_EQ(carregar_numa_nova_execucao(a), 1);
    // The largest entry is the prepared image; the others name the file's content.
    QFileInfo maior, menor;
    for (const QFileInfo& e : entradas()) {
        if (e.size() > maior.size())
            maior = e;
        if (!menor.exists() || e.size() < menor.size())
            menor = e;
    }
    const QByteArray boa = ler_arquivo(maior.absoluteFilePath());

    struct Dano {
        const char* nome;
        QByteArray bytes;
    };
    QByteArray um_byte = boa;
    um_byte[boa.size() / 2] = static_cast<char>(um_byte[boa.size() / 2] ^ 0x40);
    const Dano danos[] = {
        {"um byte trocado", um_byte},
        {"cortada", boa.left(boa.size() - 7)},
        {"vazia", {}},
        {"alheia", QByteArray("isto nao e uma entrada do cache\n").repeated(20)},
        {"de outra chave", ler_arquivo(menor.absoluteFilePath())},
    };
    for (const Dano& dano : danos) {
        SCOPED_TRACE(dano.nome);
        gravar_arquivo(maior.absoluteFilePath(), dano.bytes);
        EXPECT_EQ(carregar_numa_nova_execucao(a), 1) << "a bad entry was trusted";
        EXPECT_EQ(ler_arquivo(maior.absoluteFilePath()), boa) << "not replaced by a good one";
        EXPECT_EQ(carregar_numa_nova_execucao(a), 0);
    }
}

// An entry left by an earlier version, prepared with other compression, is not served: the key
// names how the entry was made. Here the entry the earlier recipe filed for this very file and
// box holds another picture, so that serving it would show.
TEST_F(CacheDeImagensEmDisco, EntradaDeReceitaAnteriorNaoEServida) {
    const QByteArray bytes = imagem_png(5, 900, 300);
    doc::ConteudoPagina c;
    c.logo_path = gravar("logo.png", bytes);
    const auto por_preparar = doc::imagens_por_preparar(c);
    ASSERT_EQ(por_preparar.size(), 1u);
    const double largura = por_preparar[0].caixa_largura, altura = por_preparar[0].caixa_altura;
    const auto esperada = doc::compor_pagina(c);

    // A run of the earlier version, that left only its own entry.
    ASSERT_TRUE(QDir(pasta()).removeRecursively());
    const QByteArray outra =
        doc::carregar_imagem_de_bytes("outra.png", imagem_png(6, 900, 300).toStdString(), largura,
                                      altura)
            ->em_bytes();
    const QByteArray resumo = QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
    const QByteArray chave_anterior = "preparo\n1\n" + resumo.toHex() + '\n' +
                                      QByteArray::number(largura, 'g', 17) + '\n' +
                                      QByteArray::number(altura, 'g', 17) + "\n450\n300";
    ASSERT_TRUE(doc::CacheEmDisco(pasta()).gravar(chave_anterior, outra));

    doc::esvaziar_cache_de_imagens();
    const long antes = doc::preparos_feitos();
    const auto pagina = doc::compor_pagina(c);
    EXPECT_EQ(doc::preparos_feitos(), antes + 1) << "the earlier recipe's entry was served";
    EXPECT_EQ(pagina, esperada);
}

TEST_F(CacheDeImagensEmDisco, PastaFicaNoLimiteTirandoAsUsadasHaMaisTempo) {
    // Room for about three prepared images.
    const std::string primeira = gravar("0.png", imagem_png(10));
    carregar_numa_nova_execucao(primeira);
    qint64 uma = 0;
    for (const QFileInfo& e : entradas())
        uma += e.size();
    doc::usar_cache_em_disco(pasta(), uma * 3 + uma / 2);

    // "Longest ago" is read from the entries' times: each step a little after the last.
    const auto depois = [] {
        QThread::msleep(15);
    };
    std::vector<std::string> nomes{primeira};
    for (int i = 1; i < 8; ++i) {
        depois();
        nomes.push_back(gravar(QStringLiteral("%1.png").arg(i), imagem_png(10 + i)));
        carregar_numa_nova_execucao(nomes.back());
        depois();
        // The first is used again every time: it stays.
        EXPECT_EQ(carregar_numa_nova_execucao(primeira), 0) << i;
        qint64 total = 0;
        for (const QFileInfo& e : entradas())
            total += e.size();
        EXPECT_LE(total, uma * 3 + uma / 2) << i;
    }
    EXPECT_EQ(carregar_numa_nova_execucao(nomes[7]), 0) << "the newest was removed";
    EXPECT_EQ(carregar_numa_nova_execucao(nomes[1]), 1) << "the oldest was kept";
#ifndef _WIN32
    // Windows has no such bits (Qt reports every file readable by all); the cache lives in the
    // user's own profile folder there.
    EXPECT_FALSE(QFile::permissions(pasta()) &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther))
        << "the folder must be private";
    for (const QFileInfo& e : entradas())
        EXPECT_FALSE(e.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            << e.fileName().toStdString();
#endif
}

#ifndef _WIN32
// Run in two processes at once by the test below, each filling the same folder.
TEST(CacheDeImagensAjudante, PreencheAPastaDada) {
    const QString pasta = qEnvironmentVariable("MEDIFOLHA_TESTE_CACHE");
    if (pasta.isEmpty())
        GTEST_SKIP() << "run by CacheDeImagensEmDisco.DoisProgramasPreenchemAoMesmoTempo";
    doc::usar_cache_em_disco(pasta);
    const QString imagens = qEnvironmentVariable("MEDIFOLHA_TESTE_IMAGENS");
    for (int volta = 0; volta < 3; ++volta)
        for (int i = 0; i < 6; ++i) {
            doc::esvaziar_cache_de_imagens();
            doc::carregar_imagem(
                QDir(imagens).filePath(QStringLiteral("%1.png").arg(i)).toStdString(), 100, 100);
        }
    doc::usar_cache_em_disco({});
}

TEST_F(CacheDeImagensEmDisco, DoisProgramasPreenchemAoMesmoTempo) {
    for (int i = 0; i < 6; ++i)
        gravar(QStringLiteral("%1.png").arg(i), imagem_png(20 + i, 300, 200));
    std::vector<std::unique_ptr<QProcess>> programas;
    for (int p = 0; p < 2; ++p) {
        auto programa = std::make_unique<QProcess>();
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("MEDIFOLHA_TESTE_CACHE"), pasta());
        ambiente.insert(QStringLiteral("MEDIFOLHA_TESTE_IMAGENS"), dir.caminho());
        programa->setProcessEnvironment(ambiente);
        programa->start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=CacheDeImagensAjudante.*")});
        programas.push_back(std::move(programa));
    }
    for (auto& programa : programas) {
        ASSERT_TRUE(programa->waitForFinished(120'000));
        EXPECT_EQ(programa->exitCode(), 0) << programa->readAll().toStdString();
    }
    // Every entry whole: this run finds every image prepared, and nothing half-written is left.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(
            carregar_numa_nova_execucao(dir.arquivo(QStringLiteral("%1.png").arg(i)).toStdString()),
            0)
            << i;
    for (const QFileInfo& e : entradas())
        EXPECT_TRUE(e.fileName().endsWith(QStringLiteral(".img"))) << e.fileName().toStdString();
}
#endif

// ---- the worker ----

TEST_F(CacheDeImagensEmDisco, PreparoEmSegundoPlanoEntregaAImagemOuORecusa) {
    const std::string boa = gravar("boa.png", imagem_png(30, 400, 300));
    const std::string ruim = gravar("ruim.png", "isto não é uma imagem");
    std::atomic<int> avisos{0};
    {
        doc::PreparoEmSegundoPlano preparo([&] { ++avisos; });
        EXPECT_FALSE(doc::imagem_disponivel(boa, 100, 100));
        preparo.pedir(boa, 100, 100);
        preparo.pedir(ruim, 100, 100);
        preparo.pedir(boa, 100, 100); // asked already: not prepared twice
        EXPECT_TRUE(preparo.esperar());
        EXPECT_FALSE(preparo.ocupado());
    }
    EXPECT_GE(avisos.load(), 2);
    EXPECT_TRUE(doc::imagem_disponivel(boa, 100, 100));
    EXPECT_TRUE(doc::imagem_disponivel(ruim, 100, 100));
    const long antes = doc::preparos_feitos();
    const auto pronta = doc::carregar_imagem(boa, 100, 100);
    EXPECT_EQ(pronta->largura(), 400);
    EXPECT_EQ(doc::preparos_feitos(), antes) << "prepared again on this thread";
    try {
        doc::carregar_imagem(ruim, 100, 100);
        ADD_FAILURE() << "accepted";
    } catch (const doc::ErroImagem& e) {
        EXPECT_NE(std::string(e.what()).find("não é uma imagem PNG"), std::string::npos)
            << e.what();
    }
}

// The owner goes while an image is being prepared: it does not wait, and the worker finishes the
// image on its own (it still reaches this thread and the disk cache) and tells no one.
TEST_F(CacheDeImagensEmDisco, DonoQueSaiDuranteOPreparoNaoEsperaNemEAvisado) {
    const std::string imagem = gravar("grande.png", imagem_png(50, 900, 700));
    std::atomic<int> avisos{0};
    doc::PreparoEmSegundoPlano::segurar(true);
    const auto soltar = qScopeGuard([] { doc::PreparoEmSegundoPlano::segurar(false); });
    auto preparo = std::make_unique<doc::PreparoEmSegundoPlano>([&] { ++avisos; });
    preparo->pedir(imagem, 100, 100);
    // Held at the gate with the request taken: under way, and it cannot end meanwhile.
    for (int i = 0; i < 12'000 && !doc::PreparoEmSegundoPlano::segurado(); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(doc::PreparoEmSegundoPlano::segurado());
    preparo.reset();
    EXPECT_FALSE(doc::PreparoEmSegundoPlano::esperar_todos(std::chrono::milliseconds(0)))
        << "the preparation under way was waited for, or dropped";
    doc::PreparoEmSegundoPlano::segurar(false);
    ASSERT_TRUE(doc::PreparoEmSegundoPlano::esperar_todos(std::chrono::seconds(120)));
    EXPECT_EQ(avisos.load(), 0) << "the owner was told after it was gone";
    EXPECT_TRUE(doc::imagem_disponivel(imagem, 100, 100)) << "the image under way was dropped";
    const long antes = doc::preparos_feitos();
    doc::carregar_imagem(imagem, 100, 100);
    EXPECT_EQ(doc::preparos_feitos(), antes);
}

// A page asked for while the worker is still preparing its watermark carries the watermark.
TEST_F(CacheDeImagensEmDisco, PaginaDuranteOPreparoLevaAImagem) {
    doc::usar_cache_em_disco({});
    doc::ConteudoPagina c;
    c.watermark_path = gravar("marca.png", imagem_png(40, 600, 600));
    doc::PreparoEmSegundoPlano preparo({});
    preparo.pedir(c.watermark_path, 425.197, 538.583);
    const auto pdf = doc::compor_pagina(c);
    const QByteArray bytes(reinterpret_cast<const char*>(pdf.data()),
                           static_cast<qsizetype>(pdf.size()));
    EXPECT_TRUE(bytes.contains("/Im2")) << "the page went without its watermark";
}

} // namespace
