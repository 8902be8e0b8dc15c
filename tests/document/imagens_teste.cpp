#include "document/imagens_teste.h"

#include <QBuffer>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <stdexcept>
#include <zlib.h>

namespace medifolha::teste {

QImage metades(int largura, int altura, QColor esquerda, QColor direita, QImage::Format formato) {
    QImage imagem(largura, altura, formato);
    imagem.fill(direita);
    QPainter p(&imagem);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(0, 0, largura / 2, altura, esquerda);
    return imagem;
}

namespace {

// A JPEG straight from libjpeg, as MuPDF reads it: the toolkit's own JPEG writer is a plugin a
// build may leave out (the Windows one does). `linha(y, amostras)` fills row y.
QByteArray comprimir_jpeg(int largura, int altura, J_COLOR_SPACE espaco, int componentes,
                          int qualidade, const std::function<void(int, JSAMPLE*)>& linha,
                          const QByteArray& app1 = {}) {
    jpeg_compress_struct info{};
    jpeg_error_mgr erros{};
    info.err = jpeg_std_error(&erros);
    jpeg_create_compress(&info);
    unsigned char* saida = nullptr;
    unsigned long tamanho = 0;
    jpeg_mem_dest(&info, &saida, &tamanho);
    info.image_width = static_cast<JDIMENSION>(largura);
    info.image_height = static_cast<JDIMENSION>(altura);
    info.input_components = componentes;
    info.in_color_space = espaco;
    jpeg_set_defaults(&info);
    if (espaco == JCS_CMYK)
        jpeg_set_colorspace(&info, JCS_CMYK); // writes the Adobe marker, no YCCK transform
    jpeg_set_quality(&info, qualidade, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!app1.isEmpty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                          static_cast<unsigned>(app1.size()));
    std::vector<JSAMPLE> amostras(static_cast<size_t>(largura) * componentes);
    for (int y = 0; y < altura; ++y) {
        linha(y, amostras.data());
        JSAMPROW linhas[] = {amostras.data()};
        jpeg_write_scanlines(&info, linhas, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(saida), static_cast<qsizetype>(tamanho));
    std::free(saida);
    return bytes;
}

QByteArray jpeg_rgb(const QImage& origem, int qualidade, const QByteArray& app1 = {}) {
    const QImage imagem = origem.convertToFormat(QImage::Format_RGB888);
    const auto bytes_linha = static_cast<size_t>(imagem.width()) * 3;
    return comprimir_jpeg(
        imagem.width(), imagem.height(), JCS_RGB, 3, qualidade,
        [&](int y, JSAMPLE* amostras) {
            std::memcpy(amostras, imagem.constScanLine(y), bytes_linha);
        },
        app1);
}

// An Exif block holding only the orientation tag, big-endian.
QByteArray exif_orientacao(int orientacao) {
    QByteArray b("Exif\0\0MM\0\x2A\0\0\0\x08", 14); // TIFF header, first directory at 8
    b += QByteArray("\0\x01", 2);                   // one entry
    b += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, count 1
    b += char(0);
    b += char(orientacao);
    b += QByteArray("\0\0", 2);     // the value's padding
    b += QByteArray("\0\0\0\0", 4); // no next directory
    return b;
}

} // namespace

QByteArray em_formato(const QImage& imagem, const char* formato) {
    if (formato == QByteArray("JPEG"))
        return jpeg_rgb(imagem, 95);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!imagem.save(&buffer, formato))
        throw std::runtime_error(std::string("cannot write a test image as ") + formato);
    return bytes;
}

QByteArray jpeg_orientado(const QImage& imagem, int orientacao) {
    return jpeg_rgb(imagem, 95, exif_orientacao(orientacao));
}

namespace {

void u16(QByteArray& b, int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void u32_be(QByteArray& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((v >> s) & 0xFF));
}

void bloco_png(QByteArray& png, const char* tipo, const QByteArray& dados) {
    u32_be(png, static_cast<std::uint32_t>(dados.size()));
    QByteArray corpo = QByteArray(tipo, 4) + dados;
    png += corpo;
    u32_be(png, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(corpo.constData()), corpo.size())));
}

} // namespace

