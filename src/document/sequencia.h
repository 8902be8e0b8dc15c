#pragma once
// Which sequence numbers a page: the prescriptions' ("", shared by the three prescription
// sheets), or a document's own, named after its kind.

#include <array>
#include <string>
#include <string_view>

namespace medifolha::documento {

inline std::string sequencia_de_numeros(std::string_view tipo_receita) {
    static constexpr std::array<std::string_view, 4> PROPRIAS = {"atestado", "comparecimento",
                                                                 "exames", "encaminhamento"};
    for (const std::string_view s : PROPRIAS) {
        if (tipo_receita == s)
            return std::string(s);
    }
    // The prescriptions, and a kind this version does not know.
    return {};
}

} // namespace medifolha::documento
