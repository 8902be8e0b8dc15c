// The attendance's time entry: the HH:MM mask and its editing, table-driven on the widget-free
// functions, then with real keys on a real entry.
#include "app/editor_hora.h"
#include "app/hora.h"
#include "app/textos_documentos.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace medifolha;

namespace {

// The mask keeps only the digits 0 to 9, at most four, and puts the colon in as soon as the second
// digit is there. It does not check the range: "8h30" loses its letter and becomes "83:0", and the
// fifth digit of "08301" is dropped.
TEST(Hora, MascaraEColagem) {
    const struct {
        const char* texto;
        const char* mascarado;
    } mascaras[] = {
        {"", ""},         {"0", "0"},         {"08", "08:"},
        {"083", "08:3"},  {"0830", "08:30"},  {"08301", "08:30"},
        {"8h30", "83:0"}, {"08:30", "08:30"}, {"０８", ""},
    };
    for (const auto& c : mascaras) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(aplicar_mascara_hora(QString::fromUtf8(c.texto)).toStdString(), c.mascarado);
    }
    // Reading a whole time needs a separator, a colon or an h in either case. The hour may have
    // one digit but minutes need two, except that "8h" alone means 08:00. Bare digits such as
    // "0830" give no value here, though the mask accepts them.
    const struct {
        const char* colado;
        const char* hora; // nullptr: not a whole time
    } colagens[] = {
        {"8:30", "08:30"},  {" 08:30 ", "08:30"}, {"8h30", "08:30"},  {"8h", "08:00"},
        {"23H59", "23:59"}, {"00:00", "00:00"},   {"24:00", nullptr}, {"12:60", nullptr},
        {"0830", nullptr},  {"8:3", nullptr},     {"8 h", nullptr},   {"", nullptr},
    };
    for (const auto& c : colagens) {
        SCOPED_TRACE(c.colado);
        // The optional is empty for text that is not a whole time. The "(nada)" fallback below
        // turns an unexpected empty result into a readable mismatch.
        const std::optional<QString> h = hora_colada(QString::fromUtf8(c.colado));
        if (c.hora)
            EXPECT_EQ(h.value_or(QStringLiteral("(nada)")).toStdString(), c.hora);
        else
            EXPECT_FALSE(h.has_value());
    }
}

// Each row is one edit on a text with its cursor and selection, with no widget involved. The
// result is either a new state or none, and separately a reason for refusal.
TEST(Hora, Edicao) {
    const struct {
        const char* antes;
        // Positions count the colon. Equal values mean no selection, while 1 and 4 in "08:30"
        // select "8:3": erasing that leaves the digits 0 and 0, masked again as "00:".
        int cursor, ancora;
        EdicaoData edicao;
        const char* inserido;
        const char* depois; // nullptr: unchanged
        // Compared only when the text changes, so the 0 in the unchanged rows is a filler.
        int cursor_depois;
        RecusaHora recusa;
    } casos[] = {
        {"", 0, 0, EdicaoData::Inserir, "0", "0", 1, RecusaHora::Nenhuma},
        {"0", 1, 1, EdicaoData::Inserir, "8", "08:", 3, RecusaHora::Nenhuma},
        {"08:", 3, 3, EdicaoData::Inserir, "3", "08:3", 4, RecusaHora::Nenhuma},
        {"08:3", 4, 4, EdicaoData::Inserir, "0", "08:30", 5, RecusaHora::Nenhuma},
        // A first digit no hour begins with is the hour itself.
        {"", 0, 0, EdicaoData::Inserir, "9", "09:", 3, RecusaHora::Nenhuma},
        {"2", 1, 1, EdicaoData::Inserir, "3", "23:", 3, RecusaHora::Nenhuma},
        // What could begin no time is refused, saying which part.
        {"2", 1, 1, EdicaoData::Inserir, "4", nullptr, 0, RecusaHora::Horas},
        {"08:", 3, 3, EdicaoData::Inserir, "6", nullptr, 0, RecusaHora::Minutos},
        {"", 0, 0, EdicaoData::Inserir, "2500", nullptr, 0, RecusaHora::Horas},
        {"23:45", 0, 0, EdicaoData::Inserir, "5", nullptr, 0, RecusaHora::Horas},
        // A full time: a digit typed before the end replaces the one after it; at the end it
        // is refused without a reason of its own (nothing to replace).
        {"08:30", 0, 0, EdicaoData::Inserir, "1", "18:30", 1, RecusaHora::Nenhuma},
        {"08:30", 3, 3, EdicaoData::Inserir, "4", "08:40", 4, RecusaHora::Nenhuma},
        {"08:30", 5, 5, EdicaoData::Inserir, "1", nullptr, 0, RecusaHora::Nenhuma},
        {"08:30", 0, 5, EdicaoData::Inserir, "1015", "10:15", 5, RecusaHora::Nenhuma},
        {"08:30", 0, 0, EdicaoData::Inserir, "x", nullptr, 0, RecusaHora::Nenhuma},
        // Backspace and Delete skip the colon.
        {"08:30", 3, 3, EdicaoData::ApagarAntes, "", "03:0", 1, RecusaHora::Nenhuma},
        {"08:", 3, 3, EdicaoData::ApagarAntes, "", "0", 1, RecusaHora::Nenhuma},
        {"08:30", 2, 2, EdicaoData::ApagarDepois, "", "08:0", 2, RecusaHora::Nenhuma},
        {"08:30", 0, 0, EdicaoData::ApagarAntes, "", nullptr, 0, RecusaHora::Nenhuma},
        {"08:30", 5, 5, EdicaoData::ApagarDepois, "", nullptr, 0, RecusaHora::Nenhuma},
        {"08:30", 1, 4, EdicaoData::ApagarAntes, "", "00:", 1, RecusaHora::Nenhuma},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.antes) + " @" + std::to_string(c.cursor) + " + " + c.inserido);
        const EdicaoHora r = editar_hora({QString::fromUtf8(c.antes), c.cursor, c.ancora}, c.edicao,
                                         QString::fromUtf8(c.inserido));
        // Checked before the unchanged rows leave the loop, because a refusal with a reason and an
        // edit that merely does nothing both come back without a state.
        EXPECT_EQ(r.recusa, c.recusa);
        if (!c.depois) {
            EXPECT_FALSE(r.estado.has_value());
            continue;
        }
        // Must stop the test here, since the next two lines dereference the state.
        ASSERT_TRUE(r.estado.has_value());
        EXPECT_EQ(r.estado->texto.toStdString(), c.depois);
        EXPECT_EQ(r.estado->cursor, c.cursor_depois);
    }
}

