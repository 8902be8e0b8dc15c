#pragma once
// The texts this folder reports, in one place. Each is followed by the path or the reason.

#include <string_view>

namespace medifolha::preview::textos {

inline constexpr std::string_view erro_abrir = "não foi possível abrir ";
inline constexpr std::string_view erro_ler = "não foi possível ler ";
inline constexpr std::string_view erro_vazio = "arquivo vazio: ";
inline constexpr std::string_view erro_sem_paginas = "o PDF não tem páginas: ";
inline constexpr std::string_view erro_pagina_vazia = "página vazia: ";
inline constexpr std::string_view erro_reducao = "a redução da imagem falhou";
inline constexpr std::string_view erro_preparar_reducao =
    "não foi possível preparar a redução da imagem";
inline constexpr std::string_view erro_escala = "escala de renderização inválida";
inline constexpr std::string_view erro_tamanho = "tamanho de imagem inválido";
inline constexpr std::string_view erro_amostras = "amostras não correspondem ao tamanho da imagem";

} // namespace medifolha::preview::textos
