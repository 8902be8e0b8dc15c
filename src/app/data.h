#pragma once
// The issue-date field: typed as bare digits, shown as DD/MM/AAAA.
// Only the ASCII digits 0-9 count, in the mask and in the validation alike.

#include <QString>

namespace medifolha {

// Keeps the first 8 digits and puts the slashes in: "1234" -> "12/34/", "123" -> "12/3".
QString aplicar_mascara_data(const QString& texto);

// A day of 1-2 digits, a month of 1-2 digits and a year of 4 digits other than 0000, separated
// by '/', with nothing around them, naming a real day of the Gregorian calendar.
bool data_valida(const QString& texto);

} // namespace medifolha
