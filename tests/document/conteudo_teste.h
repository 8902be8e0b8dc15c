#pragma once
// A page with every field of the form filled in, shared by the page's tests.

#include "document/pagina.h"

namespace medifolha::teste {

inline documento::ConteudoPagina pagina_completa() {
    documento::ConteudoPagina c;
    c.numero = "123";
    c.data_emissao = "05/03/2024";
    c.paciente = "Ana";
    c.descritivo = "tomar 1 comprimido\n\nao deitar";
    c.assinatura = "Dra. Maria Souza";
    c.especialidade = "Cardiologia";
    c.documento = "CRM-SP 12345";
    return c;
}

} // namespace medifolha::teste
