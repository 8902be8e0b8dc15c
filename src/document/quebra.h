#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace medifolha::documento {

// Breaks the prescription body (UTF-8) into the lines drawn on the page, by counting
// characters: a line takes words while its length plus the next word's stays under 65.
std::vector<std::string> quebrar_linhas(std::string_view texto);

} // namespace medifolha::documento
