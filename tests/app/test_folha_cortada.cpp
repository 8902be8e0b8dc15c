// A value the sheet will cut even wrapped in its block: Save and Print ask first, in the real
// window; "Não" issues nothing, "Sim" issues the sheet as it is.
#include "support/janela.h"
#include "support/leitor_pdf.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

const QString PERGUNTA = QStringLiteral(
    "O nome do paciente não coube inteiro na folha e sairá cortado. Emitir mesmo assim?");

class FolhaCortada : public ::testing::Test {
protected:
    void SetUp() override {
        j.janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        // Longer than the patient's line holds even at 8 pt in two lines.
        QTest::keyClicks(j.linha("Paciente:"), QString(200, QLatin1Char('M')));
        j.app->comandos().impressoras->setEditText("recepcao");
    }

    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(FolhaCortada, SalvarPerguntaNaoNaoGravaSimGrava) {
    j.dialogos.respostas_pergunta = {false};
    j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    EXPECT_EQ(j.dialogos.perguntas, QStringList{PERGUNTA});
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 0); // asked before the file's name
    EXPECT_TRUE(j.dialogos.caixas.empty());
    EXPECT_FALSE(QFile::exists(dir.arquivo("receita.pdf")));
    EXPECT_FALSE(QFile::exists(dir.arquivo("dados_salvos.json")));

    j.dialogos.respostas_pergunta = {true};
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    EXPECT_EQ(j.dialogos.perguntas.size(), 2);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Medifolha salvo!");
    QFile f(dir.arquivo("receita.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    bool paciente = false;
    for (const TextoLido& t : PdfLido(f.readAll()).textos())
        paciente = paciente || t.texto.starts_with("Paciente: MMM");
    EXPECT_TRUE(paciente);
}

TEST_F(FolhaCortada, ImprimirPerguntaNaoNaoEnviaSimEnvia) {
    j.dialogos.respostas_pergunta = {false};
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    EXPECT_EQ(j.dialogos.perguntas, QStringList{PERGUNTA});
    EXPECT_TRUE(j.impressoras.enviados.empty());
    EXPECT_FALSE(QFile::exists(dir.arquivo("print_job.pdf")));
    EXPECT_FALSE(QFile::exists(dir.arquivo("dados_salvos.json")));

    j.dialogos.respostas_pergunta = {true};
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(j.aguardar_impressao()) << "the print service's answer never came";
    ASSERT_EQ(j.impressoras.enviados.size(), 1u);
    EXPECT_EQ(j.impressoras.enviados[0].second, "recepcao");
}

// What fits, wrapped or not, is issued without a question.
TEST_F(FolhaCortada, ValorQueCabeQuebradoNaoPergunta) {
    j.linha("Paciente:")->clear();
    QTest::keyClicks(j.linha("Paciente:"), QString(90, QLatin1Char('M')));
    j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    EXPECT_TRUE(j.dialogos.perguntas.isEmpty());
    EXPECT_TRUE(QFile::exists(dir.arquivo("receita.pdf")));
}

} // namespace
