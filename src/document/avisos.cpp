#include "document/avisos.h"

#include "document/imagem.h"
#include "document/leiaute.h"
#include "document/quebra.h"
#include "document/textos.h"
#include "document/winansi.h"

#include <mupdf/fitz.h>

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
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

class Avisos {
public:
    explicit Avisos(const ConteudoPagina& c) : c_(c) {}

    std::vector<std::string> todos() {
        // Each check on its own: one that fails (MuPDF out of memory, say) costs only its
        // own sentence.
        tentar([this] { logo(); });
        tentar([this] {
            if (!c_.numero.empty())
                campo(textos::campo_numero, CABECALHO,
                      std::string(textos::cabecalho_com_numero) + c_.numero, true, TAMANHO_TITULO);
        });
        tentar([this] {
            if (!c_.paciente.empty())
                campo(textos::campo_paciente, PACIENTE, std::string(textos::paciente) + c_.paciente,
                      true, TAMANHO_TITULO);
        });
        tentar([this] { corpo(); });
        tentar([this] {
            if (!c_.data_emissao.empty())
                campo(textos::campo_data, EMISSAO, std::string(textos::emissao) + c_.data_emissao,
                      false, TAMANHO_TEXTO);
        });
        const std::string especialidade = linha_especialidade(c_);
        const std::pair<std::string_view, const std::string*> signatario[] = {
            {textos::campo_assinatura, &c_.assinatura},
            {textos::campo_especialidade, &especialidade},
            {textos::campo_documento, &c_.documento}};
        for (std::size_t i = 0; i < std::size(signatario); ++i)
            tentar([&, i] {
                campo(signatario[i].first, {X_SIGNATARIO, Y_SIGNATARIO[i]}, *signatario[i].second,
                      false, TAMANHO_SIGNATARIO);
            });
        tentar([this] {
            if (!c_.endereco_paciente.empty())
                campo(textos::campo_endereco_paciente, ENDERECO_PACIENTE,
                      std::string(textos::endereco_paciente) + c_.endereco_paciente, false,
                      TAMANHO_TEXTO);
        });
        tentar([this] {
            for (const std::string& linha : linhas_rodape(c_)) {
                const double largura = largura_texto(para_winansi(linha), false, TAMANHO_RODAPE);
                if (largura > MOLDURA.largura) {
                    dizer(texto(textos::aviso_campo_moldura).arg(texto(textos::campo_consultorio)));
                    break;
                }
            }
        });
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

    void campo(std::string_view nome, Ponto onde, const std::string& desenhado, bool negrito,
               double tamanho) {
        const double fim = direita(caixa_do_texto(onde, desenhado, negrito, tamanho));
        if (fim > LARGURA_PAGINA)
            dizer(texto(textos::aviso_campo_pagina).arg(texto(nome)));
        else if (fim > direita(MOLDURA))
            dizer(texto(textos::aviso_campo_moldura).arg(texto(nome)));
    }

    void logo() {
        if (!existe(c_.logo_path))
            return;
        const auto imagem = carregar_imagem(c_.logo_path, CAIXA_LOGO.largura, CAIXA_LOGO.altura);
        const Caixa desenhada = encaixar(CAIXA_LOGO, imagem->largura(), imagem->altura(), false);
        const std::string cabecalho = c_.numero.empty()
                                          ? std::string(textos::cabecalho)
                                          : std::string(textos::cabecalho_com_numero) + c_.numero;
        bool cobre = cruzam(desenhada, caixa_do_texto(CABECALHO, cabecalho, true, TAMANHO_TITULO));
        if (!c_.paciente.empty())
            cobre = cobre ||
                    cruzam(desenhada,
                           caixa_do_texto(PACIENTE, std::string(textos::paciente) + c_.paciente,
                                          true, TAMANHO_TITULO));
        if (cobre)
            dizer(texto(textos::aviso_logo));
    }

    // What the body's lines run into: the issue date and the signature block, and the page's
    // bottom edge.
    void corpo() {
        std::vector<Caixa> bloco;
        if (!c_.data_emissao.empty())
            bloco.push_back(caixa_do_texto(EMISSAO, std::string(textos::emissao) + c_.data_emissao,
                                           false, TAMANHO_TEXTO));
        const double topo_assinatura = LINHA_ASSINATURA_INICIO.y + ESPESSURA_LINHA / 2;
        const double base_assinatura = Y_SIGNATARIO[2] - DESCENDENTE * TAMANHO_SIGNATARIO;
        bloco.push_back({LINHA_ASSINATURA_INICIO.x, base_assinatura,
                         LINHA_ASSINATURA_FIM.x - LINHA_ASSINATURA_INICIO.x,
                         topo_assinatura - base_assinatura});

        std::vector<QString> largas;
        std::optional<std::size_t> no_bloco, fora;
        const std::vector<std::string> linhas = quebrar_linhas(c_.descritivo);
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            const std::string winansi = para_winansi(linhas[i]);
            if (winansi.find_first_not_of(' ') == std::string::npos)
                continue; // nothing visible
            const Caixa caixa =
                caixa_do_texto({CORPO.x, CORPO.y - ENTRELINHA * static_cast<double>(i)}, linhas[i],
                               false, TAMANHO_TEXTO);
            if (caixa.y < 0) {
                fora = fora.value_or(i);
                continue;
            }
            if (direita(caixa) > direita(MOLDURA))
                largas.push_back(QString::number(i + 1));
            if (!no_bloco && std::any_of(bloco.begin(), bloco.end(),
                                         [&](const Caixa& b) { return cruzam(caixa, b); }))
                no_bloco = i;
        }
        if (!largas.empty())
            dizer(texto(textos::aviso_corpo_largo)
                      .arg(lista(largas, textos::separador_lista, textos::ultimo_separador_lista)));
        if (no_bloco)
            dizer(texto(textos::aviso_corpo_assinatura).arg(*no_bloco + 1));
        if (fora)
            dizer(texto(textos::aviso_corpo_fora).arg(*fora + 1));
    }

