#pragma once
// What the medical certificate, the attendance declaration, the exams request and the referral
// (tipo_atestado.cpp, tipo_comparecimento.cpp, tipo_exames.cpp, tipo_encaminhamento.cpp) share
// beyond the fragments every sheet has: the frame and the images' boxes of the prescription,
// the heading with the document's title and its own number, the patient's CPF line, the
// statement drawn as the body is, and their rows of the form.

#include "document/fragmentos.h"
#include "document/leiaute.h"
#include "document/textos_documentos.h"

#include <string>
#include <string_view>

namespace medifolha::documento::folhas {

using namespace leiaute;

constexpr double T(double cm) {
    return H - cm * CM;
}

constexpr Caixa CAIXA_LOGO{1.7 * CM, T(4.2), 4 * CM, 2 * CM};
constexpr Caixa CAIXA_MARCA{3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM};
constexpr Caixa MOLDURA{1.5 * CM, T(26), 18 * CM, 24 * CM};
// The statement's first line, as a prescription's body.
constexpr Ponto CORPO{2 * CM, T(6)};
// The issue date, left of the signer's block, whose room ends before the signature line.
constexpr Ponto EMISSAO{2 * CM, T(19.5)};
constexpr double LARGURA_ESQUERDA = 8.5 * CM;
// The statement's room: from its start to 0.5 cm inside the frame's right edge.
constexpr double LARGURA_CORPO = MOLDURA.x + MOLDURA.largura - MARGEM_MOLDURA - CORPO.x;
constexpr double TAMANHO_CORPO = 12;
constexpr double FIM_ASSINANTE = T(23.4);
constexpr Faixa BLOCO_RODAPE{FIM_ASSINANTE, T(25.75)};
constexpr Faixa BLOCO_SEGUNDA_LINHA{T(4.49), T(5.4)};

namespace dizeres {
constexpr std::string_view cpf = "CPF: ";
constexpr std::string_view emissao = "Emissão:";
constexpr std::string_view campo_cpf = "CPF";
constexpr std::string_view o_cpf = "O CPF do paciente";
constexpr std::string_view sobre_assinatura = "fica por cima da data de emissão e da assinatura";
} // namespace dizeres

// "<TÍTULO> Nº: <number>", or the title alone without a number: the shared heading's place and
// type with the document's own title.
inline Elemento titulo(std::string_view com_numero, std::string_view sem_numero) {
    Elemento e = cabecalho();
    e.prefixo = com_numero;
    e.sem_valor = sem_numero;
    return e;
}

// "CPF: <cpf>" under the patient's line; nothing without one.
inline Elemento linha_cpf() {
    return {.desenho = Desenho::Texto,
            .campo = &ConteudoPagina::cpf,
            .prefixo = dizeres::cpf,
            .opcional = true,
            .tamanho = 12,
            .onde = {4 * CM, T(4.8)},
            .bloco = BLOCO_SEGUNDA_LINHA,
            .nome = dizeres::campo_cpf,
            .o_campo = dizeres::o_cpf};
}

// A statement composed from several values, drawn and broken as a prescription's body is.
inline Elemento declaracao(std::string (*composto)(const ConteudoPagina&), std::string_view nome) {
    Elemento e = corpo(CORPO);
    e.campo = nullptr;
    e.composto = composto;
    e.nome = nome;
    return e;
}

inline Elemento emissao() {
    return linha_emissao(EMISSAO, LARGURA_ESQUERDA, dizeres::sobre_assinatura, dizeres::emissao);
}

inline std::array<Elemento, 5> assinante() {
    return bloco_prescritor({.fim = FIM_ASSINANTE, .no_corpo = dizeres::sobre_assinatura});
}

inline Elemento pe() {
    return rodape(MOLDURA, 0, BLOCO_RODAPE);
}

// A statement the program writes, broken into lines that fit its room at the body's size as
// well as the body's own rule (quebra.h), so that the body's breaking keeps them as they are:
// a name in capitals never runs past the frame. Its line feeds stay; a single word wider than
// the room keeps a line of its own.
std::string em_linhas(std::string_view texto);

// The sheet of these elements, with the prescription's images' boxes and copy marks.
inline ModeloFolha folha(std::span<const Elemento> elementos) {
    ModeloFolha m{};
    m.caixa_logo = CAIXA_LOGO;
    m.caixa_marca = CAIXA_MARCA;
    m.elementos = elementos;
    return m;
}

inline std::string aparado(std::string_view t) {
    const auto inicio = t.find_first_not_of(" \t");
    if (inicio == std::string_view::npos)
        return {};
    return std::string(t.substr(inicio, t.find_last_not_of(" \t") - inicio + 1));
}

} // namespace medifolha::documento::folhas
