#include "storage/dados.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace medifolha::armazenamento {

namespace {

using Json = nlohmann::ordered_json;

// A hand-edited file may hold other kinds of values; they are shown as their JSON text,
// and null as nothing.
std::string como_texto(const Json& valor) {
    if (valor.is_string())
        return valor.get<std::string>();
    if (valor.is_null())
        return {};
    return valor.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Mapa carregar_dados(const QString& caminho) {
    if (!QFileInfo::exists(caminho))
        return {};
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = arquivo.readAll();
    if (arquivo.error() != QFileDevice::NoError)
        return {};

    // Editors on Windows like to start UTF-8 files with a byte-order mark; the values behind
    // it are still the user's.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    // The parser rejects malformed UTF-8 inside strings, so a successful parse is valid text.
    const Json doc = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return {};

    Mapa m;
    for (const auto& [chave, valor] : doc.items())
        m[chave] = como_texto(valor);
    return m;
}

std::string codificar_dados(const Mapa& m, const char* quebra) {
    if (m.empty())
        return "{}";
    Json obj = Json::object();
    for (const auto& [chave, valor] : m)
        obj[chave] = valor;
    // dump(4) escapes only what JSON requires (with lower-case \u00xx) and keeps UTF-8 as is.
    // A line feed inside a value is always escaped, so every raw '\n' is a line end.
    const std::string lf = obj.dump(4, ' ', false, Json::error_handler_t::replace);
    if (std::string_view(quebra) == "\n")
        return lf;
    std::string saida;
    saida.reserve(lf.size() + m.size() + 2);
    for (char c : lf) {
        if (c == '\n')
            saida += quebra;
        else
            saida += c;
    }
    return saida;
}

void gravar_dados(const QString& caminho, const Mapa& m) {
#ifdef _WIN32
    const std::string conteudo = codificar_dados(m, "\r\n");
#else
    const std::string conteudo = codificar_dados(m, "\n");
#endif
    // QSaveFile writes beside the target and renames over it on commit, so a crash or a full
    // disk leaves the previous file whole. Unbuffered, because a buffered write that the disk
    // refuses halfway can still be committed as a short file.
    QSaveFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error("não foi possível gravar " + caminho.toStdString() + ": " +
                                 arquivo.errorString().toStdString());
    const auto tamanho = static_cast<qint64>(conteudo.size());
    if (arquivo.write(conteudo.data(), tamanho) != tamanho || !arquivo.commit())
        throw std::runtime_error("não foi possível gravar " + caminho.toStdString() + ": " +
                                 arquivo.errorString().toStdString());
}

} // namespace medifolha::armazenamento
