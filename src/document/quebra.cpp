#include "document/quebra.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringDecoder>

namespace medifolha::documento {

namespace {

constexpr qsizetype LIMITE = 65;

// The breaks that end a paragraph (CR LF counts once, see quebrar_linhas).
bool quebra_paragrafo(char32_t c) {
    switch (c) {
    case U'\n':
    case U'\r':
    case U'\v':
    case U'\f':
    case U'\x1C':
    case U'\x1D':
    case U'\x1E':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
        return true;
    default:
        return false;
    }
}

// Encoded here because QString::fromUcs4 takes a U+FEFF at the start of a line for a
// byte-order mark and drops it. The code points come from decoded UTF-8: no surrogates.
std::string utf8(const std::u32string& s) {
    std::string saida;
    saida.reserve(s.size());
    for (const char32_t c : s) {
        if (c < 0x80) {
            saida += static_cast<char>(c);
        } else if (c < 0x800) {
            saida += static_cast<char>(0xC0 | (c >> 6));
            saida += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            saida += static_cast<char>(0xE0 | (c >> 12));
            saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            saida += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            saida += static_cast<char>(0xF0 | (c >> 18));
            saida += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            saida += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return saida;
}

void quebrar_paragrafo(const std::u32string& paragrafo, std::vector<std::string>& linhas) {
    std::u32string lin;
    bool tem_palavra = false;
    std::size_t i = 0;
    while (i < paragrafo.size()) {
        // QChar::isSpace is the Unicode White_Space set: U+00A0 and the other spaces included.
        if (QChar::isSpace(paragrafo[i])) {
            ++i;
            continue;
        }
        std::size_t fim = i;
        while (fim < paragrafo.size() && !QChar::isSpace(paragrafo[fim]))
            ++fim;
        const std::u32string_view palavra(paragrafo.data() + i, fim - i);
        if (!lin.empty() && static_cast<qsizetype>(lin.size() + palavra.size()) >= LIMITE) {
            linhas.push_back(utf8(lin));
            lin.clear();
        }
        lin.append(palavra);
        lin.push_back(U' ');
        tem_palavra = true;
        i = fim;
    }
    // A paragraph without words (empty or only blanks) still takes one line.
    linhas.push_back(tem_palavra ? utf8(lin) : std::string());
}

} // namespace

std::vector<std::string> quebrar_linhas(std::string_view texto) {
    // Counting happens in code points; invalid UTF-8 becomes U+FFFD, one character each. A
    // leading U+FEFF is a character of the text like any other (QString::fromUtf8 would drop
    // it as a byte-order mark).
    QStringDecoder decodificador(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                           QStringDecoder::Flag::Stateless);
    const QList<uint> ucs4 =
        QString(decodificador(QByteArrayView(texto.data(), static_cast<qsizetype>(texto.size()))))
            .toUcs4();
    std::vector<std::string> linhas;
    std::u32string paragrafo;
    for (qsizetype i = 0; i < ucs4.size(); ++i) {
        const char32_t c = ucs4[i];
        if (!quebra_paragrafo(c)) {
            paragrafo.push_back(c);
            continue;
        }
        if (c == U'\r' && i + 1 < ucs4.size() && ucs4[i + 1] == U'\n')
            ++i;
        quebrar_paragrafo(paragrafo, linhas);
        paragrafo.clear();
    }
    // A break at the very end does not open a further, empty paragraph.
    if (!paragrafo.empty())
        quebrar_paragrafo(paragrafo, linhas);
    return linhas;
}

} // namespace medifolha::documento
