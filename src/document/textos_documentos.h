#pragma once
// The texts of the medical certificate, the attendance declaration, the exams request and the
// referral, in one place: what their sheets print around the values and what the form says of
// a value it refuses.

#include <string_view>

namespace medifolha::documento::textos {

// ---- the headings: the title alone, or with the document's own number after it ----
inline constexpr std::string_view titulo_atestado = "ATESTADO MÉDICO";
inline constexpr std::string_view titulo_atestado_numero = "ATESTADO MÉDICO Nº: ";
inline constexpr std::string_view titulo_comparecimento = "DECLARAÇÃO DE COMPARECIMENTO";
inline constexpr std::string_view titulo_comparecimento_numero =
    "DECLARAÇÃO DE COMPARECIMENTO Nº: ";
inline constexpr std::string_view titulo_exames = "SOLICITAÇÃO DE EXAMES";
inline constexpr std::string_view titulo_exames_numero = "SOLICITAÇÃO DE EXAMES Nº: ";
inline constexpr std::string_view titulo_encaminhamento = "ENCAMINHAMENTO";
inline constexpr std::string_view titulo_encaminhamento_numero = "ENCAMINHAMENTO Nº: ";

// ---- the certificate ----
// %1 the patient's name, %2 ", CPF <cpf>," or nothing, %3 the time off (frase_afastamento).
inline constexpr std::string_view atestado_declaracao =
    "Atesto, para os devidos fins, que o(a) paciente %1%2 foi por mim atendido(a) nesta data e "
    "%3.";
// %1 the days in figures, %2 in words, %3 the day the time off starts.
inline constexpr std::string_view afastamento_um_dia =
    "necessita de %1 (%2) dia de afastamento de suas atividades a partir de %3";
inline constexpr std::string_view afastamento_dias =
    "necessita de %1 (%2) dias de afastamento de suas atividades a partir de %3";
// Where a value the sentence needs is missing: a blank to fill in by hand.
inline constexpr std::string_view lacuna = "____________";
inline constexpr std::string_view lacuna_curta = "____";
// Without the number of days: the blanks of the figures and the words.
inline constexpr std::string_view afastamento_sem_dias =
    "necessita de ____ (____________) dias de afastamento de suas atividades a partir de %1";
// The CPF set off by commas after the name.
// Days that are not a whole number from 1 to 365, printed as typed (a reminder says so).
inline constexpr std::string_view afastamento_como_digitado =
    "necessita de %1 dias de afastamento de suas atividades a partir de %2";
inline constexpr std::string_view prefixo_cpf = ", CPF ";
inline constexpr std::string_view sufixo_cpf = ",";
// The diagnosis, printed only with the patient's consent.
inline constexpr std::string_view cid = "CID: ";
inline constexpr std::string_view cid_autorizado =
    "CID informado a pedido e com autorização do(a) paciente.";
inline constexpr std::string_view linha_assinatura_paciente = "______________________________";
inline constexpr std::string_view assinatura_paciente = "Assinatura do(a) paciente";

// ---- the attendance declaration ----
// %1 the person's name, %2 ", CPF <cpf>," or nothing, %3 the date, %4 the times
// (intervalo_horario).
inline constexpr std::string_view comparecimento =
    "Declaro, para os devidos fins, que %1%2 compareceu a este serviço em %3, %4.";
// %5 the patient the person came with.
inline constexpr std::string_view comparecimento_acompanhante =
    "Declaro, para os devidos fins, que %1%2 compareceu a este serviço em %3, %4, como "
    "acompanhante do(a) paciente %5.";
// "das 08:30 às 10:15": one o'clock and midnight take the singular ("da 01:00 à 01:40").
inline constexpr std::string_view desde_plural = "das ";
inline constexpr std::string_view desde_singular = "da ";
inline constexpr std::string_view ate_plural = " às ";
inline constexpr std::string_view ate_singular = " à ";
inline constexpr std::string_view sem_horario = "__:__";

// ---- the exams request and the referral ----
inline constexpr std::string_view indicacao_clinica = "Indicação clínica: ";
inline constexpr std::string_view encaminhado_a = "Encaminhado a: ";

// ---- what the form refuses; %1 the field's caption, in the date's style ----
inline constexpr std::string_view cid_invalido =
    "CID inválido: %1\nUse uma letra e dois algarismos, com ou sem um algarismo de subcategoria "
    "depois do ponto: J11 ou J11.1";
inline constexpr std::string_view dias_invalidos =
    "Número de dias inválido: %1\nUse um número inteiro de 1 a 365";
inline constexpr std::string_view horario_invalido =
    "Horário inválido: %1\nUse o formato HH:MM, de 00:00 a 23:59";
// %2 the arrival's caption, %3 the arrival.
inline constexpr std::string_view saida_antes_da_chegada =
    "Horário inválido: %1\nA saída precisa ser depois da chegada (%2 %3)";

// ---- what the reminders say before a document is issued ----
// What the document still lacks, %1 the list of it (TipoDocumento::aviso_faltas).
inline constexpr std::string_view falta_no_atestado = "Falta no atestado: %1.";
inline constexpr std::string_view falta_na_declaracao = "Falta na declaração: %1.";
inline constexpr std::string_view falta_na_solicitacao = "Falta na solicitação de exames: %1.";
inline constexpr std::string_view falta_no_encaminhamento = "Falta no encaminhamento: %1.";
inline constexpr std::string_view lembrete_dias =
    "O número de dias de afastamento é inválido: use um número inteiro de 1 a 365.";
inline constexpr std::string_view lembrete_cid =
    "O CID é inválido: use uma letra e dois algarismos, com ou sem um algarismo depois do ponto "
    "(J11 ou J11.1).";
inline constexpr std::string_view lembrete_cid_sem_autorizacao =
    "O CID não sai no atestado: o paciente não autorizou.";
inline constexpr std::string_view lembrete_cpf = "O CPF do paciente é inválido.";
inline constexpr std::string_view lembrete_chegada =
    "O horário de chegada é inválido: use o formato HH:MM, de 00:00 a 23:59.";
inline constexpr std::string_view lembrete_saida =
    "O horário de saída é inválido: use o formato HH:MM, de 00:00 a 23:59.";
inline constexpr std::string_view lembrete_saida_antes =
    "O horário de saída precisa ser depois do de chegada.";

} // namespace medifolha::documento::textos
