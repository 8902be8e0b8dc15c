#pragma once
// Image files made by the tests themselves.

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <vector>

namespace medifolha::teste {

// A picture whose left half is `esquerda` and right half `direita` (which may be transparent).
QImage metades(int largura, int altura, QColor esquerda, QColor direita,
               QImage::Format formato = QImage::Format_ARGB32);

QByteArray em_formato(const QImage& imagem, const char* formato);

// A GIF written by hand (Qt has no GIF writer): up to four palette colours, one index per
// pixel, and an optional transparent index (-1 for none).
QByteArray gif(int largura, int altura, const std::vector<QRgb>& paleta,
               const std::vector<std::uint8_t>& indices, int transparente);

// A PNG that declares largura × altura grey pixels but holds only a few bytes of data.
QByteArray png_so_cabecalho(std::uint32_t largura, std::uint32_t altura);

} // namespace medifolha::teste
