#pragma once
// The form's field table: every fact about a field is written once, here. The window's rows,
// `ler_campos`, the page's values and the date check all walk this table; where and how a value
// is printed is the sheet model's row (document/modelo.h). A new field is its row here, its
// member of ConteudoPagina and its row in the model.

#include "document/pagina.h"
#include "storage/dados.h"

#include <span>
#include <string>

namespace medifolha {

enum class TipoCampo {
    Linha, // a single-line entry
    Data,  // a single-line entry with the DD/MM/AAAA mask and validation
    Corpo, // the multi-line prescription text
};

struct Campo {
    // Shown above the input and, character for character, the field's key in the saved-data
    // file and in the value snapshot (UTF-8, colon included).
    const char* caption;
    TipoCampo tipo;
    // Where the value goes among the page's values.
    std::string documento::ConteudoPagina::*na_pagina;
    // For an optional row: the setting (a saved-data key) that shows it; nullptr for a row
    // that is always there. A hidden row is neither read, drawn nor saved.
    const char* mostrar_se = nullptr;
};

// In display order.
inline constexpr Campo CAMPOS[] = {
    {"Numero:", TipoCampo::Linha, &documento::ConteudoPagina::numero, nullptr},
    {"Data Emissão (DD/MM/AAAA):", TipoCampo::Data, &documento::ConteudoPagina::data_emissao,
     nullptr},
    {"Paciente:", TipoCampo::Linha, &documento::ConteudoPagina::paciente, nullptr},
    {"Endereço do paciente:", TipoCampo::Linha, &documento::ConteudoPagina::endereco_paciente,
     armazenamento::PEDIR_ENDERECO_PACIENTE},
    {"Descritivo da receita:", TipoCampo::Corpo, &documento::ConteudoPagina::descritivo, nullptr},
    {"Assinatura:", TipoCampo::Linha, &documento::ConteudoPagina::assinatura, nullptr},
    {"Especialidade:", TipoCampo::Linha, &documento::ConteudoPagina::especialidade, nullptr},
    {"Documento:", TipoCampo::Linha, &documento::ConteudoPagina::documento, nullptr},
};

// The kind of sheet the form fills (a model of document/modelo.h), kept with the form's values
// under this key. Absent or empty: the simple prescription, so a file that never chose one
// keeps exactly its old keys.
inline constexpr char TIPO_RECEITA[] = "tipo_receita";

inline constexpr std::span<const Campo> campos() {
    return CAMPOS;
}

} // namespace medifolha
