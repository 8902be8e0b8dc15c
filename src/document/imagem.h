#pragma once
// Logo and watermark files made ready for the page, with a small cache so that the live
// preview, which rebuilds the page on every focus change, does not decode and compress the
// same image again each time.

#include <mupdf/pdf.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace medifolha::documento {

// The largest image accepted: enough for an A4 letterhead scanned at 600 dpi (about
// 5000 × 7000 pixels, 35 megapixels) with room to spare. The size an image declares is
// checked before it is decoded, so a small file claiming an enormous picture is refused
// instead of exhausting memory.
inline constexpr int IMAGEM_LADO_MAXIMO = 20000;
inline constexpr long long IMAGEM_PIXELS_MAXIMO = 50'000'000;
// Larger than any image within the bounds above needs, even as an uncompressed BMP.
inline constexpr long long IMAGEM_BYTES_MAXIMO = 256LL * 1024 * 1024;

// An image finer than REDUZIR_ACIMA_PPI at the size it is drawn is embedded at EMBUTIR_PPI,
// as high-quality print presets do: the printed page looks the same and the file, and every
// render of it, shrinks with the image. Coarser images are embedded as they are.
inline constexpr double REDUZIR_ACIMA_PPI = 450;
inline constexpr double EMBUTIR_PPI = 300;

class ErroImagem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How an image's stored pixels are turned to be shown, as the Exif orientation tag of a photo
// says and as photo viewers show it: 1 as stored, 3 upside down, 6 a quarter turn clockwise,
// 8 a quarter turn anticlockwise, and 2, 4, 5, 7 their mirror images.
class Orientacao {
public:
    Orientacao() = default;
    // Out of range, as stored.
    static Orientacao de_exif(int valor);
    // From fz_image_orientation, which numbers the same turns in its own order.
    static Orientacao da_mupdf(int valor);

    int exif() const { return exif_; }
    // A quarter turn: shown with width and height exchanged.
    bool de_lado() const { return exif_ >= 5; }
    // The matrix drawing an image's unit square (row 0 at the top, as MuPDF decodes it) upright
    // into a pixmap of largura × altura pixels, the size as shown.
    fz_matrix matriz_de_pixels(float largura, float altura) const;
    // The `cm` operands that draw an image XObject upright into the page's box at (x, y), of
    // largura × altura points as shown; for 1, the plain scale and move.
    std::array<double, 6> matriz_na_pagina(double x, double y, double largura, double altura) const;

private:
    explicit Orientacao(int exif) : exif_(exif) {}
    int exif_ = 1;
};

// An image ready to be copied into a page: a private PDF document holding its XObject (and
// soft mask) with the streams already compressed. Bound to the calling thread's MuPDF context.
class ImagemPronta {
public:
    ImagemPronta(pdf_document* doc, pdf_obj* objeto, int largura, int altura,
                 Orientacao orientacao = {});
    ~ImagemPronta();
    ImagemPronta(const ImagemPronta&) = delete;
    ImagemPronta& operator=(const ImagemPronta&) = delete;

    // The size as shown, after the orientation's turn.
    int largura() const { return largura_; }
    int altura() const { return altura_; }
    // How the XObject's pixels are turned when drawn; reduced images are stored upright.
    Orientacao orientacao() const { return orientacao_; }
    // The form kept on disk and handed between threads.
    QByteArray em_bytes() const;
    // Copies the XObject into `destino` and returns the new reference (owned by the caller).
    // A MuPDF call: use it inside fz_try.
    pdf_obj* copiar_para(fz_context* ctx, pdf_document* destino) const;

private:
    fz_context* ctx_;
    pdf_document* doc_;
    pdf_obj* objeto_;
    int largura_;
    int altura_;
    Orientacao orientacao_;
};

// True if something exists at `caminho` (UTF-8); an empty path names nothing.
bool existe(const std::string& caminho);

// Reads the PNG, JPEG, BMP or GIF file at `caminho` (UTF-8) and prepares it for a box of
// caixa_largura × caixa_altura points (reduced as REDUZIR_ACIMA_PPI says; no box, no
// reduction), or returns the copy prepared earlier for the same file and box if the file's
// size and times have not changed since. largura() and altura() are the file's own size as
// shown (a photo taken sideways is sideways). Throws ErroImagem, with a message for the user,
// when it cannot be drawn, and that includes an image that cannot be decoded whole.
std::shared_ptr<const ImagemPronta>
carregar_imagem(const std::string& caminho, double caixa_largura = 0, double caixa_altura = 0);

// carregar_imagem for an image file already read: the same preparation, cached by content.
// `nome` only names the image in messages.
std::shared_ptr<const ImagemPronta> carregar_imagem_de_bytes(const std::string& nome,
                                                             const std::string& bytes,
                                                             double caixa_largura = 0,
                                                             double caixa_altura = 0);

// The copy carregar_imagem would return without reading the file, or nullptr when it would
// have to read and prepare it. Never throws for a missing file.
std::shared_ptr<const ImagemPronta>
imagem_em_cache(const std::string& caminho, double caixa_largura = 0, double caixa_altura = 0);

// Whether carregar_imagem would find the image prepared already (in memory, handed over by a
// worker, or in the disk cache), or has nothing to prepare (no file, a folder). Never throws for
// a missing file; reads no image.
bool imagem_disponivel(const std::string& caminho, double caixa_largura, double caixa_altura);

// Keeps prepared images in `pasta` across runs (see document/cache_disco.h), for every thread;
// an empty path keeps them in memory only, as before this is called.
void usar_cache_em_disco(const QString& pasta, qint64 limite = 512LL * 1024 * 1024);

// Prepares the image for the box on the calling thread, a worker's with its own MuPDF context,
// and hands the result, or why it cannot be drawn, to carregar_imagem on any thread (and to the
// disk cache). Never throws.
void preparar_para_outra_thread(const std::string& caminho, double caixa_largura,
                                double caixa_altura);

// How many images this process has read and prepared, on any thread. For tests.
long preparos_feitos();

// Drops every prepared image of the calling thread and every one handed over, so that the next
// load reads and prepares its file again (the disk cache, if any, stays). For tests.
void esvaziar_cache_de_imagens();

} // namespace medifolha::documento
