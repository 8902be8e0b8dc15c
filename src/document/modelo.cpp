#include "document/modelo.h"

#include "document/quebra.h"
#include "document/reducao.h"
#include "document/winansi.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace medifolha::documento {

namespace {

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
        // Clear of the frame's line, as far inside it as the other sheets' texts keep.
        if (m.desenho == Desenho::Moldura) {
            esquerda = m.caixa.x + leiaute::MARGEM_MOLDURA;
            direita = m.caixa.x + m.caixa.largura - leiaute::MARGEM_MOLDURA;
            break;
        }
    }
    if (e.centrado)
        return 2 * std::max(0.0, std::min(e.onde.x - esquerda, direita - e.onde.x));
    return std::max(0.0, direita - e.onde.x);
}

namespace {

// Where an element's lines go across the page: the start of a left-aligned text's baseline (the
// middle of a centred one's) and the width it may take.
struct Sala {
    double x, largura;
};

// The longest start of `texto` (WinAnsi) that fits `largura` at `tamanho`, broken at a blank,
// inside a word only when no line could hold the word; never empty while there is text.
std::size_t quanto_cabe(std::string_view texto, bool negrito, double tamanho, double largura) {
    std::size_t cabe = 0, nao_cabe = texto.size() + 1;
    while (nao_cabe - cabe > 1) {
        const std::size_t meio = (cabe + nao_cabe) / 2;
        if (largura_texto(texto.substr(0, meio), negrito, tamanho) <= largura)
            cabe = meio;
        else
            nao_cabe = meio;
    }
    if (cabe >= texto.size())
        return texto.size();
    const std::size_t espaco = texto.substr(0, cabe + 1).rfind(' ');
    if (espaco != std::string_view::npos && espaco > 0) {
        // A word that no line holds is broken where the line ends instead.
        std::string_view palavra = texto.substr(espaco + 1);
        palavra = palavra.substr(0, palavra.find(' '));
        if (largura_texto(palavra, negrito, tamanho) <= largura)
            return espaco;
    }
    return std::max<std::size_t>(cabe, 1);
}

std::string_view aparar(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// An element's lines in its room, as linhas_desenhadas describes them.
std::vector<LinhaDesenhada> dispor(const Elemento& e, const ConteudoPagina& c, const Sala& sala) {
    const std::vector<std::string> linhas = textos_do_elemento(e, c);
    const std::vector<Ponto> pontos = posicoes_do_elemento(e, linhas);
    const auto no_lugar = [&](LinhaDesenhada l) {
        l.onde.x =
            e.centrado ? sala.x - largura_texto(l.winansi, e.negrito, l.tamanho) / 2 : sala.x;
        return l;
    };
    std::vector<LinhaDesenhada> saida;
    bool cortada = false;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const TextoAjustado a =
            ajustar_a_largura(para_winansi(linhas[i]), e.negrito, e.tamanho, sala.largura);
        LinhaDesenhada l{a.winansi, a.tamanho, pontos[i], a.reduzido, a.cortado};
        // What fits where it always was keeps its exact place; a line smaller than its size, or
        // in a room moved aside, is placed again.
        if (a.reduzido || a.cortado || sala.x != e.onde.x)
            l = no_lugar(std::move(l));
        cortada = cortada || a.cortado;
        saida.push_back(std::move(l));
    }
    const Faixa& bloco = e.bloco;
    if (!cortada || bloco.topo <= bloco.base)
        return saida;

    // Wrapped at 8 pt: each line too wide for the room broken into as many as it takes, as
    // many as the block holds; the last one that fits carries the rest, cut.
    const double tamanho = std::min(e.tamanho, MENOR_TAMANHO);
    const double entrelinha =
        e.desenho == Desenho::Rodape ? e.onde.y - e.ate.y : leiaute::ENTRELINHA_QUEBRA;
    const double acima = leiaute::ASCENDENTE * tamanho;
    const double abaixo = leiaute::DESCENDENTE * tamanho;
    const double altura = bloco.topo - bloco.base - acima - abaixo;
    if (altura < 0)
        return saida;
    const auto cabem = static_cast<std::size_t>(std::floor(altura / entrelinha)) + 1;
    std::vector<std::string> partes;
    std::string sobra;
    for (const std::string& linha : linhas) {
        const std::string winansi = para_winansi(linha);
        std::string_view resto = aparar(winansi);
        while (!resto.empty() && partes.size() < cabem) {
            const std::size_t n = quanto_cabe(resto, e.negrito, tamanho, sala.largura);
            partes.emplace_back(aparar(resto.substr(0, n)));
            resto = aparar(resto.substr(n));
        }
        if (resto.empty())
            continue;
        if (!sobra.empty())
            sobra += ' ';
        sobra.append(resto);
    }
    const bool corte = !sobra.empty();
    if (corte)
        partes.back() =
            ajustar_a_largura(partes.back() + " " + sobra, e.negrito, tamanho, sala.largura)
                .winansi;
    const double n = static_cast<double>(partes.size() - 1);
    // Top down from where the first line always was (the foot bottom up from its lower line),
    // moved up or down only as far as the block asks.
    double y = e.desenho == Desenho::Rodape ? e.ate.y + n * entrelinha : e.onde.y;
    y = std::min(y, bloco.topo - acima);
    y = std::max(y, bloco.base + abaixo + n * entrelinha);
    saida.clear();
    for (std::size_t i = 0; i < partes.size(); ++i) {
        LinhaDesenhada l{partes[i],
                         tamanho,
                         {0, y - static_cast<double>(i) * entrelinha},
                         tamanho < e.tamanho,
                         corte && i + 1 == partes.size()};
        saida.push_back(no_lugar(std::move(l)));
    }
    return saida;
}

} // namespace

