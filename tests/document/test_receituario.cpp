// The validity line and what a pharmacy checks in the body of a special-control sheet.
#include "document/receituario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace medifolha::documento;

// Day and month may have one or two digits, but the year needs four and nothing may follow it, not
// even a blank. The calendar is checked too: 29/02 passes in 2024, a leap year, and fails in 2023.
TEST(LerData, ComoOCampoDeEmissao) {
    const struct {
        const char* texto;
        const char* lida; // DD/MM/AAAA, or nullptr when not a date
    } casos[] = {
        {"15/12/2026", "15/12/2026"},
        {"1/5/2024", "01/05/2024"},
        {"29/02/2024", "29/02/2024"},
        {"29/02/2023", nullptr},
        {"31/04/2024", nullptr},
        {"00/01/2024", nullptr},
        {"12/13/2024", nullptr},
        {"12/05/24", nullptr},
        {"15/12/0000", nullptr},
        {"001/01/2024", nullptr},
        {"1/1/20245", nullptr},
        {"15/12/2026 ", nullptr},
        {"15-12-2026", nullptr},
        {"15/12/2026/1", nullptr},
        {"//", nullptr},
        {"", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        const auto data = ler_data(c.texto);
        // A null expectation means the text must be refused; the loop moves on here because there
        // is no date to write back.
        if (!c.lida) {
            EXPECT_FALSE(data.has_value());
            continue;
        }
        // Dereferencing an empty optional is undefined, so a failure has to end the test here.
        ASSERT_TRUE(data.has_value());
        // Writing the date back checks the parsed parts and the padding together: "1/5/2024"
        // returns as "01/05/2024".
        EXPECT_EQ(escrever_data(*data), c.lida);
    }
}

// The day of issue counts as the first day, so the last one is issue plus days minus one: 15/12
// plus 9 is 24/12. The 30-day cases cross February, ending on 01/03 in a leap year and on 02/03
// otherwise. An empty, impossible or half-typed date gives the wording without dates.
TEST(LinhaValidade, DataCalculada) {
    // The day counts come from the constants under test while the sentences spell out 10, 30 and
    // 90, so changing a constant makes its cases fail.
    const struct {
        int dias;
        const char* emissao;
        const char* linha;
    } casos[] = {
        {VALIDADE_ANTIMICROBIANO, "15/12/2026",
         "Válida por 10 dias a partir de 15/12/2026 (até 24/12/2026)"},
        {VALIDADE_ANTIMICROBIANO, "25/12/2026",
         "Válida por 10 dias a partir de 25/12/2026 (até 03/01/2027)"},
        {VALIDADE_ANTIMICROBIANO, "1/5/2024",
         "Válida por 10 dias a partir de 01/05/2024 (até 10/05/2024)"},
        {VALIDADE_CONTROLE_ESPECIAL, "01/02/2024",
         "Válida por 30 dias a partir de 01/02/2024 (até 01/03/2024)"},
        {VALIDADE_CONTROLE_ESPECIAL, "01/02/2026",
         "Válida por 30 dias a partir de 01/02/2026 (até 02/03/2026)"},
        {VALIDADE_GLP1, "15/12/2026", "Válida por 90 dias a partir de 15/12/2026 (até 14/03/2027)"},
        {VALIDADE_ANTIMICROBIANO, "", "Válida por 10 dias a partir da data de emissão"},
        {VALIDADE_CONTROLE_ESPECIAL, "31/02/2026",
         "Válida por 30 dias a partir da data de emissão"},
        {VALIDADE_CONTROLE_ESPECIAL, "12/", "Válida por 30 dias a partir da data de emissão"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.emissao);
        EXPECT_EQ(linha_validade(c.dias, c.emissao), c.linha);
    }
}

// An item is a line that starts, after optional blanks, with one or two digits, a mark and some
// text. The number's value plays no part: a lone "10." counts as one item. A digit right after the
// point makes it a quantity, as in "1.000 UI", and a number with no mark, as in "30 comprimidos",
// is not an item either.
TEST(ContarItens, PorLinhasNumeradas) {
    const struct {
        const char* nome;
        const char* corpo;
        int itens;
    } casos[] = {
        {"vazio", "", 0},
        {"dois itens com posologia e linha em branco",
         "1. Amoxicilina 500 mg\nTomar 1 cápsula de 8/8h\n\n2. Ibuprofeno 600 mg", 2},
        {"quatro com parentese", "1) a\n2) b\n3) c\n4) d", 4},
        {"hifen, espacos antes", "  3 - Fluoxetina", 1},
        {"travessao", "1 – Sertralina", 1},
        {"ordinal", "1º Clonazepam", 1},
        {"sem espaco depois da marca", "1)Amoxicilina", 1},
        {"dois algarismos", "10. Clonazepam", 1},
        {"CR LF", "1. a\r\n2. b\r\n", 2},
        {"numeradas vazias nao contam", "1.\n2. \n3) x", 1},
        {"quantidades e doses nao sao numeracao", "30 comprimidos\n1.000 UI\n1.5 mg\n1/2 cp", 0},
        {"tres algarismos", "123. x", 0},
        {"blocos sem numeracao nao contam", "Amoxicilina\n\nIbuprofeno", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each body is counted as a whole, so blank lines and dosage lines between items must
        // leave the total alone: the first filled case has four lines and two items.
        EXPECT_EQ(contar_itens(c.corpo), c.itens);
    }
}

// One other drug among the numbered items brings the whole sheet back to 10 days, as azithromycin
// does next to semaglutide. Names match as whole words in any letter case, and a dosage line below
// an item does not count against it. An empty body gets 10, while an unnumbered body naming such a
// drug still gets 90.
TEST(ValidadeAntimicrobiano, NoventaDiasSoQuandoTodoItemEAgonistaDeGlp1) {
    const struct {
        const char* nome;
        const char* corpo;
        int dias;
    } casos[] = {
        {"antibiotico", "1. Amoxicilina 500 mg ---- 21 cápsulas\nTomar de 8/8h", 10},
        {"vazio", "", 10},
        {"substancia sem numeracao", "Semaglutida 1 mg/dose ---- 1 caneta\nAplicar 1x/semana", 90},
        {"marca em maiusculas", "1. OZEMPIC 0,25 mg ---- 1 caixa", 90},
        {"sem acento e em ingles", "1. tirzepatide 5 mg\n2) Liraglutida 6 mg/ml", 90},
        {"com um antibiotico na mesma folha",
         "1. Semaglutida 1 mg ---- 1 caneta\n2. Azitromicina 500 mg ---- 1 caixa", 10},
        {"posologia sob o item", "1. Mounjaro 2,5 mg\n\nAplicar 1 vez por semana", 90},
        {"nome dentro de outra palavra nao conta", "1. Ozempicoide 1 mg", 10},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(validade_antimicrobiano(c.corpo), c.dias);
    }
}

// A quantity is a number followed by a dispensing unit, and it is reported when the number in
// words is absent or disagrees with the figures. Doses such as "5 mL" and intervals such as "8/8h"
// are passed over, as is what follows a verb like "Tomar" or "Aplicar" on the same line.
TEST(QuantidadesSemExtenso, NoCorpo) {
    using Q = QuantidadeSemExtenso;
    const struct {
        const char* nome;
        const char* corpo;
        // Line numbers start at 1 and include blank lines, hence 3 for the quantity after an empty
        // line. The excerpt keeps the letter case of the body and starts at the figures, with
        // their parenthesis if they have one. The flag is true only when words are present but
        // name another number.
        std::vector<Q> faltas;
    } casos[] = {
        {"so figuras", "1. Sertralina 50 mg ---- 30 comprimidos", {{1, "30 comprimidos", false}}},
        {"com extenso", "1. Sertralina 50 mg ---- 30 (trinta) comprimidos", {}},
        {"extenso feminino", "2 (duas) caixas", {}},
        {"extenso no outro genero tambem serve", "2 (dois) caixas", {}},
        {"extenso antes das figuras", "Clonazepam 2 mg — trinta (30) comprimidos", {}},
        {"extenso errado",
         "Clonazepam 2 mg — 31 (trinta) comprimidos",
         {{1, "31 (trinta) comprimidos", true}}},
        {"extenso errado antes das figuras",
         "trinta (31) comprimidos",
         {{1, "(31) comprimidos", true}}},
        {"posologia depois do verbo nao e quantidade",
         "Fluoxetina 20 mg, 2 caixas\nTomar 1 cápsula ao dia",
         {{1, "2 caixas", false}}},
        {"verbo no meio da linha",
         "Amoxicilina 500mg 21 cápsulas. Tomar 1 cápsula de 8/8h",
         {{1, "21 cápsulas", false}}},
        {"aplicar", "Aplicar 1 ampola IM", {}},
        {"abreviatura", "Diazepam 10 mg 20 cp", {{1, "20 cp", false}}},
        {"maiusculas", "Metilfenidato 10 mg — 60 Comprimidos", {{1, "60 Comprimidos", false}}},
        {"doses e intervalos nao contam",
         "Xarope 5 mL de 8/8h, 1 frasco",
         {{1, "1 frasco", false}}},
        {"numero da linha no corpo",
         "1. Clonazepam 2 mg\n\nQuantidade: 3 frascos",
         {{3, "3 frascos", false}}},
        {"varias",
         "1. Clonazepam 2 mg 30 comprimidos\n2. Sertralina 50 mg 2 (duas) caixas\n"
         "3. Fluoxetina 20 mg 1 caixa",
         {{1, "30 comprimidos", false}, {3, "1 caixa", false}}},
        {"sem unidade de dispensacao", "Ácido fólico 5 mg ao dia por 30 dias", {}},
        {"vazio", "", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::vector<Q> faltas = quantidades_sem_extenso(c.corpo);
        // Both lists are indexed together below, so a difference in size must end the test first.
        // Order matters as well: findings are expected from the top of the body down.
        ASSERT_EQ(faltas.size(), c.faltas.size());
        for (size_t i = 0; i < faltas.size(); ++i) {
            EXPECT_EQ(faltas[i].linha, c.faltas[i].linha);
            EXPECT_EQ(faltas[i].trecho, c.faltas[i].trecho);
            // This separates the two kinds of finding: "30 comprimidos" lacks the words and gives
            // false, while "31 (trinta) comprimidos" contradicts itself and gives true.
            EXPECT_EQ(faltas[i].extenso_errado, c.faltas[i].extenso_errado);
        }
    }
}

} // namespace
