// The antimicrobial prescription: the simple sheet's layout, which the norm allows, with the
// patient's age and sex, the kind of prescription and its validity, and the blanks the
// pharmacy fills in when it dispenses (the date, the quantity, the batch, the pharmacist and
// their signature, which the norm has it write on both copies). Always two copies, each saying
// who keeps it: the norm has the pharmacy keep the second and give the first back.

#include "document/fragmentos.h"
#include "document/receituario.h"

namespace medifolha::documento {

namespace {

using namespace leiaute;
using C = ConteudoPagina;

// What this sheet prints around its values, how its warnings name its fields, and what its
// reminders call the values a pharmacy asks for.
namespace texto {
constexpr std::string_view titulo = "RECEITA DE ANTIMICROBIANO";
constexpr std::string_view idade = "Idade: ";
constexpr std::string_view sexo = "Sexo: ";
constexpr std::string_view rotulo_idade = "Idade:";
constexpr std::string_view rotulo_sexo = "Sexo:";
constexpr std::string_view campo_idade = "Idade";
constexpr std::string_view campo_sexo = "Sexo";
constexpr std::string_view sobre_fim =
    "fica por cima da data de emissão, da validade e da assinatura";
constexpr std::string_view falta_idade = "idade do paciente";
constexpr std::string_view falta_sexo = "sexo do paciente";
constexpr std::string_view via_paciente = "1ª via — orientação ao paciente";
constexpr std::string_view via_farmacia = "2ª via — retenção da farmácia ou drogaria";
constexpr std::string_view bloco_dispensacao = "DISPENSAÇÃO — PREENCHIDO PELA FARMÁCIA OU DROGARIA";
constexpr std::string_view rotulo_data_dispensacao = "Data da dispensação:";
constexpr std::string_view rotulo_quantidade = "Quantidade aviada:";
constexpr std::string_view rotulo_lote = "Lote:";
constexpr std::string_view rotulo_farmaceutico = "Farmacêutico(a) e CRF:";
constexpr std::string_view rotulo_assinatura_farmaceutico = "Assinatura:";
constexpr std::string_view sobre_dispensacao = "fica por cima do registro da dispensação";
constexpr std::string_view a_idade = "A idade do paciente";
constexpr std::string_view o_sexo = "O sexo do paciente";
} // namespace texto

constexpr double T(double cm) {
    return H - cm * CM;
}

constexpr Caixa MOLDURA{1.5 * CM, T(26), 18 * CM, 24 * CM};
constexpr double FIM_TEXTO = 19 * CM;
constexpr double ASSINATURA_X = 11 * CM;
// The kind's title ends where the copy's mark above it ends; the heading keeps left of it.
constexpr double INICIO_TITULO = 12.2 * CM;
constexpr double X_SEXO = 11 * CM;

constexpr double ESPESSURA_DIVISAO = 0.75;
constexpr double TAMANHO_ROTULO = 8;
constexpr double TAMANHO_BLOCO = 9;

// Where the age and sex wrap: between the patient's address and the body.
constexpr Faixa BLOCO_IDADE_SEXO{T(5.09), T(5.68)};

const Campo CAMPOS[] = {
    campo::numero,     campo::data_emissao, campo::paciente,
    campo::idade,      campo::sexo,         campo::endereco_paciente_opcional,
    campo::descritivo, campo::assinatura,   campo::especialidade,
    campo::documento,
};

const Exigencia EXIGENCIAS[] = {
    exigencia::paciente,     {&C::idade, texto::falta_idade}, {&C::sexo, texto::falta_sexo},
    exigencia::data_emissao, exigencia::endereco_consultorio, exigencia::telefone_consultorio,
    exigencia::rqe,
};

// A label of the pharmacy's blanks and the line to write on after it.
constexpr Elemento rotulo(std::string_view texto, double x, double y) {
    return {.desenho = Desenho::Texto,
            .sem_valor = texto,
            .tamanho = TAMANHO_ROTULO,
            .onde = {x, T(y)},
            .no_corpo = texto::sobre_dispensacao};
}
constexpr Elemento linha_em_branco(double de, double ate, double y) {
    return {.desenho = Desenho::Traco,
            .onde = {de * CM, T(y)},
            .ate = {ate * CM, T(y)},
            .espessura = ESPESSURA_DIVISAO,
            .no_corpo = texto::sobre_dispensacao};
}

int dias(const C& c) {
    return validade_antimicrobiano(c.descritivo);
}

std::string validade(const C& c) {
    return linha_validade(dias(c), c.data_emissao);
}

// The kind's title right of the heading, and the age and sex on one line under the patient's
// address.
const Elemento TITULO{.desenho = Desenho::Texto,
                      .sem_valor = texto::titulo,
                      .negrito = true,
                      .tamanho = 12,
                      .onde = {(INICIO_TITULO + FIM_TEXTO) / 2, T(3.5)},
                      .centrado = true,
                      .largura_maxima = FIM_TEXTO - INICIO_TITULO};
const Elemento IDADE_SEXO[] = {
    {.desenho = Desenho::Texto,
     .campo = &C::idade,
     .prefixo = texto::idade,
     .sem_valor = texto::rotulo_idade,
     .tamanho = 12,
     .onde = {4 * CM, T(5.4)},
     .largura_maxima = X_SEXO - 0.3 * CM - 4 * CM,
     .bloco = BLOCO_IDADE_SEXO,
     .nome = texto::campo_idade,
     .o_campo = texto::a_idade,
     .feminino = true},
    {.desenho = Desenho::Texto,
     .campo = &C::sexo,
     .prefixo = texto::sexo,
     .sem_valor = texto::rotulo_sexo,
     .tamanho = 12,
     .onde = {X_SEXO, T(5.4)},
     .largura_maxima = FIM_TEXTO - X_SEXO,
     .bloco = BLOCO_IDADE_SEXO,
     .nome = texto::campo_sexo,
     .o_campo = texto::o_sexo},
};

// What the pharmacy writes on both copies when it dispenses.
const Elemento DISPENSACAO[] = {
    {.desenho = Desenho::Traco,
     .onde = {MOLDURA.x, T(22.9)},
     .ate = {MOLDURA.x + MOLDURA.largura, T(22.9)},
     .espessura = ESPESSURA_DIVISAO,
     .no_corpo = texto::sobre_dispensacao},
    {.desenho = Desenho::Texto,
     .sem_valor = texto::bloco_dispensacao,
     .negrito = true,
     .tamanho = TAMANHO_BLOCO,
     .onde = {2 * CM, T(23.35)},
     .no_corpo = texto::sobre_dispensacao},
    rotulo(texto::rotulo_data_dispensacao, 2 * CM, 24.0),
    linha_em_branco(5.0, 7.6, 24.0),
    rotulo(texto::rotulo_quantidade, 8.0 * CM, 24.0),
    linha_em_branco(10.7, 14.0, 24.0),
    rotulo(texto::rotulo_lote, 14.4 * CM, 24.0),
    linha_em_branco(15.3, 19.0, 24.0),
    rotulo(texto::rotulo_farmaceutico, 2 * CM, 24.65),
    linha_em_branco(5.6, 12.6, 24.65),
    rotulo(texto::rotulo_assinatura_farmaceutico, 13.0 * CM, 24.65),
    linha_em_branco(14.7, 19.0, 24.65),
};

const ModeloFolha& modelo() {
    constexpr double ANTES_DA_ASSINATURA = ASSINATURA_X - 0.3 * CM - 2 * CM;
    // The signer's lines, a stack, above the pharmacy's blanks, the foot under them.
    static const std::vector<Elemento> elementos = juntar(
        moldura(MOLDURA), cabecalho(INICIO_TITULO - 0.3 * CM - 4 * CM), TITULO,
        linha_paciente(FIM_TEXTO - 4 * CM),
        linha_endereco_paciente(FIM_TEXTO - 4 * CM, {T(4.49), T(5.09)}), IDADE_SEXO,
        corpo({2 * CM, T(6)}),
        linha_emissao({2 * CM, T(19.5)}, ANTES_DA_ASSINATURA, texto::sobre_fim),
        linha_de_validade(validade, {2 * CM, T(20.1)}, 8, ANTES_DA_ASSINATURA, texto::sobre_fim),
        bloco_prescritor({.fim = T(22.85),
                          .largura_maxima = FIM_TEXTO - ASSINATURA_X,
                          .no_corpo = texto::sobre_fim}),
        DISPENSACAO, rodape(MOLDURA, MOLDURA.largura - 1 * CM, {T(24.75), T(25.75)}));
    static const ModeloFolha m{
        .caixa_logo = {1.7 * CM, T(4.2), 4 * CM, 2 * CM},
        .caixa_marca = {3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM},
        .elementos = elementos,
        .vias = {texto::via_paciente, texto::via_farmacia},
    };
    return m;
}

} // namespace

const TipoDocumento& tipo_antimicrobiano() {
    static const TipoDocumento tipo{
        .valor = "antimicrobiano",
        .nome = "Antimicrobiano",
        .nome_trabalho = "receita de antimicrobiano",
        .campos = CAMPOS,
        .modelo = &modelo(),
        .validade = dias,
        .vias = Vias::Sempre_duas,
        .exigencias = EXIGENCIAS,
        .assinavel_ate = ULTIMO_DIA_ASSINATURA_CONTROLADA,
        .exige_para_assinar = true,
    };
    return tipo;
}

} // namespace medifolha::documento