// A failed action is recorded as a test failure under its name. The assertion returns only from
// this lambda, so the test that sent the key keeps running.
const Guarda GUARDA = [](const char* acao, const std::function<void()>& f) {
    ASSERT_TRUE(executar_protegido(acao, f)) << acao;
};

class EditorHoraTeclas : public ::testing::Test {
protected:
    void SetUp() override {
        editor = new EditorHora(&linha, GUARDA);
        linha.show();
        linha.setFocus();
    }
    QLineEdit linha;
    EditorHora* editor = nullptr;
};

// The third Backspace starts at "08:" and takes the 8, not the colon; with one digit left the mask
// has no colon to show, hence "0".
TEST_F(EditorHoraTeclas, DigitosViramHoraEBackspacePulaOsDoisPontos) {
    QTest::keyClicks(&linha, QStringLiteral("0830"));
    EXPECT_EQ(linha.text().toStdString(), "08:30");
    EXPECT_EQ(linha.cursorPosition(), 5);
    QTest::keyClick(&linha, Qt::Key_Backspace);
    QTest::keyClick(&linha, Qt::Key_Backspace);
    EXPECT_EQ(linha.text().toStdString(), "08:");
    QTest::keyClick(&linha, Qt::Key_Backspace);
    EXPECT_EQ(linha.text().toStdString(), "0");
    // Letters and the colon typed by hand are not digits of the time.
    QTest::keyClicks(&linha, QStringLiteral("a9:4x5"));
    // From "0", the 9 completes the hour as "09:", then 4 and 5 fill the minutes; a, the typed
    // colon and x leave the text alone.
    EXPECT_EQ(linha.text().toStdString(), "09:45");
    // Undo brings the time back one edit at a time, through the mask.
    QTest::keyClick(&linha, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(linha.text().toStdString(), "09:4");
}

TEST_F(EditorHoraTeclas, HoraInvalidaERecusadaComMensagem) {
    QTest::keyClicks(&linha, QStringLiteral("2"));
    QTest::keyClick(&linha, Qt::Key_7);
    // The refused 7 would have made 27. It is not kept, so the 1 typed next completes 21 without
    // erasing anything.
    EXPECT_EQ(linha.text().toStdString(), "2");
    EXPECT_EQ(editor->recusa(), textos::hora_recusada_horas);
    QTest::keyClicks(&linha, QStringLiteral("1"));
    EXPECT_EQ(editor->recusa(), QString()); // taken: the message is gone
    QTest::keyClick(&linha, Qt::Key_7);
    EXPECT_EQ(linha.text().toStdString(), "21:");
    // No minutes begin with 7, so this refusal names the minutes although the same key was refused
    // for the hour before.
    EXPECT_EQ(editor->recusa(), textos::hora_recusada_minutos);
    QTest::keyClicks(&linha, QStringLiteral("59"));
    EXPECT_EQ(linha.text().toStdString(), "21:59");
}

TEST_F(EditorHoraTeclas, ColarHoraInteiraOuDigitos) {
    QApplication::clipboard()->setText(QStringLiteral(" 7h45 "));
    QTest::keyClick(&linha, Qt::Key_V, Qt::ControlModifier);
    // Read as a whole time, with the spaces ignored and the hour padded. Masking its digits alone
    // would have given "74:5".
    EXPECT_EQ(linha.text().toStdString(), "07:45");
    linha.selectAll();
    // Digits without a separator are not a whole time, so they replace the selected text as if
    // typed.
    QApplication::clipboard()->setText(QStringLiteral("1320"));
    QTest::keyClick(&linha, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(linha.text().toStdString(), "13:20");
    // A pasted time past 23:59 is refused and the entry stays as it was.
    linha.selectAll();
    QApplication::clipboard()->setText(QStringLiteral("25:00"));
    QTest::keyClick(&linha, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(linha.text().toStdString(), "13:20");
    EXPECT_EQ(editor->recusa(), textos::hora_recusada_horas);
}

TEST_F(EditorHoraTeclas, SomenteLeituraNaoMuda) {
    // Typed before the entry becomes read-only, so there is a time to protect. In an editable
    // entry the Backspace and the 9 below would turn 10:15 into 10:19.
    QTest::keyClicks(&linha, QStringLiteral("1015"));
    linha.setReadOnly(true);
    QTest::keyClick(&linha, Qt::Key_Backspace);
    QTest::keyClicks(&linha, QStringLiteral("9"));
    EXPECT_EQ(linha.text().toStdString(), "10:15");
}

} // namespace
