// Any bytes as the image file behind the logo and the watermark. A logo that cannot be drawn
// is left out, so the page is always built; a watermark either is drawn or stops the page
// with an exception. Neither crashes, hangs or takes unbounded memory.

#include "apoio.h"

#include "document/pagina.h"

#include <unistd.h>

#include <exception>

using medifolha::documento::compor_pagina;
using medifolha::documento::ConteudoPagina;
namespace fuzz = medifolha::fuzz;

namespace {

void uma_pagina(const std::vector<unsigned char>& pdf) {
    const fuzz::PdfLido lido = fuzz::ler_pdf(pdf);
    FUZZ_EXIGIR(lido.paginas == 1);
    FUZZ_EXIGIR(lido.texto.find("MEDIFOLHA") != std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    // The format is recognised from the content; the name varies only so that nothing in the
    // way depends on it. A new name for every input keeps the image cache, keyed by path,
    // size and times, from handing back an earlier image written within the same millisecond.
    static const char* const extensoes[] = {".png", ".jpg", ".bmp", ".gif"};
    static unsigned long contador = 0;
    const std::string caminho =
        fuzz::pasta_temporaria() + "/imagem" + std::to_string(contador++) + extensoes[tamanho % 4];
    fuzz::gravar_arquivo(caminho, dados, tamanho);

    ConteudoPagina logo;
    logo.logo_path = caminho;
    uma_pagina(compor_pagina(logo));

    ConteudoPagina marca;
    marca.watermark_path = caminho;
    try {
        uma_pagina(compor_pagina(marca));
    } catch (const std::exception&) {
        // A watermark that cannot be drawn is reported to the caller: expected.
    }

    ::unlink(caminho.c_str());
    return 0;
}
