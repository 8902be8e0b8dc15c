#pragma once
// What the parts of the window know of the form's rows: whose they are, and how a value is put
// into one.

#include "app/campos.h"
#include "document/pagina.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

namespace medifolha {

// The prescriber's identity: the rows a new prescription keeps.
inline bool do_prescritor(const Campo& campo) {
    using C = documento::ConteudoPagina;
    return campo.na_pagina == &C::assinatura || campo.na_pagina == &C::especialidade ||
           campo.na_pagina == &C::documento;
}

// What the sheet keeps of the patient besides the name: filled in from their last
// prescription when the name is chosen from the history.
inline bool do_paciente(const Campo& campo) {
    using C = documento::ConteudoPagina;
    return campo.na_pagina == &C::endereco_paciente || campo.na_pagina == &C::cpf ||
           campo.na_pagina == &C::idade || campo.na_pagina == &C::sexo;
}

// A patient's name is completed from this many letters on.
inline constexpr int LETRAS_PARA_COMPLETAR = 2;

inline void escrever(QWidget* entrada, const QString& texto) {
    if (auto* linha = qobject_cast<QLineEdit*>(entrada)) {
        linha->setText(texto);
        linha->setCursorPosition(0);
    } else if (auto* corpo = qobject_cast<QPlainTextEdit*>(entrada)) {
        corpo->setPlainText(texto);
    } else if (auto* marca = qobject_cast<QCheckBox*>(entrada)) {
        marca->setChecked(!texto.isEmpty());
    }
}

} // namespace medifolha