QByteArray gif(int largura, int altura, const std::vector<QRgb>& paleta,
               const std::vector<std::uint8_t>& indices, int transparente) {
    QByteArray b("GIF89a");
    u16(b, largura);
    u16(b, altura);
    b.append(char(0x81)); // global colour table of 4 entries
    b.append(char(0));
    b.append(char(0));
    for (int i = 0; i < 4; ++i) {
        const QRgb c = i < int(paleta.size()) ? paleta[i] : qRgb(0, 0, 0);
        b.append(char(qRed(c)));
        b.append(char(qGreen(c)));
        b.append(char(qBlue(c)));
    }
    if (transparente >= 0) {
        const char gce[] = {'\x21', '\xF9', 4, 1, 0, 0, char(transparente), 0};
        b.append(gce, sizeof gce);
    }
    b.append(char(0x2C));
    u16(b, 0);
    u16(b, 0);
    u16(b, largura);
    u16(b, altura);
    b.append(char(0));
    // LZW with 3-bit codes and a clear code before every pair of pixels, so that the code
    // table never grows and no compression is needed.
    const int minimo = 2, limpar = 4, fim = 5;
    QByteArray dados;
    std::uint32_t acumulado = 0;
    int bits = 0;
    auto emitir = [&](int codigo) {
        acumulado |= std::uint32_t(codigo) << bits;
        bits += 3;
        while (bits >= 8) {
            dados.append(char(acumulado & 0xFF));
            acumulado >>= 8;
            bits -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0)
            emitir(limpar);
        emitir(indices[i]);
    }
    emitir(fim);
    if (bits > 0)
        dados.append(char(acumulado & 0xFF));
    b.append(char(minimo));
    for (qsizetype i = 0; i < dados.size(); i += 255) {
        const QByteArray pedaco = dados.mid(i, 255);
        b.append(char(pedaco.size()));
        b += pedaco;
    }
    b.append(char(0));
    b.append(char(0x3B));
    return b;
}

QByteArray png_com_todos_os_filtros(int largura, int altura, int tipo,
                                    const std::vector<std::uint8_t>& amostras,
                                    const std::vector<std::pair<const char*, QByteArray>>& extras) {
    const int bpp = tipo == 0 ? 1 : tipo == 2 ? 3 : tipo == 4 ? 2 : 4;
    const size_t n = static_cast<size_t>(largura) * bpp;
    QByteArray linhas;
    const std::vector<std::uint8_t> zeros(n, 0);
    for (int y = 0; y < altura; ++y) {
        const std::uint8_t* linha = amostras.data() + static_cast<size_t>(y) * n;
        const std::uint8_t* acima = y ? linha - n : zeros.data();
        const int filtro = y % 5;
        linhas.append(static_cast<char>(filtro));
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= size_t(bpp) ? linha[i - bpp] : 0;
            const int b = acima[i];
            const int c = i >= size_t(bpp) ? acima[i - bpp] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int paeth = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            const int previsao[] = {0, a, b, (a + b) / 2, paeth};
            linhas.append(static_cast<char>(linha[i] - previsao[filtro]));
        }
    }
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray ihdr;
    u32_be(ihdr, static_cast<std::uint32_t>(largura));
    u32_be(ihdr, static_cast<std::uint32_t>(altura));
    ihdr.append(char(8));
    ihdr.append(static_cast<char>(tipo));
    ihdr.append(char(0));
    ihdr.append(char(0));
    ihdr.append(char(0));
    bloco_png(png, "IHDR", ihdr);
    for (const auto& [nome, dados] : extras)
        bloco_png(png, nome, dados);
    // Split in two, as writers split their data.
    const QByteArray dados = qCompress(linhas).mid(4);
    bloco_png(png, "IDAT", dados.left(dados.size() / 3));
    bloco_png(png, "IDAT", dados.mid(dados.size() / 3));
    bloco_png(png, "IEND", {});
    return png;
}

QByteArray png_so_cabecalho(std::uint32_t largura, std::uint32_t altura) {
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray ihdr;
    u32_be(ihdr, largura);
    u32_be(ihdr, altura);
    ihdr.append(char(8)); // 8 bits
    ihdr.append(char(0)); // grey
    ihdr.append(char(0));
    ihdr.append(char(0));
    ihdr.append(char(0));
    bloco_png(png, "IHDR", ihdr);
    bloco_png(png, "IDAT", qCompress(QByteArray(16, '\0')).mid(4)); // a short zlib stream
    bloco_png(png, "IEND", {});
    return png;
}

QByteArray jpeg_cmyk_adobe(int largura, int altura,
                           const std::vector<std::array<std::uint8_t, 4>>& tintas) {
    // Adobe's CMYK JPEGs store the inks inverted.
    return comprimir_jpeg(largura, altura, JCS_CMYK, 4, 100, [&](int y, JSAMPLE* amostras) {
        for (int x = 0; x < largura; ++x)
            for (int k = 0; k < 4; ++k)
                amostras[static_cast<size_t>(x) * 4 + k] = static_cast<JSAMPLE>(
                    255 - tintas[static_cast<size_t>(y) * largura + x][static_cast<size_t>(k)]);
    });
}

} // namespace medifolha::teste
