#include "storage/dados.h"

#include "arquivo/arquivo.h"
#include "storage/textos.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace medifolha::armazenamento {

namespace {

// Not ordered_json: its members are found by a linear search, which makes a file of many
// keys load in quadratic time. The file's order is taken from the parser instead.
using Json = nlohmann::json;

// A hand-edited file may hold other kinds of values; they are shown as their JSON text,
// and null as nothing.
std::string como_texto(const Json& valor) {
    if (valor.is_string())
        return valor.get<std::string>();
    if (valor.is_null())
        return {};
    return valor.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Windows-1252 for 0x80-0x9F; the five bytes it leaves undefined stand for themselves, as
// Windows reads them.
constexpr char16_t CP1252_80_9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void anexar_utf8(std::string& saida, char32_t c) {
    if (c < 0x80) {
        saida += static_cast<char>(c);
    } else if (c < 0x800) {
        saida += static_cast<char>(0xC0 | (c >> 6));
        saida += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        saida += static_cast<char>(0xE0 | (c >> 12));
        saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at `p`, or 0 when there is none.
std::size_t sequencia_utf8(const unsigned char* p, std::size_t resta) {
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    std::size_t n;
    unsigned char min2 = 0x80, max2 = 0xBF; // limits of the second byte (no overlong, no surrogate)
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            min2 = 0xA0;
        else if (b == 0xED)
            max2 = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            min2 = 0x90;
        else if (b == 0xF4)
            max2 = 0x8F;
    } else {
        return 0;
    }
    if (resta < n || p[1] < min2 || p[1] > max2)
        return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return n;
}

// The bytes as UTF-8: well-formed UTF-8 is kept, every other byte is read as Windows-1252, the
// code page an editor on a Brazilian Windows machine saves in.
std::string como_utf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto tamanho = static_cast<std::size_t>(bytes.size());
    std::string saida;
    saida.reserve(tamanho);
    for (std::size_t i = 0; i < tamanho;) {
        if (const std::size_t n = sequencia_utf8(p + i, tamanho - i)) {
            saida.append(reinterpret_cast<const char*>(p + i), n);
            i += n;
            continue;
        }
        const unsigned char b = p[i++];
        anexar_utf8(saida, b >= 0xA0 ? char32_t{b} : char32_t{CP1252_80_9F[b - 0x80]});
    }
    return saida;
}

struct Resultado {
    Mapa dados;
    bool existe = false;
    QString problema;     // why an existing file's content cannot be used; empty when it can
    QString erro_leitura; // why an existing file could not be read just now
};

Resultado interpretar(const QByteArray& bytes) {
    Resultado r;
    r.existe = true;
    std::string texto = como_utf8(bytes);
    // Editors on Windows like to start UTF-8 files with a byte-order mark; the values behind
    // it are still the user's.
    if (texto.starts_with("\xEF\xBB\xBF"))
        texto.erase(0, 3);

    // The parser itself does not recurse; what is deeper than the limit is not even built, so
    // nothing later (copying, printing, freeing) can recurse on it either.
    bool fundo = false;
    std::vector<std::string> ordem;
    const Json::parser_callback_t observar = [&](int nivel, Json::parse_event_t evento,
                                                 Json& valor) {
        switch (evento) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            if (nivel >= DADOS_NIVEIS_MAXIMOS) {
                fundo = true;
                return false;
            }
            break;
        case Json::parse_event_t::key:
            if (nivel == 1)
                ordem.push_back(valor.get<std::string>());
            break;
        default:
            break;
        }
        return true;
    };
    const Json doc = Json::parse(texto, observar, false);
    if (doc.is_discarded()) {
        r.problema = textos::JSON_INVALIDO;
        return r;
    }
    if (fundo) {
        r.problema = textos::FUNDO_DEMAIS;
        return r;
    }
    if (!doc.is_object()) {
        r.problema = textos::NAO_E_OBJETO;
        return r;
    }
    // A key written twice keeps its first place and its last value.
    for (const std::string& chave : ordem) {
        if (!r.dados.contains(chave))
            r.dados[chave] = como_texto(doc.at(chave));
    }
    return r;
}

Resultado ler_dados(const QString& caminho) {
    const arquivo::Leitura leitura = arquivo::ler(caminho, DADOS_BYTES_MAXIMO);
    Resultado r;
    r.existe = true;
    switch (leitura.estado) {
    case arquivo::Leitura::Estado::Lido:
        return interpretar(leitura.bytes);
    case arquivo::Leitura::Estado::Ausente:
        r.existe = false;
        break;
    case arquivo::Leitura::Estado::NaoArquivo:
        // A folder by that name is nobody's saved data and is not ours to move: it reads as
        // no file, and a save fails on it.
        if (QFileInfo(caminho).isDir())
            r.existe = false;
        else
            r.problema = textos::NAO_E_ARQUIVO;
        break;
    case arquivo::Leitura::Estado::Grande:
        r.problema = textos::GRANDE_DEMAIS.arg(DADOS_BYTES_MAXIMO);
        break;
    case arquivo::Leitura::Estado::Erro:
        // Passing (another program holds it, a disk hiccup) or fixable by the person: the
        // file's content may be perfectly good, so it is neither moved nor overwritten.
        r.erro_leitura = leitura.motivo;
        break;
    }
    return r;
}

// Moves an unusable file out of the way under a name that says what it is.
ArquivoSeparado separar(const QString& caminho, const QString& motivo) {
    ArquivoSeparado s{caminho, motivo, {}, {}};
    const QString base = caminho + textos::MARCA_ILEGIVEL +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString nome = base;
    for (int n = 2; n < 100; ++n) {
        const QString erro = arquivo::renomear(caminho, nome);
        if (erro.isEmpty()) {
            s.novo_nome = nome;
            s.erro_mover.clear();
            return s;
        }
        s.erro_mover = erro;
        // Only a name already taken (two in the same second) is worth another try.
        if (!QFileInfo::exists(nome) && !QFileInfo(nome).isSymLink())
            break;
        nome = base + QLatin1Char('-') + QString::number(n);
    }
    return s;
}

} // namespace

