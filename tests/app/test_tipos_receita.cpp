// The kind of prescription chosen in the real window with real clicks and keys: the rows each
// kind shows, the values hidden rows keep, the two copies, the CPF's check, the quantity in
// words and what is remembered for the next start.
#include "storage/dados.h"
#include "support/janela.h"
#include "support/leitor_pdf.h"
#include "support/limites.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

const QString CPF = QStringLiteral("CPF:");
const QString IDADE = QStringLiteral("Idade:");
const QString SEXO = QStringLiteral("Sexo:");
const QString ENDERECO = QStringLiteral("Endereço do paciente:");

class TiposReceita : public ::testing::Test {
protected:
    void SetUp() override {
        j.janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        QApplication::setActiveWindow(j.janela.get());
        ASSERT_EQ(j.app->botoes_tipo.size(), 3u);
    }
    void clicar_tipo(std::size_t i) {
        QRadioButton* b = j.app->botoes_tipo[i];
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }
    bool visivel(const QString& caption) { return !j.app->entrada(caption)->isHidden(); }

    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(TiposReceita, CadaTipoMostraSuasLinhasEGuardaAsOcultas) {
    EXPECT_TRUE(j.app->botoes_tipo[0]->isChecked());
    EXPECT_FALSE(visivel(CPF));
    EXPECT_FALSE(visivel(IDADE));
    EXPECT_TRUE(j.app->comandos().duas_vias->isEnabled());

    clicar_tipo(2); // Controle especial
    EXPECT_TRUE(j.app->botoes_tipo[2]->isChecked());
    EXPECT_TRUE(visivel(CPF));
    EXPECT_TRUE(visivel(ENDERECO));
    EXPECT_FALSE(visivel(IDADE));
    EXPECT_TRUE(j.app->comandos().duas_vias->isChecked());
    EXPECT_FALSE(j.app->comandos().duas_vias->isEnabled());
    EXPECT_TRUE(j.app->painel().lembretes->text().contains("CPF do paciente"))
        << j.app->painel().lembretes->text().toStdString();

    QLineEdit* cpf = j.linha(CPF);
    cpf->setFocus();
    QTest::keyClicks(cpf, QStringLiteral("52998224725"));
    EXPECT_EQ(cpf->text(), QStringLiteral("529.982.247-25"));

    // With the keyboard: the arrow moves the choice within the group.
    j.app->botoes_tipo[2]->setFocus();
    QTest::keyClick(j.app->botoes_tipo[2], Qt::Key_Left);
    EXPECT_TRUE(j.app->botoes_tipo[1]->isChecked());
    EXPECT_TRUE(visivel(IDADE));
    EXPECT_TRUE(visivel(SEXO));
    EXPECT_FALSE(visivel(CPF));

    clicar_tipo(0);
    EXPECT_FALSE(visivel(IDADE));
    EXPECT_FALSE(j.app->comandos().duas_vias->isChecked());
    EXPECT_TRUE(j.app->comandos().duas_vias->isEnabled());

    clicar_tipo(2);
    EXPECT_EQ(j.linha(CPF)->text(), QStringLiteral("529.982.247-25")) << "the hidden row kept it";
}

TEST_F(TiposReceita, ControleEspecialSalvoEmDuasViasELembradoNaProximaVez) {
    clicar_tipo(2);
    j.linha(QStringLiteral("Paciente:"))->setText(QStringLiteral("Ana"));
    j.linha(CPF)->setText(QStringLiteral("529.982.247-25"));
    j.data()->setText(QStringLiteral("05/03/2024"));
    j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    const QByteArray pdf = ler_arquivo(dir.arquivo("receita.pdf"));
    ASSERT_FALSE(pdf.isEmpty());
    ASSERT_EQ(PdfLido(pdf).paginas(), 2);
    const auto tem = [&](int pagina, const std::string& texto) {
        for (const TextoLido& t : PdfLido(pdf, pagina).textos()) {
            if (t.texto == texto)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(tem(0, "1ª via – Retenção da Farmácia ou Drogaria"));
    EXPECT_TRUE(tem(1, "2ª via – Orientação ao Paciente"));
    EXPECT_TRUE(tem(0, "CPF: 529.982.247-25"));
    EXPECT_TRUE(tem(0, "Válida por 30 dias a partir de 05/03/2024 (até 03/04/2024)"));
    const auto salvos = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(salvos.valor("tipo_receita"), "controle_especial");
    EXPECT_EQ(salvos.valor("CPF:"), "529.982.247-25");

    Janela outra;
    ASSERT_EQ(outra.app->botoes_tipo.size(), 3u);
    EXPECT_TRUE(outra.app->botoes_tipo[2]->isChecked());
    EXPECT_FALSE(outra.app->entrada(CPF)->isHidden());
}

TEST_F(TiposReceita, CpfInvalidoImpedeSalvarComoADataInvalida) {
    clicar_tipo(2);
    j.linha(CPF)->setText(QStringLiteral("529.982.247-26"));
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
    EXPECT_EQ(j.dialogos.caixas[0].texto,
              "CPF inválido: CPF:\nOs dígitos verificadores não conferem; confira o número");
    // The same value in a row the simple sheet hides stops nothing.
    clicar_tipo(0);
    j.dialogos.respostas_arquivo << dir.arquivo("simples.pdf");
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    EXPECT_FALSE(ler_arquivo(dir.arquivo("simples.pdf")).isEmpty());
}

TEST_F(TiposReceita, CtrlENoDescritivoDaJanela) {
    clicar_tipo(2);
    QPlainTextEdit* corpo = j.descritivo();
    corpo->setFocus();
    QTest::keyClicks(corpo, QStringLiteral("1. Clonazepam 2 mg 30 comprimidos"));
    // Leaving the body refreshes the preview: a quantity without its words is said.
    j.linha(CPF)->setFocus();
    EXPECT_TRUE(j.app->painel().lembretes->text().contains("“30 comprimidos”"))
        << j.app->painel().lembretes->text().toStdString();
    corpo->setFocus();
    QTextCursor c = corpo->textCursor();
    c.setPosition(21);
    corpo->setTextCursor(c);
    QTest::keyClick(corpo, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(corpo->toPlainText(), QStringLiteral("1. Clonazepam 2 mg 30 (trinta) comprimidos"));
    j.linha(CPF)->setFocus();
    EXPECT_FALSE(j.app->painel().lembretes->text().contains("por extenso"));
}

} // namespace
