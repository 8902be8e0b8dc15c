#pragma once
// What the kinds of document share, written once: the form's common rows, the sheet's rows
// every prescription draws the same way (the frame, the heading, the patient's lines, the body,
// the issue date, the validity line, the prescriber's block, the practice's foot), the lines
// they compose from several values, and the common requirements. A kind's file (tipo_*.cpp)
// puts its sheet together from these and its own rows with `juntar`, in drawing order, which is
// the page's content stream.

#include "document/leiaute.h"
#include "document/modelo.h"
#include "document/tipos.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace medifolha::documento {

// ---- the form's rows most kinds have ----
namespace campo {
inline constexpr Campo numero{"Numero:", TipoCampo::Linha, &ConteudoPagina::numero, nullptr,
                              true,      "&Numero:"};
inline constexpr Campo data_emissao{
    "Data Emissão (DD/MM/AAAA):", TipoCampo::Data, &ConteudoPagina::data_emissao, nullptr, true,
    "&Data Emissão (DD/MM/AAAA):"};
inline constexpr Campo paciente{"Paciente:", TipoCampo::Linha, &ConteudoPagina::paciente, nullptr,
                                true,        "&Paciente:"};
inline constexpr Campo cpf{"CPF:", TipoCampo::Cpf, &ConteudoPagina::cpf};
inline constexpr Campo idade{"Idade:", TipoCampo::Linha, &ConteudoPagina::idade};
inline constexpr Campo sexo{"Sexo:", TipoCampo::Linha, &ConteudoPagina::sexo};
// The patient's address: a row the settings show (pedir_endereco_paciente) where the kind does
// not ask for it.
inline constexpr Campo endereco_paciente{
    "Endereço do paciente:", TipoCampo::Linha, &ConteudoPagina::endereco_paciente, nullptr, true,
    "&Endereço do paciente:"};
inline constexpr Campo endereco_paciente_opcional{"Endereço do paciente:",
                                                  TipoCampo::Linha,
                                                  &ConteudoPagina::endereco_paciente,
                                                  "pedir_endereco_paciente",
                                                  true,
                                                  "&Endereço do paciente:"};
inline constexpr Campo descritivo{
    "Descritivo da receita:", TipoCampo::Corpo, &ConteudoPagina::descritivo, nullptr, true,
    "Desc&ritivo da receita:"};
inline constexpr Campo assinatura{
    "Assinatura:", TipoCampo::Linha, &ConteudoPagina::assinatura, nullptr, true, "&Assinatura:"};
inline constexpr Campo especialidade{
    "Especialidade:", TipoCampo::Linha, &ConteudoPagina::especialidade, nullptr, true,
    "Especia&lidade:"};
inline constexpr Campo documento{
    "Documento:", TipoCampo::Linha, &ConteudoPagina::documento, nullptr, true, "Doc&umento:"};
} // namespace campo

// ---- the sheet's shared rows ----

// The frame every sheet is drawn in; its line width stays for the lines drawn after it.
Elemento moldura(leiaute::Caixa caixa, double espessura = 1.5);

// "MEDIFOLHA Nº: <number>" (or "MEDIFOLHA" without one), bold at the top left, 4 cm from the
// page's edge. `largura_maxima`: its room (Elemento::largura_maxima; 0 up to the frame).
Elemento cabecalho(double largura_maxima = 0);

// "Paciente: <name>" in bold under the heading; nothing without a name.
Elemento linha_paciente(double largura_maxima = 0);

// "Endereço: <address>" under the patient's line; nothing without one. `bloco`: where it wraps.
Elemento linha_endereco_paciente(double largura_maxima, leiaute::Faixa bloco);

// The body, 12 pt with an 18 pt leading, its first baseline at `onde`.
Elemento corpo(leiaute::Ponto onde);

// "Emissão: <date>" at `onde`: nothing without a date when `rotulo` is empty, the label alone
// (to be filled in by hand) otherwise. `no_corpo`: what the body runs over there.
Elemento linha_emissao(leiaute::Ponto onde, double largura_maxima, std::string_view no_corpo,
                       std::string_view rotulo = {});

// The validity line, from the kind's `validade` (its text made by `texto`, usually
// linha_validade(dias, data)), at `onde` in `tamanho` points.
Elemento linha_de_validade(std::string (*texto)(const ConteudoPagina&), leiaute::Ponto onde,
                           double tamanho, double largura_maxima, std::string_view no_corpo);

// The prescriber's block, right of the page's middle: the signature line 20.5 cm from the top,
// "Assinatura" under it, and the signer's name, specialty (with the RQE) and document, a stack
// that wraps down to `fim`.
struct BlocoPrescritor {
    double fim;                     // the lowest y the signer's lines may wrap to
    double largura_maxima = 0;      // the room of the signer's lines (0: up to the frame)
    std::string_view no_corpo = {}; // what the body runs over there
};
std::array<Elemento, 5> bloco_prescritor(const BlocoPrescritor& bloco);

// The practice's address and telephone: two small lines centred at the foot of `moldura`,
// nothing when neither is set. `bloco`: where they wrap.
Elemento rodape(leiaute::Caixa moldura, double largura_maxima, leiaute::Faixa bloco);

// The lines the shared rows compose: the signer's specialty with its RQE; the practice's
// address and telephone as the foot's lines (a line feed between them); the practice's address
// on one line, its lines joined by " – ".
std::string linha_especialidade(const ConteudoPagina& c);
std::string linhas_rodape(const ConteudoPagina& c);
std::string endereco_em_uma_linha(const ConteudoPagina& c);

// ---- the common requirements ----
namespace exigencia {
inline constexpr Exigencia paciente{&ConteudoPagina::paciente, "nome do paciente"};
inline constexpr Exigencia endereco_paciente{&ConteudoPagina::endereco_paciente,
                                             "endereço do paciente"};
inline constexpr Exigencia data_emissao{&ConteudoPagina::data_emissao, "data de emissão"};
inline constexpr Exigencia endereco_consultorio{&ConteudoPagina::endereco_consultorio,
                                                "endereço do consultório", nullptr, true};
inline constexpr Exigencia telefone_consultorio{&ConteudoPagina::telefone_consultorio,
                                                "telefone do consultório", nullptr, true};
// Asked only when a specialty is printed.
inline constexpr Exigencia rqe{&ConteudoPagina::rqe, "RQE da especialidade",
                               &ConteudoPagina::especialidade};
} // namespace exigencia

// ---- putting a sheet together ----

// The rows in the order given: single rows, arrays of rows, or spans of them.
inline void acrescentar(std::vector<Elemento>& v, const Elemento& e) {
    v.push_back(e);
}
inline void acrescentar(std::vector<Elemento>& v, std::span<const Elemento> es) {
    v.insert(v.end(), es.begin(), es.end());
}
template <std::size_t N>
void acrescentar(std::vector<Elemento>& v, const std::array<Elemento, N>& es) {
    v.insert(v.end(), es.begin(), es.end());
}
template <std::size_t N> void acrescentar(std::vector<Elemento>& v, const Elemento (&es)[N]) {
    v.insert(v.end(), std::begin(es), std::end(es));
}
template <typename... Partes> std::vector<Elemento> juntar(const Partes&... partes) {
    std::vector<Elemento> v;
    (acrescentar(v, partes), ...);
    return v;
}

} // namespace medifolha::documento
