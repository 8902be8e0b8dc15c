#pragma once
// The rules of the medical certificate, the attendance declaration, the exams request and the
// referral that need no widget: the diagnosis code's shape, the days off and the sentence that
// states them, the times of an attendance, and the exams' numbering. Texts are UTF-8; only the
// ASCII digits 0-9 count, as in the date.

#include <optional>
#include <string>
#include <string_view>

namespace medifolha::documento {

// ---- the diagnosis (CID-10) ----

// A CID-10 code as the certificate and the exams request print it: a letter, two digits and,
// for a subcategory, a point and one digit ("J11", "J11.1"). Taken as typed with blanks around,
// in lower case, and without the point ("j111"), the way the national tables write it; any
// letter counts, U included (U07.1 is COVID-19). Nothing for any other text, the empty one too.
std::optional<std::string> cid_normalizado(std::string_view texto);

// The form's message for a code of any other shape. `legenda` the field's caption.
std::string mensagem_cid(std::string_view legenda);

// ---- the time off ----

inline constexpr int MENOS_DIAS_AFASTAMENTO = 1;
inline constexpr int MAIS_DIAS_AFASTAMENTO = 365;

// The days of a certificate's time off: whole ASCII digits, blanks around allowed, from 1 to
// 365. Nothing for anything else (a sign, a fraction, "3 dias", zero, 366).
std::optional<int> dias_de_afastamento(std::string_view texto);
std::string mensagem_dias(std::string_view legenda);

// The day the time off starts: the one typed, or the issue date when none was.
std::string inicio_do_afastamento(std::string_view digitado, std::string_view emissao);

// "necessita de 3 (três) dias de afastamento de suas atividades a partir de 11/01/2027"; for
// one day "1 (um) dia". Throws std::out_of_range for days outside 1 to 365.
std::string frase_afastamento(int dias, std::string_view a_partir_de);

// The certificate's statement as printed: the patient, the CPF when there is one, and the time
// off (its sentence; blanks to fill in by hand for missing days, name or start day; days that
// are not 1 to 365 as typed, without words, for the reminder to point out).
std::string declaracao_atestado(std::string_view paciente, std::string_view cpf,
                                std::string_view dias, std::string_view a_partir_de);

// ---- the times of an attendance ----

// Minutes since midnight of a time written HH:MM, from 00:00 to 23:59 (two digits each, the
// colon, nothing around). Nothing for any other text.
std::optional<int> minutos_do_horario(std::string_view texto);

enum class ProblemaHorario {
    Nenhum,     // both valid, leaving after arriving; or either empty (a reminder's business)
    Chegada,    // the arrival is not a time
    Saida,      // the departure is not a time
    SaidaAntes, // the departure is not after the arrival (an attendance ends the day it began)
};
ProblemaHorario verificar_horarios(std::string_view chegada, std::string_view saida);

// The form's message for a problem other than Nenhum: the arrival's or departure's caption as
// the problem names it.
std::string mensagem_horario(ProblemaHorario problema, std::string_view legenda_chegada,
                             std::string_view chegada, std::string_view legenda_saida);

// "das 08:30 às 10:15" ("da 01:00 à 01:40": one o'clock and midnight take the singular); a
// missing time is a blank to fill in by hand, one that is not HH:MM is printed as typed.
std::string intervalo_horario(std::string_view chegada, std::string_view saida);

// The declaration as printed: who attended, the CPF when there is one, the day and the times,
// and, with `acompanhado` filled, whom the person came with.
std::string declaracao_comparecimento(std::string_view pessoa, std::string_view cpf,
                                      std::string_view data, std::string_view chegada,
                                      std::string_view saida, std::string_view acompanhado);

// ---- the exams ----

// The exams' body with one number per exam: each line that holds something is numbered "1. ",
// "2. "… in order; blank lines stay, unnumbered, and are not counted. A line that starts with a
// number of its own ("1.", "2)", "3 -") or a bullet ("-", "•", "*") followed by a blank has it
// replaced, so nothing is numbered twice and the numbers run on whatever was typed. A line
// feed, CR LF or a lone CR ends a line.
std::string numerar_exames(std::string_view corpo);

} // namespace medifolha::documento
