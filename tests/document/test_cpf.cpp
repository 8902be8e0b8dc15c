// The patient's CPF: the mask, the insertion point it keeps, the check digits and the messages.
#include "document/cpf.h"

#include <gtest/gtest.h>

namespace {

using medifolha::documento::aplicar_mascara_cpf;
using medifolha::documento::CpfEditado;
using medifolha::documento::mensagem_cpf;
using medifolha::documento::ProblemaCpf;
using medifolha::documento::remascarar_cpf;
using medifolha::documento::verificar_cpf;

// Covers the four outcomes of verificar_cpf: an empty field and a plausible passport number give
// Nenhum, and a number of the right shape is then judged on its digits. Weights 10 down to 2 over
// 529982247 sum to 295, and 2950 mod 11 is 2; with that digit added, weights 11 down to 2 sum to
// 347, and 3470 mod 11 is 5, hence -25. The cases -26 and -15 each break one of the two digits.
TEST(Cpf, Verificacao) {
    // Eleven equal digits satisfy the arithmetic (for 111.111.111 the sums 54 and 65 both give 1),
    // so they need a result of their own. Separators must be all present or all absent:
    // 529982247-25 is Formato although its digits are right.
    const struct {
        const char* texto;
        ProblemaCpf problema;
    } casos[] = {
        {"", ProblemaCpf::Nenhum},
        {"529.982.247-25", ProblemaCpf::Nenhum},
        {"52998224725", ProblemaCpf::Nenhum},
        {"111.444.777-35", ProblemaCpf::Nenhum},
        // Both check digits from a remainder of 10, which counts as 0.
        {"100.000.046-00", ProblemaCpf::Nenhum},
        {"123.456.002-09", ProblemaCpf::Nenhum},
        {"529.982.247-26", ProblemaCpf::DigitoVerificador},
        {"529.982.247-15", ProblemaCpf::DigitoVerificador},
        {"111.444.777-53", ProblemaCpf::DigitoVerificador},
        {"100.000.046-10", ProblemaCpf::DigitoVerificador},
        {"000.000.000-00", ProblemaCpf::DigitosIguais},
        {"111.111.111-11", ProblemaCpf::DigitosIguais},
        {"99999999999", ProblemaCpf::DigitosIguais},
        {"529.982.247-2", ProblemaCpf::Formato},
        {"5299822472", ProblemaCpf::Formato},
        {"529982247255", ProblemaCpf::Formato},
        {"529.982.247-255", ProblemaCpf::Formato},
        {"529982247-25", ProblemaCpf::Formato},
        {"529 982 247 25", ProblemaCpf::Formato},
        {"529.982.247.25", ProblemaCpf::Formato},
        {" 529.982.247-25", ProblemaCpf::Formato},
        {"529.982.247-2a", ProblemaCpf::Formato},
        {"５２９９８２２４７２５", ProblemaCpf::Formato}, // other scripts' digits do not count
        // A foreigner's passport number is taken as typed.
        {"AB123456", ProblemaCpf::Nenhum},
        {"X1234567", ProblemaCpf::Nenhum},
        {"AB12", ProblemaCpf::Formato},
        {"CPF 529.982.247-25", ProblemaCpf::Formato},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(verificar_cpf(QString::fromUtf8(c.texto)), c.problema);
    }
}

// A separator appears once a digit follows it, so 123 stays bare and 1234 becomes 123.4. Digits
// past the eleventh are cut. A letter among digits is dropped, but text that starts with letters,
// as a passport number does, comes back unchanged.
TEST(Cpf, Mascara) {
    const struct {
        const char* digitado;
        const char* mostrado;
    } casos[] = {
        {"", ""},
        {"1", "1"},
        {"123", "123"},
        {"1234", "123.4"},
        {"123456", "123.456"},
        {"1234567", "123.456.7"},
        {"123456789", "123.456.789"},
        {"1234567890", "123.456.789-0"},
        {"12345678901", "123.456.789-01"},
        {"123456789012", "123.456.789-01"},
        {"529.982.247-25", "529.982.247-25"},
        {"12a3.4", "123.4"},
        {"123.", "123"},
        {"AB123456", "AB123456"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.digitado);
        EXPECT_EQ(aplicar_mascara_cpf(QString::fromUtf8(c.digitado)).toStdString(), c.mostrado);
    }
}

// The cursor is kept by the digits to its left, not by its index. In 1239.456.78 at 4 there are
// four digits before it; in 123.945.678 the fourth digit ends at index 5, past the new dot. With
// 1234 at 3 it stays before the dot. A cursor beyond the text, such as 99, lands at the end.
TEST(Cpf, CursorDepoisDosMesmosDigitos) {
    const struct {
        const char* texto;
        int cursor;
        CpfEditado esperado;
    } casos[] = {
        {"1234", 4, {QStringLiteral("123.4"), 5}},
        {"1234", 3, {QStringLiteral("123.4"), 3}},
        {"1234", 0, {QStringLiteral("123.4"), 0}},
        // Backspace over the last digit leaves no dangling dot.
        {"123.", 4, {QStringLiteral("123"), 3}},
        // A digit typed in the middle: the cursor stays after it, past the moved separators.
        {"1239.456.78", 4, {QStringLiteral("123.945.678"), 5}},
        {"12345678901234", 14, {QStringLiteral("123.456.789-01"), 14}},
        {"AB1234", 2, {QStringLiteral("AB1234"), 2}},
        {"123", 99, {QStringLiteral("123"), 3}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        const CpfEditado r = remascarar_cpf(QString::fromUtf8(c.texto), c.cursor);
        EXPECT_EQ(r.texto.toStdString(), c.esperado.texto.toStdString());
        EXPECT_EQ(r.cursor, c.esperado.cursor);
    }
}

// The caption goes in exactly as given, its colon included, and the second line depends on the
// problem. Nenhum must give an empty text.
TEST(Cpf, MensagensNoEstiloDaData) {
    const QString legenda = QStringLiteral("CPF:");
    EXPECT_EQ(mensagem_cpf(ProblemaCpf::Formato, legenda).toStdString(),
              "CPF inválido: CPF:\nUse o formato 000.000.000-00");
    EXPECT_EQ(mensagem_cpf(ProblemaCpf::DigitosIguais, legenda).toStdString(),
              "CPF inválido: CPF:\nUm CPF não tem os 11 dígitos iguais");
    EXPECT_EQ(mensagem_cpf(ProblemaCpf::DigitoVerificador, legenda).toStdString(),
              "CPF inválido: CPF:\nOs dígitos verificadores não conferem; confira o número");
    EXPECT_TRUE(mensagem_cpf(ProblemaCpf::Nenhum, legenda).isEmpty());
}

} // namespace
