#pragma once
// How names are compared in searches: without accents, case or punctuation.

#include <QString>
#include <QStringList>

namespace medifolha::historico {

// The words of `texto` in lower case without accents, each preceded by one blank
// (" joao da silva"), so that "% joao%" finds a word that starts with "joao". Only letters and
// digits survive: a pattern made of these words never holds a wildcard.
QString normalizar_busca(const QString& texto);

// The words of `texto` as normalizar_busca writes them, without the blanks.
QStringList palavras_busca(const QString& texto);

} // namespace medifolha::historico
