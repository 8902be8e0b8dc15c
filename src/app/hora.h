#pragma once
// The attendance's time fields: typed as bare digits, shown as HH:MM, from 00:00 to 23:59.
// Only the ASCII digits 0-9 count, as in the date. The editing works on the digits alone, the
// way the date's does (data.h), and refuses a digit that no time could continue.

#include "app/data.h"

#include <QString>

#include <optional>

namespace medifolha {

inline constexpr int DIGITOS_HORA = 4;

// Keeps the first 4 digits and puts the colon in once two are there: "0" -> "0", "08" -> "08:",
// "083" -> "08:3".
QString aplicar_mascara_hora(const QString& texto);

// A whole time as people write or paste it, "8:30", "08:30", "8h30", "8h", "08h00", blanks
// around allowed, written as HH:MM; nothing for any other text, or a time past 23:59.
std::optional<QString> hora_colada(const QString& texto);

// Why an edit was refused: the digits would make an hour past 23 or minutes past 59.
enum class RecusaHora { Nenhuma, Horas, Minutos };

struct EdicaoHora {
    std::optional<EstadoData> estado; // nothing: the entry stays exactly as it was
    RecusaHora recusa = RecusaHora::Nenhuma;
};

// The entry after one edit, as editar_data does it for the date: the selection's digits are
// replaced or removed; Backspace and Delete remove the nearest digit on their side, skipping the
// colon; with all four digits there, a digit typed before the end replaces the one after it.
// A first digit from 3 to 9 typed into an empty entry is an hour of its own ("8" -> "08:").
// An insertion whose digits could begin no time from 00:00 to 23:59 is refused, saying why;
// removing is never refused (what it leaves is the form's to check, mensagem_hora).
EdicaoHora editar_hora(const EstadoData& antes, EdicaoData edicao, const QString& inserido = {});

// The masked form of a text that something other than a key press changed.
EstadoData remascarar_hora(const QString& texto, int cursor);

// What the entry says of a refused edit; empty for Nenhuma.
QString mensagem_recusa_hora(RecusaHora recusa);

} // namespace medifolha
