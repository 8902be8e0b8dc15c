// The antimicrobial prescription: the simple sheet's layout, which the norm allows, with the
// patient's age and sex, the kind of prescription and its validity, and the blanks the
// pharmacy fills in when it dispenses (the date, the quantity, the batch, the pharmacist and
// their signature, which the norm has it write on both copies). Always two copies, each saying
// who keeps it: the norm has the pharmacy keep the second and give the first back.

#include "document/modelo.h"
#include "document/receituario.h"

namespace medifolha::documento {

namespace {

using namespace leiaute;
using C = ConteudoPagina;

// What this sheet prints around its values, how its warnings name its fields, and what its
// reminders call the values a pharmacy asks for.
namespace texto {
constexpr std::string_view titulo = "RECEITA DE ANTIMICROBIANO";
constexpr std::string_view cabecalho = "MEDIFOLHA";
constexpr std::string_view cabecalho_com_numero = "MEDIFOLHA Nº: ";
constexpr std::string_view paciente = "Paciente: ";
constexpr std::string_view endereco_paciente = "Endereço: ";
constexpr std::string_view idade = "Idade: ";
constexpr std::string_view sexo = "Sexo: ";
constexpr std::string_view rotulo_idade = "Idade:";
constexpr std::string_view rotulo_sexo = "Sexo:";
constexpr std::string_view emissao = "Emissão: ";
constexpr std::string_view assinatura = "Assinatura";
constexpr std::string_view campo_numero = "Numero";
constexpr std::string_view campo_paciente = "Paciente";
constexpr std::string_view campo_idade = "Idade";
constexpr std::string_view campo_sexo = "Sexo";
constexpr std::string_view campo_data = "Data Emissão (DD/MM/AAAA)";
constexpr std::string_view campo_validade = "Validade";
constexpr std::string_view campo_assinatura = "Assinatura";
constexpr std::string_view campo_especialidade = "Especialidade";
constexpr std::string_view campo_documento = "Documento";
constexpr std::string_view campo_endereco_paciente = "Endereço do paciente";
constexpr std::string_view campo_consultorio = "Endereço do consultório";
constexpr std::string_view campo_descritivo = "Descritivo da receita";
constexpr std::string_view sobre_fim =
    "fica por cima da data de emissão, da validade e da assinatura";
constexpr std::string_view sobre_rodape = "fica por cima do endereço e do telefone do consultório";
constexpr std::string_view abaixo_moldura = "passa da borda inferior da moldura";
constexpr std::string_view falta_paciente = "nome do paciente";
constexpr std::string_view falta_idade = "idade do paciente";
constexpr std::string_view falta_sexo = "sexo do paciente";
constexpr std::string_view falta_data = "data de emissão";
constexpr std::string_view falta_endereco_consultorio = "endereço do consultório";
constexpr std::string_view falta_telefone_consultorio = "telefone do consultório";
constexpr std::string_view falta_rqe = "RQE da especialidade";
constexpr std::string_view via_paciente = "1ª via — orientação ao paciente";
constexpr std::string_view via_farmacia = "2ª via — retenção da farmácia ou drogaria";
constexpr std::string_view bloco_dispensacao = "DISPENSAÇÃO — PREENCHIDO PELA FARMÁCIA OU DROGARIA";
constexpr std::string_view rotulo_data_dispensacao = "Data da dispensação:";
constexpr std::string_view rotulo_quantidade = "Quantidade aviada:";
constexpr std::string_view rotulo_lote = "Lote:";
constexpr std::string_view rotulo_farmaceutico = "Farmacêutico(a) e CRF:";
constexpr std::string_view rotulo_assinatura_farmaceutico = "Assinatura:";
constexpr std::string_view sobre_dispensacao = "fica por cima do registro da dispensação";
constexpr std::string_view o_numero = "O número";
constexpr std::string_view o_paciente = "O nome do paciente";
constexpr std::string_view o_endereco_paciente = "O endereço do paciente";
constexpr std::string_view a_idade = "A idade do paciente";
constexpr std::string_view o_sexo = "O sexo do paciente";
constexpr std::string_view a_data = "A data de emissão";
constexpr std::string_view a_validade = "A validade";
constexpr std::string_view o_prescritor = "O nome do prescritor";
constexpr std::string_view a_especialidade = "A especialidade";
constexpr std::string_view o_documento = "O documento do prescritor";
constexpr std::string_view o_consultorio = "O endereço do consultório";
} // namespace texto

constexpr double T(double cm) {
    return H - cm * CM;
}

constexpr Caixa CAIXA_LOGO{1.7 * CM, T(4.2), 4 * CM, 2 * CM};
constexpr Caixa CAIXA_MARCA{3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM};
constexpr Caixa MOLDURA{1.5 * CM, T(26), 18 * CM, 24 * CM};
constexpr double ESPESSURA_LINHA = 1.5;
constexpr double FIM_TEXTO = 19 * CM;
constexpr double ASSINATURA_X = 11 * CM;
constexpr double ASSINATURA_FIM_X = 18.5 * CM;
constexpr double LARGURA_ASSINATURA = ASSINATURA_FIM_X - ASSINATURA_X;
constexpr Ponto RODAPE{MOLDURA.x + MOLDURA.largura / 2, MOLDURA.y + 0.5 * CM + 10};
constexpr double Y_RODAPE_BAIXO = MOLDURA.y + 0.5 * CM;
// The kind's title ends where the copy's mark above it ends; the heading keeps left of it.
constexpr double INICIO_TITULO = 12.2 * CM;
constexpr double X_SEXO = 11 * CM;

constexpr std::string_view SOBRE_FIM = texto::sobre_fim;

constexpr double ESPESSURA_DIVISAO = 0.75;
constexpr double TAMANHO_ROTULO = 8;
constexpr double TAMANHO_BLOCO = 9;

// Where a value too wide for its line wraps: between the lines around it, under the copy's
// mark; the signer's lines, a stack, above the pharmacy's blanks, the foot under them.
constexpr Faixa BLOCO_CABECALHO{T(2.75), T(3.62)};
constexpr Faixa BLOCO_PACIENTE{T(3.62), T(4.49)};
constexpr Faixa BLOCO_ENDERECO{T(4.49), T(5.09)};
constexpr Faixa BLOCO_IDADE_SEXO{T(5.09), T(5.68)};
constexpr double FIM_ASSINANTE = T(22.85);
constexpr Faixa BLOCO_ASSINANTE{T(21.1), FIM_ASSINANTE};
constexpr Faixa BLOCO_ESPECIALIDADE{T(21.48), FIM_ASSINANTE};
constexpr Faixa BLOCO_DOCUMENTO{T(21.9), FIM_ASSINANTE};
constexpr Faixa BLOCO_RODAPE{T(24.75), T(25.75)};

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

std::string validade(const C& c) {
    return linha_validade(validade_antimicrobiano(c.descritivo), c.data_emissao);
}

const Elemento ELEMENTOS[] = {
    {.desenho = Desenho::Moldura,
     .caixa = MOLDURA,
     .espessura = ESPESSURA_LINHA,
     .no_corpo = texto::abaixo_moldura},
    {.desenho = Desenho::Texto,
     .campo = &C::numero,
     .prefixo = texto::cabecalho_com_numero,
     .sem_valor = texto::cabecalho,
     .negrito = true,
     .tamanho = 14,
     .onde = {4 * CM, T(3.5)},
     .largura_maxima = INICIO_TITULO - 0.3 * CM - 4 * CM,
     .bloco = BLOCO_CABECALHO,
     .nome = texto::campo_numero,
     .o_campo = texto::o_numero},
    {.desenho = Desenho::Texto,
     .sem_valor = texto::titulo,
     .negrito = true,
     .tamanho = 12,
     .onde = {(INICIO_TITULO + FIM_TEXTO) / 2, T(3.5)},
     .centrado = true,
     .largura_maxima = FIM_TEXTO - INICIO_TITULO},
    {.desenho = Desenho::Texto,
     .campo = &C::paciente,
     .prefixo = texto::paciente,
     .opcional = true,
     .negrito = true,
     .tamanho = 14,
     .onde = {4 * CM, T(4.2)},
     .largura_maxima = FIM_TEXTO - 4 * CM,
     .bloco = BLOCO_PACIENTE,
     .nome = texto::campo_paciente,
     .o_campo = texto::o_paciente},
    {.desenho = Desenho::Texto,
     .campo = &C::endereco_paciente,
     .prefixo = texto::endereco_paciente,
     .opcional = true,
     .tamanho = 12,
     .onde = {4 * CM, T(4.8)},
     .largura_maxima = FIM_TEXTO - 4 * CM,
     .bloco = BLOCO_ENDERECO,
     .nome = texto::campo_endereco_paciente,
     .o_campo = texto::o_endereco_paciente},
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
    {.desenho = Desenho::Corpo,
     .campo = &C::descritivo,
     .tamanho = 12,
     .onde = {2 * CM, T(6)},
     .entrelinha = 18,
     .nome = texto::campo_descritivo},
    {.desenho = Desenho::Texto,
     .campo = &C::data_emissao,
     .prefixo = texto::emissao,
     .opcional = true,
     .tamanho = 12,
     .onde = {2 * CM, T(19.5)},
     .largura_maxima = ASSINATURA_X - 0.3 * CM - 2 * CM,
     .nome = texto::campo_data,
     .o_campo = texto::a_data,
     .feminino = true,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Texto,
     .composto = validade,
     .tamanho = 8,
     .onde = {2 * CM, T(20.1)},
     .largura_maxima = ASSINATURA_X - 0.3 * CM - 2 * CM,
     .nome = texto::campo_validade,
     .o_campo = texto::a_validade,
     .feminino = true,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Traco,
     .onde = {ASSINATURA_X, T(20.5)},
     .ate = {ASSINATURA_FIM_X, T(20.5)},
     .espessura = ESPESSURA_LINHA,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Texto,
     .sem_valor = texto::assinatura,
     .tamanho = 12,
     .onde = {14.75 * CM, T(21)},
     .centrado = true,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Texto,
     .campo = &C::assinatura,
     .tamanho = 9,
     .onde = {ASSINATURA_X, T(21.4)},
     .largura_reservada = LARGURA_ASSINATURA,
     .largura_maxima = FIM_TEXTO - ASSINATURA_X,
     .bloco = BLOCO_ASSINANTE,
     .nome = texto::campo_assinatura,
     .o_campo = texto::o_prescritor,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Texto,
     .composto = linha_especialidade,
     .tamanho = 9,
     .onde = {ASSINATURA_X, T(21.8)},
     .largura_reservada = LARGURA_ASSINATURA,
     .largura_maxima = FIM_TEXTO - ASSINATURA_X,
     .bloco = BLOCO_ESPECIALIDADE,
     .segue = true,
     .nome = texto::campo_especialidade,
     .o_campo = texto::a_especialidade,
     .feminino = true,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Texto,
     .campo = &C::documento,
     .tamanho = 9,
     .onde = {ASSINATURA_X, T(22.2)},
     .largura_reservada = LARGURA_ASSINATURA,
     .largura_maxima = FIM_TEXTO - ASSINATURA_X,
     .bloco = BLOCO_DOCUMENTO,
     .segue = true,
     .nome = texto::campo_documento,
     .o_campo = texto::o_documento,
     .no_corpo = SOBRE_FIM},

    // What the pharmacy writes on both copies when it dispenses.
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
    {.desenho = Desenho::Rodape,
     .composto = linhas_rodape,
     .opcional = true,
     .tamanho = 8,
     .onde = RODAPE,
     .ate = {RODAPE.x, Y_RODAPE_BAIXO},
     .centrado = true,
     .largura_maxima = MOLDURA.largura - 1 * CM,
     .bloco = BLOCO_RODAPE,
     .nome = texto::campo_consultorio,
     .o_campo = texto::o_consultorio,
     .no_corpo = texto::sobre_rodape},
};

const Exigencia EXIGENCIAS[] = {
    {&C::paciente, texto::falta_paciente},
    {&C::idade, texto::falta_idade},
    {&C::sexo, texto::falta_sexo},
    {&C::data_emissao, texto::falta_data},
    {&C::endereco_consultorio, texto::falta_endereco_consultorio, nullptr, true},
    {&C::telefone_consultorio, texto::falta_telefone_consultorio, nullptr, true},
    {&C::rqe, texto::falta_rqe, &C::especialidade},
};

} // namespace

const ModeloFolha& modelo_antimicrobiano() {
    static const ModeloFolha modelo{
        .tipo = TIPO_ANTIMICROBIANO,
        .caixa_logo = CAIXA_LOGO,
        .caixa_marca = CAIXA_MARCA,
        .elementos = ELEMENTOS,
        .exigencias = EXIGENCIAS,
        .vias = {texto::via_paciente, texto::via_farmacia},
        .sempre_duas_vias = true,
        .nome = "receita de antimicrobiano",
    };
    return modelo;
}

} // namespace medifolha::documento
