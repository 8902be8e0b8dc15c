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

// Renders page 0 of the PDF at `caminho` (UTF-8) at the given scale: the page's extent times
// the scale, rounded outward, on white. The document is closed before returning. Every image
// is decoded afresh: this is the reference the preview's picture is checked against.
// Throws std::runtime_error if the file cannot be read or rendered, std::invalid_argument for
// a scale that is not positive.
ImagemRgb renderizar_primeira_pagina(const std::string& caminho, float escala = ESCALA_RENDER);
// The same for a PDF held in memory (a page drawn again from the history).
ImagemRgb renderizar_primeira_pagina(const std::vector<unsigned char>& pdf,
                                     float escala = ESCALA_RENDER);

// The size an image of largura x altura is shown at inside the bound, keeping its aspect
// ratio; an image already inside the bound keeps its size. Of the two whole-pixel roundings of
// the side that does not touch the bound, the one nearer the original aspect ratio wins (an A4
// render of 893 x 1263 gives 707 x 1000); no side is ever made smaller than 1.
// Throws std::invalid_argument if any size is 0 or negative.
std::pair<int, int> tamanho_reduzido(int largura, int altura, int largura_maxima = LARGURA_MAXIMA,
                                     int altura_maxima = ALTURA_MAXIMA);

// Shrinks with Lanczos resampling to tamanho_reduzido(...); an image already inside the bound
// comes back as an unchanged copy. Each colour channel is shrunk on its own, on up to `fios`
// threads (0: one per channel, fewer on a machine with fewer cores); the picture is the same
// with any number. Throws on failure (std::invalid_argument for an empty image or samples that
// do not match its size).
ImagemRgb reduzir_lanczos(const ImagemRgb& origem, int largura_maxima = LARGURA_MAXIMA,
                          int altura_maxima = ALTURA_MAXIMA, int fios = 0);

// The preview's render of the PDF at `caminho`: its first page at ESCALA_RENDER, the same
// picture as renderizar_primeira_pagina's. The images the page draws first are kept between
// calls (see preview/fundo.h), so a page whose logo and watermark did not change does not
// decode them again. Throws on failure. GUI thread only.
ImagemRgb renderizar_pagina_preview(const std::string& caminho);
// The same at another scale (a screen with more device pixels per logical one); equal to
// renderizar_primeira_pagina at that scale.
ImagemRgb renderizar_pagina_preview(const std::string& caminho, float escala);

// The picture the preview pane shows for the PDF at `caminho`: renderizar_pagina_preview's
// render shrunk to fit LARGURA_MAXIMA x ALTURA_MAXIMA. Throws on failure. GUI thread only.
ImagemRgb renderizar_preview(const std::string& caminho);

} // namespace medifolha::preview
