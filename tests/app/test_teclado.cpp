// Everything the form offers can be reached and used from the keyboard alone.
#include "support/janela.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

class Teclado : public ::testing::Test {
protected:
    void SetUp() override {
        j.janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        QApplication::setActiveWindow(j.janela.get());
        corrente = {j.app->coluna().botao_doacao, j.app->escolha_tipo};
        for (const auto& [caption, w] : j.app->formulario().entradas()) {
            if (!w->isHidden())
                corrente.push_back(w);
        }
        corrente.push_back(j.app->comandos().impressoras);
        corrente.push_back(j.app->comandos().imprimir);
        corrente.push_back(j.app->comandos().salvar);
        corrente.push_back(j.app->comandos().duas_vias);
        corrente.push_back(j.app->comandos().nova_receita);
        corrente.push_back(j.app->comandos().historico);
        corrente.push_back(j.app->comandos().menu);
        corrente.push_back(j.app->comandos().configuracoes);
    }
    // The widget that has the focus, counting the chooser's text box as the chooser.
    QWidget* foco() {
        QWidget* w = QApplication::focusWidget();
        return w == j.app->comandos().impressoras->lineEdit() ? j.app->comandos().impressoras : w;
    }
    void tecla(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    }

    DiretorioDeTrabalho dir;
    Janela j;
    std::vector<QWidget*> corrente;
};

TEST_F(Teclado, TabPercorreOFormularioNaOrdemDaTela) {
    corrente.front()->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 1; i < corrente.size(); ++i) {
        // The body takes Tab as text; Ctrl+Tab leaves it.
        const bool corpo = corrente[i - 1] == j.descritivo();
        tecla(Qt::Key_Tab, corpo ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_EQ(foco(), corrente[i]) << "step " << i;
    }
    for (std::size_t i = corrente.size() - 1; i > 0; --i) {
        const bool corpo = corrente[i] == j.descritivo();
        tecla(Qt::Key_Backtab, corpo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ShiftModifier);
        ASSERT_EQ(foco(), corrente[i - 1]) << "back from " << i;
    }
}

TEST_F(Teclado, TabNoCorpoDigitaUmaTabulacao) {
    j.descritivo()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(j.descritivo(), "tomar");
    tecla(Qt::Key_Tab);
    QTest::keyClicks(j.descritivo(), "1");
    EXPECT_EQ(foco(), j.descritivo());
    EXPECT_EQ(j.descritivo()->toPlainText(), "tomar\t1");
}

TEST_F(Teclado, EspacoAcionaOsBotoes) {
    j.app->coluna().botao_doacao->setFocus(Qt::TabFocusReason);
    tecla(Qt::Key_Space);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas.back().titulo, "Doação");

    j.app->comandos().imprimir->setFocus(Qt::TabFocusReason); // no printer: the warning
    tecla(Qt::Key_Space);
    ASSERT_EQ(j.dialogos.caixas.size(), 2u);
    EXPECT_EQ(j.dialogos.caixas.back().titulo, "Aviso");

    j.app->comandos().salvar->setFocus(Qt::TabFocusReason); // the save dialog opens (cancelled)
    tecla(Qt::Key_Space);
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 1);

    j.app->comandos().configuracoes->setFocus(Qt::TabFocusReason);
    tecla(Qt::Key_Space);
    EXPECT_NE(j.app->configuracoes().janela, nullptr);
}

} // namespace
