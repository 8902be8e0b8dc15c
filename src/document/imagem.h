#pragma once
// Logo and watermark files made ready for the page, with a small cache so that the live
// preview, which rebuilds the page on every focus change, does not decode and compress the
// same image again each time.

#include <mupdf/pdf.h>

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

// An image ready to be copied into a page: a private PDF document holding its XObject (and
// soft mask) with the streams already compressed. Bound to the calling thread's MuPDF context.
class ImagemPronta {
public:
    ImagemPronta(pdf_document* doc, pdf_obj* objeto, int largura, int altura);
    ~ImagemPronta();
    ImagemPronta(const ImagemPronta&) = delete;
    ImagemPronta& operator=(const ImagemPronta&) = delete;

    int largura() const { return largura_; }
    int altura() const { return altura_; }
    // Copies the XObject into `destino` and returns the new reference (owned by the caller).
    // A MuPDF call: use it inside fz_try.
    pdf_obj* copiar_para(fz_context* ctx, pdf_document* destino) const;

private:
    fz_context* ctx_;
    pdf_document* doc_;
    pdf_obj* objeto_;
    int largura_;
    int altura_;
};

// True if something exists at `caminho` (UTF-8); an empty path names nothing.
bool existe(const std::string& caminho);

// Reads the PNG, JPEG, BMP or GIF file at `caminho` (UTF-8) and prepares it for a box of
// caixa_largura × caixa_altura points (reduced as REDUZIR_ACIMA_PPI says; no box, no
// reduction), or returns the copy prepared earlier for the same file and box if the file's
// size and times have not changed since. largura() and altura() stay the file's own size.
// Throws ErroImagem, with a message for the user, when it cannot be drawn.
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

// Drops every prepared image of the calling thread, so that the next load reads and prepares
// its file again. For tests.
void esvaziar_cache_de_imagens();

} // namespace medifolha::documento
