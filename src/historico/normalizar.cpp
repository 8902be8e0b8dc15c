/*
 * Reduces text to lower-case words without accents in one pass over its decomposed characters, and
 * splits that form into a word list.
 */
#include "historico/normalizar.h"

namespace medifolha::historico {

QString normalizar_busca(const QString& texto) {
    const QString decomposto = texto.normalized(QString::NormalizationForm_KD);
    QString saida;
    saida.reserve(decomposto.size() + 1);
    bool em_palavra = false;
    for (const QChar ch : decomposto) {
        if (ch.category() == QChar::Mark_NonSpacing)
            continue; // the accent of a decomposed letter
        // Any other character ends the word, while a skipped accent does not: "D'Ávila" gives " d
        // avila".
        if (ch.isLetterOrNumber()) {
            if (!em_palavra)
                saida += QLatin1Char(' ');
            saida += ch.toCaseFolded();
            em_palavra = true;
        } else {
            em_palavra = false;
        }
    }
    return saida;
}

QStringList palavras_busca(const QString& texto) {
    return normalizar_busca(texto).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace medifolha::historico
