#include "app/etapa.h"

namespace medifolha {

QString motivo_em(const QString& modelo, const QString& motivo) {
    // The reason comes after the sentence that says what failed: a sentence of its own, with
    // its capital letter and its full stop (the reasons are written to go after a colon).
    QString frase = motivo.trimmed();
    const qsizetype lugar = modelo.indexOf(QLatin1String("%1"));
    if (lugar > 0 && !frase.isEmpty() && modelo.left(lugar).trimmed().endsWith(QLatin1Char('.'))) {
        frase[0] = frase[0].toUpper();
        if (!QStringLiteral(".!?").contains(frase.back()))
            frase += QLatin1Char('.');
    }
    return modelo.arg(frase);
}

} // namespace medifolha
