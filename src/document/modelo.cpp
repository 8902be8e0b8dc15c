#include "document/modelo.h"

#include "document/quebra.h"
#include "document/winansi.h"

namespace medifolha::documento {

namespace {

// Every model there is. A new kind of sheet: its file, and its row here.
using Modelo = const ModeloFolha& (*)();
constexpr Modelo MODELOS[] = {modelo_simples};

std::string valor(const Elemento& e, const ConteudoPagina& c) {
    if (e.campo)
        return c.*e.campo;
    if (e.composto)
        return e.composto(c);
    return {};
}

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
        return quebrar_linhas(v);
    case Desenho::Rodape:
        return v.empty() ? std::vector<std::string>{} : partir(v);
    case Desenho::Texto:
        break;
    }
    if (v.empty()) {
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

} // namespace medifolha::documento
