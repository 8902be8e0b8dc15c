#include "document/avisos.h"

namespace medifolha::documento {

std::vector<std::string> avisos_pagina(const ConteudoPagina&) {
    return {};
}

} // namespace medifolha::documento
