#pragma once
// The page's layout, in PDF points from the bottom-left corner: what the page draws and where,
// shared by the page and by the warnings about what will not print as typed.

#include "document/pagina.h"
#include "document/textos.h"

#include <algorithm>
#include <string>
#include <vector>

namespace medifolha::documento::leiaute {

constexpr double CM = 72.0 / 2.54;
constexpr double LARGURA_PAGINA = 595.2756;
constexpr double ALTURA_PAGINA = 841.8898;
constexpr double H = ALTURA_PAGINA; // positions are stated from the top as h - y

struct Caixa {
    double x, y, largura, altura;
};
struct Ponto {
    double x, y;
};

constexpr Caixa CAIXA_LOGO{1.7 * CM, H - 4.2 * CM, 4 * CM, 2 * CM};
constexpr Caixa CAIXA_MARCA{3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM};
constexpr Caixa MOLDURA{1.5 * CM, H - 26 * CM, 18 * CM, 24 * CM};
constexpr double ESPESSURA_LINHA = 1.5;
constexpr double OPACIDADE_MARCA = 0.08;
constexpr Ponto CABECALHO{4 * CM, H - 3.5 * CM};
constexpr Ponto PACIENTE{4 * CM, H - 4.2 * CM};
constexpr Ponto CORPO{2 * CM, H - 6 * CM};
constexpr double ENTRELINHA = 18;
constexpr Ponto EMISSAO{2 * CM, H - 19.5 * CM};
constexpr Ponto LINHA_ASSINATURA_INICIO{11 * CM, H - 20.5 * CM};
constexpr Ponto LINHA_ASSINATURA_FIM{18.5 * CM, H - 20.5 * CM};
constexpr Ponto LEGENDA_ASSINATURA{14.75 * CM, H - 21 * CM}; // centre of the text
constexpr double X_SIGNATARIO = 11 * CM;
constexpr double Y_SIGNATARIO[] = {H - 21.4 * CM, H - 21.8 * CM, H - 22.2 * CM};

// The patient's address: its own line under the patient's, above the body's first line.
constexpr Ponto ENDERECO_PACIENTE{4 * CM, H - 4.8 * CM};
// The practice's address and telephone: two small lines centred at the foot, inside the frame
// and under the signer block.
constexpr double CENTRO_RODAPE = MOLDURA.x + MOLDURA.largura / 2;
constexpr double TAMANHO_RODAPE = 8;
constexpr double Y_RODAPE[] = {MOLDURA.y + 0.5 * CM + 10, MOLDURA.y + 0.5 * CM};
// "1ª via" / "2ª via": ends 0.5 cm inside the frame's right edge, above the heading.
constexpr Ponto FIM_VIA{MOLDURA.x + MOLDURA.largura - 0.5 * CM, H - 2.6 * CM};
constexpr double TAMANHO_VIA = 10;

constexpr double TAMANHO_TITULO = 14;
constexpr double TAMANHO_TEXTO = 12;
constexpr double TAMANHO_SIGNATARIO = 9;

// How far Helvetica and Helvetica-Bold reach above and below the baseline, per point of size
// (the fonts' ascender and descender).
constexpr double ASCENDENTE = 0.718;
constexpr double DESCENDENTE = 0.207;

// The largest size of a largura × altura image that fits the box without distortion: it
// fills the box in one direction. The logo keeps to the box's top-left corner, the watermark
// to its centre.
inline Caixa encaixar(const Caixa& caixa, double largura, double altura, bool centrada) {
    const double escala = std::min(caixa.largura / largura, caixa.altura / altura);
    const double w = largura * escala;
    const double h = altura * escala;
    if (centrada)
        return {caixa.x + (caixa.largura - w) / 2, caixa.y + (caixa.altura - h) / 2, w, h};
    return {caixa.x, caixa.y + caixa.altura - h, w, h};
}

// The specialty's line of the signer block, with the RQE after it.
inline std::string linha_especialidade(const ConteudoPagina& c) {
    if (c.rqe.empty())
        return c.especialidade;
    const std::string rqe = std::string(textos::rqe) + c.rqe;
    return c.especialidade.empty() ? rqe
                                   : c.especialidade + std::string(textos::separador_rqe) + rqe;
}

// The foot's lines, top to bottom: at most two, the telephone after the address's last line.
inline std::vector<std::string> linhas_rodape(const ConteudoPagina& c) {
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
    return linhas;
}

} // namespace medifolha::documento::leiaute
