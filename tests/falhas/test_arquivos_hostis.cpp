// Files the program reads or writes that are not what they should be: a pipe or a device where
// the saved data or an image should be, and links that point out of the working folder.
#include "document/pagina.h"
#include "support/aguardar.h"
#include "support/fifo.h"
#include "support/janela.h"
#include "support/limites.h"
#include "support/pausa.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

using namespace medifolha;
using namespace medifolha::teste;
using namespace std::chrono_literals;

namespace {

QStringList separados() {
    return QDir().entryList({"dados_salvos.json.ilegivel-*"},
                            QDir::Files | QDir::System | QDir::Hidden);
}

// A pipe or a device as the saved-data file: the window opens (a pipe would otherwise hold it
// forever, and at every later start), the form is empty, and the user is told once, after the
// window is up, where the file went. Nothing is overwritten.
TEST(ArquivosHostis, DadosSalvosQueNaoSaoArquivoNaoTravamEViramAviso) {
    const struct {
        const char* nome;
        std::function<bool()> preparar;
    } casos[] = {
        {"fifo",
         [] {
             return criar_fifo("dados_salvos.json");
         }},
        {"link_para_dev_zero",
         [] {
             return QFile::link("/dev/zero", "dados_salvos.json");
         }},
        {"json_quebrado",
         [] {
             return gravar_arquivo("dados_salvos.json", "{\"Paciente:\" \"Jo\xE3o\"}"), true;
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        DiretorioDeTrabalho dir;
        ASSERT_TRUE(c.preparar());
        std::optional<Janela> j;
        {
            CapturaErro erro;
            const Vigia vigia(10s, [] { soltar_fifo("dados_salvos.json"); });
            j.emplace();
            ASSERT_FALSE(vigia.disparou()) << "the window waited on the saved-data file";
            EXPECT_EQ(erro.linhas(), 1) << erro.texto();
        }
        EXPECT_EQ(j->linha("Paciente:")->text(), "");
        ASSERT_EQ(separados().size(), 1);
        const QString novo = separados().front();

        // The box comes once the event loop runs, and only once.
        ASSERT_TRUE(aguardar([&] { return !j->dialogos.caixas.empty(); }));
        QTest::qWait(50);
        ASSERT_EQ(j->dialogos.caixas.size(), 1u);
        EXPECT_EQ(j->dialogos.caixas[0].tipo, Interacao::Tipo::Aviso);
        EXPECT_EQ(j->dialogos.caixas[0].titulo, "Aviso");
        EXPECT_TRUE(j->dialogos.caixas[0].texto.contains(novo))
            << j->dialogos.caixas[0].texto.toStdString();

        // Saving writes a new file beside the one set aside.
        j->linha("Paciente:")->setText("Ana");
        j->app->salvar_dados();
        EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("Paciente:"), "Ana");
        EXPECT_EQ(separados(), QStringList{novo});
    }
}

// A logo or watermark path that names a pipe or a device: the page is built without waiting
// on it or reading it; the logo is left out with its reason, the watermark stops the page.
TEST(ArquivosHostis, ImagemQueNaoEArquivoNaoTravaNemEsgotaAMemoria) {
    const struct {
        const char* nome;
        std::function<bool()> preparar; // makes "imagem.png"
    } casos[] = {
        {"fifo",
         [] {
             return criar_fifo("imagem.png");
         }},
        {"link_para_dev_zero",
         [] {
             return QFile::link("/dev/zero", "imagem.png");
         }},
        {"link_para_dev_urandom",
         [] {
             return QFile::link("/dev/urandom", "imagem.png");
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        DiretorioDeTrabalho dir;
        ASSERT_TRUE(c.preparar());
        documento::ConteudoPagina logo;
        logo.logo_path = "imagem.png";
        std::string falha;
        ASSERT_TRUE(termina_a_tempo(
            [&] {
                documento::construir_pdf("logo.pdf", logo, documento::Gravacao::Rapida, &falha);
            },
            "imagem.png"))
            << "the page waited on the logo";
        EXPECT_NE(falha.find("não é um arquivo comum"), std::string::npos) << falha;
        EXPECT_TRUE(QFileInfo("logo.pdf").isFile());

        documento::ConteudoPagina marca;
        marca.watermark_path = "imagem.png";
        std::string erro;
        ASSERT_TRUE(termina_a_tempo(
            [&] {
                try {
                    documento::construir_pdf("marca.pdf", marca, documento::Gravacao::Rapida);
                } catch (const std::exception& e) {
                    erro = e.what();
                }
            },
            "imagem.png"))
            << "the page waited on the watermark";
        EXPECT_NE(erro.find("não é um arquivo comum"), std::string::npos) << erro;
        EXPECT_FALSE(QFileInfo::exists("marca.pdf"));
    }
}

// The working files hold patient data: private, and a link at their name is replaced, never
// followed to whatever it points to.
TEST(ArquivosHostis, ArquivosDeTrabalhoPrivadosENuncaSeguemLinks) {
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QStringList nomes = {"dados_salvos.json", "print_job.pdf", "preview_cache.pdf"};
    DiretorioDeTrabalho dir;
    // Valid saved data, so that it is read through the link and then saved over it.
    const QByteArray conteudo = "{\"Paciente:\": \"de outro programa\"}";
    for (const QString& nome : nomes) {
        gravar_arquivo(fora.filePath(nome), conteudo);
        ASSERT_TRUE(QFile::link(fora.filePath(nome), nome));
    }
    Janela j;
    EXPECT_EQ(j.linha("Paciente:")->text(), "de outro programa");
    j.app->comandos().impressoras->setEditText("recepcao");
    j.linha("Paciente:")->setText("Maria");
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(j.aguardar_impressao());
    ASSERT_EQ(j.impressoras.enviados.size(), 1u);

    const auto privado = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                         QFileDevice::WriteUser;
    for (const QString& nome : nomes) {
        SCOPED_TRACE(nome.toStdString());
        EXPECT_EQ(ler_arquivo(fora.filePath(nome)), conteudo);
        EXPECT_FALSE(QFileInfo(nome).isSymLink());
        EXPECT_EQ(QFile::permissions(nome), privado);
    }
    EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("Paciente:"), "Maria");
    EXPECT_TRUE(ler_arquivo("print_job.pdf").startsWith("%PDF-"));
}

} // namespace
