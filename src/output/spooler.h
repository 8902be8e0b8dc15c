#pragma once
// Windows: the page printed through the spooler itself, with no PDF program. The page's PDF
// bytes are rendered at the printer's resolution (output/raster.h) and drawn with GDI, in
// bands, on an A4 sheet at its true size; a job that fails on the way is taken out of the queue.

#include "output/impressao.h"

#include <string>

namespace medifolha::saida {

// Prints trabalho.pdf (or, when it is empty, the file trabalho.arquivo) on `impressora` as one
// job named trabalho.nome, a page of the job per page of the PDF. Never throws.
ResultadoEnvio imprimir_pelo_spooler(const Trabalho& trabalho, const std::string& impressora);

} // namespace medifolha::saida
