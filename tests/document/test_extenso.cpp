// Quantities in words: the words of 0 to 9,999 in both genders, the unit's gender, and the
// body's command that writes them after the number at the cursor. Tables of cases.
#include "document/extenso.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using medifolha::documento::escrever_por_extenso;
using medifolha::documento::extenso_confere;
using medifolha::documento::Genero;
using medifolha::documento::genero_da_unidade;
using medifolha::documento::por_extenso;
using medifolha::documento::so_palavras_de_numero;
using medifolha::documento::TextoCursor;

// One row of the table below. When `feminino` is null the number has a single form, and the test
// compares both genders with `masculino`: 3 must give "três" twice.
struct CasoExtenso {
    int numero;
    const char* masculino;
    const char* feminino; // nullptr: the same words
};

// The rows after 1000 fix where "e" follows "mil": when the rest is below 100 (1050, "mil e
// cinquenta") or an exact hundred (1200, "mil e duzentos"), but not otherwise (1250, "mil duzentos
// e cinquenta"). Gender reaches the hundreds, the final one or two, and the multiplier of "mil"
// too (2000, "duas mil"). 100 alone is "cem" and turns into "cento" before a rest; 1000 is "mil"
// with no "um" in front.
TEST(PorExtenso, ZeroANoveMilNovecentosENoventaENove) {
    const CasoExtenso casos[] = {
        {0, "zero", nullptr},
        {1, "um", "uma"},
        {2, "dois", "duas"},
        {3, "três", nullptr},
        {10, "dez", nullptr},
        {11, "onze", nullptr},
        {12, "doze", nullptr},
        {14, "quatorze", nullptr},
        {16, "dezesseis", nullptr},
        {17, "dezessete", nullptr},
        {19, "dezenove", nullptr},
        {20, "vinte", nullptr},
        {21, "vinte e um", "vinte e uma"},
        {22, "vinte e dois", "vinte e duas"},
        {30, "trinta", nullptr},
        {45, "quarenta e cinco", nullptr},
        {50, "cinquenta", nullptr},
        {60, "sessenta", nullptr},
        {70, "setenta", nullptr},
        {80, "oitenta", nullptr},
        {99, "noventa e nove", nullptr},
        {100, "cem", nullptr},
        {101, "cento e um", "cento e uma"},
        {110, "cento e dez", nullptr},
        {115, "cento e quinze", nullptr},
        {199, "cento e noventa e nove", nullptr},
        {200, "duzentos", "duzentas"},
        {201, "duzentos e um", "duzentas e uma"},
        {202, "duzentos e dois", "duzentas e duas"},
        {342, "trezentos e quarenta e dois", "trezentas e quarenta e duas"},
        {400, "quatrocentos", "quatrocentas"},
        {500, "quinhentos", "quinhentas"},
        {600, "seiscentos", "seiscentas"},
        {700, "setecentos", "setecentas"},
        {800, "oitocentos", "oitocentas"},
        {999, "novecentos e noventa e nove", "novecentas e noventa e nove"},
        {1000, "mil", nullptr},
        {1001, "mil e um", "mil e uma"},
        {1010, "mil e dez", nullptr},
        {1050, "mil e cinquenta", nullptr},
        {1099, "mil e noventa e nove", nullptr},
        {1100, "mil e cem", nullptr},
        {1101, "mil cento e um", "mil cento e uma"},
        {1200, "mil e duzentos", "mil e duzentas"},
        {1250, "mil duzentos e cinquenta", "mil duzentas e cinquenta"},
        {2000, "dois mil", "duas mil"},
        {2001, "dois mil e um", "duas mil e uma"},
        {2002, "dois mil e dois", "duas mil e duas"},
        {2100, "dois mil e cem", "duas mil e cem"},
        {2200, "dois mil e duzentos", "duas mil e duzentas"},
        {3456, "três mil quatrocentos e cinquenta e seis",
         "três mil quatrocentas e cinquenta e seis"},
        {9999, "nove mil novecentos e noventa e nove", "nove mil novecentas e noventa e nove"},
    };
    for (const CasoExtenso& c : casos) {
        SCOPED_TRACE(c.numero);
        // The call without a gender must give the masculine words, so this also pins the default
        // argument. Converting to `std::string` compares UTF-8 bytes with the literal, accents
        // included.
        EXPECT_EQ(por_extenso(c.numero).toStdString(), c.masculino);
        EXPECT_EQ(por_extenso(c.numero, Genero::Feminino).toStdString(),
                  c.feminino ? c.feminino : c.masculino);
    }
}

// The nearest values outside the range: 0 and 9999 are accepted in the table above, while -1 and
// 10000 must throw and not return empty text.
TEST(PorExtenso, ForaDoIntervaloLanca) {
    EXPECT_THROW(por_extenso(-1), std::out_of_range);
    EXPECT_THROW(por_extenso(10000), std::out_of_range);
}

