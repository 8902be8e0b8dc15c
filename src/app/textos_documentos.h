#pragma once
// What the form's entries of the certificate, the attendance declaration, the exams request and
// the referral say, in one place.

#include <QString>

namespace medifolha::textos {

// A digit the time entry refuses, shown beside the entry.
inline const QString hora_recusada_horas =
    QStringLiteral("Horário inválido: as horas vão de 00 a 23 (formato HH:MM)");
inline const QString hora_recusada_minutos =
    QStringLiteral("Horário inválido: os minutos vão de 00 a 59 (formato HH:MM)");
// A pasted time that names no time of the day.
inline const QString hora_colada_invalida =
    QStringLiteral("Horário inválido: “%1”\nUse o formato HH:MM, de 00:00 a 23:59");

// A certificate, exams request or referral that lacks what it must hold to be signed. %1 the
// kind's name, %2 what the form leaves blank ("dias de afastamento e CRM do médico").
inline const QString documento_falta_para_assinar = QStringLiteral(
    "O documento \"%1\" não foi assinado: falta %2. Um arquivo assinado não pode ser corrigido "
    "depois; preencha e assine de novo.");

} // namespace medifolha::textos
