#pragma once
// The page's layout, in PDF points from the bottom-left corner: what the page draws and where,
// shared by the page and by the warnings about what will not print as typed.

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

constexpr Caixa CAIXA_LOGO{1.7 * CM, H - 4.2 * CM, 4 * CM, 2 * CM};
constexpr Caixa CAIXA_MARCA{3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM};
constexpr Caixa MOLDURA{1.5 * CM, H - 26 * CM, 18 * CM, 24 * CM};
constexpr double ESPESSURA_LINHA = 1.5;
constexpr double OPACIDADE_MARCA = 0.08;
constexpr Ponto CABECALHO{4 * CM, H - 3.5 * CM};
constexpr Ponto PACIENTE{4 * CM, H - 4.2 * CM};
constexpr Ponto CORPO{2 * CM, H - 6 * CM};
constexpr double ENTRELINHA = 18;
constexpr Ponto EMISSAO{2 * CM, H - 19.5 * CM};
constexpr Ponto LINHA_ASSINATURA_INICIO{11 * CM, H - 20.5 * CM};
constexpr Ponto LINHA_ASSINATURA_FIM{18.5 * CM, H - 20.5 * CM};
constexpr Ponto LEGENDA_ASSINATURA{14.75 * CM, H - 21 * CM}; // centre of the text
constexpr double X_SIGNATARIO = 11 * CM;
constexpr double Y_SIGNATARIO[] = {H - 21.4 * CM, H - 21.8 * CM, H - 22.2 * CM};

constexpr double TAMANHO_TITULO = 14;
constexpr double TAMANHO_TEXTO = 12;
constexpr double TAMANHO_SIGNATARIO = 9;

// How far Helvetica and Helvetica-Bold reach above and below the baseline, per point of size
// (the fonts' ascender and descender).
constexpr double ASCENDENTE = 0.718;
constexpr double DESCENDENTE = 0.207;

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
