/*
 * Builds the rows that different sheets have in common, as Elemento values holding place, type
 * size, room and the wording used in warnings. A row draws nothing itself: it names its source,
 * either a pointer to a ConteudoPagina field or a function that composes the text from several
 * fields, so one row serves any content. Rows are returned by value, and a sheet may adjust its
 * copy, as folhas::titulo and folhas::declaracao do. The functions at the end compose the
 * specialty's line and the foot, and put the practice's address on one line.
 */
#include "document/fragmentos.h"

namespace medifolha::documento {

namespace {

using namespace leiaute;
using C = ConteudoPagina;

// What the shared rows print around their values and how warnings name them.
namespace texto {
constexpr std::string_view cabecalho = "MEDIFOLHA";
constexpr std::string_view cabecalho_com_numero = "MEDIFOLHA Nº: ";
constexpr std::string_view paciente = "Paciente: ";
constexpr std::string_view endereco_paciente = "Endereço: ";
constexpr std::string_view emissao = "Emissão: ";
constexpr std::string_view assinatura = "Assinatura";
// The trailing blank is needed, as linhas_rodape appends the number directly behind it.
constexpr std::string_view telefone = "Tel.: ";
constexpr std::string_view separador_rodape = " · ";
constexpr std::string_view separador_endereco = " – ";
constexpr std::string_view rqe = "RQE ";
constexpr std::string_view separador_rqe = " – ";
constexpr std::string_view campo_numero = "Numero";
constexpr std::string_view campo_paciente = "Paciente";
constexpr std::string_view campo_data = "Data Emissão (DD/MM/AAAA)";
constexpr std::string_view campo_validade = "Validade";
constexpr std::string_view campo_assinatura = "Assinatura";
constexpr std::string_view campo_especialidade = "Especialidade";
constexpr std::string_view campo_documento = "Documento";
constexpr std::string_view campo_endereco_paciente = "Endereço do paciente";
constexpr std::string_view campo_consultorio = "Endereço do consultório";
constexpr std::string_view campo_descritivo = "Descritivo da receita";
constexpr std::string_view sobre_rodape = "fica por cima do endereço e do telefone do consultório";
constexpr std::string_view abaixo_moldura = "passa da borda inferior da moldura";
// The article in these names has to agree with the row's feminino: rows named with "A" set it,
// rows named with "O" leave it out.
constexpr std::string_view o_numero = "O número";
constexpr std::string_view o_paciente = "O nome do paciente";
constexpr std::string_view a_data = "A data de emissão";
constexpr std::string_view a_validade = "A validade";
constexpr std::string_view o_prescritor = "O nome do prescritor";
constexpr std::string_view a_especialidade = "A especialidade";
constexpr std::string_view o_documento = "O documento do prescritor";
constexpr std::string_view o_endereco_paciente = "O endereço do paciente";
constexpr std::string_view o_consultorio = "O endereço do consultório";
} // namespace texto

// Turns a distance in centimetres down from the top into a height, so a larger argument gives a
// smaller y: T(4.2) lies below T(3.5).
constexpr double T(double cm) {
    return H - cm * CM;
}

// The heading's and the patient's lines: where they wrap, between the lines around them and
// under the copy's mark.
constexpr Faixa BLOCO_CABECALHO{T(2.75), T(3.62)};
// Starts at 3.62 cm, exactly where the heading's block ends, so a wrapped number and a wrapped
// name do not share room. Moving one limit means moving the other.
constexpr Faixa BLOCO_PACIENTE{T(3.62), T(4.49)};

// The line runs from 11 to 18.5 cm, and its caption is centred at 14.75 cm, the midpoint written
// out in bloco_prescritor. Changing either end means changing that figure too.
constexpr double ASSINATURA_X = 11 * CM;
constexpr double ASSINATURA_FIM_X = 18.5 * CM;
constexpr double Y_ASSINATURA = T(20.5);
// The signer's lines hold the signature line's width, filled in or not.
constexpr double LARGURA_ASSINATURA = ASSINATURA_FIM_X - ASSINATURA_X;
constexpr double ESPESSURA_ASSINATURA = 1.5;

} // namespace

// Has no value to print; it carries only the wording for body text that passes the frame's lower
// edge.
Elemento moldura(Caixa caixa, double espessura) {
    return {.desenho = Desenho::Moldura,
            .caixa = caixa,
            .espessura = espessura,
            .no_corpo = texto::abaixo_moldura};
}

// The prefix goes with a number and sem_valor stands alone without one. A sheet with its own title
// must replace both, as folhas::titulo does, or the shared title would show in one of the two
// cases.
Elemento cabecalho(double largura_maxima) {
    return {.desenho = Desenho::Texto,
            .campo = &C::numero,
            .prefixo = texto::cabecalho_com_numero,
            .sem_valor = texto::cabecalho,
            .negrito = true,
            .tamanho = 14,
            .onde = {4 * CM, T(3.5)},
            .largura_maxima = largura_maxima,
            .bloco = BLOCO_CABECALHO,
            .nome = texto::campo_numero,
            .o_campo = texto::o_numero};
}

// Optional and without a sem_valor, so a blank name leaves no bare "Paciente: " on the page.
Elemento linha_paciente(double largura_maxima) {
    return {.desenho = Desenho::Texto,
            .campo = &C::paciente,
            .prefixo = texto::paciente,
            .opcional = true,
            .negrito = true,
            .tamanho = 14,
            .onde = {4 * CM, T(4.2)},
            .largura_maxima = largura_maxima,
            .bloco = BLOCO_PACIENTE,
            .nome = texto::campo_paciente,
            .o_campo = texto::o_paciente};
}

// Stands at the same point as folhas::linha_cpf, 4 cm across and 4.8 cm down, so one sheet cannot
// carry both rows unless one is moved. The block comes from the caller.
Elemento linha_endereco_paciente(double largura_maxima, Faixa bloco) {
    return {.desenho = Desenho::Texto,
            .campo = &C::endereco_paciente,
            .prefixo = texto::endereco_paciente,
            .opcional = true,
            .tamanho = 12,
            .onde = {4 * CM, T(4.8)},
            .largura_maxima = largura_maxima,
            .bloco = bloco,
            .nome = texto::campo_endereco_paciente,
            .o_campo = texto::o_endereco_paciente};
}

// The size of 12 is repeated as folhas::TAMANHO_CORPO, with which em_linhas measures its lines. If
// only one of them changes, prepared lines may be broken again or end too early.
Elemento corpo(Ponto onde) {
    return {.desenho = Desenho::Corpo,
            .campo = &C::descritivo,
            .tamanho = 12,
            .onde = onde,
            .entrelinha = 18,
            .nome = texto::campo_descritivo};
}

// rotulo decides what a blank date does: with an empty one the row is optional and prints nothing,
// with a text such as "Emissão:" that label is printed alone, leaving room to write the date by
// hand.
Elemento linha_emissao(Ponto onde, double largura_maxima, std::string_view no_corpo,
                       std::string_view rotulo) {
    return {.desenho = Desenho::Texto,
            .campo = &C::data_emissao,
            .prefixo = texto::emissao,
            .sem_valor = rotulo,
            .opcional = rotulo.empty(),
            .tamanho = 12,
            .onde = onde,
            .largura_maxima = largura_maxima,
            .nome = texto::campo_data,
            .o_campo = texto::a_data,
            .feminino = true,
            .no_corpo = no_corpo};
}

// The parameter texto shares its name with the namespace above. Both uses work because a name
// before "::" is looked up only among namespaces, types and templates, so texto::campo_validade
// still finds the constant.
Elemento linha_de_validade(std::string (*texto)(const ConteudoPagina&), Ponto onde, double tamanho,
                           double largura_maxima, std::string_view no_corpo) {
    return {.desenho = Desenho::Texto,
            .composto = texto,
            .tamanho = tamanho,
            .onde = onde,
            .largura_maxima = largura_maxima,
            .nome = texto::campo_validade,
            .o_campo = texto::a_validade,
            .feminino = true,
            .no_corpo = no_corpo};
}

std::array<Elemento, 5> bloco_prescritor(const BlocoPrescritor& b) {
    return {{
        {.desenho = Desenho::Traco,
         .onde = {ASSINATURA_X, Y_ASSINATURA},
         .ate = {ASSINATURA_FIM_X, Y_ASSINATURA},
         .espessura = ESPESSURA_ASSINATURA,
         .no_corpo = b.no_corpo},
        {.desenho = Desenho::Texto,
         .sem_valor = texto::assinatura,
         .tamanho = 12,
         .onde = {14.75 * CM, T(21)},
         .centrado = true,
         .no_corpo = b.no_corpo},
        {.desenho = Desenho::Texto,
         .campo = &C::assinatura,
         .tamanho = 9,
         .onde = {ASSINATURA_X, T(21.4)},
         .largura_reservada = LARGURA_ASSINATURA,
         .largura_maxima = b.largura_maxima,
         .bloco = {T(21.1), b.fim},
         .nome = texto::campo_assinatura,
         .o_campo = texto::o_prescritor,
         .no_corpo = b.no_corpo},
        {.desenho = Desenho::Texto,
         .composto = linha_especialidade,
         .tamanho = 9,
         .onde = {ASSINATURA_X, T(21.8)},
         .largura_reservada = LARGURA_ASSINATURA,
         .largura_maxima = b.largura_maxima,
         .bloco = {T(21.48), b.fim},
         .segue = true,
         .nome = texto::campo_especialidade,
         .o_campo = texto::a_especialidade,
         .feminino = true,
         .no_corpo = b.no_corpo},
        {.desenho = Desenho::Texto,
         .campo = &C::documento,
         .tamanho = 9,
         .onde = {ASSINATURA_X, T(22.2)},
         .largura_reservada = LARGURA_ASSINATURA,
         .largura_maxima = b.largura_maxima,
         .bloco = {T(21.9), b.fim},
         .segue = true,
         .nome = texto::campo_documento,
         .o_campo = texto::o_documento,
         .no_corpo = b.no_corpo},
    }};
}

Elemento rodape(Caixa m, double largura_maxima, Faixa bloco) {
    // Centred on the frame, not on the page: a frame at 1.5 cm and 18 cm wide gives 10.5 cm. The
    // lower point, ate, is 0.5 cm above the frame's bottom edge, and onde is 10 units higher.
    const Ponto centro{m.x + m.largura / 2, m.y + 0.5 * CM + 10};
    return {.desenho = Desenho::Rodape,
            .composto = linhas_rodape,
            .opcional = true,
            .tamanho = 8,
            .onde = centro,
            .ate = {centro.x, m.y + 0.5 * CM},
            .centrado = true,
            .largura_maxima = largura_maxima,
            .bloco = bloco,
            .nome = texto::campo_consultorio,
            .o_campo = texto::o_consultorio,
            .no_corpo = texto::sobre_rodape};
}

// The specialty's line of the signer block, with the RQE after it.
std::string linha_especialidade(const C& c) {
    // "Cardiologia" with RQE 1234 gives "Cardiologia – RQE 1234". Either part alone comes without
    // the separator, and with both blank the result is empty.
    if (c.rqe.empty())
        return c.especialidade;
    const std::string rqe = std::string(texto::rqe) + c.rqe;
    return c.especialidade.empty() ? rqe
                                   : c.especialidade + std::string(texto::separador_rqe) + rqe;
}

namespace {

// The practice's address's lines as typed, blank ones left out, a hand-edited "\r" taken off.
std::vector<std::string> linhas_do_endereco(const std::string& endereco) {
    std::vector<std::string> linhas;
    std::size_t inicio = 0;
    // The "<=" lets an empty address or one ending in a line feed make one last pass over an empty
    // line, which is dropped. substr accepts a start equal to the size, so that pass does not
    // throw.
    while (inicio <= endereco.size()) {
        std::size_t fim = endereco.find('\n', inicio);
        if (fim == std::string::npos)
            fim = endereco.size();
        std::string linha = endereco.substr(inicio, fim - inicio);
        // Taken off before the blank test, so a line holding only "\r" counts as blank. "Rua
        // A\r\n\r\nSala 2" gives "Rua A" and "Sala 2".
        if (!linha.empty() && linha.back() == '\r')
            linha.pop_back();
        if (linha.find_first_not_of(' ') != std::string::npos)
            linhas.push_back(std::move(linha));
        inicio = fim + 1;
    }
    return linhas;
}

} // namespace

// The foot's lines, top to bottom, one line feed between them: at most two, the telephone after
// the address's last line.
std::string linhas_rodape(const C& c) {
    std::vector<std::string> linhas;
    // The returned list lives until the loop ends, so its strings can be moved out. Lines A, B and
    // C become "A" and "B C": nothing is dropped, the second line just grows.
    for (std::string& linha : linhas_do_endereco(c.endereco_consultorio)) {
        // A hand-edited value of more lines goes on the second one.
        if (linhas.size() == 2)
            linhas[1] += ' ' + linha;
        else
            linhas.push_back(std::move(linha));
    }
    // Joined to the last line instead of added as a new one, which keeps the limit of two. Without
    // an address the telephone is the only line.
    if (!c.telefone_consultorio.empty()) {
        const std::string telefone = std::string(texto::telefone) + c.telefone_consultorio;
        if (linhas.empty())
            linhas.push_back(telefone);
        else
            linhas.back() += std::string(texto::separador_rodape) + telefone;
    }
    std::string saida;
    // An empty saida marks the first line, which gets no line feed before it. This works because
    // no empty line ever enters the list.
    for (const std::string& l : linhas)
        saida += (saida.empty() ? "" : "\n") + l;
    return saida;
}

// Unlike the foot, this joins all the lines without a limit and leaves the telephone out: "Rua A"
// and "Sala 2" give "Rua A – Sala 2". A blank address gives an empty string.
std::string endereco_em_uma_linha(const C& c) {
    std::string saida;
    for (const std::string& linha : linhas_do_endereco(c.endereco_consultorio))
        saida += (saida.empty() ? "" : std::string(texto::separador_endereco)) + linha;
    return saida;
}

} // namespace medifolha::documento
