// The registry of document kinds: what every kind must hold for the form, the page and the
// saved values to agree, whatever kinds there are.
#include "document/conteudo_teste.h"
#include "document/tipos.h"
#include "support/leitor_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace medifolha::documento;
using medifolha::teste::compor;
using medifolha::teste::PdfLido;

std::string nome(const TipoDocumento& t) {
    return "'" + std::string(t.valor) + "'";
}

// A value the input takes: what a check box saves, a time, a date, a CPF, a line.
std::string valor_de(const Campo& campo) {
    switch (campo.tipo) {
    case TipoCampo::Marca:
        return "1";
    case TipoCampo::Hora:
        return "14:35";
    case TipoCampo::Data:
        return "15/12/2026";
    case TipoCampo::Cpf:
        return "529.982.247-25";
    case TipoCampo::Linha:
    case TipoCampo::Corpo:
        break;
    }
    return "Zq7 Wy";
}

TEST(TiposDeDocumento, ValoresUnicosEDesconhecidoESimples) {
    std::set<std::string_view> valores, nomes;
    for (const TipoDocumento* t : tipos_de_documento()) {
        SCOPED_TRACE(nome(*t));
        EXPECT_TRUE(valores.insert(t->valor).second) << "value used by two kinds";
        EXPECT_TRUE(nomes.insert(t->nome).second) << "two kinds the chooser shows alike";
        EXPECT_FALSE(t->nome.empty());
        EXPECT_FALSE(t->nome_trabalho.empty());
        ASSERT_NE(t->modelo, nullptr);
        EXPECT_EQ(&tipo_de_documento(t->valor), t);
        EXPECT_EQ(&modelo_da_folha(t->valor), t->modelo);
        if (t->assinavel) {
            EXPECT_FALSE(t->oid_documento.empty());
        }
    }
    // The simple prescription comes first and is what an empty or unknown value means.
    const TipoDocumento& simples = *tipos_de_documento().front();
    EXPECT_EQ(simples.valor, "");
    for (const char* desconhecido : {"", "notificacao_azul", "Antimicrobiano", " antimicrobiano"})
        EXPECT_EQ(&tipo_de_documento(desconhecido), &simples) << desconhecido;
}

// A caption is one saved key and one value of the form, kept when the kind changes: every
// kind that has it takes it the same way into the same member.
TEST(TiposDeDocumento, CamposDistintosEIguaisEntreTipos) {
    for (const TipoDocumento* t : tipos_de_documento()) {
        SCOPED_TRACE(nome(*t));
        std::set<std::string_view> captions;
        std::vector<std::string ConteudoPagina::*> membros;
        int corpos = 0;
        for (const Campo& c : t->campos) {
            EXPECT_TRUE(captions.insert(c.caption).second) << "caption twice: " << c.caption;
            EXPECT_EQ(std::ranges::count(membros, c.na_pagina), 0) << "member twice: " << c.caption;
            membros.push_back(c.na_pagina);
            corpos += c.tipo == TipoCampo::Corpo;
            const Campo* no_formulario = nullptr;
            for (const Campo& f : campos_do_formulario())
                if (std::string_view(f.caption) == c.caption)
                    no_formulario = &f;
            ASSERT_NE(no_formulario, nullptr) << c.caption << " is not in the form";
            EXPECT_EQ(no_formulario->tipo, c.tipo) << c.caption;
            EXPECT_EQ(no_formulario->na_pagina, c.na_pagina) << c.caption;
        }
        EXPECT_LE(corpos, 1) << "the form has one body";
    }
    // The window has one body, whatever the kind.
    std::set<std::string_view> corpos;
    for (const Campo& f : campos_do_formulario()) {
        if (f.tipo == TipoCampo::Corpo)
            corpos.insert(f.caption);
    }
    EXPECT_LE(corpos.size(), 1u);
}

// The form's rows hold each kind's rows in the kind's own order, and nothing no kind asks.
TEST(TiposDeDocumento, FormularioGuardaAOrdemDeCadaTipo) {
    const auto formulario = campos_do_formulario();
    const auto posicao = [&](const char* caption) {
        return std::ranges::find_if(
                   formulario,
                   [&](const Campo& f) { return std::string_view(f.caption) == caption; }) -
               formulario.begin();
    };
    for (const TipoDocumento* t : tipos_de_documento()) {
        SCOPED_TRACE(nome(*t));
        for (std::size_t i = 1; i < t->campos.size(); ++i)
            EXPECT_LT(posicao(t->campos[i - 1].caption), posicao(t->campos[i].caption))
                << t->campos[i - 1].caption << " / " << t->campos[i].caption;
    }
    for (const Campo& f : formulario) {
        EXPECT_TRUE(std::ranges::any_of(tipos_de_documento(), [&](const auto* t) {
            return t->campo(f.caption);
        })) << f.caption;
    }
}

