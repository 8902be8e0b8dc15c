#pragma once
// Image files made by the tests themselves.

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace medifolha::teste {

// A picture whose left half is `esquerda` and right half `direita` (which may be transparent).
QImage metades(int largura, int altura, QColor esquerda, QColor direita,
               QImage::Format formato = QImage::Format_ARGB32);

QByteArray em_formato(const QImage& imagem, const char* formato);

// A JPEG of `imagem`'s pixels as stored, with an Exif orientation tag (1 to 8) saying how a
// viewer turns them, as a phone writes its photos.
QByteArray jpeg_orientado(const QImage& imagem, int orientacao);

// A GIF written by hand (Qt has no GIF writer): up to four palette colours, one index per
// pixel, and an optional transparent index (-1 for none).
QByteArray gif(int largura, int altura, const std::vector<QRgb>& paleta,
               const std::vector<std::uint8_t>& indices, int transparente);

// A CMYK JPEG as Adobe's programs write it: the APP14 marker and every ink stored inverted.
// `tintas` holds the true ink amounts (0 none, 255 full) of each pixel, row by row.
QByteArray jpeg_cmyk_adobe(int largura, int altura,
                           const std::vector<std::array<std::uint8_t, 4>>& tintas);

// A PNG written by hand with 8-bit samples of colour type `tipo` (0 grey, 2 RGB, 4 grey and
// alpha, 6 RGB and alpha), `amostras` holding its rows; row y under PNG filter y % 5, so that
// every filter is there; the `extras` chunks (type, data) after IHDR.
QByteArray
png_com_todos_os_filtros(int largura, int altura, int tipo,
                         const std::vector<std::uint8_t>& amostras,
                         const std::vector<std::pair<const char*, QByteArray>>& extras = {});
// A PNG that declares largura × altura grey pixels but holds only a few bytes of data.
QByteArray png_so_cabecalho(std::uint32_t largura, std::uint32_t altura);

} // namespace medifolha::teste