    void caracteres() {
        std::vector<char32_t> vistos;
        std::vector<QString> trocas;
        for (const std::string* campo :
             {&c_.numero, &c_.paciente, &c_.endereco_paciente, &c_.descritivo, &c_.data_emissao,
              &c_.assinatura, &c_.especialidade, &c_.rqe, &c_.documento, &c_.endereco_consultorio,
              &c_.telefone_consultorio}) {
            const QString nfc =
                QString::fromUtf8(campo->data(), static_cast<qsizetype>(campo->size()))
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
        if (!trocas.empty())
            dizer(texto(textos::aviso_caracteres)
                      .arg(lista(trocas, textos::separador_caracteres,
                                 textos::separador_caracteres)));
    }

    const ConteudoPagina& c_;
    std::vector<std::string> avisos_;
};

} // namespace

std::string exigencias_faltantes(const ConteudoPagina& c, bool logo_traz_endereco) {
    const auto vazio = [](const std::string& s) {
        return s.find_first_not_of(" \t\n") == std::string::npos;
    };
    std::vector<QString> faltas;
    if (vazio(c.endereco_paciente))
        faltas.push_back(texto(textos::falta_endereco_paciente));
    if (vazio(c.endereco_consultorio) && !logo_traz_endereco)
        faltas.push_back(texto(textos::falta_endereco_consultorio));
    if (vazio(c.data_emissao))
        faltas.push_back(texto(textos::falta_data));
    if (!vazio(c.especialidade) && vazio(c.rqe))
        faltas.push_back(texto(textos::falta_rqe));
    if (faltas.empty())
        return {};
    return texto(textos::falta_para_farmacia)
        .arg(lista(faltas, textos::separador_lista, textos::ultimo_separador_lista))
        .toStdString();
}

std::vector<std::string> avisos_pagina(const ConteudoPagina& conteudo) {
    try {
        return Avisos(conteudo).todos();
    } catch (...) {
        return {}; // no memory even for the list
    }
}

} // namespace medifolha::documento
