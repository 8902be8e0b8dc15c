#pragma once
// What the sheets' tests check of a page read back: a text at its place, in its font and size,
// and no two texts overlapping, crossing a line or leaving the frame.

#include "support/leitor_pdf.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace medifolha::teste {

inline constexpr double TOLERANCIA_FOLHA = 0.01;

struct Esperado {
    std::string texto;
    double x, y; // x: the start; the middle when `centrado`; the end when `a_direita`
    const char* fonte;
    double tamanho;
    bool centrado = false;
    bool a_direita = false;
};

inline void conferir(const std::vector<TextoLido>& textos, const Esperado& e) {
    SCOPED_TRACE(e.texto);
    const auto it = std::find_if(textos.begin(), textos.end(),
                                 [&](const TextoLido& t) { return t.texto == e.texto; });
    ASSERT_NE(it, textos.end());
    const double x = e.centrado ? (it->x + it->fim) / 2 : e.a_direita ? it->fim : it->x;
    EXPECT_NEAR(x, e.x, TOLERANCIA_FOLHA);
    EXPECT_NEAR(it->y, e.y, TOLERANCIA_FOLHA);
    EXPECT_EQ(it->fonte, e.fonte);
    EXPECT_EQ(it->tamanho, e.tamanho);
}

struct CaixaLida {
    std::string texto;
    double x0, y0, x1, y1;
};

inline bool cruzam(const CaixaLida& a, const CaixaLida& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// No two texts of the page overlap, no text crosses a line, all stay inside the frame's line.
inline void conferir_sem_sobreposicao(const QByteArray& pdf, int pagina = 0) {
    SCOPED_TRACE(pagina);
    const PdfLido lido(pdf, pagina);
    std::vector<CaixaLida> textos, linhas;
    CaixaLida moldura{"", 0, 0, 0, 0};
    for (const Marca& m : lido.marcas()) {
        if (m.tipo != Marca::Contorno)
            continue;
        const CaixaLida b{"linha", m.caixa.x, m.caixa.y, m.caixa.x + m.caixa.largura,
                          m.caixa.y + m.caixa.altura};
        if (m.caixa.largura > 400 && m.caixa.altura > 400) {
            // Inside its line, whether the box holds the line's width or not.
            moldura = {"moldura", b.x0 + m.espessura, b.y0 + m.espessura, b.x1 - m.espessura,
                       b.y1 - m.espessura};
        } else {
            linhas.push_back(b);
        }
    }
    ASSERT_GT(moldura.x1, 0);
    for (const TextoLido& t : lido.textos()) {
        if (t.texto.find_first_not_of(' ') == std::string::npos)
            continue;
        // A line drawn as underscores (a signature's): its box is the line itself.
        const bool tracos = t.texto.find_first_not_of("_ ") == std::string::npos;
        textos.push_back(
            {t.texto, t.x, t.y - 0.207 * t.tamanho, t.fim, tracos ? t.y : t.y + 0.718 * t.tamanho});
    }
    for (std::size_t i = 0; i < textos.size(); ++i) {
        const CaixaLida& a = textos[i];
        EXPECT_TRUE(a.x0 > moldura.x0 && a.x1 < moldura.x1 && a.y0 > moldura.y0 &&
                    a.y1 < moldura.y1)
            << a.texto.substr(0, 40);
        for (std::size_t j = i + 1; j < textos.size(); ++j)
            EXPECT_FALSE(cruzam(a, textos[j]))
                << a.texto.substr(0, 40) << " / " << textos[j].texto.substr(0, 40);
        for (const CaixaLida& l : linhas)
            EXPECT_FALSE(cruzam(a, l))
                << a.texto.substr(0, 40) << " / line at " << l.x0 << "," << l.y0;
    }
}

} // namespace medifolha::teste
