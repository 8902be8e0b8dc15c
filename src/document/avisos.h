#pragma once
// What will print differently from what was typed. The page is exact to its layout, so some
// input cannot come out as typed; these say so without changing the page.
#include "document/pagina.h"

#include <span>
#include <string>
#include <vector>

namespace medifolha::documento {

// One short Portuguese sentence per problem, in page order (top to bottom); empty when the
// page prints exactly what was typed. Covers a single-line field wider than its frame (naming
// the field), body lines that reach the date and signature block or fall off the page,
// and characters the page's fonts cannot show (listed with what is printed instead). Never
// throws for any input.
std::vector<std::string> avisos_pagina(const ConteudoPagina& conteudo);

// The values the sheet will still cut after drawing them smaller and wrapping them in their
// blocks: one Portuguese sentence per field, in the sheet's order ("O endereço do paciente não
// coube inteiro na folha e sairá cortado."), for the question asked before the sheet is issued.
// Empty when every value comes out whole.
std::vector<std::string> campos_cortados(const ConteudoPagina& conteudo);

// What a pharmacy needs on a prescription and this sheet lacks: the patient's address, the
// practice's address (unless the logo image carries it), the issue date, and the RQE of a
// specialty that is printed, or what the document's kind asks (tipos.h's
// TipoDocumento::exigencias), followed by the kind's own reminders (an invalid CPF, a quantity
// without its words…). Portuguese sentences separated by a blank, or empty when nothing lacks. A
// reminder only: the sheet prints all the same. A value listed in `fora_do_formulario` has no row
// in the form now: its name says where to turn it on.
std::string
exigencias_faltantes(const ConteudoPagina& conteudo, bool logo_traz_endereco,
                     std::span<std::string ConteudoPagina::*const> fora_do_formulario = {});

// The kind's requirements of exigencias_faltantes that the values leave blank, each as the
// reminder names it ("idade do paciente"), in the kind's order; the reminders about values
// that are there (an invalid CPF…) are not among them.
std::vector<std::string> exigencias_ausentes(const ConteudoPagina& conteudo,
                                             bool logo_traz_endereco);

} // namespace medifolha::documento