Caixa caixa_da_linha(const LinhaDesenhada& l, bool negrito) {
    return {l.onde.x, l.onde.y - leiaute::DESCENDENTE * l.tamanho,
            largura_texto(l.winansi, negrito, l.tamanho),
            (leiaute::ASCENDENTE + leiaute::DESCENDENTE) * l.tamanho};
}

namespace {

// Whether `e` is one of the model's rows (its neighbours are then the rows around it).
bool e_da_folha(const ModeloFolha& modelo, const Elemento& e) {
    // std::less: a total order even for a row from elsewhere.
    const std::less<const Elemento*> antes;
    const Elemento* inicio = modelo.elementos.data();
    return !antes(&e, inicio) && antes(&e, inicio + modelo.elementos.size());
}

// How far an element that follows the one before it (`segue`) goes down: as far as the last
// line of the one before lies under that one's own baseline.
double descida(const ModeloFolha& modelo, const Elemento& e, const ConteudoPagina& c,
               const Caixa* logo) {
    if (!e.segue || !e_da_folha(modelo, e) || &e == modelo.elementos.data())
        return 0;
    const Elemento& antes = *(&e - 1);
    const std::vector<LinhaDesenhada> linhas = linhas_desenhadas(modelo, antes, c, logo);
    if (linhas.empty())
        return descida(modelo, antes, c, logo);
    return std::max(0.0, antes.onde.y - linhas.back().onde.y);
}

// The element where its stack puts it: down as far as the ones before it grew, and its block
// ending above the lines the ones after it need where they are.
Elemento no_seu_lugar(const ModeloFolha& modelo, const Elemento& e, const ConteudoPagina& c,
                      const Caixa* logo) {
    Elemento onde = e;
    if (!e_da_folha(modelo, e))
        return onde;
    const double desce = descida(modelo, e, c, logo);
    onde.onde.y -= desce;
    onde.ate.y -= desce;
    onde.bloco.topo -= desce;
    const Elemento* ultimo = &e;
    const Elemento* fim = modelo.elementos.data() + modelo.elementos.size();
    while (ultimo + 1 < fim && (ultimo + 1)->segue)
        ++ultimo;
    if (ultimo != &e)
        onde.bloco.base +=
            e.onde.y - ultimo->onde.y + leiaute::DESCENDENTE * (ultimo->tamanho - MENOR_TAMANHO);
    return onde;
}

} // namespace

std::vector<LinhaDesenhada> linhas_desenhadas(const ModeloFolha& modelo, const Elemento& elemento,
                                              const ConteudoPagina& c, const Caixa* logo) {
    const Elemento e = no_seu_lugar(modelo, elemento, c, logo);
    const double largura = largura_disponivel(modelo, e);
    std::vector<LinhaDesenhada> saida = dispor(e, c, {e.onde.x, largura});
    if (!logo)
        return saida;
    const auto sob_o_logo = [&](const LinhaDesenhada& l) {
        const Caixa t = caixa_da_linha(l, e.negrito);
        return t.largura > 0 && t.x < logo->x + logo->largura && logo->x < t.x + t.largura &&
               t.y < logo->y + logo->altura && logo->y < t.y + t.altura;
    };
    if (std::none_of(saida.begin(), saida.end(), sob_o_logo))
        return saida;
    // The text gives way: what is left of its room right of the logo.
    const double esquerda = e.centrado ? e.onde.x - largura / 2 : e.onde.x;
    const double direita = esquerda + largura;
    const double inicio = std::max(esquerda, logo->x + logo->largura + leiaute::FOLGA_LOGO);
    const double resta = std::max(0.0, direita - inicio);
    return dispor(e, c, {e.centrado ? inicio + resta / 2 : inicio, resta});
}

} // namespace medifolha::documento
