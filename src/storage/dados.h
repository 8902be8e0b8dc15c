#pragma once
// The saved-data file: the form's last values and the two image paths, kept between runs.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QString;

namespace medifolha::armazenamento {

// An ordered map from string to string: keys keep the order they were first inserted in.
// A handful of keys, so a linear search is the fastest lookup there is.
class Mapa {
public:
    using Membro = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Membro>::const_iterator;

    Mapa() = default;
    Mapa(std::initializer_list<Membro> membros) {
        for (const auto& [k, v] : membros)
            (*this)[k] = v;
    }

    std::string& operator[](std::string_view chave) {
        for (auto& [k, v] : membros_) {
            if (k == chave)
                return v;
        }
        return membros_.emplace_back(std::string(chave), std::string()).second;
    }
    const_iterator find(std::string_view chave) const {
        for (auto it = membros_.begin(); it != membros_.end(); ++it) {
            if (it->first == chave)
                return it;
        }
        return membros_.end();
    }
    bool contains(std::string_view chave) const { return find(chave) != end(); }
    // The value of `chave`, or "" when there is no such key.
    std::string valor(std::string_view chave) const {
        const auto it = find(chave);
        return it != end() ? it->second : std::string();
    }
    const_iterator begin() const { return membros_.begin(); }
    const_iterator end() const { return membros_.end(); }
    std::size_t size() const { return membros_.size(); }
    bool empty() const { return membros_.empty(); }
    bool operator==(const Mapa&) const = default;

private:
    std::vector<Membro> membros_;
};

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