// The ending alone can't decide the gender, and these rows keep a simple suffix rule from passing:
// "doses" is feminine but "envelopes" masculine, "gotas" feminine but "gramas" and "dias"
// masculine. Capitals, accented capitals ("CÁPSULAS") and abbreviations ("cx", "UI") must be
// recognised as well. An empty unit counts as masculine, which is what a number with no unit after
// it relies on.
TEST(GeneroDaUnidade, PelaPalavra) {
    const struct {
        // UTF-16 literals, the encoding QString holds, so accented words reach the function
        // unchanged.
        const char16_t* palavra;
        Genero genero;
    } casos[] = {
        {u"caixa", Genero::Feminino},        {u"caixas", Genero::Feminino},
        {u"Caixas", Genero::Feminino},       {u"cx", Genero::Feminino},
        {u"ampolas", Genero::Feminino},      {u"cápsulas", Genero::Feminino},
        {u"CÁPSULAS", Genero::Feminino},     {u"drágeas", Genero::Feminino},
        {u"gotas", Genero::Feminino},        {u"canetas", Genero::Feminino},
        {u"unidades", Genero::Feminino},     {u"UI", Genero::Feminino},
        {u"colheres", Genero::Feminino},     {u"doses", Genero::Feminino},
        {u"aplicações", Genero::Feminino},   {u"embalagens", Genero::Feminino},
        {u"suspensões", Genero::Feminino},   {u"comprimido", Genero::Masculino},
        {u"comprimidos", Genero::Masculino}, {u"frascos", Genero::Masculino},
        {u"envelopes", Genero::Masculino},   {u"sachês", Genero::Masculino},
        {u"gramas", Genero::Masculino},      {u"miligramas", Genero::Masculino},
        {u"dias", Genero::Masculino},        {u"mL", Genero::Masculino},
        {u"mg", Genero::Masculino},          {u"", Genero::Masculino},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(QString::fromUtf16(c.palavra).toStdString());
        EXPECT_EQ(genero_da_unidade(QString::fromUtf16(c.palavra)), c.genero);
    }
}

// Checking is looser than writing. Either gender is accepted whatever the unit, letter case and
// repeated spaces don't count, and 14 matches "catorze" although `por_extenso` writes "quatorze".
TEST(ExtensoConfere, QualquerGeneroCaixaEEspacos) {
    EXPECT_TRUE(extenso_confere(30, u"trinta"));
    EXPECT_TRUE(extenso_confere(21, u"vinte e uma"));
    EXPECT_TRUE(extenso_confere(21, u"Vinte  E um"));
    EXPECT_TRUE(extenso_confere(14, u"catorze"));
    EXPECT_TRUE(extenso_confere(14, u"quatorze"));
    EXPECT_FALSE(extenso_confere(31, u"trinta"));
    EXPECT_FALSE(extenso_confere(30, u""));
    // The words are right for 10000, but the number is past the range. The answer must be false,
    // not the exception `por_extenso` throws for the same number, since an exception leaving this
    // call would fail the test.
    EXPECT_FALSE(extenso_confere(10000, u"dez mil"));

    // This function gets no number to compare with: it tells whether the text is made of number
    // words alone. One foreign word is enough to refuse it ("trinta dias"), and so is text with no
    // word at all; outer spaces and capitals are ignored.
    EXPECT_TRUE(so_palavras_de_numero(u"duzentas e uma"));
    EXPECT_TRUE(so_palavras_de_numero(u" Trinta "));
    EXPECT_FALSE(so_palavras_de_numero(u"sem açúcar"));
    EXPECT_FALSE(so_palavras_de_numero(u"trinta dias"));
    EXPECT_FALSE(so_palavras_de_numero(u"  "));
}

// The cursor is written as '|' in both texts.
TextoCursor marcado(const char16_t* texto) {
    QString t = QString::fromUtf16(texto);
    // The position counts UTF-16 units, as QString does, so the emoji in one of the cases takes
    // two: in "💊 2| caixas" the cursor is 4. Each text must hold a bar, because `indexOf` gives -1
    // without one and that would become the cursor.
    const int cursor = static_cast<int>(t.indexOf(u'|'));
    // Removing the bar shifts just what comes after it, so the index found above is still the
    // cursor's place.
    t.remove(cursor, 1);
    return {t, cursor};
}

