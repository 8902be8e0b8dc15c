#include "document/winansi.h"

#include "mupdf/contexto.h"

#include <mupdf/fitz.h>

#include <QChar>
#include <QList>
#include <QString>

#include <optional>

namespace medifolha::documento {

namespace {

// Equivalents for common characters that neither Windows-1252 nor their compatibility
// decomposition cover.
std::optional<std::string_view> equivalente(char32_t c) {
    switch (c) {
    case U'\u2010': // hyphen
    case U'\u2011': // non-breaking hyphen
    case U'\u2012': // figure dash
    case U'\u2015': // horizontal bar
    case U'\u2043': // hyphen bullet
    case U'\u2212': // minus sign
    case U'\uFE63': // small hyphen-minus
        return "-";
    case U'\u2264':
        return "<=";
    case U'\u2265':
        return ">=";
    case U'\u2260':
        return "!=";
    case U'\u2248':
        return "~";
    case U'\u2192':
        return "->";
    case U'\u2190':
        return "<-";
    case U'\u2194':
        return "<->";
    case U'\u21D2':
        return "=>";
    case U'\u2044': // fraction slash, as in the decomposition of '⅓'
    case U'\u2215': // division slash
        return "/";
    case U'\u2032': // prime
        return "'";
    case U'\u2033': // double prime
        return "\"";
    case U'\u03BC': // Greek mu, typed for "µg"
        return "\xB5";
    case U'\u2219': // bullet operator
    case U'\u22C5': // dot operator
        return "\xB7";
    default:
        return std::nullopt;
    }
}

bool invisivel(char32_t c) {
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

// A combining mark that only decorates its letter, so dropping it keeps the meaning; the
// overlays (U+0334..U+0338) negate or strike through, as in '≠' = '=' + U+0338.
bool acento(char32_t c) {
    return QChar::category(c) == QChar::Mark_NonSpacing && !(c >= 0x0334 && c <= 0x0338);
}

// The character's own byte, without any substitution; -1 if it has none.
int byte_1252(char32_t c) {
    if (invisivel(c))
        return -1;
    return fz_windows_1252_from_unicode(static_cast<int>(c));
}

void acrescentar_substituto(char32_t c, std::string& saida) {
    if (const auto eq = equivalente(c)) {
        saida += *eq;
        return;
    }
    // The compatibility decomposition gives 'o' for 'ő', "fi" for 'ﬁ', ASCII for full-width
    // forms; it is used only when every piece of it can be drawn.
    const QString decomposto = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    if (decomposto.size() != 1 || decomposto.at(0).unicode() != c) {
        std::string pedacos;
        bool completo = true;
        for (const uint d : decomposto.toUcs4()) {
            if (QChar::isSpace(d))
                pedacos += ' ';
            else if (const int b = byte_1252(d); b >= 0)
                pedacos += static_cast<char>(b);
            else if (const auto eq = equivalente(d))
                pedacos += *eq;
            else if (!acento(d)) {
                completo = false;
                break;
            }
        }
        if (completo && !pedacos.empty()) {
            saida += pedacos;
            return;
        }
    }
    if (acento(c))
        return; // a mark left without a letter to compose with
    saida += '?';
}

} // namespace

std::string substituto_winansi(char32_t c) {
    std::string saida;
    if (QChar::isSpace(c))
        saida += ' ';
    else if (invisivel(c))
        return saida;
    else if (const int b = fz_windows_1252_from_unicode(static_cast<int>(c)); b >= 0)
        saida += static_cast<char>(b);
    else
        acrescentar_substituto(c, saida);
    return saida;
}

bool desenhavel_em_winansi(char32_t c) {
    return QChar::isSpace(c) || byte_1252(c) >= 0;
}

double largura_texto(std::string_view winansi, bool negrito, double tamanho) {
    fz_context* ctx = mupdf::contexto();
    const char* bytes = winansi.data();
    const size_t n = winansi.size();
    fz_font* fonte = nullptr;
    float largura = 0;
    mupdf::ErroCapturado erro;
    fz_var(fonte);
    fz_try(ctx) {
        fonte = fz_new_base14_font(ctx, negrito ? "Helvetica-Bold" : "Helvetica");
        for (size_t i = 0; i < n; ++i) {
            const int unicode = fz_unicode_from_windows_1252[static_cast<unsigned char>(bytes[i])];
            largura += fz_advance_glyph(ctx, fonte, fz_encode_character(ctx, fonte, unicode), 0);
        }
    }
    fz_always(ctx) {
        fz_drop_font(ctx, fonte);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return largura * tamanho;
}

std::string para_winansi(std::string_view utf8) {
    const QString nfc = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
                            .normalized(QString::NormalizationForm_C);
    std::string saida;
    saida.reserve(utf8.size());
    for (const uint c : nfc.toUcs4()) {
        if (QChar::isSpace(c))
            saida += ' ';
        else if (invisivel(c))
            continue;
        else if (const int b = fz_windows_1252_from_unicode(static_cast<int>(c)); b >= 0)
            saida += static_cast<char>(b);
        else
            acrescentar_substituto(c, saida);
    }
    return saida;
}

} // namespace medifolha::documento
