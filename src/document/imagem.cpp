#include "document/imagem.h"

#include "mupdf/contexto.h"

#include <QFileInfo>
#include <QString>

namespace medifolha::documento {

namespace {

struct Afim {
    double a, b, c, d, e, f;
};

// Stored (u, v) to shown (X, Y), both in [0, 1] from the top-left corner:
// X = a u + c v + e, Y = b u + d v + f. Indexed by the Exif value.
constexpr Afim AFINS[] = {
    {1, 0, 0, 1, 0, 0},   // unused
    {1, 0, 0, 1, 0, 0},   // 1 as stored
    {-1, 0, 0, 1, 1, 0},  // 2 mirrored left to right
    {-1, 0, 0, -1, 1, 1}, // 3 upside down
    {1, 0, 0, -1, 0, 1},  // 4 mirrored top to bottom
    {0, 1, 1, 0, 0, 0},   // 5 rows become columns
    {0, 1, -1, 0, 1, 0},  // 6 a quarter turn clockwise
    {0, -1, -1, 0, 1, 1}, // 7 rows become columns, both reversed
    {0, -1, 1, 0, 0, 1},  // 8 a quarter turn anticlockwise
};

} // namespace

Orientacao Orientacao::de_exif(int valor) {
    return Orientacao(valor >= 1 && valor <= 8 ? valor : 1);
}

Orientacao Orientacao::da_mupdf(int valor) {
    // MuPDF's 0 (undefined) to 8, as Exif values.
    constexpr int EXIF[] = {1, 1, 8, 3, 6, 2, 5, 4, 7};
    return de_exif(valor >= 0 && valor <= 8 ? EXIF[valor] : 1);
}

fz_matrix Orientacao::matriz_de_pixels(float largura, float altura) const {
    const Afim& m = AFINS[exif_];
    return fz_make_matrix(static_cast<float>(largura * m.a), static_cast<float>(altura * m.b),
                          static_cast<float>(largura * m.c), static_cast<float>(altura * m.d),
                          static_cast<float>(largura * m.e), static_cast<float>(altura * m.f));
}

std::array<double, 6> Orientacao::matriz_na_pagina(double x, double y, double largura,
                                                   double altura) const {
    // The XObject's unit square has the image's row 0 at its top (t = 1), and the page's y
    // grows upwards: u = s, v = 1 - t, and the shown (X, Y) lands at (x + w X, y + h (1 - Y)).
    const Afim& m = AFINS[exif_];
    return {largura * m.a,
            -altura * m.b,
            -largura * m.c,
            altura * m.d,
            x + largura * (m.c + m.e),
            y + altura * (1 - m.d - m.f)};
}

ImagemPronta::ImagemPronta(pdf_document* doc, pdf_obj* objeto, int largura, int altura,
                           Orientacao orientacao)
    : ctx_(mupdf::contexto()), doc_(doc), objeto_(objeto), largura_(largura), altura_(altura),
      orientacao_(orientacao) {}

ImagemPronta::~ImagemPronta() {
    pdf_drop_obj(ctx_, objeto_);
    pdf_drop_document(ctx_, doc_);
}

pdf_obj* ImagemPronta::copiar_para(fz_context* ctx, pdf_document* destino) const {
    return pdf_graft_object(ctx, destino, objeto_);
}

bool existe(const std::string& caminho) {
    return !caminho.empty() && QFileInfo::exists(QString::fromStdString(caminho));
}

} // namespace medifolha::documento
