// A single-line value wider than its room: smaller down to 8 pt, then cut with an ellipsis.
#include "document/reducao.h"
#include "document/winansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using medifolha::documento::ajustar_a_largura;
using medifolha::documento::largura_texto;
using medifolha::documento::MENOR_TAMANHO;
using medifolha::documento::TextoAjustado;

// The outcomes are fits, shrinks, shrinks and is cut, and is cut without shrinking because the
// text starts at the minimum size. The checks that apply to a case are chosen by its two expected
// flags.
TEST(AjustarALargura, ReduzAteOitoPontosDepoisCorta) {
    // 67 characters: a patient's full name that ran off the page at 14 pt.
    const std::string nome = "Paciente: MARIA APARECIDA DOS SANTOS OLIVEIRA DE SOUZA FERREIRA LIMA";
    // Room is given as a share of this measured width, so the table holds no font metrics. Half
    // the width would need 14 * 0.5 = 7 pt, below the 8 pt minimum, so the text is also cut.
    const double largura_14 = largura_texto(nome, true, 14);
    const struct {
        const char* nome;
        std::string texto;
        double tamanho;
        double largura;
        bool reduzido, cortado;
    } casos[] = {
        {"cabe folgado", nome, 14, largura_14 + 50, false, false},
        {"cabe exato", nome, 14, largura_14, false, false},
        {"um pouco largo", nome, 14, largura_14 - 1, true, false},
        {"a 8,4 pt", nome, 14, largura_14 * 0.6, true, false},
        {"nem a 8 pt", nome, 14, largura_14 * 0.5, true, true},
        {"ja pequeno e largo", nome, 8, largura_texto(nome, true, 8) - 1, false, true},
        {"vazio", "", 12, 10, false, false},
        {"largura zero", "abc", 12, 0, true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const TextoAjustado r = ajustar_a_largura(c.texto, true, c.tamanho, c.largura);
        EXPECT_EQ(r.reduzido, c.reduzido);
        EXPECT_EQ(r.cortado, c.cortado);
        // Holds for every case; the tiny margin absorbs floating-point rounding when the text fits
        // exactly.
        EXPECT_LE(largura_texto(r.winansi, true, r.tamanho), c.largura + 1e-9);
        if (!c.reduzido && !c.cortado) {
            EXPECT_EQ(r.tamanho, c.tamanho);
            EXPECT_EQ(r.winansi, c.texto);
        }
        if (c.reduzido && !c.cortado) {
            EXPECT_EQ(r.winansi, c.texto);
            EXPECT_GE(r.tamanho, MENOR_TAMANHO);
            EXPECT_LT(r.tamanho, c.tamanho);
            // The largest tenth of a point that fits: one tenth more does not.
            EXPECT_GT(largura_texto(c.texto, true, r.tamanho + 0.1), c.largura);
        }
        // With no room at all even the ellipsis is dropped, so this case must stay apart from the
        // one that looks for it.
        if (c.cortado && c.largura == 0) {
            EXPECT_EQ(r.winansi, "");
        } else if (c.cortado) {
            // Text is cut only at the smallest size, or at its own size if that is already no
            // larger.
            EXPECT_EQ(r.tamanho, std::min(c.tamanho, MENOR_TAMANHO));
            // Calling back() on an empty string is undefined, so the test must stop here if
            // nothing was left.
            ASSERT_FALSE(r.winansi.empty());
            // Byte 0x85 is the ellipsis in Windows-1252, a single byte, so removing one byte below
            // leaves just the kept text, which must be a prefix of the original.
            EXPECT_EQ(r.winansi.back(), '\x85');
            const std::string inicio = r.winansi.substr(0, r.winansi.size() - 1);
            EXPECT_EQ(c.texto.compare(0, inicio.size(), inicio), 0);
        }
    }
}

// Cut at the last character that fits: one more would not.
TEST(AjustarALargura, CortaNoUltimoCaractereQueCabe) {
    const std::string texto(200, 'W');
    const double largura = 300;
    const TextoAjustado r = ajustar_a_largura(texto, false, 12, largura);
    ASSERT_TRUE(r.cortado);
    // The result's size includes the ellipsis, so this many letters is one more than were kept:
    // for 39 letters and an ellipsis, the size is 40 and 40 letters are tried.
    const std::string um_a_mais = std::string(r.winansi.size(), 'W') + '\x85';
    EXPECT_GT(largura_texto(um_a_mais, false, MENOR_TAMANHO), largura);
}

} // namespace
