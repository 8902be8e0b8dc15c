// Saving when the disk is full, and running in a working folder that cannot be written.
#include "falhas/condicoes.h"
#include "support/janela.h"
#include "support/limites.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// A prescription long enough that the saved data outgrows the page's PDF, whose text is
// compressed: a limit on file size can then stop one and let the other through.
QString receita_longa() {
    QString texto;
    for (int i = 1; texto.size() < 24 * 1024; ++i)
        texto += QStringLiteral("%1. Dipirona 500 mg, 1 comprimido de 6 em 6 horas se dor ou "
                                "febre; não exceder 4 ao dia.\n")
                     .arg(i);
    return texto;
}

// Where a user would click: on the part of the button that is in view.
void clicar(Janela& j, QPushButton* botao) {
    j.app->coluna().canvas_form->ensureWidgetVisible(botao);
    QTest::mouseClick(botao, Qt::LeftButton);
}

QStringList conteudo_da_pasta(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TEST(DiscoCheio, GravarFalhaComUmaLinhaEOsArquivosAnterioresFicamInteiros) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString pasta = base.filePath("disco");
    ASSERT_TRUE(QDir().mkdir(pasta));
    DiscoPequeno disco(pasta);
    // Without the right to mount, a limit on file size stands in for the full disk.
    RecordProperty("disco", disco.montado() ? "tmpfs 64k" : "RLIMIT_FSIZE");
    NaPasta entrar(pasta);

    Janela j;
    j.linha("Paciente:")->setText("Maria Conceição");
    j.descritivo()->setPlainText(receita_longa());
    j.dialogos.respostas_arquivo << "receita.pdf";
    clicar(j, j.app->comandos().salvar);
    // The prescriptions' history may not fit on so small a disk: its own warning, given once
    // the page was recorded or found no room anywhere, comes before the box that ends the
    // command.
    ASSERT_GE(j.dialogos.caixas.size(), 1u);
    ASSERT_EQ(j.dialogos.caixas.back().texto, "Medifolha salvo!");
    for (std::size_t i = 0; i + 1 < j.dialogos.caixas.size(); ++i) {
        EXPECT_EQ(j.dialogos.caixas[i].titulo, "Aviso") << j.dialogos.caixas[i].texto.toStdString();
        // Told as the full disk it is, not as a file that cannot be read.
        if (disco.montado()) {
            EXPECT_TRUE(j.dialogos.caixas[i].texto.contains("não há espaço no disco"))
                << j.dialogos.caixas[i].texto.toStdString();
        }
    }
    const QByteArray pdf_antes = ler_arquivo("receita.pdf");
    const QByteArray dados_antes = ler_arquivo("dados_salvos.json");

    j.dialogos.caixas.clear();
    j.linha("Paciente:")->setText("João Batista");
    if (disco.montado())
        disco.encher();
    const QStringList arquivos = conteudo_da_pasta(pasta);

    const struct {
        const char* nome;
        QString destino;
        rlim_t limite; // when nothing could be mounted
        bool pdf_gravado;
        const char* caixa; // how the error box starts
    } casos[] = {
        // The page cannot be written: the data are not touched either.
        {"pdf_no_disco_cheio", pasta + "/receita.pdf", 512, false, "O PDF não foi salvo."},
        // The page goes elsewhere; then the data cannot be written, and the box says the PDF
        // itself was saved.
        {"pdf_em_outro_disco", base.filePath("fora.pdf"), 16 * 1024, true, "O PDF foi salvo em"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        j.dialogos.caixas.clear();
        j.dialogos.respostas_arquivo << c.destino;
        std::optional<LimiteDeArquivo> limite;
        if (!disco.montado())
            limite.emplace(c.limite);
        CapturaSaidaDeErro erro;
        clicar(j, j.app->comandos().salvar);
        limite.reset();

        ASSERT_GE(j.dialogos.caixas.size(), 1u);
        EXPECT_EQ(j.dialogos.caixas.back().titulo, "Erro");
        EXPECT_TRUE(j.dialogos.caixas.back().texto.startsWith(QString::fromUtf8(c.caixa)))
            << j.dialogos.caixas.back().texto.toStdString();
        // A PDF saved elsewhere is issued: it goes to the history before anything is said, and
        // the history's own warning comes first when the full disk refuses it too.
        for (std::size_t i = 0; i + 1 < j.dialogos.caixas.size(); ++i) {
            EXPECT_TRUE(c.pdf_gravado);
            EXPECT_EQ(j.dialogos.caixas[i].titulo, "Aviso");
            EXPECT_TRUE(j.dialogos.caixas[i].texto.contains("histórico"))
                << j.dialogos.caixas[i].texto.toStdString();
        }
        if (j.dialogos.caixas.size() == 1) {
            EXPECT_EQ(erro.linhas(), 1) << erro.texto();
        }
        EXPECT_EQ(erro.texto().rfind("Medifolha: salvar_pdf_dialogo: ", 0), 0u) << erro.texto();
        EXPECT_EQ(ler_arquivo("receita.pdf"), pdf_antes);
        EXPECT_EQ(ler_arquivo("dados_salvos.json"), dados_antes);
        // No temporary file is left behind taking up the space.
        EXPECT_EQ(conteudo_da_pasta(pasta), arquivos);
        EXPECT_EQ(QFile::exists(base.filePath("fora.pdf")), c.pdf_gravado);
    }
    EXPECT_TRUE(ler_arquivo(base.filePath("fora.pdf")).startsWith("%PDF-"));
}

TEST(PastaSomenteLeitura, JanelaAbreSemPreviewEGravarEmOutraPastaFunciona) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString pasta = base.filePath("trabalho");
    ASSERT_TRUE(QDir().mkdir(pasta));
    armazenamento::gravar_dados(pasta + "/dados_salvos.json", {{"Paciente:", "Maria Conceição"}});
    const QByteArray dados_antes = ler_arquivo(pasta + "/dados_salvos.json");
    NaPasta entrar(pasta);
    PastaSomenteLeitura travada(pasta);
    if (!travada.efetiva())
        GTEST_SKIP() << "this system lets the test write in a folder without write permission";

    std::optional<Janela> j;
    {
        CapturaSaidaDeErro erro;
        j.emplace();
        EXPECT_EQ(erro.linhas(), 1) << erro.texto();
        EXPECT_NE(erro.texto().find("preview_cache.pdf"), std::string::npos) << erro.texto();
    }
    // The saved data are still read; the preview pane has no picture and says why.
    EXPECT_EQ(j->linha("Paciente:")->text(), "Maria Conceição");
    EXPECT_TRUE(j->app->painel().rotulo->pixmap().isNull());
    EXPECT_TRUE(j->app->painel().situacao->text().contains("preview_cache.pdf"))
        << j->app->painel().situacao->text().toStdString();
    j->janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j->janela.get()));
    j->linha("Paciente:")->setFocus();
    j->app->comandos().impressoras->setEditText("recepcao");

    const QString fora = base.filePath("receita.pdf");
    const struct {
        const char* nome;
        std::function<void()> acao;
        const char* caixa; // how the error box starts; none on a focus change
        // The page was issued: the history, which cannot be made in this folder, says so too.
        bool emitida = false;
    } casos[] = {
        {"sair_de_um_campo", [&] { j->linha("Numero:")->setFocus(); }, nullptr},
        // The page is written elsewhere, then the saved data cannot be.
        {"salvar_em_outra_pasta",
         [&] {
             j->dialogos.respostas_arquivo << fora;
             clicar(*j, j->app->comandos().salvar);
         },
         "O PDF foi salvo em", true},
        {"imprimir", [&] { clicar(*j, j->app->comandos().imprimir); }, "Nada foi impresso"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        j->dialogos.caixas.clear();
        CapturaSaidaDeErro erro;
        c.acao();
        if (!c.emitida) {
            EXPECT_EQ(erro.linhas(), 1) << erro.texto();
        }
        EXPECT_EQ(erro.texto().rfind("Medifolha: ", 0), 0u) << erro.texto();
        // The history, and the journal beside it, cannot be made in this folder: the page
        // is recorded nowhere, which is said first.
        if (c.emitida) {
            ASSERT_EQ(j->dialogos.caixas.size(), 2u);
            EXPECT_EQ(j->dialogos.caixas[0].titulo, "Aviso");
            EXPECT_TRUE(j->dialogos.caixas[0].texto.startsWith(
                "A receita foi emitida, mas não entrou no histórico de receitas."))
                << j->dialogos.caixas[0].texto.toStdString();
        }
        if (c.caixa) {
            ASSERT_EQ(j->dialogos.caixas.size(), c.emitida ? 2u : 1u);
            EXPECT_TRUE(j->dialogos.caixas.back().texto.startsWith(QString::fromUtf8(c.caixa)))
                << j->dialogos.caixas.back().texto.toStdString();
        } else {
            EXPECT_TRUE(j->dialogos.caixas.empty());
        }
        EXPECT_TRUE(j->app->painel().rotulo->pixmap().isNull());
    }
    EXPECT_TRUE(ler_arquivo(fora).startsWith("%PDF-"));
    EXPECT_TRUE(j->impressoras.enviados.empty());
    EXPECT_EQ(conteudo_da_pasta(pasta), QStringList{"dados_salvos.json"});
    EXPECT_EQ(ler_arquivo("dados_salvos.json"), dados_antes);
}

} // namespace
