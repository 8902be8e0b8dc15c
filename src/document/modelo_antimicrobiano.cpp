// The antimicrobial prescription: the simple sheet's layout, which the norm allows, with the
// patient's age and sex, the kind of prescription and its validity. Always two copies.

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
     .nome = texto::campo_numero},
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
     .nome = texto::campo_paciente},
    {.desenho = Desenho::Texto,
     .campo = &C::endereco_paciente,
     .prefixo = texto::endereco_paciente,
     .opcional = true,
     .tamanho = 12,
     .onde = {4 * CM, T(4.8)},
     .largura_maxima = FIM_TEXTO - 4 * CM,
     .nome = texto::campo_endereco_paciente},
    {.desenho = Desenho::Texto,
     .campo = &C::idade,
     .prefixo = texto::idade,
     .sem_valor = texto::rotulo_idade,
     .tamanho = 12,
     .onde = {4 * CM, T(5.4)},
     .largura_maxima = X_SEXO - 0.3 * CM - 4 * CM,
     .nome = texto::campo_idade},
    {.desenho = Desenho::Texto,
     .campo = &C::sexo,
     .prefixo = texto::sexo,
     .sem_valor = texto::rotulo_sexo,
     .tamanho = 12,
     .onde = {X_SEXO, T(5.4)},
     .largura_maxima = FIM_TEXTO - X_SEXO,
     .nome = texto::campo_sexo},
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
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Texto,
     .composto = validade,
     .tamanho = 8,
     .onde = {2 * CM, T(20.1)},
     .largura_maxima = ASSINATURA_X - 0.3 * CM - 2 * CM,
     .nome = texto::campo_validade,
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
     .nome = texto::campo_assinatura,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Texto,
     .composto = linha_especialidade,
     .tamanho = 9,
     .onde = {ASSINATURA_X, T(21.8)},
     .largura_reservada = LARGURA_ASSINATURA,
     .largura_maxima = FIM_TEXTO - ASSINATURA_X,
     .nome = texto::campo_especialidade,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Texto,
     .campo = &C::documento,
     .tamanho = 9,
     .onde = {ASSINATURA_X, T(22.2)},
     .largura_reservada = LARGURA_ASSINATURA,
     .largura_maxima = FIM_TEXTO - ASSINATURA_X,
     .nome = texto::campo_documento,
     .no_corpo = SOBRE_FIM},
    {.desenho = Desenho::Rodape,
     .composto = linhas_rodape,
     .opcional = true,
     .tamanho = 8,
     .onde = RODAPE,
     .ate = {RODAPE.x, Y_RODAPE_BAIXO},
     .centrado = true,
     .largura_maxima = MOLDURA.largura - 1 * CM,
     .nome = texto::campo_consultorio,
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
        .sempre_duas_vias = true,
        .nome = "receita de antimicrobiano",
    };
    return modelo;
}

} // namespace medifolha::documento
