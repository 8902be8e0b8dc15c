#pragma once
// The texts the window shows for the antimicrobial and special-control prescriptions.

#include <QString>

namespace medifolha::textos {

// The body's command that writes a quantity in words, in its context menu.
inline const QString quantidade_por_extenso = QStringLiteral("Quantidade por extenso");

// Above the choice of the kind of sheet.
inline const QString tipo_de_receita = QStringLiteral("Tipo de receita:");

} // namespace medifolha::textos
