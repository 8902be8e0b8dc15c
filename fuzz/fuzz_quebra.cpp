// Any bytes, valid UTF-8 or not, as the prescription body: the lines keep every word in
// order, one blank after each, and only a lone long word makes a line wider than 64.

#include "apoio.h"

#include "document/quebra.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringDecoder>

using medifolha::documento::quebrar_linhas;

namespace {

bool separador(char32_t c) {
    switch (c) {
    case U'\x1C':
    case U'\x1D':
    case U'\x1E':
    case U'\u2028':
    case U'\u2029':
        return true;
    default:
        return QChar::isSpace(c); // LF, CR, VT, FF, U+0085 are white space too
    }
}

// The text's characters without its white space and paragraph breaks.
std::u32string sem_brancos(const QString& texto) {
    std::u32string s;
    for (const uint c : texto.toUcs4()) {
        if (!separador(c))
            s.push_back(c);
    }
    return s;
}

// UTF-8 as the body holds it: invalid bytes become U+FFFD and a leading U+FEFF stays.
QString texto_de(std::string_view utf8) {
    QStringDecoder decodificador(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                           QStringDecoder::Flag::Stateless);
    return decodificador(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    const std::vector<std::string> linhas = quebrar_linhas(texto);

    FUZZ_EXIGIR(texto.empty() == linhas.empty());
    std::u32string juntas;
    for (const std::string& linha : linhas) {
        const QString l = texto_de(linha);
        FUZZ_EXIGIR(l.toStdString() == linha); // valid UTF-8
        if (l.isEmpty())
            continue;
        const QList<uint> ucs4 = l.toUcs4();
        // Words joined by one blank, and one blank after the last.
        FUZZ_EXIGIR(ucs4.back() == U' ' && ucs4.front() != U' ');
        qsizetype brancos = 0;
        for (qsizetype i = 0; i < ucs4.size(); ++i) {
            FUZZ_EXIGIR(ucs4[i] == U' ' || !separador(ucs4[i]));
            if (ucs4[i] == U' ') {
                ++brancos;
                FUZZ_EXIGIR(i == 0 || ucs4[i - 1] != U' ');
            }
        }
        const qsizetype visiveis = ucs4.size() - 1;
        FUZZ_EXIGIR(brancos == 1 || visiveis <= 64);
        juntas += sem_brancos(l);
    }
    FUZZ_EXIGIR(juntas == sem_brancos(texto_de(texto)));
    return 0;
}
