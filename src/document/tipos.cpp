/*
 * Gathers the kinds into one registry and answers the questions the rest of the program puts to
 * it. Lookups by `tipo_receita` walk the list built from TIPOS, and the sheet and the adjustment
 * of values both go through that lookup. The form's common rows are merged from the same list, so
 * the order of TIPOS decides the chooser, the fallback kind and where rows land. Both lists are
 * built on first use and then kept, which keeps the returned spans valid.
 */
#include "document/tipos.h"

#include "document/tipo_documentos.h"

#include <algorithm>
#include <cstring>

namespace medifolha::documento {

// Each kind's own file (tipo_*.cpp).
const TipoDocumento& tipo_simples();
const TipoDocumento& tipo_antimicrobiano();
const TipoDocumento& tipo_controle_especial();

namespace {

// Every kind there is, in the chooser's order. A new kind: its file, and its line here.
constexpr const TipoDocumento& (*TIPOS[])() = {
    tipo_simples,        tipo_antimicrobiano, tipo_controle_especial, tipo_atestado,
    tipo_comparecimento, tipo_exames,         tipo_encaminhamento,
};

// Compares the characters, since equal captions in different files need not share an address.
bool mesmo_caption(const Campo& a, const Campo& b) {
    return std::strcmp(a.caption, b.caption) == 0;
}

} // namespace

std::span<const TipoDocumento* const> tipos_de_documento() {
    static const std::vector<const TipoDocumento*> tipos = [] {
        std::vector<const TipoDocumento*> v;
        for (const auto tipo : TIPOS)
            v.push_back(&tipo());
        return v;
    }();
    return tipos;
}

const TipoDocumento& tipo_de_documento(std::string_view valor) {
    for (const TipoDocumento* t : tipos_de_documento()) {
        if (t->valor == valor)
            return *t;
    }
    // The fallback is whatever stands first in TIPOS, so tipo_simples must stay there.
    return *tipos_de_documento().front();
}

void ajustar_ao_tipo(ConteudoPagina& conteudo) {
    if (const auto ajustar = tipo_de_documento(conteudo.tipo_receita).ajustar)
        ajustar(conteudo);
}

const ModeloFolha& modelo_da_folha(std::string_view valor) {
    return *tipo_de_documento(valor).modelo;
}

std::span<const Campo> campos_do_formulario() {
    static const std::vector<Campo> todos = [] {
        std::vector<Campo> v;
        for (const TipoDocumento* t : tipos_de_documento()) {
            // Each new row goes right after the row it follows in this kind (first of all when
            // it comes first).
            auto depois = v.begin();
            // With A, B, C already listed, a kind of A, X, C gives A, X, B, C. A row already
            // present keeps its place and its first kind's wording; a kind's own wording comes
            // from TipoDocumento::campo(). Inserting may move the vector's storage, so `depois` is
            // taken anew from what insert returns.
            for (const Campo& c : t->campos) {
                const auto ja = std::ranges::find_if(
                    v, [&](const Campo& outro) { return mesmo_caption(outro, c); });
                if (ja != v.end())
                    depois = ja + 1;
                else
                    depois = v.insert(depois, c) + 1;
            }
        }
        return v;
    }();
    return todos;
}

const Campo* TipoDocumento::campo(std::string_view caption) const {
    for (const Campo& c : campos) {
        if (caption == c.caption)
            return &c;
    }
    return nullptr;
}

bool TipoDocumento::duas_vias(bool pedidas) const {
    switch (vias) {
    case Vias::Sempre_duas:
        return true;
    case Vias::Sempre_uma:
        return false;
    case Vias::Conforme_formulario:
        break;
    }
    return pedidas;
}

bool TipoDocumento::pode_assinar(std::chrono::year_month_day hoje) const {
    if (!assinavel)
        return false;
    if (!assinavel_ate.ok())
        return true;
    // The last day itself still counts. An invalid date is refused first because the comparison
    // only orders the numbers, and an all-zero date would pass as an early one.
    return hoje.ok() && hoje <= assinavel_ate;
}

} // namespace medifolha::documento
