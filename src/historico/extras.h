#pragma once
// The page's values that have no column of their own in the history: kept together as one JSON
// object in the `extras` column: the rows of documento::VALORES_GUARDADOS kept in Guarda::Extras.

#include "document/pagina.h"

#include <QString>

namespace medifolha::historico {

// The object for `conteudo`: only the values that are set (a text not empty, a flag on), its
// keys in a fixed order, so that the same page always gives the same text. "{}" when none is.
QString extras_em_json(const documento::ConteudoPagina& conteudo);

// Puts the values of `json` into `conteudo`. A key missing leaves its value empty (or off); a
// key this version does not know, a value of another type, or a text that is not an object,
// is ignored.
void ler_extras(const QString& json, documento::ConteudoPagina& conteudo);

} // namespace medifolha::historico
