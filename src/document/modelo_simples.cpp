// The simple prescription: the sheet as it has always been printed. Its rows are in drawing
// order, and that order is the page's content stream: keep it.

#include "document/modelo.h"

namespace medifolha::documento {

namespace {

using namespace leiaute;

// What this sheet prints around its values, how its warnings name its fields, and what its
// reminders call the values a pharmacy asks for.
namespace texto {
constexpr std::string_view cabecalho = "MEDIFOLHA";
constexpr std::string_view cabecalho_com_numero = "MEDIFOLHA Nº: ";
constexpr std::string_view paciente = "Paciente: ";
constexpr std::string_view emissao = "Emissão: ";
constexpr std::string_view assinatura = "Assinatura";
constexpr std::string_view endereco_paciente = "Endereço: ";
constexpr std::string_view telefone = "Tel.: ";
constexpr std::string_view separador_rodape = " · ";
constexpr std::string_view rqe = "RQE ";
constexpr std::string_view separador_rqe = " – ";
constexpr std::string_view campo_numero = "Numero";
constexpr std::string_view campo_paciente = "Paciente";
constexpr std::string_view campo_data = "Data Emissão (DD/MM/AAAA)";
constexpr std::string_view campo_assinatura = "Assinatura";
constexpr std::string_view campo_especialidade = "Especialidade";
constexpr std::string_view campo_documento = "Documento";
constexpr std::string_view campo_endereco_paciente = "Endereço do paciente";
constexpr std::string_view campo_consultorio = "Endereço do consultório";
constexpr std::string_view campo_descritivo = "Descritivo da receita";
constexpr std::string_view sobre_assinatura = "fica por cima da data de emissão e da assinatura";
constexpr std::string_view sobre_rodape = "fica por cima do endereço e do telefone do consultório";
constexpr std::string_view abaixo_moldura = "passa da borda inferior da moldura";
constexpr std::string_view falta_endereco_paciente = "endereço do paciente";
constexpr std::string_view falta_endereco_consultorio = "endereço do consultório";
constexpr std::string_view falta_data = "data de emissão";
constexpr std::string_view falta_rqe = "RQE da especialidade";
constexpr std::string_view o_numero = "O número";
constexpr std::string_view o_paciente = "O nome do paciente";
constexpr std::string_view a_data = "A data de emissão";
constexpr std::string_view o_prescritor = "O nome do prescritor";
constexpr std::string_view a_especialidade = "A especialidade";
constexpr std::string_view o_documento = "O documento do prescritor";
constexpr std::string_view o_endereco_paciente = "O endereço do paciente";
constexpr std::string_view o_consultorio = "O endereço do consultório";
} // namespace texto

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

constexpr double T(double cm) {
    return H - cm * CM;
}

// Where a value too wide for its line wraps: between the lines around it, under the copy's
// mark; the signer's lines, a stack, and the foot share the room above the frame's lower edge.
constexpr Faixa BLOCO_CABECALHO{T(2.75), T(3.62)};
constexpr Faixa BLOCO_PACIENTE{T(3.62), T(4.49)};
constexpr Faixa BLOCO_ENDERECO{T(4.49), T(5.68)};
constexpr double FIM_ASSINANTE = T(23.4);
constexpr Faixa BLOCO_ASSINANTE{T(21.1), FIM_ASSINANTE};
constexpr Faixa BLOCO_ESPECIALIDADE{T(21.48), FIM_ASSINANTE};
constexpr Faixa BLOCO_DOCUMENTO{T(21.9), FIM_ASSINANTE};
constexpr Faixa BLOCO_RODAPE{FIM_ASSINANTE, T(25.75)};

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
     .onde = {4 * CM, H - 3.5 * CM},
     .bloco = BLOCO_CABECALHO,
     .nome = texto::campo_numero,
     .o_campo = texto::o_numero},
    {.desenho = Desenho::Texto,
     .campo = &C::paciente,
     .prefixo = texto::paciente,
     .opcional = true,
     .negrito = true,
     .tamanho = 14,
     .onde = {4 * CM, H - 4.2 * CM},
     .bloco = BLOCO_PACIENTE,
     .nome = texto::campo_paciente,
     .o_campo = texto::o_paciente},
    {.desenho = Desenho::Corpo,
     .campo = &C::descritivo,
     .tamanho = 12,
     .onde = {2 * CM, H - 6 * CM},
     .entrelinha = 18,
     .nome = texto::campo_descritivo},
    {.desenho = Desenho::Texto,
     .campo = &C::data_emissao,
     .prefixo = texto::emissao,
     .opcional = true,
     .tamanho = 12,
     .onde = {2 * CM, H - 19.5 * CM},
     .nome = texto::campo_data,
     .o_campo = texto::a_data,
     .feminino = true,
     .no_corpo = texto::sobre_assinatura},
    {.desenho = Desenho::Traco,
     .onde = {ASSINATURA_X, Y_ASSINATURA},
     .ate = {ASSINATURA_FIM_X, Y_ASSINATURA},
     .espessura = ESPESSURA_LINHA,
     .no_corpo = texto::sobre_assinatura},
    {.desenho = Desenho::Texto,
     .sem_valor = texto::assinatura,
     .tamanho = 12,
     .onde = {14.75 * CM, H - 21 * CM},
     .centrado = true,
     .no_corpo = texto::sobre_assinatura},
    {.desenho = Desenho::Texto,
     .campo = &C::assinatura,
     .tamanho = 9,
     .onde = {ASSINATURA_X, H - 21.4 * CM},
     .largura_reservada = LARGURA_ASSINATURA,
     .bloco = BLOCO_ASSINANTE,
     .nome = texto::campo_assinatura,
     .o_campo = texto::o_prescritor,
     .no_corpo = texto::sobre_assinatura},
    {.desenho = Desenho::Texto,
     .composto = linha_especialidade,
     .tamanho = 9,
     .onde = {ASSINATURA_X, H - 21.8 * CM},
     .largura_reservada = LARGURA_ASSINATURA,
     .bloco = BLOCO_ESPECIALIDADE,
     .segue = true,
     .nome = texto::campo_especialidade,
     .o_campo = texto::a_especialidade,
     .feminino = true,
     .no_corpo = texto::sobre_assinatura},
    {.desenho = Desenho::Texto,
     .campo = &C::documento,
     .tamanho = 9,
     .onde = {ASSINATURA_X, H - 22.2 * CM},
     .largura_reservada = LARGURA_ASSINATURA,
     .bloco = BLOCO_DOCUMENTO,
     .segue = true,
     .nome = texto::campo_documento,
     .o_campo = texto::o_documento,
     .no_corpo = texto::sobre_assinatura},
    // The patient's address: its own line under the patient's, above the body's first line.
    {.desenho = Desenho::Texto,
     .campo = &C::endereco_paciente,
     .prefixo = texto::endereco_paciente,
     .opcional = true,
     .tamanho = 12,
     .onde = {4 * CM, H - 4.8 * CM},
     .bloco = BLOCO_ENDERECO,
     .nome = texto::campo_endereco_paciente,
     .o_campo = texto::o_endereco_paciente},
    {.desenho = Desenho::Rodape,
     .composto = linhas_rodape,
     .opcional = true,
     .tamanho = 8,
     .onde = RODAPE,
     .ate = {RODAPE.x, Y_RODAPE_BAIXO},
     .centrado = true,
     .bloco = BLOCO_RODAPE,
     .nome = texto::campo_consultorio,
     .o_campo = texto::o_consultorio,
     .no_corpo = texto::sobre_rodape},
};

