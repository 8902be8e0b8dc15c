#pragma once
// The plain kind of PNG (8-bit grey or RGB, with or without alpha, not interlaced, no palette,
// transparent colour or colour profile: what scanners, phones and image editors write) decoded
// straight into a smaller size, a row at a time: each new pixel the average of the area of the
// old ones it covers. The whole picture is never held, so a 12-megapixel photo costs little more
// than inflating its data.

#include <cstddef>
#include <optional>
#include <vector>

namespace medifolha::documento {

struct PixelsReduzidos {
    int largura = 0;
    int altura = 0;
    int cores = 0;     // 1 grey, 3 RGB
    bool alfa = false; // a last component of alpha, the colour premultiplied by it (as MuPDF's)
    std::vector<unsigned char> amostras; // rows of largura * (cores + alfa) bytes, top first
};

// The PNG in `bytes`, of largura × altura pixels as its header says, reduced to
// nova_largura × nova_altura (each no larger than the old); nothing when it is not of the
// plain kind, when its data are cut or damaged, or when memory runs out: then the caller decodes
// it the general way, which also says what is wrong with it.
std::optional<PixelsReduzidos> reduzir_png_simples(const unsigned char* bytes, std::size_t tamanho,
                                                   int largura, int altura, int nova_largura,
                                                   int nova_altura);

} // namespace medifolha::documento
