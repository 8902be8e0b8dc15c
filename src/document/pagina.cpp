#include "document/pagina.h"

#include <stdexcept>

namespace medifolha::documento {

std::vector<unsigned char> compor_pagina(const ConteudoPagina&) {
    throw std::runtime_error("composição da página ainda não implementada");
}

void construir_pdf(const std::string&, const ConteudoPagina& conteudo) { compor_pagina(conteudo); }

} // namespace medifolha::documento
