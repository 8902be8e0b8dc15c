#include "document/avisos.h"

#include "document/imagem.h"
#include "document/leiaute.h"
#include "document/modelo.h"
#include "document/quebra.h"
#include "document/textos.h"
#include "document/tipos.h"
#include "document/winansi.h"

#include <mupdf/fitz.h>

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace medifolha::documento {

namespace {

using namespace leiaute;

QString texto(std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// The box of a line of text: from its start to the end of its advance, from the fonts'
// descender to their ascender.
Caixa caixa_do_texto(Ponto onde, std::string_view utf8, bool negrito, double tamanho) {
    const double largura = largura_texto(para_winansi(utf8), negrito, tamanho);
    return {onde.x, onde.y - DESCENDENTE * tamanho, largura, (ASCENDENTE + DESCENDENTE) * tamanho};
}

bool cruzam(const Caixa& a, const Caixa& b) {
    return a.x < b.x + b.largura && b.x < a.x + a.largura && a.y < b.y + b.altura &&
           b.y < a.y + a.altura;
}

double direita(const Caixa& c) {
    return c.x + c.largura;
}

// "3", "3 e 5", "3, 5 e 7".
QString lista(const std::vector<QString>& itens, std::string_view separador,
              std::string_view ultimo) {
    QString saida;
    for (std::size_t i = 0; i < itens.size(); ++i) {
        if (i > 0)
            saida += texto(i + 1 == itens.size() ? ultimo : separador);
        saida += itens[i];
    }
    return saida;
}

// Turns WinAnsi bytes back into text, to show what is printed.
QString de_winansi(const std::string& bytes) {
    QString saida;
    for (const char ch : bytes)
        saida += QChar(fz_unicode_from_windows_1252[static_cast<unsigned char>(ch)]);
    return saida;
}

// Direction controls: they reorder the text on screen, and the page leaves them out.
bool controle_de_direcao(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString codigo(char32_t c) {
    return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

// The box the sheet's logo is drawn in, as the page draws it; none when there is no logo or it
// cannot be drawn (the page leaves it out then).
std::optional<Caixa> caixa_do_logo(const ConteudoPagina& c, const ModeloFolha& modelo) {
    if (!c.logo_bytes && !existe(c.logo_path))
        return std::nullopt;
    const Caixa& caixa = modelo.caixa_logo;
    try {
        const auto imagem =
            c.logo_bytes
                ? carregar_imagem_de_bytes(c.logo_path, *c.logo_bytes, caixa.largura, caixa.altura)
                : carregar_imagem(c.logo_path, caixa.largura, caixa.altura);
        return encaixar(caixa, imagem->largura(), imagem->altura(), false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Walks the sheet's elements, each check on its own: one that fails (MuPDF out of memory,
// say) costs only its own sentence.
class Avisos {
public:
    explicit Avisos(const ConteudoPagina& c)
        : c_(c), modelo_(modelo_da_folha(c.tipo_receita)), direita_moldura_(LARGURA_PAGINA) {
        for (const Elemento& e : modelo_.elementos) {
            if (e.desenho == Desenho::Moldura)
                direita_moldura_ = direita(e.caixa);
        }
        tentar([this] { logo_ = caixa_do_logo(c_, modelo_); });
    }

    std::vector<std::string> todos() {
        for (const Elemento& e : modelo_.elementos) {
            if (e.desenho == Desenho::Corpo)
                tentar([&] { corpo(e); });
            else
                tentar([&] { largura(e); });
            tentar([&] { invisiveis(e); });
        }
        tentar([this] { caracteres(); });
        return std::move(avisos_);
    }

private:
    template <typename F> void tentar(F&& verificar) {
        try {
            verificar();
        } catch (const std::exception&) {
        }
    }

    void dizer(const QString& frase) { avisos_.push_back(frase.toStdString()); }

    // The boxes of what the element draws now; with `reserva`, a text holds at least the width
    // kept for it, and the frame the whole page under its bottom edge.
    std::vector<Caixa> caixas(const Elemento& e, bool reserva) const {
        switch (e.desenho) {
        case Desenho::Moldura:
            if (!reserva)
                return {};
            return {{e.caixa.x - e.espessura / 2, 0, e.caixa.largura + e.espessura,
                     e.caixa.y + e.espessura / 2}};
        case Desenho::Traco:
            return {{std::min(e.onde.x, e.ate.x), std::min(e.onde.y, e.ate.y) - e.espessura / 2,
                     std::abs(e.ate.x - e.onde.x), std::abs(e.ate.y - e.onde.y) + e.espessura}};
        case Desenho::Corpo:
        case Desenho::Texto:
        case Desenho::Rodape:
            break;
        }
        std::vector<Caixa> saida;
        if (e.desenho == Desenho::Corpo) {
            const std::vector<std::string> linhas = textos_do_elemento(e, c_);
            const std::vector<Ponto> pontos = posicoes_do_elemento(e, linhas);
            for (std::size_t i = 0; i < linhas.size(); ++i)
                saida.push_back(caixa_do_texto(pontos[i], linhas[i], e.negrito, e.tamanho));
            return saida;
        }
        for (const LinhaDesenhada& l : linhas(e)) {
            Caixa caixa = caixa_da_linha(l, e.negrito);
            if (reserva)
                caixa.largura = std::max(caixa.largura, e.largura_reservada);
            saida.push_back(caixa);
        }
        return saida;
    }

    // A field's text that runs past the frame's or the page's right edge.
    void largura(const Elemento& e) {
        if (e.nome.empty())
            return;
        // Wider than its room, a line is drawn smaller; only one cut even at 8 pt is said.
        if (e.desenho == Desenho::Texto || e.desenho == Desenho::Rodape) {
            if (cortado(e)) {
                dizer(texto(textos::aviso_campo_cortado).arg(texto(e.nome)));
                return;
            }
        }
        double fim = 0;
        for (const Caixa& caixa : caixas(e, false))
            fim = std::max(fim, direita(caixa));
        if (fim > LARGURA_PAGINA)
            dizer(texto(textos::aviso_campo_pagina).arg(texto(e.nome)));
        else if (fim > direita_moldura_)
            dizer(texto(textos::aviso_campo_moldura).arg(texto(e.nome)));
    }

    // What the body can run into: every element drawn now that says so, grouped by how the
    // warning says it, with the first line that reaches each group.
    struct Alcance {
        std::string_view oque;
        std::vector<Caixa> caixas;
        std::optional<std::size_t> primeira;
    };
    std::vector<Alcance> alcances() const {
        std::vector<Alcance> saida;
        for (const Elemento& e : modelo_.elementos) {
            if (e.no_corpo.empty())
                continue;
            auto it = std::find_if(saida.begin(), saida.end(),
                                   [&](const Alcance& a) { return a.oque == e.no_corpo; });
            if (it == saida.end())
                it = saida.insert(saida.end(), {e.no_corpo, {}, {}});
            const std::vector<Caixa> delas = caixas(e, true);
            it->caixas.insert(it->caixas.end(), delas.begin(), delas.end());
        }
        return saida;
    }

    // What the body's lines run into (the elements below it, named by their warning), the
    // frame's right edge and the page's bottom edge.
    void corpo(const Elemento& corpo) {
        std::vector<Alcance> alcances = this->alcances();
        std::vector<QString> largas;
        std::optional<std::size_t> fora;
        const std::vector<std::string> linhas = textos_do_elemento(corpo, c_);
        const std::vector<Ponto> pontos = posicoes_do_elemento(corpo, linhas);
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            const std::string winansi = para_winansi(linhas[i]);
            if (winansi.find_first_not_of(' ') == std::string::npos)
                continue; // nothing visible
            const Caixa caixa = caixa_do_texto(pontos[i], linhas[i], corpo.negrito, corpo.tamanho);
            if (caixa.y < 0) {
                fora = fora.value_or(i);
                continue;
            }
            if (direita(caixa) > direita_moldura_)
                largas.push_back(QString::number(i + 1));
            for (Alcance& a : alcances) {
                if (!a.primeira && std::any_of(a.caixas.begin(), a.caixas.end(),
                                               [&](const Caixa& b) { return cruzam(caixa, b); }))
                    a.primeira = i;
            }
        }
        if (!largas.empty())
            dizer(texto(textos::aviso_corpo_largo)
                      .arg(lista(largas, textos::separador_lista, textos::ultimo_separador_lista)));
        // Top to bottom: the first line that reaches each thing, then the first one lost.
        std::vector<std::pair<std::size_t, QString>> frases;
        for (const Alcance& a : alcances) {
            if (a.primeira)
                frases.emplace_back(
                    *a.primeira,
                    texto(textos::aviso_corpo_alcanca).arg(*a.primeira + 1).arg(texto(a.oque)));
        }
        if (fora)
            frases.emplace_back(*fora, texto(textos::aviso_corpo_fora).arg(*fora + 1));
        std::stable_sort(frases.begin(), frases.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [linha, frase] : frases)
            dizer(frase);
    }

    // Invisible characters in a field: direction controls show the text in another order on
    // screen than the page prints it; the others are simply not there on the page.
    void invisiveis(const Elemento& e) {
        if (e.nome.empty())
            return;
        std::vector<char32_t> achados;
        bool direcao = false;
        for (const std::string& linha : textos_do_elemento(e, c_)) {
            for (const uint u :
                 QString::fromUtf8(linha.data(), static_cast<qsizetype>(linha.size())).toUcs4()) {
                const char32_t ch = u;
                if (QChar::category(u) != QChar::Other_Format || desenhavel_em_winansi(ch) ||
                    std::find(achados.begin(), achados.end(), ch) != achados.end())
                    continue;
                achados.push_back(ch);
                direcao = direcao || controle_de_direcao(ch);
            }
        }
        if (achados.empty())
            return;
        std::vector<QString> codigos;
        for (const char32_t ch : achados)
            codigos.push_back(codigo(ch));
        const QString lista_codigos =
            lista(codigos, textos::separador_lista, textos::ultimo_separador_lista);
        dizer(texto(direcao ? textos::aviso_direcao : textos::aviso_invisiveis)
                  .arg(texto(e.nome), lista_codigos));
    }

    void caracteres() {
        std::vector<char32_t> vistos;
        std::vector<QString> trocas;
        for (const Elemento& e : modelo_.elementos) {
            for (const std::string& campo : textos_do_elemento(e, c_)) {
                const QString nfc =
                    QString::fromUtf8(campo.data(), static_cast<qsizetype>(campo.size()))
                        .normalized(QString::NormalizationForm_C);
                for (const uint u : nfc.toUcs4()) {
                    const char32_t c = u;
                    const QChar::Category categoria = QChar::category(u);
                    if (desenhavel_em_winansi(c) || categoria == QChar::Other_Control ||
                        categoria == QChar::Other_Format ||
                        std::find(vistos.begin(), vistos.end(), c) != vistos.end())
                        continue; // drawn as typed, invisible anyway, or listed already
                    vistos.push_back(c);
                    const QString original = QString::fromUcs4(&c, 1);
                    const std::string impresso = substituto_winansi(c);
                    trocas.push_back(
                        impresso.empty()
                            ? texto(textos::caractere_omitido).arg(original)
                            : texto(textos::caractere_trocado).arg(original, de_winansi(impresso)));
                }
            }
        }
        if (!trocas.empty())
            dizer(texto(textos::aviso_caracteres)
                      .arg(lista(trocas, textos::separador_caracteres,
                                 textos::separador_caracteres)));
    }

public:
    std::vector<LinhaDesenhada> linhas(const Elemento& e) const {
        return linhas_desenhadas(modelo_, e, c_, logo_ ? &*logo_ : nullptr);
    }

    bool cortado(const Elemento& e) const {
        if (e.desenho != Desenho::Texto && e.desenho != Desenho::Rodape)
            return false;
        const std::vector<LinhaDesenhada> l = linhas(e);
        return std::any_of(l.begin(), l.end(), [](const LinhaDesenhada& x) { return x.cortada; });
    }

    const ModeloFolha& modelo() const { return modelo_; }

private:
    const ConteudoPagina& c_;
    const ModeloFolha& modelo_;
    double direita_moldura_;
    std::optional<Caixa> logo_;
    std::vector<std::string> avisos_;
};

} // namespace

namespace {

bool em_falta(const ConteudoPagina& c, const Exigencia& e, bool logo_traz_endereco) {
    const auto vazio = [](const std::string& s) {
        return s.find_first_not_of(" \t\n") == std::string::npos;
    };
    return vazio(c.*e.campo) && !(e.so_com && vazio(c.*e.so_com)) &&
           !(e.logo_pode_trazer && logo_traz_endereco);
}

} // namespace

std::vector<std::string> exigencias_ausentes(const ConteudoPagina& c, bool logo_traz_endereco) {
    std::vector<std::string> faltas;
    for (const Exigencia& e : tipo_de_documento(c.tipo_receita).exigencias) {
        if (em_falta(c, e, logo_traz_endereco))
            faltas.emplace_back(e.falta);
    }
    return faltas;
}

std::string exigencias_faltantes(const ConteudoPagina& c, bool logo_traz_endereco,
                                 std::span<std::string ConteudoPagina::*const> fora_do_formulario) {
    std::vector<QString> faltas;
    const TipoDocumento& tipo = tipo_de_documento(c.tipo_receita);
    for (const Exigencia& e : tipo.exigencias) {
        if (em_falta(c, e, logo_traz_endereco)) {
            QString falta = texto(e.falta);
            if (std::find(fora_do_formulario.begin(), fora_do_formulario.end(), e.campo) !=
                fora_do_formulario.end())
                falta += texto(textos::ative_em_configuracoes);
            faltas.push_back(falta);
        }
    }
    std::string saida;
    if (!faltas.empty())
        saida = texto(tipo.aviso_faltas)
                    .arg(lista(faltas, textos::separador_lista, textos::ultimo_separador_lista))
                    .toStdString();
    if (tipo.lembretes) {
        for (const std::string& frase : tipo.lembretes(c))
            saida += (saida.empty() ? "" : " ") + frase;
    }
    return saida;
}

std::vector<std::string> campos_cortados(const ConteudoPagina& conteudo) {
    std::vector<std::string> frases;
    const Avisos avisos(conteudo);
    for (const Elemento& e : avisos.modelo().elementos) {
        if (e.o_campo.empty())
            continue;
        bool cortado = true; // a value that cannot even be measured is not promised whole
        try {
            cortado = avisos.cortado(e);
        } catch (const std::exception&) {
        }
        if (cortado)
            frases.push_back(texto(e.feminino ? textos::cortada_na_folha : textos::cortado_na_folha)
                                 .arg(texto(e.o_campo))
                                 .toStdString());
    }
    return frases;
}

std::vector<std::string> avisos_pagina(const ConteudoPagina& conteudo) {
    try {
        return Avisos(conteudo).todos();
    } catch (...) {
        return {}; // no memory even for the list
    }
}

} // namespace medifolha::documento
