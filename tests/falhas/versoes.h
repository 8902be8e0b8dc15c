#pragma once
// The two versions of the form that salvador_em_laco writes in turn. The body is large, so that
// a write takes long enough for a kill to land in the middle of it.

#include "storage/dados.h"

#include <string>

namespace medifolha::teste {

inline armazenamento::Mapa versao_do_formulario(char qual) {
    const std::string linha = std::string("Amoxicilina 500 mg (versão ") + qual +
                              "): 1 cápsula de 8 em 8 horas por 7 dias.\n";
    std::string corpo;
    while (corpo.size() < 256 * 1024)
        corpo += linha;
    return {{"Numero:", std::string(1, qual)},
            {"Data Emissão (DD/MM/AAAA):", "05/11/2026"},
            {"Paciente:", "Maria Conceição"},
            {"Descritivo da receita:", corpo},
            {"Assinatura:", "Dra. Ana Souza"},
            {"Especialidade:", "Clínica Geral"},
            {"Documento:", "CRM 12345"},
            {"logo_path", ""},
            {"watermark_path", ""}};
}

} // namespace medifolha::teste
