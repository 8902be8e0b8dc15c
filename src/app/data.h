#pragma once
// The issue-date field: typed as bare digits, shown as DD/MM/AAAA.
// Only the ASCII digits 0-9 count, in the mask, the editing and the validation alike.

#include <QString>

#include <optional>

namespace medifolha {

inline constexpr int DIGITOS_DATA = 8;

// Keeps the first 8 digits and puts the slashes in: "1234" -> "12/34/", "123" -> "12/3".
QString aplicar_mascara_data(const QString& texto);

// A day of 1-2 digits, a month of 1-2 digits and a year of 4 digits other than 0000, separated
// by '/', with nothing around them, naming a real day of the Gregorian calendar.
bool data_valida(const QString& texto);

// A time of a field of kind Hora: hours of 1-2 digits (0 to 23), ':' and minutes of 2 digits
// (00 to 59), with nothing around them.
bool hora_valida(const QString& texto);

// Why a text written as a date (day, month and year as `data_valida` reads them) names no day
// of the calendar: "29/02/2023 não existe: 2023 não é bissexto", "31/04 não existe: abril tem 30
// dias". Empty when the date exists or the text is not written as a date at all.
QString motivo_data_inexistente(const QString& texto);

// A whole date as people paste it, "AAAA-MM-DD" or "D/M/AAAA" with blanks around, written as
// DD/MM/AAAA; nothing for any other text.
std::optional<QString> data_colada(const QString& texto);

// What the date entry shows: its text, the insertion point, and the other end of the selection
// (equal to `cursor` when nothing is selected).
struct EstadoData {
    QString texto;
    int cursor = 0;
    int ancora = 0;
    bool operator==(const EstadoData&) const = default;
};

enum class EdicaoData {
    Inserir,      // typed or pasted text: replaces the selection
    ApagarAntes,  // Backspace
    ApagarDepois, // Delete
};

// The entry after one edit, worked on the digits alone, so the slashes never stand in the way:
// the selection's digits are replaced or removed; Backspace and Delete without a selection remove
// the nearest digit on their side, skipping a slash; text is masked again and the insertion
// point stays where the edit was (past a slash that follows an inserted digit). When all eight
// digits are there, a digit typed before the end replaces the one after it.
// Returns nothing when the edit would change no digit, or could only drop a digit the person
// typed: then the entry must stay exactly as it was.
std::optional<EstadoData> editar_data(const EstadoData& antes, EdicaoData edicao,
                                      const QString& inserido = {});

// The masked form of a text that something other than a key press changed (a paste from the
// context menu, an undo), with the insertion point after the same digits as in `texto`.
EstadoData remascarar_data(const QString& texto, int cursor);

} // namespace medifolha
