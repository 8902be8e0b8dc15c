// The kind of prescription chosen in the real window with real clicks and keys: the rows each
// kind shows, the values hidden rows keep, the two copies, the CPF's check, the quantity in
// words and what is remembered for the next start.
#include "storage/dados.h"
#include "support/janela.h"
#include "support/leitor_pdf.h"
#include "support/limites.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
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
        // The three kinds of prescription come first.
        ASSERT_GE(j.app->escolha_tipo->count(), 3);
        EXPECT_EQ(j.app->escolha_tipo->itemText(0), "Simples");
        EXPECT_EQ(j.app->escolha_tipo->itemText(1), "Antimicrobiano");
        EXPECT_EQ(j.app->escolha_tipo->itemText(2), "Controle especial");
    }
    void clicar_tipo(int i) { j.escolher_tipo(i); }
    bool visivel(const QString& caption) { return !j.app->entrada(caption)->isHidden(); }

    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(TiposReceita, CadaTipoMostraSuasLinhasEGuardaAsOcultas) {
    EXPECT_EQ(j.app->escolha_tipo->currentIndex(), 0);
    EXPECT_FALSE(visivel(CPF));
    EXPECT_FALSE(visivel(IDADE));
    EXPECT_TRUE(j.app->comandos().duas_vias->isEnabled());

    clicar_tipo(2); // Controle especial
    EXPECT_EQ(j.app->escolha_tipo->currentText(), "Controle especial");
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

    // With the keyboard: Alt+T reaches the chooser (its caption's letter), an arrow changes
    // the kind; a screen reader names it.
    QTest::keyClick(cpf, Qt::Key_T, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), j.app->escolha_tipo);
    EXPECT_EQ(j.app->escolha_tipo->accessibleName(), "Tipo de documento");
    QTest::keyClick(j.app->escolha_tipo, Qt::Key_Up);
    EXPECT_EQ(j.app->escolha_tipo->currentText(), "Antimicrobiano");
    EXPECT_TRUE(visivel(IDADE));
    EXPECT_TRUE(visivel(SEXO));
    EXPECT_FALSE(visivel(CPF));

    clicar_tipo(0);
    EXPECT_FALSE(visivel(IDADE));
    EXPECT_FALSE(j.app->comandos().duas_vias->isChecked());
    EXPECT_TRUE(j.app->comandos().duas_vias->isEnabled());

    clicar_tipo(2);
    EXPECT_EQ(j.linha(CPF)->text(), QStringLiteral("529.982.247-25")) << "the hidden row kept it";

    // The wheel passing over the chooser scrolls the form; it changes the kind only once the
    // chooser has the focus.
    const auto roda = [&] {
        QComboBox* escolha = j.app->escolha_tipo;
        const QPointF meio = QRectF(escolha->rect()).center();
        QWheelEvent evento(meio, escolha->mapToGlobal(meio), {}, QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(escolha, &evento);
    };
    j.linha(CPF)->setFocus();
    roda();
    EXPECT_EQ(j.app->escolha_tipo->currentIndex(), 2);
    j.app->escolha_tipo->setFocus(Qt::TabFocusReason);
    roda();
    EXPECT_EQ(j.app->escolha_tipo->currentIndex(), 1);
    clicar_tipo(2);

    // A new prescription keeps the kind, and its rows.
    QTest::keyClick(j.janela.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(j.app->escolha_tipo->currentIndex(), 2);
    EXPECT_TRUE(visivel(CPF));
    EXPECT_TRUE(j.app->comandos().duas_vias->isChecked());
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
    EXPECT_EQ(outra.app->escolha_tipo->currentIndex(), 2);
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
