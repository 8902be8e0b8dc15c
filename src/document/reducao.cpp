#include "document/reducao.h"

#include "document/winansi.h"

#include <algorithm>
#include <cmath>

namespace medifolha::documento {

namespace {

constexpr char RETICENCIAS = '\x85'; // "…" in WinAnsiEncoding

} // namespace

TextoAjustado ajustar_a_largura(std::string_view winansi, bool negrito, double tamanho,
                                double largura) {
    TextoAjustado r{std::string(winansi), tamanho};
    const double largura_texto_ = largura_texto(winansi, negrito, tamanho);
    if (largura_texto_ <= largura)
        return r;
    const double piso = std::min(tamanho, MENOR_TAMANHO);
    // Width grows with the size in proportion; tenths of a point keep the page's numbers short,
    // and rounding down keeps the text inside its room.
    const int piso_decimos = static_cast<int>(std::ceil(piso * 10 - 1e-9));
    int decimos = static_cast<int>(std::floor(tamanho * largura / largura_texto_ * 10));
    while (decimos >= piso_decimos && largura_texto(winansi, negrito, decimos / 10.0) > largura)
        --decimos;
    if (decimos >= piso_decimos) {
        r.tamanho = decimos / 10.0;
        r.reduzido = true;
        return r;
    }
    r.tamanho = piso;
    r.reduzido = piso < tamanho;
    r.cortado = true;
    // The longest start that fits with the ellipsis; trailing blanks are not worth keeping.
    std::size_t cabe = 0, nao_cabe = winansi.size();
    while (nao_cabe - cabe > 1) {
        const std::size_t meio = (cabe + nao_cabe) / 2;
        std::string tentativa(winansi.substr(0, meio));
        tentativa += RETICENCIAS;
        if (largura_texto(tentativa, negrito, piso) <= largura)
            cabe = meio;
        else
            nao_cabe = meio;
    }
    std::string_view inicio = winansi.substr(0, cabe);
    while (!inicio.empty() && inicio.back() == ' ')
        inicio.remove_suffix(1);
    r.winansi = std::string(inicio) + RETICENCIAS;
    // No room even for the ellipsis: nothing is drawn.
    if (largura_texto(r.winansi, negrito, piso) > largura)
        r.winansi.clear();
    return r;
}

} // namespace medifolha::documento
