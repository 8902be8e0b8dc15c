#pragma once
// The images a page draws before anything else (the logo and the watermark), kept as the
// picture they leave on the white page, so that a refresh whose images did not change neither
// decodes nor scales them again. The rest of the page is drawn over that picture exactly as a
// fresh render draws it over the images, so the result is the same, pixel for pixel.
//
// Bound to the calling thread's MuPDF context (see mupdf/contexto.h). Holds only the current
// page's picture.

#include <mupdf/fitz.h>

namespace medifolha::preview {

// A device that forwards everything to `alvo`, which draws into `pixmap` (cleared to white,
// the whole page), except the images at the start of the page: those come from the kept
// picture when they are the same images drawn at the same place, and are drawn and kept
// otherwise. Drop it before `alvo` and `pixmap`. A MuPDF call: use it inside fz_try.
fz_device* novo_dispositivo_com_fundo(fz_context* ctx, fz_device* alvo, fz_pixmap* pixmap);

// What the kept picture did so far on this thread: renders that took it, and renders that
// drew their images (and kept the result). For tests and benchmarks.
struct UsoDoFundo {
    long reaproveitados = 0;
    long desenhados = 0;
};
UsoDoFundo uso_do_fundo();

// Drops the kept picture, so that the next render draws its images again.
void esquecer_fundo();

} // namespace medifolha::preview
