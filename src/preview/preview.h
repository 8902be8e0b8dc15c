#pragma once
// Turns a composed PDF into the picture shown in the right pane.

#include <string>
#include <utility>
#include <vector>

namespace medifolha::preview {

// 8-bit RGB, no alpha, rows top to bottom, 3 * largura bytes per row.
struct ImagemRgb {
    int largura = 0;
    int altura = 0;
    std::vector<unsigned char> amostras;
};

inline constexpr float ESCALA_RENDER = 1.5f;
inline constexpr int LARGURA_MAXIMA = 800;
inline constexpr int ALTURA_MAXIMA = 1000;

// Renders page 0 of the PDF at `caminho` (UTF-8) at the given scale. Throws on failure.
ImagemRgb renderizar_primeira_pagina(const std::string& caminho, float escala = ESCALA_RENDER);

// The size an image of largura x altura is shown at inside the bound, keeping its aspect
// ratio; an image already inside the bound keeps its size.
std::pair<int, int> tamanho_reduzido(int largura, int altura, int largura_maxima = LARGURA_MAXIMA,
                                     int altura_maxima = ALTURA_MAXIMA);

// Shrinks with Lanczos resampling to tamanho_reduzido(...). Throws on failure.
ImagemRgb reduzir_lanczos(const ImagemRgb& origem, int largura_maxima = LARGURA_MAXIMA,
                          int altura_maxima = ALTURA_MAXIMA);

} // namespace medifolha::preview
