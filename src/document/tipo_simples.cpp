// The simple prescription: the sheet as it has always been printed. Its rows are in drawing
// order, and that order is the page's content stream: keep it.

#include "document/fragmentos.h"

namespace medifolha::documento {

namespace {

using namespace leiaute;

namespace texto {
constexpr std::string_view sobre_assinatura = "fica por cima da data de emissão e da assinatura";
} // namespace texto

constexpr double T(double cm) {
    return H - cm * CM;
}

constexpr Caixa MOLDURA{1.5 * CM, T(26), 18 * CM, 24 * CM};

const Campo CAMPOS[] = {
    campo::numero,     campo::data_emissao, campo::paciente,      campo::endereco_paciente_opcional,
    campo::descritivo, campo::assinatura,   campo::especialidade, campo::documento,
};

const Exigencia EXIGENCIAS[] = {
    exigencia::endereco_paciente,
    exigencia::endereco_consultorio,
    exigencia::data_emissao,
    exigencia::rqe,
};

const ModeloFolha& modelo() {
    // The signer's lines, a stack, and the foot share the room above the frame's lower edge.
    constexpr double FIM_ASSINANTE = T(23.4);
    static const std::vector<Elemento> elementos =
        juntar(moldura(MOLDURA), cabecalho(), linha_paciente(), corpo({2 * CM, T(6)}),
               linha_emissao({2 * CM, T(19.5)}, 0, texto::sobre_assinatura),
               bloco_prescritor({.fim = FIM_ASSINANTE, .no_corpo = texto::sobre_assinatura}),
               // The patient's address: its own line under the patient's, above the body's first
               // line.
               linha_endereco_paciente(0, {T(4.49), T(5.68)}),
               rodape(MOLDURA, 0, {FIM_ASSINANTE, T(25.75)}));
    static const ModeloFolha m{
        .caixa_logo = {1.7 * CM, T(4.2), 4 * CM, 2 * CM},
        .caixa_marca = {3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM},
        .elementos = elementos,
    };
    return m;
}

} // namespace

const TipoDocumento& tipo_simples() {
    static const TipoDocumento tipo{
        .valor = "",
        .nome = "Simples",
        .nome_trabalho = "receita",
        .campos = CAMPOS,
        .modelo = &modelo(),
        .exigencias = EXIGENCIAS,
    };
    return tipo;
}

} // namespace medifolha::documento
