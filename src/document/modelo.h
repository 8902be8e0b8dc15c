#pragma once
// A kind of sheet, as rows: the elements of its page in drawing order (what value, where, in
// which font and size, how a warning names it) and what a pharmacy asks of it. The drawing, the
// warnings about what will not print as typed and the reminders all walk these rows, so a new
// element is a row and a new kind of sheet is a new model, not new code. Each kind of document
// (tipos.h) has its model; the rows the kinds share are fragmentos.h's.

#include "document/leiaute.h"
#include "document/pagina.h"
#include "document/textos.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace medifolha::documento {

using leiaute::Caixa;
using leiaute::Faixa;
using leiaute::Ponto;

enum class Desenho {
    Moldura, // a stroked rectangle; its line width stays for the lines drawn after it
    Texto,   // one line of text
    Corpo,   // the prescription text, broken into lines with a leading
    Traco,   // a straight line
    Rodape,  // up to two centred lines over two baselines, the last one on the lower
};

struct Elemento {
    Desenho desenho;
    // The value: one of the page's values, or one made of several (`composto`); neither for a
    // fixed text (`sem_valor`). A Rodape's lines are its value split at line feeds.
    std::string ConteudoPagina::*campo = nullptr;
    std::string (*composto)(const ConteudoPagina&) = nullptr;
    std::string_view prefixo = {};   // drawn before a value that is not empty
    std::string_view sem_valor = {}; // drawn when the value is empty
    bool opcional = false;           // nothing at all is drawn when the value is empty
    bool negrito = false;
    double tamanho = 0;
    // A text's baseline starts here (a centred text's middle); a line, a Corpo's first line and
    // a Rodape's centre and upper baseline too.
    Ponto onde{};
    Ponto ate{};           // a line's end; a Rodape's lower baseline (its y)
    Caixa caixa{};         // a Moldura's rectangle
    double espessura = 0;  // a Moldura's line width
    double entrelinha = 0; // a Corpo's distance from one baseline to the next
    bool centrado = false;
    // The width the element holds on the page even when its text is shorter (the signer's
    // lines hold the signature line's), for what runs into it.
    double largura_reservada = 0;
    // The room a single-line text has (centred on `onde` when centred): wider, it is drawn
    // smaller, down to 8 pt, then wrapped inside `bloco`, and only then cut. 0: up to 0.5 cm
    // inside the frame's right edge (for a centred text, as far to both sides as that allows).
    double largura_maxima = 0;
    // The block a value too wide for its line even at 8 pt wraps in: its lines at 8 pt, each
    // as wide as the room, none reaching above `topo` or below `base`. It holds the element's
    // own line and no other element's block but those of the elements that follow it
    // (`segue`), so that nothing wrapped runs into anything. Empty: no room to wrap, the value
    // is cut.
    Faixa bloco{};
    // Drawn under the element before it, in a stack that shares the lower part of its blocks:
    // when the one before wraps into more lines, this one goes down as far, and the one before
    // leaves room above `base` for the lines of those that follow it.
    bool segue = false;
    // How a warning names the field ("Paciente"); empty for what the person does not type.
    std::string_view nome = {};
    // How the question before issuing a sheet that cuts the value names it ("O endereço do
    // paciente"), and whether the sentence agrees with it in the feminine.
    std::string_view o_campo = {};
    bool feminino = false;
    // What the body runs over here, as its warning says it ("da data de emissão e da
    // assinatura"); empty when the body never reaches it.
    std::string_view no_corpo = {};
};

// Something a pharmacy asks of the sheet: a value that must not be blank.
struct Exigencia {
    std::string ConteudoPagina::*campo;
    std::string_view falta; // how the reminder names it
    // Asked only when this other value is filled (nullptr: always).
    std::string ConteudoPagina::*so_com = nullptr;
    // A logo image that carries it counts as having it.
    bool logo_pode_trazer = false;
};

// How a kind of document (tipos.h) is drawn: its elements and images, and what marks each copy.
// What the kind asks of its values and how many copies it goes in are the kind's rules
// (TipoDocumento).
struct ModeloFolha {
    Caixa caixa_logo;
    Caixa caixa_marca;
    std::span<const Elemento> elementos;
    // What marks each of the two copies, in bold, its end at `fim_via`.
    std::string_view vias[2] = {textos::primeira_via, textos::segunda_via};
    Ponto fim_via = leiaute::FIM_VIA;
    double tamanho_via = leiaute::TAMANHO_VIA;
};

// An element's text as drawn: prefix and value, the fixed text for an empty value, or nothing
// (an empty vector) when it is not drawn. A Rodape gives its lines, a Corpo its broken lines.
std::vector<std::string> textos_do_elemento(const Elemento& e, const ConteudoPagina& c);

// Where each of those lines is drawn: the start of its baseline.
std::vector<Ponto> posicoes_do_elemento(const Elemento& e, const std::vector<std::string>& linhas);

// One line of a Texto or Rodape as `modelo`'s sheet draws it.
struct LinhaDesenhada {
    std::string winansi;
    double tamanho = 0;
    Ponto onde{};          // start of its baseline
    bool reduzida = false; // smaller than the element's size, to fit its room
    bool cortada = false;  // did not fit even at 8 pt: its start and an ellipsis
};

// The room of a single-line element on `modelo`'s sheet (Elemento::largura_maxima).
double largura_disponivel(const ModeloFolha& modelo, const Elemento& e);

// The lines of a Texto or Rodape element as drawn: each one that fits its room at the element's
// size exactly as textos_do_elemento and posicoes_do_elemento give it, a wider one smaller
// (down to 8 pt), then wrapped at 8 pt inside the element's block and, only then, cut.
// With `logo` (the drawn logo's box), an element whose lines would lie under it starts right of
// it, in what remains of its room. Throws what largura_texto throws.
std::vector<LinhaDesenhada> linhas_desenhadas(const ModeloFolha& modelo, const Elemento& e,
                                              const ConteudoPagina& c, const Caixa* logo = nullptr);

// The box a line drawn at `onde` takes: its advance, from the fonts' descender to their
// ascender.
Caixa caixa_da_linha(const LinhaDesenhada& l, bool negrito);

} // namespace medifolha::documento
