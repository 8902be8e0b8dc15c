// Writes small PNG, JPEG, BMP and GIF files into the folder given, as seeds for fuzz_imagem:
//   gerar_sementes PASTA
// Qt writes the first three in several pixel formats; GIF, which Qt only reads, is put
// together here byte by byte.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <vector>

namespace {

QImage degrade(int largura, int altura, QImage::Format formato) {
    QImage img(largura, altura, QImage::Format_ARGB32);
    for (int y = 0; y < altura; ++y) {
        for (int x = 0; x < largura; ++x)
            img.setPixel(x, y,
                         qRgba(x * 255 / largura, y * 255 / altura, (x ^ y) * 32 % 256,
                               (x + y) % 3 ? 255 : 0));
    }
    return img.convertToFormat(formato);
}

QImage indexada(bool transparente) {
    QImage img(7, 5, QImage::Format_Indexed8);
    img.setColorTable({qRgba(0, 0, 0, transparente ? 0 : 255), qRgb(255, 0, 0), qRgb(0, 128, 255),
                       qRgb(250, 250, 250)});
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, static_cast<uint>((x + y) % 4));
    }
    return img;
}

bool gravar(const QString& pasta, const QString& nome, const QImage& img, const char* formato,
            int qualidade = -1, bool progressivo = false) {
    QImageWriter w(pasta + u'/' + nome, formato);
    w.setQuality(qualidade);
    w.setProgressiveScanWrite(progressivo);
    if (!w.write(img)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(nome), qPrintable(w.errorString()));
        return false;
    }
    return true;
}

// LZW codes of `larguraBits` bits, least significant bit first, in sub-blocks of at most 255.
class Bits {
public:
    void por(unsigned codigo, int largura) {
        for (int i = 0; i < largura; ++i) {
            atual_ |= ((codigo >> i) & 1u) << n_;
            if (++n_ == 8) {
                bytes_.push_back(static_cast<char>(atual_));
                atual_ = 0;
                n_ = 0;
            }
        }
    }
    QByteArray em_blocos() {
        if (n_)
            bytes_.push_back(static_cast<char>(atual_));
        QByteArray saida;
        for (qsizetype i = 0; i < bytes_.size(); i += 255) {
            const QByteArray bloco = bytes_.mid(i, 255);
            saida += static_cast<char>(bloco.size());
            saida += bloco;
        }
        return saida + '\0';
    }

private:
    QByteArray bytes_;
    unsigned atual_ = 0;
    int n_ = 0;
};

void le16(QByteArray& b, int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}

// The pixels as LZW data that never grows its table past 3-bit codes: a clear code before
// every pair of literals. Larger than real LZW, and valid.
QByteArray lzw(const std::vector<int>& indices) {
    constexpr unsigned LIMPAR = 4, FIM = 5;
    Bits bits;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0)
            bits.por(LIMPAR, 3);
        bits.por(static_cast<unsigned>(indices[i]), 3);
    }
    bits.por(FIM, 3);
    QByteArray saida(1, '\x02'); // minimum code size
    return saida + bits.em_blocos();
}

QByteArray quadro(int largura, int altura, bool entrelacado, int transparente, int deslocamento) {
    QByteArray b;
    if (transparente >= 0) {
        b += "\x21\xF9\x04";
        b += '\x01';
        le16(b, 10); // delay, for the animated seed
        b += static_cast<char>(transparente);
        b += '\0';
    }
    b += '\x2C';
    le16(b, 0);
    le16(b, 0);
    le16(b, largura);
    le16(b, altura);
    b += entrelacado ? '\x40' : '\0';
    std::vector<int> indices;
    for (int y = 0; y < altura; ++y) {
        for (int x = 0; x < largura; ++x)
            indices.push_back((x + y + deslocamento) % 4);
    }
    return b + lzw(indices);
}

QByteArray gif(int largura, int altura, bool entrelacado, int transparente, int quadros) {
    QByteArray b("GIF89a");
    le16(b, largura);
    le16(b, altura);
    b += '\x81'; // global colour table of 4 entries
    b += '\0';
    b += '\0';
    b += QByteArray("\x00\x00\x00\xFF\x00\x00\x00\x80\xFF\xFA\xFA\xFA", 12);
    for (int q = 0; q < quadros; ++q)
        b += quadro(largura, altura, entrelacado, transparente, q);
    return b + '\x3B';
}

bool gravar_bytes(const QString& pasta, const QString& nome, const QByteArray& bytes) {
    QFile f(pasta + u'/' + nome);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // image format plugins (JPEG) are found through it
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s PASTA\n", argv[0]);
        return 2;
    }
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(pasta);

    bool ok = true;
    ok &= gravar(pasta, "rgb.png", degrade(8, 6, QImage::Format_RGB888), "png");
    ok &= gravar(pasta, "rgba.png", degrade(6, 8, QImage::Format_ARGB32), "png");
    ok &= gravar(pasta, "cinza.png", degrade(5, 5, QImage::Format_Grayscale8), "png");
    ok &= gravar(pasta, "cinza16.png", degrade(4, 3, QImage::Format_Grayscale16), "png");
    ok &= gravar(pasta, "rgba64.png", degrade(3, 3, QImage::Format_RGBA64), "png");
    ok &= gravar(pasta, "paleta.png", indexada(true), "png");
    ok &= gravar(pasta, "mono.png", degrade(9, 2, QImage::Format_Mono), "png");
    ok &= gravar(pasta, "pixel.png", degrade(1, 1, QImage::Format_RGB32), "png");
    // Wide enough for the logo's box to reduce them (above 450 ppi), straight from the data.
    ok &= gravar(pasta, "reduzida_rgba.png", degrade(760, 380, QImage::Format_ARGB32), "png");
    ok &= gravar(pasta, "reduzida_cinza.png", degrade(760, 380, QImage::Format_Grayscale8), "png");
    ok &= gravar(pasta, "rgb.jpg", degrade(8, 8, QImage::Format_RGB32), "jpeg", 50);
    ok &= gravar(pasta, "cinza.jpg", degrade(16, 9, QImage::Format_Grayscale8), "jpeg", 30);
    ok &= gravar(pasta, "progressivo.jpg", degrade(17, 3, QImage::Format_RGB32), "jpeg", 40, true);
    ok &= gravar(pasta, "rgb.bmp", degrade(5, 3, QImage::Format_RGB32), "bmp");
    ok &= gravar(pasta, "paleta.bmp", indexada(false), "bmp");
    ok &= gravar(pasta, "mono.bmp", degrade(9, 2, QImage::Format_Mono), "bmp");
    ok &= gravar_bytes(pasta, "simples.gif", gif(4, 3, false, -1, 1));
    ok &= gravar_bytes(pasta, "transparente.gif", gif(5, 4, false, 0, 1));
    ok &= gravar_bytes(pasta, "entrelacado.gif", gif(3, 9, true, -1, 1));
    ok &= gravar_bytes(pasta, "animado.gif", gif(2, 2, false, 3, 2));
    return ok ? 0 : 1;
}
