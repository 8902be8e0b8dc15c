/*
 * Breaks a composed statement into lines ahead of the body's own breaking. em_linhas takes the
 * text one paragraph at a time and quebrar fills lines word by word, asking cabe whether the next
 * word still fits. Both the character count and the measured width must allow it.
 */
#include "document/folhas_documentos.h"

#include "document/winansi.h"

#include <QList>
#include <QString>

namespace medifolha::documento::folhas {

namespace {

// The body's rule (quebra.cpp): a line takes a word while its length, a blank after each word,
// plus the word's stays under 65 code points.
constexpr qsizetype LIMITE_CARACTERES = 65;

// Counts code points, not UTF-8 bytes: "ção" is 3, though it takes 5 bytes.
qsizetype pontos_de_codigo(const std::string& t) {
    return QString::fromStdString(t).toUcs4().size();
}

bool cabe(const std::string& linha, const std::string& palavra) {
    // The joined line can hold 64 code points at most. The cheap count runs before the text is
    // converted and measured.
    if (pontos_de_codigo(linha) + 1 + pontos_de_codigo(palavra) >= LIMITE_CARACTERES)
        return false;
    return largura_texto(para_winansi(linha + ' ' + palavra), false, TAMANHO_CORPO) <=
           LARGURA_CORPO;
}

void quebrar(std::string_view paragrafo, std::string& saida) {
    std::string linha;
    std::size_t i = 0;
    while (i < paragrafo.size()) {
        if (paragrafo[i] == ' ' || paragrafo[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t fim = i;
        while (fim < paragrafo.size() && paragrafo[fim] != ' ' && paragrafo[fim] != '\t')
            ++fim;
        const std::string palavra(paragrafo.substr(i, fim - i));
        // A line's first word is taken unmeasured; otherwise an overlong word could never be
        // placed.
        if (linha.empty()) {
            linha = palavra;
        } else if (cabe(linha, palavra)) {
            linha += ' ' + palavra;
        } else {
            saida += linha + '\n';
            linha = palavra;
        }
        i = fim;
    }
    // The last line gets no line feed here: em_linhas adds one only where the text had it, so
    // empty paragraphs stay as blank lines.
    saida += linha;
}

} // namespace

std::string em_linhas(std::string_view texto) {
    std::string saida;
    std::size_t inicio = 0;
    while (true) {
        const std::size_t fim = texto.find('\n', inicio);
        quebrar(texto.substr(inicio,
                             fim == std::string_view::npos ? std::string_view::npos : fim - inicio),
                saida);
        if (fim == std::string_view::npos)
            break;
        saida += '\n';
        inicio = fim + 1;
    }
    return saida;
}

} // namespace medifolha::documento::folhas
