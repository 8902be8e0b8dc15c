#pragma once
// The texts of the antimicrobial and special-control prescriptions, in one place.

#include <string_view>

namespace medifolha::documento::textos {

// A CPF the form refuses, in the date's style. %1 the field's caption.
inline constexpr std::string_view cpf_formato = "CPF inválido: %1\nUse o formato 000.000.000-00";
inline constexpr std::string_view cpf_digitos_iguais =
    "CPF inválido: %1\nUm CPF não tem os 11 dígitos iguais";
inline constexpr std::string_view cpf_digito_verificador =
    "CPF inválido: %1\nOs dígitos verificadores não conferem; confira o número";

// The validity line. %1 the number of days, %2 the issue date, %3 the last day.
inline constexpr std::string_view validade_com_data = "Válida por %1 dias a partir de %2 (até %3)";
inline constexpr std::string_view validade_sem_data =
    "Válida por %1 dias a partir da data de emissão";

} // namespace medifolha::documento::textos
