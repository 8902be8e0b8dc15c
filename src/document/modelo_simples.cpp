// The simple prescription: the sheet as it has always been printed. Its rows are in drawing
// order, and that order is the page's content stream: keep it.

#include "document/modelo.h"
#include "document/textos.h"

#include <iterator>

namespace medifolha::documento {

namespace {

using namespace leiaute;
using C = ConteudoPagina;

constexpr Caixa CAIXA_LOGO{1.7 * CM, H - 4.2 * CM, 4 * CM, 2 * CM};
constexpr Caixa CAIXA_MARCA{3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM};
constexpr Caixa MOLDURA{1.5 * CM, H - 26 * CM, 18 * CM, 24 * CM};
constexpr double ESPESSURA_LINHA = 1.5;
constexpr double ASSINATURA_X = 11 * CM;
constexpr double ASSINATURA_FIM_X = 18.5 * CM;
constexpr double Y_ASSINATURA = H - 20.5 * CM;
// The signer's lines hold the signature line's width, filled in or not.
constexpr double LARGURA_ASSINATURA = ASSINATURA_FIM_X - ASSINATURA_X;
// The practice's address and telephone: two small lines centred at the foot, inside the frame
// and under the signer block.
constexpr Ponto RODAPE{MOLDURA.x + MOLDURA.largura / 2, MOLDURA.y + 0.5 * CM + 10};
constexpr double Y_RODAPE_BAIXO = MOLDURA.y + 0.5 * CM;

using textos::ABAIXO_MOLDURA;
using textos::SOBRE_ASSINATURA;
using textos::SOBRE_RODAPE;

// The specialty's line of the signer block, with the RQE after it.
std::string linha_especialidade(const C& c) {
    if (c.rqe.empty())
        return c.especialidade;
    const std::string rqe = std::string(textos::rqe) + c.rqe;
    return c.especialidade.empty() ? rqe
                                   : c.especialidade + std::string(textos::separador_rqe) + rqe;
}

// The foot's lines, top to bottom, one line feed between them: at most two, the telephone after
// the address's last line.
std::string linhas_rodape(const C& c) {
    std::vector<std::string> linhas;
    std::size_t inicio = 0;
    while (inicio <= c.endereco_consultorio.size()) {
        std::size_t fim = c.endereco_consultorio.find('\n', inicio);
        if (fim == std::string::npos)
            fim = c.endereco_consultorio.size();
        std::string linha = c.endereco_consultorio.substr(inicio, fim - inicio);
        if (!linha.empty() && linha.back() == '\r')
            linha.pop_back();
        if (linha.find_first_not_of(' ') != std::string::npos) {
            // A hand-edited value of more lines goes on the second one.
            if (linhas.size() == 2)
                linhas[1] += ' ' + linha;
            else
                linhas.push_back(std::move(linha));
        }
        inicio = fim + 1;
    }
    if (!c.telefone_consultorio.empty()) {
        const std::string telefone = std::string(textos::telefone) + c.telefone_consultorio;
        if (linhas.empty())
            linhas.push_back(telefone);
        else
            linhas.back() += std::string(textos::separador_rodape) + telefone;
    }
    std::string saida;
    for (const std::string& l : linhas)
        saida += (saida.empty() ? "" : "\n") + l;
    return saida;
}

const Elemento ELEMENTOS[] = {
    {.desenho = Desenho::Moldura,
     .caixa = MOLDURA,
     .espessura = ESPESSURA_LINHA,
     .no_corpo = ABAIXO_MOLDURA},
    {.desenho = Desenho::Texto,
     .campo = &C::numero,
     .prefixo = textos::cabecalho_com_numero,
     .sem_valor = textos::cabecalho,
     .negrito = true,
     .tamanho = 14,
     .onde = {4 * CM, H - 3.5 * CM},
     .nome = textos::campo_numero},
    {.desenho = Desenho::Texto,
     .campo = &C::paciente,
     .prefixo = textos::paciente,
     .opcional = true,
     .negrito = true,
     .tamanho = 14,
     .onde = {4 * CM, H - 4.2 * CM},
     .nome = textos::campo_paciente},
    {.desenho = Desenho::Corpo,
     .campo = &C::descritivo,
     .tamanho = 12,
     .onde = {2 * CM, H - 6 * CM},
     .entrelinha = 18,
     .nome = textos::campo_descritivo},
    {.desenho = Desenho::Texto,
     .campo = &C::data_emissao,
     .prefixo = textos::emissao,
     .opcional = true,
     .tamanho = 12,
     .onde = {2 * CM, H - 19.5 * CM},
     .nome = textos::campo_data,
     .no_corpo = SOBRE_ASSINATURA},
    {.desenho = Desenho::Traco,
     .onde = {ASSINATURA_X, Y_ASSINATURA},
     .ate = {ASSINATURA_FIM_X, Y_ASSINATURA},
     .espessura = ESPESSURA_LINHA,
     .no_corpo = SOBRE_ASSINATURA},
    {.desenho = Desenho::Texto,
     .sem_valor = textos::assinatura,
     .tamanho = 12,
     .onde = {14.75 * CM, H - 21 * CM},
     .centrado = true,
     .no_corpo = SOBRE_ASSINATURA},
    {.desenho = Desenho::Texto,
     .campo = &C::assinatura,
     .tamanho = 9,
     .onde = {ASSINATURA_X, H - 21.4 * CM},
     .largura_reservada = LARGURA_ASSINATURA,
     .nome = textos::campo_assinatura,
     .no_corpo = SOBRE_ASSINATURA},
    {.desenho = Desenho::Texto,
     .composto = linha_especialidade,
     .tamanho = 9,
     .onde = {ASSINATURA_X, H - 21.8 * CM},
     .largura_reservada = LARGURA_ASSINATURA,
     .nome = textos::campo_especialidade,
     .no_corpo = SOBRE_ASSINATURA},
    {.desenho = Desenho::Texto,
     .campo = &C::documento,
     .tamanho = 9,
     .onde = {ASSINATURA_X, H - 22.2 * CM},
     .largura_reservada = LARGURA_ASSINATURA,
     .nome = textos::campo_documento,
     .no_corpo = SOBRE_ASSINATURA},
    // The patient's address: its own line under the patient's, above the body's first line.
    {.desenho = Desenho::Texto,
     .campo = &C::endereco_paciente,
     .prefixo = textos::endereco_paciente,
     .opcional = true,
     .tamanho = 12,
     .onde = {4 * CM, H - 4.8 * CM},
     .nome = textos::campo_endereco_paciente},
    {.desenho = Desenho::Rodape,
     .composto = linhas_rodape,
     .opcional = true,
     .tamanho = 8,
     .onde = RODAPE,
     .ate = {RODAPE.x, Y_RODAPE_BAIXO},
     .centrado = true,
     .nome = textos::campo_consultorio,
     .no_corpo = SOBRE_RODAPE},
};

const Exigencia EXIGENCIAS[] = {
    {&C::endereco_paciente, textos::falta_endereco_paciente},
    {&C::endereco_consultorio, textos::falta_endereco_consultorio, nullptr, true},
    {&C::data_emissao, textos::falta_data},
    {&C::rqe, textos::falta_rqe, &C::especialidade},
};

} // namespace

const ModeloFolha& modelo_simples() {
    static const ModeloFolha modelo{"", CAIXA_LOGO, CAIXA_MARCA, ELEMENTOS, EXIGENCIAS};
    return modelo;
}

} // namespace medifolha::documento
