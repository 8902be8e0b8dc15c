#pragma once
// The texts the window shows for the antimicrobial and special-control prescriptions.

#include <QString>

namespace medifolha::textos {

// The body's command that writes a quantity in words, in its context menu.
inline const QString quantidade_por_extenso = QStringLiteral("Quantidade por extenso");

// Above the choice of the kind of document (the prescriptions, the certificate…).
inline const QString tipo_de_documento = QStringLiteral("Tipo de documento:");

} // namespace medifolha::textos