const Exigencia EXIGENCIAS[] = {
    {&C::endereco_paciente, texto::falta_endereco_paciente},
    {&C::endereco_consultorio, texto::falta_endereco_consultorio, nullptr, true},
    {&C::data_emissao, texto::falta_data},
    {&C::rqe, texto::falta_rqe, &C::especialidade},
};

} // namespace

// The specialty's line of the signer block, with the RQE after it.
std::string linha_especialidade(const C& c) {
    if (c.rqe.empty())
        return c.especialidade;
    const std::string rqe = std::string(texto::rqe) + c.rqe;
    return c.especialidade.empty() ? rqe
                                   : c.especialidade + std::string(texto::separador_rqe) + rqe;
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
        const std::string telefone = std::string(texto::telefone) + c.telefone_consultorio;
        if (linhas.empty())
            linhas.push_back(telefone);
        else
            linhas.back() += std::string(texto::separador_rodape) + telefone;
    }
    std::string saida;
    for (const std::string& l : linhas)
        saida += (saida.empty() ? "" : "\n") + l;
    return saida;
}

const ModeloFolha& modelo_simples() {
    static const ModeloFolha modelo{"", CAIXA_LOGO, CAIXA_MARCA, ELEMENTOS, EXIGENCIAS};
    return modelo;
}

} // namespace medifolha::documento
