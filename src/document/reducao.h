#pragma once
// A single-line value wider than its room on the sheet: drawn smaller, down to 8 pt, and only
// then cut. A value that fits is drawn exactly as before, at its own size.

#include <string>
#include <string_view>

namespace medifolha::documento {

inline constexpr double MENOR_TAMANHO = 8;

struct TextoAjustado {
    std::string winansi; // what is drawn: the text, or its start and "…" when cut
    double tamanho = 0;
    bool reduzido = false; // drawn smaller than its own size
    bool cortado = false;  // did not fit even at MENOR_TAMANHO
};

// Fits WinAnsi text in Helvetica (or Helvetica-Bold) of size `tamanho` into `largura` points:
// the largest size, in tenths of a point, at which it fits, no smaller than MENOR_TAMANHO (nor
// than `tamanho` when that is smaller already); at that floor, the longest start of the text
// that fits with an ellipsis after it (nothing, when not even the ellipsis fits). Throws what
// largura_texto throws.
TextoAjustado ajustar_a_largura(std::string_view winansi, bool negrito, double tamanho,
                                double largura);

} // namespace medifolha::documento
