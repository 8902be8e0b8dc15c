// The CPF entry's mask and the body's quantity-in-words command, driven by real keys on the
// real widgets.
#include "app/comando_extenso.h"
#include "app/editor_cpf.h"
#include "app/textos_receita.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace medifolha;

namespace {

// Runs handlers as the window does; a failure fails the test.
const Guarda GUARDA = [](const char* acao, const std::function<void()>& f) {
    ASSERT_TRUE(executar_protegido(acao, f)) << acao;
};

class EditorCpfTeclas : public ::testing::Test {
protected:
    void SetUp() override {
        new EditorCpf(&linha, GUARDA);
        linha.show();
        linha.setFocus();
    }
    QLineEdit linha;
};

TEST_F(EditorCpfTeclas, DigitosViramCpfFormatado) {
    QTest::keyClicks(&linha, QStringLiteral("52998224725"));
    EXPECT_EQ(linha.text().toStdString(), "529.982.247-25");
    EXPECT_EQ(linha.cursorPosition(), 14);
    // A twelfth digit has nowhere to go.
    QTest::keyClick(&linha, Qt::Key_9);
    EXPECT_EQ(linha.text().toStdString(), "529.982.247-25");
}

TEST_F(EditorCpfTeclas, BackspaceNaoEmperraNoSeparador) {
    QTest::keyClicks(&linha, QStringLiteral("5299"));
    ASSERT_EQ(linha.text().toStdString(), "529.9");
    QTest::keyClick(&linha, Qt::Key_Backspace);
    EXPECT_EQ(linha.text().toStdString(), "529");
    QTest::keyClick(&linha, Qt::Key_Backspace);
    EXPECT_EQ(linha.text().toStdString(), "52");
}

TEST_F(EditorCpfTeclas, DigitoNoMeioMantemOCursorDepoisDele) {
    QTest::keyClicks(&linha, QStringLiteral("12345678"));
    ASSERT_EQ(linha.text().toStdString(), "123.456.78");
    linha.setCursorPosition(1);
    QTest::keyClick(&linha, Qt::Key_9);
    EXPECT_EQ(linha.text().toStdString(), "192.345.678");
    EXPECT_EQ(linha.cursorPosition(), 2);
}

TEST_F(EditorCpfTeclas, ColarFormataEPassaporteFicaComoDigitado) {
    QApplication::clipboard()->setText(QStringLiteral(" 529 982 247 25 "));
    QTest::keyClick(&linha, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(linha.text().toStdString(), "529.982.247-25");
    linha.clear();
    QTest::keyClicks(&linha, QStringLiteral("AB123456"));
    EXPECT_EQ(linha.text().toStdString(), "AB123456");
}

class ComandoExtensoTeclas : public ::testing::Test {
protected:
    void SetUp() override {
        comando = new ComandoExtenso(&corpo, GUARDA);
        corpo.resize(400, 200);
        corpo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&corpo));
        QApplication::setActiveWindow(&corpo);
        corpo.setFocus();
    }
    void cursor_em(int pos) {
        QTextCursor c = corpo.textCursor();
        c.setPosition(pos);
        corpo.setTextCursor(c);
    }
    std::string texto() const { return corpo.toPlainText().toStdString(); }
    // Types `t` key by key, Return for a line break.
    void digitar(const QString& t) {
        const QStringList linhas = t.split(u'\n');
        for (qsizetype i = 0; i < linhas.size(); ++i) {
            if (i > 0)
                QTest::keyClick(&corpo, Qt::Key_Return);
            QTest::keyClicks(&corpo, linhas[i]);
        }
    }

    QPlainTextEdit corpo;
    ComandoExtenso* comando = nullptr;
};

TEST_F(ComandoExtensoTeclas, CtrlEEscreveOExtensoEUmCtrlZDesfaz) {
    digitar(QStringLiteral("1. Clonazepam 2 mg\nLevar 2 caixas"));
    cursor_em(26); // after the "2" of "2 caixas"
    QTest::keyClick(&corpo, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(texto(), "1. Clonazepam 2 mg\nLevar 2 (duas) caixas");
    EXPECT_EQ(corpo.textCursor().position(), 33);
    // Typing goes on after the words.
    QTest::keyClicks(&corpo, QStringLiteral(" de 20"));
    EXPECT_EQ(texto(), "1. Clonazepam 2 mg\nLevar 2 (duas) de 20 caixas");
    QTest::keyClick(&corpo, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(texto(), "1. Clonazepam 2 mg\nLevar 2 (duas) de 20 (vinte) caixas");

    QTest::keyClick(&corpo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texto(), "1. Clonazepam 2 mg\nLevar 2 (duas) de 20 caixas");
}

TEST_F(ComandoExtensoTeclas, ForaDeUmNumeroNadaMuda) {
    digitar(QStringLiteral("Amoxicilina 500mg"));
    const int passos = corpo.document()->availableUndoSteps();
    QTest::keyClick(&corpo, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(texto(), "Amoxicilina 500mg");
    EXPECT_EQ(corpo.document()->availableUndoSteps(), passos);
}

// A right click on a number with nothing selected: the menu's last item writes its words.
TEST_F(ComandoExtensoTeclas, MenuDeContextoNoNumeroClicado) {
    digitar(QStringLiteral("21 ampolas e 3 frascos"));
    cursor_em(0);
    // Where the "3" is drawn.
    QTextCursor no_tres = corpo.textCursor();
    no_tres.setPosition(13);
    const QPoint onde = corpo.cursorRect(no_tres).center() + QPoint(2, 0);

    bool achou = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (a->text() == textos::quantidade_por_extenso) {
                achou = true;
                EXPECT_EQ(a->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
                menu->setActiveAction(a);
            }
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent evento(QContextMenuEvent::Mouse, onde, corpo.viewport()->mapToGlobal(onde));
    QApplication::sendEvent(corpo.viewport(), &evento);
    EXPECT_TRUE(achou);
    EXPECT_EQ(texto(), "21 ampolas e 3 (três) frascos");
}

} // namespace
