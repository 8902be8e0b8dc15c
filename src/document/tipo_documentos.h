#pragma once
// The kinds of document that are not prescriptions: the medical certificate, the attendance
// declaration, the exams request and the referral (their files tipo_atestado.cpp,
// tipo_comparecimento.cpp, tipo_exames.cpp and tipo_encaminhamento.cpp), their values of
// `tipo_receita`, signature keys and form rows.

#include "document/tipos.h"

#include <string_view>

namespace medifolha::documento {

inline constexpr std::string_view TIPO_ATESTADO = "atestado";
inline constexpr std::string_view TIPO_COMPARECIMENTO = "comparecimento";
inline constexpr std::string_view TIPO_EXAMES = "exames";
inline constexpr std::string_view TIPO_ENCAMINHAMENTO = "encaminhamento";

// The document-type keys of their signed PDFs (ICP-Brasil object identifiers). The attendance
// declaration is not signed digitally: anyone at the desk may sign it by hand.
inline constexpr std::string_view OID_ATESTADO = "2.16.76.1.12.1.2";
inline constexpr std::string_view OID_EXAMES = "2.16.76.1.12.1.3";
inline constexpr std::string_view OID_ENCAMINHAMENTO = "2.16.76.1.12.1.11";

// A check box's value when checked (TipoCampo::Marca).
inline constexpr std::string_view MARCADO = "1";

// Their rows of the form; the captions are the values' keys in the saved-data file.
namespace campo_documentos {
inline constexpr Campo dias_afastamento{
    "Dias de afastamento:", TipoCampo::Linha, &ConteudoPagina::dias_afastamento, nullptr, true,
    "Dias de a&fastamento:"};
inline constexpr Campo inicio_afastamento{"A partir de (DD/MM/AAAA):", TipoCampo::Data,
                                          &ConteudoPagina::inicio_afastamento};
// The diagnosis: the exams request prints it whenever it is filled; the certificate only with
// the patient's consent (the box below), so that on its own the value never reaches the page.
inline constexpr Campo cid{"CID:", TipoCampo::Linha, &ConteudoPagina::cid};
inline constexpr Campo cid_com_consentimento{"CID:", TipoCampo::Linha, &ConteudoPagina::cid,
                                             nullptr, false};
inline constexpr Campo cid_autorizado{"O paciente autoriza o CID no atestado",
                                      TipoCampo::Marca,
                                      &ConteudoPagina::cid_autorizado,
                                      nullptr,
                                      false,
                                      "O paciente autori&za o CID no atestado"};
inline constexpr Campo horario_chegada{
    "Horário de chegada:", TipoCampo::Hora, &ConteudoPagina::horario_chegada, nullptr, true,
    "Horário de che&gada:"};
inline constexpr Campo horario_saida{"Horário de saída:", TipoCampo::Hora,
                                     &ConteudoPagina::horario_saida};
inline constexpr Campo acompanhante_de{"Acompanhante de:", TipoCampo::Linha,
                                       &ConteudoPagina::acompanhante_de};
inline constexpr Campo indicacao_clinica{"Indicação clínica:", TipoCampo::Linha,
                                         &ConteudoPagina::indicacao_clinica};
inline constexpr Campo encaminhado_a{"Encaminhado a:", TipoCampo::Linha,
                                     &ConteudoPagina::encaminhado_a};
// The body, as the exams request and the referral show it: the same row and saved key as a
// prescription's, in the words of the document.
inline constexpr Campo exames_solicitados{"Descritivo da receita:",
                                          TipoCampo::Corpo,
                                          &ConteudoPagina::descritivo,
                                          nullptr,
                                          true,
                                          "Exames solicitados (um po&r linha):"};
inline constexpr Campo motivo_encaminhamento{
    "Descritivo da receita:",   TipoCampo::Corpo, &ConteudoPagina::descritivo, nullptr, true,
    "Motivo e &resumo clínico:"};
} // namespace campo_documentos

const TipoDocumento& tipo_atestado();
const TipoDocumento& tipo_comparecimento();
const TipoDocumento& tipo_exames();
const TipoDocumento& tipo_encaminhamento();

} // namespace medifolha::documento