// Each field's value is drawn by the kind's sheet (alone or in a value made of several), or
// the registry says it is not printed: the page with the value differs from the page without it
// exactly then, whatever else the sheet shows.
TEST(TiposDeDocumento, CadaCampoSaiNaFolhaOuEDitoQueNao) {
    for (const TipoDocumento* t : tipos_de_documento()) {
        for (const bool preenchida : {false, true}) {
            ConteudoPagina base =
                preenchida ? medifolha::teste::pagina_completa() : ConteudoPagina{};
            base.tipo_receita = t->valor;
            for (const Campo& c : t->campos) {
                SCOPED_TRACE(nome(*t) + " " + c.caption + (preenchida ? " (page filled)" : ""));
                ConteudoPagina sem = base;
                (sem.*c.na_pagina).clear();
                ConteudoPagina com = base;
                com.*c.na_pagina = valor_de(c);
                const bool muda =
                    PdfLido(compor(sem)).fluxo_conteudo() != PdfLido(compor(com)).fluxo_conteudo();
                EXPECT_EQ(muda, c.impresso);
            }
        }
    }
}

// The copies each kind's rule gives, whatever the form's box says, and the signed page's one.
TEST(TiposDeDocumento, ViasDaRegraDoTipo) {
    for (const TipoDocumento* t : tipos_de_documento()) {
        for (const bool pedidas : {false, true}) {
            SCOPED_TRACE(nome(*t) + (pedidas ? " with 2 vias" : ""));
            ConteudoPagina c = medifolha::teste::pagina_completa();
            c.tipo_receita = t->valor;
            c.duas_vias = pedidas;
            const int esperadas = t->vias == Vias::Sempre_duas  ? 2
                                  : t->vias == Vias::Sempre_uma ? 1
                                  : pedidas                     ? 2
                                                                : 1;
            EXPECT_EQ(t->duas_vias(pedidas), esperadas == 2);
            EXPECT_EQ(PdfLido(compor(c)).paginas(), esperadas);
            c.assinada_digitalmente = true;
            EXPECT_EQ(PdfLido(compor(c)).paginas(), 1);
        }
    }
}

} // namespace

namespace {

using namespace std::chrono;

// The signing rule, on kinds made for it: never, always, and until a last day (that day
// included; a day that is not known allows none of the dated kinds).
TEST(TiposDeDocumento, QuandoPodeSerAssinado) {
    const TipoDocumento nunca{.valor = "nunca", .assinavel = false};
    const TipoDocumento sempre{.valor = "sempre"};
    const TipoDocumento ate{.valor = "ate", .assinavel_ate = 2027y / 3 / 3};
    const struct {
        const TipoDocumento& tipo;
        year_month_day hoje;
        bool pode;
    } casos[] = {
        {nunca, 2026y / 1 / 1, false},    {sempre, 2030y / 1 / 1, true},
        {sempre, year_month_day{}, true}, {ate, 2027y / 3 / 3, true},
        {ate, 2027y / 3 / 4, false},      {ate, year_month_day{}, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.tipo.pode_assinar(c.hoje), c.pode)
            << c.tipo.valor << " " << static_cast<int>(c.hoje.year()) << "-"
            << static_cast<unsigned>(c.hoje.month()) << "-" << static_cast<unsigned>(c.hoje.day());
}

// A row the form shows for a kind: the kind has it, and its setting (if any) is on.
TEST(TiposDeDocumento, LinhaVisivelPeloTipoEPelaConfiguracao) {
    const Campo campos[] = {{"Paciente:", TipoCampo::Linha, &ConteudoPagina::paciente},
                            {"Endereço do paciente:", TipoCampo::Linha,
                             &ConteudoPagina::endereco_paciente, "pedir_endereco_paciente"}};
    const TipoDocumento tipo{.valor = "x", .campos = campos};
    const Campo outra{"CPF:", TipoCampo::Cpf, &ConteudoPagina::cpf};
    for (const bool ligado : {false, true}) {
        const auto config = [&](const char* chave) {
            EXPECT_STREQ(chave, "pedir_endereco_paciente");
            return ligado;
        };
        EXPECT_TRUE(visivel(tipo, campos[0], config));
        EXPECT_EQ(visivel(tipo, campos[1], config), ligado);
        EXPECT_FALSE(visivel(tipo, outra, config));
    }
}

} // namespace
