#pragma once
// Which sequence numbers a page: the prescriptions' ("", shared by every prescription sheet),
// or the one its kind names (TipoDocumento::sequencia).

#include "document/tipos.h"

#include <string>
#include <string_view>

namespace medifolha::documento {

// A kind this version does not know is the simple prescription, as everywhere.
inline std::string sequencia_de_numeros(std::string_view tipo_receita) {
    return std::string(tipo_de_documento(tipo_receita).sequencia);
}

} // namespace medifolha::documento
