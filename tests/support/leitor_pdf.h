#pragma once
// Reads a produced PDF back with MuPDF, as a viewer would: the text it shows with its
// positions and fonts, every mark that its page draws, its resources, and its pixels.

#include <QByteArray>
#include <QImage>

#include <string>
#include <vector>

struct fz_document;
struct fz_page;

namespace medifolha::teste {

// A PDF file of these objects, numbered from 1 (the first the catalogue) with its
// cross-reference table: a small fixture written by hand.
QByteArray pdf_de_objetos(const std::vector<QByteArray>& objetos);

// A run of text in one font, as the structured-text reader sees it. Coordinates are PDF
// points from the page's bottom-left corner.
struct TextoLido {
    std::string texto;   // UTF-8
    double x = 0, y = 0; // origin (baseline) of the first character
    double fim = 0;      // right edge of the last character
    std::string fonte;
    double tamanho = 0;
    unsigned cor = 0; // sRGB
};

struct Retangulo {
    double x = 0, y = 0, largura = 0, altura = 0;
};

// A mark the page draws, in drawing order.
struct Marca {
    enum Tipo { Texto, Contorno, Preenchimento, Imagem, Outra } tipo = Outra;
    Retangulo caixa;        // of the path or image; empty for text
    double espessura = 0;   // line width of a stroke
    double opacidade = 1;   // alpha of the mark
    std::vector<float> cor; // colour components of paths and text
    int pontos = 0;         // points of a path
    bool imagem_com_mascara = false;
};

struct FonteLida {
    std::string nome; // resource name
    std::string subtipo, base, codificacao;
    bool descritor = false; // a FontDescriptor (where an embedded font file would be)
};

class PdfLido {
public:
    // Reads page `indice` (from 0) of the file.
    explicit PdfLido(const QByteArray& pdf, int indice = 0);
    ~PdfLido();
    PdfLido(const PdfLido&) = delete;
    PdfLido& operator=(const PdfLido&) = delete;

    int paginas() const;
    Retangulo mediabox() const;
    std::vector<TextoLido> textos() const;
    std::vector<Marca> marcas() const;
    std::vector<FonteLida> fontes() const;
    // Filter of each image XObject of the page (e.g. "DCTDecode"), and whether it has an SMask.
    std::vector<std::pair<std::string, bool>> imagens() const;
    QImage renderizar(double escala) const;
    // The page's content stream, decompressed.
    QByteArray fluxo_conteudo() const;
    // The samples of the page's only image XObject as a reader decodes them: the colour as
    // RGB, and its soft mask as greys (a null image if it has none).
    std::pair<QImage, QImage> decodificar_imagem() const;
    // How many bytes the streams of the page's only image XObject take in the file, still
    // encoded: the colour's, and its soft mask's (0 if it has none).
    std::pair<qint64, qint64> bytes_da_imagem() const;

private:
    QByteArray bytes_;
    fz_document* doc_ = nullptr;
    fz_page* pagina_ = nullptr;
};

// The page's pixel at (x, y) in PDF points, on a picture rendered at `escala`.
QRgb pixel_em(const QImage& imagem, double escala, double x, double y);

} // namespace medifolha::teste
