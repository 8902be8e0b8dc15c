#pragma once
// The saved-data file: the form's last values and the two image paths, kept between runs.

#include <nlohmann/json.hpp>

#include <string>

class QString;

namespace medifolha::armazenamento {

// An ordered map from string to string: keys keep the order they were inserted in.
using Mapa = nlohmann::ordered_map<std::string, std::string>;

inline constexpr char CONFIG_FILE[] = "dados_salvos.json";

// The file's members in file order, or an empty map when the file is missing, unreadable,
// not UTF-8, not JSON or not a JSON object. Never throws.
Mapa carregar_dados(const QString& caminho);

// The file's bytes for `m`: a 4-blank indented JSON object, one member a line, UTF-8 as is,
// lines ended by `quebra` and no line break after the closing brace.
std::string codificar_dados(const Mapa& m, const char* quebra);

// Writes `m` to `caminho` atomically: either the whole new content or the old file stays.
// Throws std::runtime_error when the file cannot be written.
void gravar_dados(const QString& caminho, const Mapa& m);

} // namespace medifolha::armazenamento
