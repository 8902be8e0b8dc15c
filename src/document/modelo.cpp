/*
 * Turns the rows of a sheet model and the values of a page into lines of text with their sizes and
 * places, and picks the model for a kind of prescription. A row's value becomes strings in
 * textos_do_elemento, posicoes_do_elemento gives each string a baseline by its index, and
 * linhas_desenhadas joins the two and fits each line to the room from largura_disponivel. The
 * functions keep no state between calls, so the same row and values give the same lines.
 */
#include "document/modelo.h"

#include "document/quebra.h"
#include "document/reducao.h"
#include "document/winansi.h"

#include <algorithm>

namespace medifolha::documento {

namespace {

// Every model there is. A new kind of sheet: its file, and its row here.
using Modelo = const ModeloFolha& (*)();
// Holds functions and not models, so the table is a constant and no model has to exist before it
// is asked for.
constexpr Modelo MODELOS[] = {modelo_simples, modelo_antimicrobiano, modelo_controle_especial};

std::string valor(const Elemento& e, const ConteudoPagina& c) {
    // `campo` wins if a row sets both; a row with neither yields an empty string, which is how a
    // fixed text reaches its `sem_valor`.
    if (e.campo)
        return c.*e.campo;
    if (e.composto)
        return e.composto(c);
    return {};
}

// Gives at least one line: "a\nb" gives two, "a\n" gives "a" and an empty one, and an empty text
// one empty line.
std::vector<std::string> partir(const std::string& texto) {
    std::vector<std::string> linhas;
    std::size_t inicio = 0;
    for (std::size_t fim; (fim = texto.find('\n', inicio)) != std::string::npos; inicio = fim + 1)
        linhas.push_back(texto.substr(inicio, fim - inicio));
    linhas.push_back(texto.substr(inicio));
    return linhas;
}

} // namespace

const ModeloFolha& modelo_da_folha(std::string_view tipo) {
    for (const Modelo m : MODELOS) {
        if (m().tipo == tipo)
            return m();
    }
    return modelo_simples();
}

std::vector<std::string> textos_do_elemento(const Elemento& e, const ConteudoPagina& c) {
    const std::string v = valor(e, c);
    switch (e.desenho) {
    case Desenho::Moldura:
    case Desenho::Traco:
        return {};
    case Desenho::Corpo:
        // The breaking gets neither width nor font from the row, so moving or resizing a Corpo
        // does not change where its lines break.
        return quebrar_linhas(v);
    case Desenho::Rodape:
        return v.empty() ? std::vector<std::string>{} : partir(v);
    case Desenho::Texto:
        break;
    }
    if (v.empty()) {
        // Without `opcional`, a row that also lacks `sem_valor` still yields one line, an empty
        // one.
        if (e.opcional)
            return {};
        return {std::string(e.sem_valor)};
    }
    return {std::string(e.prefixo) + v};
}

std::vector<Ponto> posicoes_do_elemento(const Elemento& e, const std::vector<std::string>& linhas) {
    std::vector<Ponto> pontos;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        Ponto p = e.onde;
        if (e.desenho == Desenho::Corpo)
            p.y = e.onde.y - e.entrelinha * static_cast<double>(i);
        // The foot's last line sits on the lower baseline, one before it on the upper.
        if (e.desenho == Desenho::Rodape && i + 1 == linhas.size())
            p.y = e.ate.y;
        if (e.centrado)
            p.x -= largura_texto(para_winansi(linhas[i]), e.negrito, e.tamanho) / 2;
        pontos.push_back(p);
    }
    return pontos;
}

double largura_disponivel(const ModeloFolha& modelo, const Elemento& e) {
    if (e.largura_maxima > 0)
        return e.largura_maxima;
    double esquerda = 0, direita = leiaute::LARGURA_PAGINA;
    for (const Elemento& m : modelo.elementos) {
        if (m.desenho == Desenho::Moldura) {
            esquerda = m.caixa.x;
            direita = m.caixa.x + m.caixa.largura;
            break;
        }
    }
    // Twice the shorter side: a middle at 14.75 cm in a frame from 1.5 to 19.5 cm has 4.75 cm to
    // its right, so 9.5 cm of room.
    if (e.centrado)
        return 2 * std::max(0.0, std::min(e.onde.x - esquerda, direita - e.onde.x));
    return std::max(0.0, direita - e.onde.x);
}

std::vector<LinhaDesenhada> linhas_desenhadas(const ModeloFolha& modelo, const Elemento& e,
                                              const ConteudoPagina& c) {
    const std::vector<std::string> linhas = textos_do_elemento(e, c);
    const std::vector<Ponto> pontos = posicoes_do_elemento(e, linhas);
    const double sala = largura_disponivel(modelo, e);
    std::vector<LinhaDesenhada> saida;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const TextoAjustado a =
            ajustar_a_largura(para_winansi(linhas[i]), e.negrito, e.tamanho, sala);
        LinhaDesenhada l{a.winansi, a.tamanho, pontos[i], a.reduzido, a.cortado};
        // A centred line smaller than its size is centred again on the same middle.
        if (e.centrado && (a.reduzido || a.cortado))
            l.onde.x = e.onde.x - largura_texto(l.winansi, e.negrito, l.tamanho) / 2;
        saida.push_back(std::move(l));
    }
    return saida;
}

} // namespace medifolha::documento
