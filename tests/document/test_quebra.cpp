// quebrar_linhas and the text encoding for the page's fonts: pure functions, tables of cases.
#include "document/quebra.h"
#include "document/winansi.h"

#include <QString>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using medifolha::documento::para_winansi;
using medifolha::documento::quebrar_linhas;
using Linhas = std::vector<std::string>;

// The separator goes between copies, never after the last, so expected lines in the tables add
// their closing blank by hand: repetir("abcd", 13) has 13 * 4 + 12 = 64 characters.
std::string repetir(const std::string& palavra, int vezes, const std::string& separador = " ") {
    std::string s;
    for (int i = 0; i < vezes; ++i)
        s += (i ? separador : "") + palavra;
    return s;
}

// Expected lines appear in output order. A line with words ends in one blank, a blank paragraph
// gives an empty string, and empty text gives no lines at all.
struct CasoQuebra {
    const char* nome;
    std::string texto;
    Linhas linhas;
};

TEST(QuebrarLinhas, Casos) {
    // Longer than the 64 columns a line holds, so this word must stand whole on a line of its own
    // instead of being split.
    const std::string x70(70, 'x');
    // With its blank this word takes 61 columns, which puts "bbb" exactly at 64 and "bbbb" at 65.
    // The blank that closes a line is not counted against the 64.
    const std::string a60(60, 'a');
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\x1C" directly followed by b would be read as a single, longer escape.
    const CasoQuebra casos[] = {
        {"vazio", "", {}},
        {"so brancos", "   ", {""}},
        {"linha em branco entre paragrafos", "a\n\nb", {"a ", "", "b "}},
        {"quebra final nao abre paragrafo", "a\n", {"a "}},
        {"so uma quebra", "\n", {""}},
        {"duas quebras finais", "a\n\n", {"a ", ""}},
        {"paragrafo so de brancos no meio", "a\n \t \nb", {"a ", "", "b "}},
        {"treze palavras de 4 letras cabem", repetir("abcd", 13), {repetir("abcd", 13) + " "}},
        {"a decima quarta vai para a linha seguinte",
         repetir("abcd", 14),
         {repetir("abcd", 13) + " ", "abcd "}},
        {"61 + 3 = 64 cabe", a60 + " bbb", {a60 + " bbb "}},
        {"61 + 4 = 65 nao cabe", a60 + " bbbb", {a60 + " ", "bbbb "}},
        {"tabs e brancos repetidos", "tomar\t1  comprimido", {"tomar 1 comprimido "}},
        {"brancos nas pontas", "  a \t b  ", {"a b "}},
        {"primeira palavra de 70 letras", x70 + " b c", {x70 + " ", "b c "}},
        {"palavra de 70 letras depois de outra", "a " + x70 + " b", {"a ", x70 + " ", "b "}},
        {"U+FEFF no inicio e um caractere", "\xEF\xBB\xBF", {"\xEF\xBB\xBF "}},
        {"U+FEFF no inicio de outra linha",
         "a\n\xEF\xBB\xBF"
         "b",
         {"a ", "\xEF\xBB\xBF"
                "b "}},
        {"CR LF e uma so quebra", "a\r\nb", {"a ", "b "}},
        {"LF CR sao duas", "a\n\rb", {"a ", "", "b "}},
        {"CR", "a\rb", {"a ", "b "}},
        {"VT", "a\vb", {"a ", "b "}},
        {"FF", "a\fb", {"a ", "b "}},
        {"U+001C",
         "a\x1C"
         "b",
         {"a ", "b "}},
        {"U+001D",
         "a\x1D"
         "b",
         {"a ", "b "}},
        {"U+001E",
         "a\x1E"
         "b",
         {"a ", "b "}},
        {"U+0085", "a\u0085b", {"a ", "b "}},
        {"U+2028", "a\u2028b", {"a ", "b "}},
        {"U+2029", "a\u2029b", {"a ", "b "}},
        {"U+2029 final", "a\u2029", {"a "}},
        {"espaco sem quebra separa palavras", "a\u00A0b", {"a b "}},
        {"outros brancos Unicode", "a\u2003b\u3000c\u202Fd", {"a b c d "}},
        {"espaco de largura zero nao e branco", "a\u200Bb", {"a\u200Bb "}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(quebrar_linhas(caso.texto), caso.linhas);
    }
}

TEST(QuebrarLinhas, ContaCaracteresNaoBytes) {
    // 'ações' is 5 characters in 7 bytes: ten words and their blanks make 60 characters.
    const Linhas linhas = quebrar_linhas(repetir("ações", 11));
    // Ten words and their blanks take 60 columns and the eleventh would end at 65, so it wraps.
    // Counting bytes would already break after eight words (8 * 7 + 7 = 63). The assertion stops
    // the test before the indexing below.
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], repetir("ações", 10) + " ");
    EXPECT_EQ(QString::fromStdString(linhas[0]).size(), 60);
    EXPECT_EQ(linhas[1], "ações ");
}

// The input is UTF-8, while the expected bytes are Windows-1252, where a character takes one byte.
// Replacements may be longer than what they replace, as with ">=" for a single sign.
struct CasoWinAnsi {
    const char* nome;
    std::string texto;
    std::string bytes;
};

// Composition comes before the lookup, so a letter followed by a combining tilde becomes one byte,
// \xE3. Characters without a direct equivalent are decomposed next, and what still has none
// becomes one question mark per character, even for an emoji of four UTF-8 bytes.
TEST(ParaWinAnsi, Casos) {
    const CasoWinAnsi casos[] = {
        {"ASCII sem mudanca", "Dipirona (500 mg) 1\\2", "Dipirona (500 mg) 1\\2"},
        {"letras portuguesas e ordinal", "Emissão: ç Nº", "Emiss\xE3o: \xE7 N\xBA"},
        {"composta antes de codificar", "a\u0303o", "\xE3o"},
        {"caracteres do 1252 fora do Latin-1", "€ – — … ‘’ “” • ×",
         "\x80 \x96 \x97 \x85 \x91\x92 \x93\x94 \x95 \xD7"},
        {"comparacoes e setas", "≥ ≤ → ← ≠", ">= <= -> <- !="},
        {"negacao composta vira o sinal", "=\u0338", "!="},
        {"tracos", "\u2010\u2011\u2012\u2015\u2212", "-----"},
        {"brancos viram espaco", "a\tb\u00A0c\u2003d\u202Fe", "a b c d e"},
        {"controles e formatos somem",
         "a\x01"
         "b\u200Dc\u00ADd",
         "abcd"},
        {"decomposicao de compatibilidade", "ő ﬁ Ａ ⅓ ℃",
         "o fi A 1/3 \xB0"
         "C"},
        {"micro grego", "5 μg", "5 \xB5g"},
        {"marca sem letra some", "\u0301x", "x"},
        {"sem equivalente", "ł 😀 中", "? ? ?"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(para_winansi(caso.texto), caso.bytes);
    }
}

} // namespace
