#include "document/quebra.h"

namespace medifolha::documento {

std::vector<std::string> quebrar_linhas(std::string_view) { return {}; }

} // namespace medifolha::documento
