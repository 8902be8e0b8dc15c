#pragma once
// A page with every field of the form filled in, and the page's PDF, shared by the page's tests.

#include "document/pagina.h"

#include <QByteArray>

#include <vector>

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

// The page's PDF, as the readers in support/leitor_pdf.h take it.
inline QByteArray compor(const documento::ConteudoPagina& c) {
    const std::vector<unsigned char> pdf = documento::compor_pagina(c);
    return QByteArray(reinterpret_cast<const char*>(pdf.data()), std::ssize(pdf));
}

} // namespace medifolha::teste
