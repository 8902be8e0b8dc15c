#pragma once
// Quantities written in words, as a special-control prescription asks ("30 (trinta)
// comprimidos"): the words for 0 to 9,999 in Brazilian Portuguese, in the gender of the unit
// that follows, and the editing command that writes them after the number at the cursor.

#include <QString>
#include <QStringView>

#include <optional>

namespace medifolha::documento {

inline constexpr int MAIOR_POR_EXTENSO = 9999;

enum class Genero { Masculino, Feminino };

// "zero" … "nove mil novecentos e noventa e nove". The feminine changes "um", "dois" and the
// hundreds from two hundred up ("duas mil duzentas e uma"); "mil" and "cem" never change.
// Throws std::out_of_range outside 0 to 9,999.
QString por_extenso(int numero, Genero genero = Genero::Masculino);

// The gender a quantity takes from the word that names its unit ("caixas", "cx", "ampola",
// "colheres", "doses" are feminine; "frascos", "comprimidos", "gramas", "dias", "mL" and any
// word it cannot tell are masculine).
Genero genero_da_unidade(QStringView palavra);

// Whether `texto` reads as the words of `numero` (either gender, "catorze" or "quatorze",
// letter case and spacing aside).
bool extenso_confere(int numero, QStringView texto);

// Whether every word of `texto` is one that numbers are written with: the words of a
// parenthesis the command may rewrite. Never true for an empty or blank text.
bool so_palavras_de_numero(QStringView texto);

// Whether the figures texto[inicio, fim) stand alone as a whole number: not a piece of a
// decimal ("0,5", "2.5"), a fraction or date ("1/2", "8/8h"), a time ("8:00"), and not joined to
// letters ("500mg", "2x").
bool numero_isolado(QStringView texto, int inicio, int fim);

// Text and insertion point, as the body's editor holds them (positions in UTF-16 units, a line
// break counting one).
struct TextoCursor {
    QString texto;
    int cursor = 0;
    bool operator==(const TextoCursor&) const = default;
};

// Writes the words of the whole number at or touching the cursor right after it: "30" becomes
// "30 (trinta)", in the gender of the word that follows ("2 caixas" -> "2 (duas) caixas").
// Words already there in parentheses are written afresh (the figures may have been changed);
// a parenthesis holding anything else is left as it is and the words go before it.
// The insertion point ends after the closing parenthesis.
// Nothing (no change) when the cursor touches no number, or the number does not stand alone
// (numero_isolado) or is above 9,999.
std::optional<TextoCursor> escrever_por_extenso(const QString& texto, int cursor);

} // namespace medifolha::documento
