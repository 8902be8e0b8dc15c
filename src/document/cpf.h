#pragma once
// The patient's CPF, which the special-control sheet requires: typed as bare digits, shown as
// 000.000.000-00, and checked by its two check digits. A foreigner's passport number goes in
// the same field and is taken as typed.
// Only the ASCII digits 0-9 count, as in the date.

#include <QString>

namespace medifolha::documento {

inline constexpr int DIGITOS_CPF = 11;

// Keeps the first 11 digits and puts the dots and the dash in once a digit follows them
// ("1234" -> "123.4", "12345678901" -> "123.456.789-01"), so Backspace never meets a
// separator the mask would put back. A text starting with a letter (a passport number) is
// returned as it is.
QString aplicar_mascara_cpf(const QString& texto);

// The masked text with the insertion point after the same digits as in `texto` at `cursor`:
// what the entry shows after any edit.
struct CpfEditado {
    QString texto;
    int cursor = 0;
    bool operator==(const CpfEditado&) const = default;
};
CpfEditado remascarar_cpf(const QString& texto, int cursor);

// A passport number: starts with a letter, then 5 to 19 more ASCII letters or digits.
bool parece_passaporte(const QString& texto);

enum class ProblemaCpf {
    Nenhum,            // empty, a valid CPF, or a passport number
    Formato,           // not 11 digits, bare or as 000.000.000-00
    DigitosIguais,     // 000.000.000-00, 111.111.111-11 …: pass the check, never issued
    DigitoVerificador, // the last two digits do not follow from the first nine
};

// Like the date, an empty field is not a fault here: a missing CPF is a reminder's business.
ProblemaCpf verificar_cpf(const QString& texto);

// The message box's text for a problem other than Nenhum, in the date's style: "CPF inválido: "
// and the field's caption, a line break, and what to do.
QString mensagem_cpf(ProblemaCpf problema, const QString& legenda);

} // namespace medifolha::documento
