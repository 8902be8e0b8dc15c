#pragma once
// The form's field table: every fact about a field is written once, here. The window's rows,
// `ler_campos`, the page's values and the date check all walk this table; where and how a value
// is printed is the sheet model's row (document/modelo.h). A new field is its row here, its
// member of ConteudoPagina and its row in the model.

#include "document/pagina.h"
#include "storage/dados.h"

#include <span>
#include <string>
#include <string_view>

namespace medifolha {

enum class TipoCampo {
    Linha, // a single-line entry
    Data,  // a single-line entry with the DD/MM/AAAA mask and validation
    Corpo, // the multi-line prescription text
    Cpf,   // a single-line entry with the 000.000.000-00 mask and the check digits' validation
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
    // The kind of sheet (`tipo_receita`) that asks for the row: shown for it whatever the
    // setting says, and, without a setting, for it alone. Empty: every kind.
    std::string_view no_tipo = {};
};

// In display order.
inline constexpr Campo CAMPOS[] = {
    {"Numero:", TipoCampo::Linha, &documento::ConteudoPagina::numero, nullptr},
    {"Data Emissão (DD/MM/AAAA):", TipoCampo::Data, &documento::ConteudoPagina::data_emissao,
     nullptr},
    {"Paciente:", TipoCampo::Linha, &documento::ConteudoPagina::paciente, nullptr},
    {"CPF:", TipoCampo::Cpf, &documento::ConteudoPagina::cpf, nullptr, "controle_especial"},
    {"Idade:", TipoCampo::Linha, &documento::ConteudoPagina::idade, nullptr, "antimicrobiano"},
    {"Sexo:", TipoCampo::Linha, &documento::ConteudoPagina::sexo, nullptr, "antimicrobiano"},
    {"Endereço do paciente:", TipoCampo::Linha, &documento::ConteudoPagina::endereco_paciente,
     armazenamento::PEDIR_ENDERECO_PACIENTE, "controle_especial"},
    {"Descritivo da receita:", TipoCampo::Corpo, &documento::ConteudoPagina::descritivo, nullptr},
    {"Assinatura:", TipoCampo::Linha, &documento::ConteudoPagina::assinatura, nullptr},
    {"Especialidade:", TipoCampo::Linha, &documento::ConteudoPagina::especialidade, nullptr},
    {"Documento:", TipoCampo::Linha, &documento::ConteudoPagina::documento, nullptr},
};

// The kind of sheet the form fills (a model of document/modelo.h), kept with the form's values
// under this key. Absent or empty: the simple prescription, so a file that never chose one
// keeps exactly its old keys.
inline constexpr char TIPO_RECEITA[] = "tipo_receita";

// The kinds the form offers, in the chooser's order: the value kept and the choice's text.
struct TipoReceita {
    const char* valor;
    const char* texto;
};
inline constexpr TipoReceita TIPOS_RECEITA[] = {
    {"", "Simples"},
    {"antimicrobiano", "Antimicrobiano"},
    {"controle_especial", "Controle especial"},
};

inline constexpr std::span<const Campo> campos() {
    return CAMPOS;
}

} // namespace medifolha
