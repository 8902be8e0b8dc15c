#include "preview/preview.h"

#include <stdexcept>

namespace medifolha::preview {

ImagemRgb renderizar_primeira_pagina(const std::string&, float) {
    throw std::runtime_error("pré-visualização ainda não implementada");
}

std::pair<int, int> tamanho_reduzido(int largura, int altura, int, int) { return {largura, altura}; }

ImagemRgb reduzir_lanczos(const ImagemRgb& origem, int, int) { return origem; }

} // namespace medifolha::preview