Mapa carregar_dados(const QString& caminho) {
    return ler_dados(caminho).dados;
}

Carga abrir_dados(const QString& caminho) {
    Resultado r = ler_dados(caminho);
    Carga c{std::move(r.dados), std::nullopt, r.erro_leitura};
    if (r.existe && !r.problema.isEmpty())
        c.separado = separar(caminho, r.problema);
    return c;
}

QString descrever_erro_leitura(const QString& caminho, const QString& motivo) {
    return textos::NAO_LIDO.arg(caminho, motivo);
}

Mapa mesclar(const Mapa& lido, const Mapa& meu, const Mapa& atual,
             const std::function<bool(std::string_view chave)>& nossa) {
    Mapa r;
    for (const auto& [chave, valor] : meu) {
        if (valor != lido.valor(chave)) {
            r[chave] = valor; // changed here
        } else if (const auto no_arquivo = atual.find(chave); no_arquivo != atual.end()) {
            r[chave] = no_arquivo->second;
        } else if (valor.empty()) {
            r[chave] = valor; // empty either way: written as this window writes it
        }
        // else another window cleared a setting this one did not touch: it stays cleared.
    }
    for (const auto& [chave, valor] : atual) {
        if (!meu.contains(chave) && !valor.empty() && lido.valor(chave).empty() && nossa(chave))
            r[chave] = valor;
    }
    return r;
}

Mapa mesclar_com_arquivo(const QString& caminho, const Mapa& lido, const Mapa& meu,
                         const std::function<bool(std::string_view chave)>& nossa) {
    const Resultado atual = ler_dados(caminho);
    if (!atual.erro_leitura.isEmpty())
        throw std::runtime_error(textos::ERRO_LER.arg(caminho, atual.erro_leitura).toStdString());
    if (!atual.existe || !atual.problema.isEmpty())
        return meu;
    return mesclar(lido, meu, atual.dados, nossa);
}

QString descrever(const ArquivoSeparado& s) {
    if (!s.novo_nome.isEmpty())
        return textos::SEPARADO.arg(s.original, s.motivo, s.novo_nome);
    return textos::NAO_SEPARADO.arg(s.original, s.motivo, s.erro_mover);
}

std::string codificar_dados(const Mapa& m, const char* quebra) {
    if (m.empty())
        return "{}";
    // Escapes only what JSON requires (with lower-case \u00xx) and keeps UTF-8 as is; a line
    // feed inside a value is always escaped, so every line break here is a member's end.
    const auto como_json = [](const std::string& s) {
        return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::string saida = "{";
    bool primeiro = true;
    for (const auto& [chave, valor] : m) {
        if (!primeiro)
            saida += ',';
        primeiro = false;
        saida += quebra;
        saida += "    ";
        saida += como_json(chave);
        saida += ": ";
        saida += como_json(valor);
    }
    saida += quebra;
    saida += '}';
    return saida;
}

void gravar_dados(const QString& caminho, const Mapa& m) {
#ifdef _WIN32
    const std::string conteudo = codificar_dados(m, "\r\n");
#else
    const std::string conteudo = codificar_dados(m, "\n");
#endif
    // What the user saved before is never overwritten because this run could not read it.
    const Resultado atual = ler_dados(caminho);
    if (!atual.erro_leitura.isEmpty())
        throw std::runtime_error(textos::ERRO_LER.arg(caminho, atual.erro_leitura).toStdString());
    if (atual.existe && !atual.problema.isEmpty()) {
        const ArquivoSeparado s = separar(caminho, atual.problema);
        if (s.novo_nome.isEmpty())
            throw std::runtime_error(
                textos::ERRO_SEPARAR.arg(caminho, s.motivo, s.erro_mover).toStdString());
    }
    try {
        arquivo::gravar(caminho, QByteArrayView(conteudo.data(), std::ssize(conteudo)),
                        arquivo::Tipo::Trabalho, arquivo::Espera::Duravel);
    } catch (const arquivo::ErroGravacao& e) {
        throw std::runtime_error(
            textos::ERRO_GRAVAR.arg(caminho, QString::fromUtf8(e.what())).toStdString());
    }
}

} // namespace medifolha::armazenamento