// The first rows change the text: the cursor may touch the number at either side or be inside it,
// the unit on the same line gives the gender, and number words already in parentheses are replaced
// while other parentheses stay. The rows with a null `depois` must be left alone: no number
// touching the cursor, digits joined to a letter, or digits that are part of a decimal, a
// fraction, an interval or an hour, and numbers above 9999.
TEST(EscreverPorExtenso, NumeroNoCursor) {
    const struct {
        const char* nome;
        const char16_t* antes;
        const char16_t* depois; // nullptr: nothing changes
    } casos[] = {
        {"cursor depois do numero", u"30| comprimidos", u"30 (trinta)| comprimidos"},
        {"cursor antes do numero", u"|30 comprimidos", u"30 (trinta)| comprimidos"},
        {"cursor no meio", u"3|0 comprimidos", u"30 (trinta)| comprimidos"},
        {"feminino", u"Levar 2| caixas", u"Levar 2 (duas)| caixas"},
        {"vinte e uma", u"21| ampolas", u"21 (vinte e uma)| ampolas"},
        {"duzentas", u"200| cápsulas", u"200 (duzentas)| cápsulas"},
        {"masculino", u"2| frascos", u"2 (dois)| frascos"},
        {"um comprimido", u"1| comprimido", u"1 (um)| comprimido"},
        {"abreviatura feminina", u"2| cx.", u"2 (duas)| cx."},
        {"maior", u"9999| unidades", u"9999 (nove mil novecentas e noventa e nove)| unidades"},
        {"zeros a esquerda", u"007| frascos", u"007 (sete)| frascos"},
        {"zero", u"0| caixas", u"0 (zero)| caixas"},
        {"fim do texto sem unidade", u"Quantidade: 30|", u"Quantidade: 30 (trinta)|"},
        {"unidade na linha seguinte nao conta", u"2|\ncaixas", u"2 (dois)|\ncaixas"},
        {"no meio do corpo", u"1. Amoxicilina 500 mg\nTotal: 2|1 cápsulas\nTomar 1 cápsula",
         u"1. Amoxicilina 500 mg\nTotal: 21 (vinte e uma)| cápsulas\nTomar 1 cápsula"},
        {"posicoes em UTF-16", u"💊 2| caixas", u"💊 2 (duas)| caixas"},
        {"palavras antigas reescritas", u"31| (trinta) comprimidos",
         u"31 (trinta e um)| comprimidos"},
        {"palavras antigas no genero errado", u"|2 (dois) caixas", u"2 (duas)| caixas"},
        {"palavras antigas sem espaco", u"2|(duas) caixas", u"2 (duas)| caixas"},
        {"outro parentese fica", u"2| (genérico) caixas", u"2 (duas)| (genérico) caixas"},
        {"parentese sem fim fica", u"2| (caixas", u"2 (dois)| (caixas"},
        {"sem numero", u"Tomar| ao dia", nullptr},
        {"cursor separado do numero por espaco", u"30 | comprimidos", nullptr},
        {"texto vazio", u"|", nullptr},
        {"dose colada a unidade", u"500|mg", nullptr},
        {"letra antes", u"x3|0", nullptr},
        {"decimal com virgula", u"0,|5 mL", nullptr},
        {"decimal com virgula, parte inteira", u"0|,5 mL", nullptr},
        {"decimal com ponto", u"2.5| mg", nullptr},
        {"fracao", u"1/2| comprimido", nullptr},
        {"intervalo", u"8|/8h", nullptr},
        {"hora", u"8|:00", nullptr},
        {"mais de 9999", u"10000| comprimidos", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const TextoCursor antes = marcado(c.antes);
        const std::optional<TextoCursor> depois = escrever_por_extenso(antes.texto, antes.cursor);
        // "Nothing changes" has to come back as an empty optional, not as an equal copy of the
        // text.
        if (!c.depois) {
            // The message is built when the expectation fails, which means there is a value, so
            // reading `depois->texto` here is valid.
            EXPECT_FALSE(depois.has_value()) << depois->texto.toStdString();
            continue;
        }
        // The lines below dereference the result, so a missing one ends the test here, along with
        // the rows still to come.
        ASSERT_TRUE(depois.has_value());
        const TextoCursor esperado = marcado(c.depois);
        EXPECT_EQ(depois->texto.toStdString(), esperado.texto.toStdString());
        // The cursor must land just after the closing parenthesis: "2| caixas" starts at 1 and
        // ends at 8, the length of "2 (duas)".
        EXPECT_EQ(depois->cursor, esperado.cursor);
    }
}

// For a text of two characters the valid cursors are 0 to 2, with 2 being the end, which the table
// above accepts. -1 and 3 are the first values outside, and give an empty result.
TEST(EscreverPorExtenso, CursorForaDoTextoNaoMuda) {
    EXPECT_FALSE(escrever_por_extenso(QStringLiteral("30"), -1).has_value());
    EXPECT_FALSE(escrever_por_extenso(QStringLiteral("30"), 3).has_value());
}

// Running the command again over its own result changes nothing.
TEST(EscreverPorExtenso, RepetirNaoDuplica) {
    // "Levar " takes positions 0 to 5 and "21" takes 6 and 7, so 8 is the cursor right after the
    // number. The result is "Levar 21 (vinte e uma) ampolas" with the cursor at 22.
    const TextoCursor uma = *escrever_por_extenso(QStringLiteral("Levar 21 ampolas"), 8);
    // Position 8 is used again, not `uma.cursor`: the words go in after the number, so 8 still
    // touches it, while the returned cursor is past the parenthesis.
    const TextoCursor outra = *escrever_por_extenso(uma.texto, 8);
    EXPECT_EQ(outra.texto, uma.texto);
    EXPECT_EQ(outra.cursor, uma.cursor);
}

} // namespace
