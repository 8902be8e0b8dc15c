#pragma once
// The prescriber's council registration as people write it in the "Documento" field, for the
// settings to offer (and the person to correct) before it goes into a signed file.

#include <QString>
#include <QStringView>

#include <optional>

namespace medifolha::assinatura {

struct Crm {
    QString numero; // digits only
    QString uf;     // two capital letters, one of the 27 units of the federation
};

// Reads "CRM/SP 123456", "CRM-SP 123.456", "CRM SP nº 123456", "CRM 123456/SP" and the like.
// Nothing when no CRM with a real UF and a number can be read.
std::optional<Crm> ler_crm(QStringView documento);

} // namespace medifolha::assinatura
