#pragma once
// The page's geometry, in PDF points from the bottom-left corner: the sheet's size, boxes and
// points, and the fonts' reach. Where each element goes is its sheet model's (modelo.h).

#include <algorithm>

namespace medifolha::documento::leiaute {

constexpr double CM = 72.0 / 2.54;
constexpr double LARGURA_PAGINA = 595.2756;
constexpr double ALTURA_PAGINA = 841.8898;
constexpr double H = ALTURA_PAGINA; // positions are stated from the top as h - y

struct Caixa {
    double x, y, largura, altura;
};
struct Ponto {
    double x, y;
};
// A band across the page, between two heights.
struct Faixa {
    double topo = 0, base = 0;
};

constexpr double OPACIDADE_MARCA = 0.08;
// "1ª via" / "2ª via": ends 0.5 cm inside the frame's right edge (at 19.5 cm), above the
// heading.
constexpr Ponto FIM_VIA{1.5 * CM + 18 * CM - 0.5 * CM, H - 2.6 * CM};
constexpr double TAMANHO_VIA = 10;
// The signed page's line: its baseline this far under the frame's lower edge (whose line
// it clears by more than its ascender), in small type.
constexpr double DISTANCIA_LINHA_ASSINADA = 0.6 * CM;
constexpr double TAMANHO_LINHA_ASSINADA = 8;

// How far Helvetica and Helvetica-Bold reach above and below the baseline, per point of size
// (the fonts' ascender and descender).
constexpr double ASCENDENTE = 0.718;
constexpr double DESCENDENTE = 0.207;

// A value wrapped into its block: its lines this far apart, and this far right of a logo they
// would otherwise run under.
constexpr double ENTRELINHA_QUEBRA = 9.6;
constexpr double FOLGA_LOGO = 0.3 * CM;
// How far inside the frame a text's room ends when its element sets none.
constexpr double MARGEM_MOLDURA = 0.5 * CM;

// The largest size of a largura × altura image that fits the box without distortion: it
// fills the box in one direction. The logo keeps to the box's top-left corner, the watermark
// to its centre.
inline Caixa encaixar(const Caixa& caixa, double largura, double altura, bool centrada) {
    const double escala = std::min(caixa.largura / largura, caixa.altura / altura);
    const double w = largura * escala;
    const double h = altura * escala;
    if (centrada)
        return {caixa.x + (caixa.largura - w) / 2, caixa.y + (caixa.altura - h) / 2, w, h};
    return {caixa.x, caixa.y + caixa.altura - h, w, h};
}

} // namespace medifolha::documento::leiaute
