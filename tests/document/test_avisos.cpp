// What will print differently from what was typed, said in one sentence each.
#include "document/avisos.h"
#include "document/conteudo_teste.h"
#include "document/imagens_teste.h"
#include "document/modelo.h"
#include "document/tipos.h"
#include "support/diretorio.h"
#include "support/leitor_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace medifolha::teste;
using medifolha::documento::avisos_pagina;
using medifolha::documento::ConteudoPagina;

ConteudoPagina tipica() {
    ConteudoPagina c;
    c.numero = "002471";
    c.data_emissao = "14/03/2025";
    c.paciente = "Maria Aparecida Conceição dos Santos";
    c.descritivo = "Amoxicilina 500 mg ............................ 21 cápsulas\n"
                   "Tomar 1 cápsula de 8 em 8 horas por 7 dias, após as refeições.";
    c.assinatura = "Dr. João Henrique Albuquerque";
    c.especialidade = "Clínica Médica";
    c.documento = "CRM-SP 123.456";
    return c;
}

std::string linhas(int n, const std::string& texto = "tomar") {
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += texto + " " + std::to_string(i) + "\n";
    return s;
}

struct Caso {
    const char* nome;
    void (*mudar)(ConteudoPagina&);
    std::vector<std::string> avisos;
};

const std::string CORPO_NA_ASSINATURA =
    "A partir da linha 22, o descritivo fica por cima da data de emissão e da assinatura.";
const std::string CORPO_SOB_A_MOLDURA =
    "A partir da linha 33, o descritivo passa da borda inferior da moldura.";
const std::string DIRECAO = "tem caracteres invisíveis de direção do texto";

TEST(AvisosPagina, CadaProblemaNumaFrase) {
    const Caso casos[] = {
        {"folha vazia", [](ConteudoPagina& c) { c = {}; }, {}},
        {"receita tipica", [](ConteudoPagina&) {}, {}},
        // Wider than their room, single-line values are drawn smaller, down to 8 pt: said
        // only when even that does not fit and they are cut.
        {"paciente de 50 maiusculas cabe menor",
         [](ConteudoPagina& c) { c.paciente = std::string(50, 'M'); },
         {}},
        {"paciente que so passaria da moldura cabe menor",
         [](ConteudoPagina& c) { c.paciente = std::string(38, 'A'); },
         {}},
        // Then they wrap in their block at 8 pt, and only what even that cannot hold is cut.
        {"paciente de 90 maiusculas quebra em duas linhas",
         [](ConteudoPagina& c) { c.paciente = std::string(90, 'M'); },
         {}},
        {"paciente de 200 maiusculas sai cortado",
         [](ConteudoPagina& c) { c.paciente = std::string(200, 'M'); },
         {"O campo “Paciente” não cabe no seu lugar nem em letra de 8 pontos e sai cortado."}},
        {"numero longo cabe menor", [](ConteudoPagina& c) { c.numero = std::string(60, '9'); }, {}},
        // The last signer line wraps under the block before it is cut; the date has no room.
        {"documento longo quebra em linhas",
         [](ConteudoPagina& c) { c.documento = std::string(60, 'W'); },
         {}},
        {"data e documento longos",
         [](ConteudoPagina& c) {
             c.data_emissao = std::string(80, 'W');
             c.documento = std::string(200, 'W');
         },
         {"O campo “Data Emissão (DD/MM/AAAA)” não cabe no seu lugar nem em letra de 8 pontos e "
          "sai cortado.",
          "O campo “Documento” não cabe no seu lugar nem em letra de 8 pontos e sai cortado."}},
        {"especialidade que so passaria da moldura cabe menor",
         [](ConteudoPagina& c) { c.especialidade = std::string(30, 'W'); },
         {}},
        {"corpo de 21 linhas cabe", [](ConteudoPagina& c) { c.descritivo = linhas(21); }, {}},
        {"corpo de 22 linhas chega a data",
         [](ConteudoPagina& c) { c.descritivo = linhas(22); },
         {CORPO_NA_ASSINATURA}},
        // Without a date, short lines pass to the left of the signature block.
        {"sem data, linhas curtas passam ao lado da assinatura",
         [](ConteudoPagina& c) {
             c.data_emissao.clear();
             c.descritivo = linhas(30);
         },
         {}},
        {"sem data, linhas largas passam pela assinatura",
         [](ConteudoPagina& c) {
             c.data_emissao.clear();
             c.descritivo = linhas(25, std::string(45, 'x'));
         },
         {"A partir da linha 24, o descritivo fica por cima da data de emissão e da "
          "assinatura."}},
        {"corpo de 40 linhas sai da pagina",
         [](ConteudoPagina& c) { c.descritivo = linhas(40); },
         {CORPO_NA_ASSINATURA, CORPO_SOB_A_MOLDURA,
          "A partir da linha 39, o descritivo sai da página e não é impresso."}},
        // Without a date nothing stops a long body before the foot and the frame's bottom.
        {"sem data, linhas curtas passam da moldura",
         [](ConteudoPagina& c) {
             c.data_emissao.clear();
             c.descritivo = linhas(38);
         },
         {CORPO_SOB_A_MOLDURA}},
        {"sem data, linhas largas passam pela assinatura, o rodape e a moldura",
         [](ConteudoPagina& c) {
             c.data_emissao.clear();
             c.endereco_consultorio = "Av. Paulista, 1000, sala 12\nBela Vista - São Paulo/SP";
             c.telefone_consultorio = "(11) 3333-4444";
             c.descritivo = linhas(38, std::string(45, 'x'));
         },
         {"A partir da linha 24, o descritivo fica por cima da data de emissão e da "
          "assinatura.",
          "A partir da linha 31, o descritivo fica por cima do endereço e do telefone do "
          "consultório.",
          CORPO_SOB_A_MOLDURA}},
        // The telephone alone is one line, on the foot's lower baseline.
        {"so o telefone no rodape",
         [](ConteudoPagina& c) {
             c.telefone_consultorio = "(11) 3333-4444";
             c.descritivo = linhas(32, std::string(45, 'x'));
         },
         {CORPO_NA_ASSINATURA,
          "A partir da linha 32, o descritivo fica por cima do endereço e do telefone do "
          "consultório."}},
        // Blank lines draw nothing: they reach nothing.
        {"linhas em branco nao contam",
         [](ConteudoPagina& c) { c.descritivo = "a\n" + std::string(40, '\n'); },
         {}},
        {"linhas largas do corpo",
         [](ConteudoPagina& c) {
             c.descritivo = std::string(70, 'W') + "\nok\n" + std::string(70, 'W') + "\n" +
                            std::string(70, 'W');
         },
         {"Linhas do descritivo que passam da borda direita da moldura: 1, 3 e 4."}},
        {"caracteres sem fonte",
         [](ConteudoPagina& c) {
             c.paciente = "Zoë Ōtsuka 😀";
             c.descritivo = "dose ≥ 2 comprimidos 😀\ntab\tok";
         },
         {"Caracteres que as fontes da página não têm: “Ō” sai como “O”; “😀” sai como “?”; "
          "“≥” sai como “>=”."}},
        {"acento solto nao sai",
         [](ConteudoPagina& c) { c.documento = "CRM \u0301"; },
         {"Caracteres que as fontes da página não têm: “\u0301” não sai."}},
        // On screen the override shows "Ana Souza"; the page leaves the controls out.
        {"controle de direcao no paciente",
         [](ConteudoPagina& c) { c.paciente = "\u202Eazuos anA\u202C"; },
         {"O campo “Paciente” " + DIRECAO +
          " (U+202E e U+202C): a tela pode mostrá-lo em outra ordem, mas a página os deixa de "
          "fora e imprime o texto na ordem em que foi digitado."}},
        {"isolamento na assinatura e marca de direcao no consultorio",
         [](ConteudoPagina& c) {
             c.assinatura = "\u2067Dr. João\u2069";
             c.endereco_consultorio = "Rua A, 1\u200F";
         },
         {"O campo “Assinatura” " + DIRECAO +
              " (U+2067 e U+2069): a tela pode mostrá-lo em outra ordem, mas a página os deixa "
              "de fora e imprime o texto na ordem em que foi digitado.",
          "O campo “Endereço do consultório” " + DIRECAO +
              " (U+200F): a tela pode mostrá-lo em outra ordem, mas a página os deixa de fora e "
              "imprime o texto na ordem em que foi digitado."}},
        {"espaco de largura zero no documento",
         [](ConteudoPagina& c) { c.documento = "CRM\u200B-SP\u2060 123"; },
         {"O campo “Documento” tem caracteres invisíveis (U+200B e U+2060), que a página deixa "
          "de fora."}},
        {"varios, de cima para baixo",
         [](ConteudoPagina& c) {
             c.documento = std::string(200, 'W');
             c.paciente = std::string(200, 'M') + "😀";
             c.descritivo = linhas(22);
         },
         {"O campo “Paciente” não cabe no seu lugar nem em letra de 8 pontos e sai cortado.",
          CORPO_NA_ASSINATURA,
          "O campo “Documento” não cabe no seu lugar nem em letra de 8 pontos e sai cortado.",
          "Caracteres que as fontes da página não têm: “😀” sai como “?”."}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ConteudoPagina c = tipica();
        caso.mudar(c);
        EXPECT_EQ(avisos_pagina(c), caso.avisos);
    }
}

struct CasoLogo {
    const char* nome;
    int largura, altura;
    bool afasta; // the simple sheet's heading starts right of it
};

// The logo's box is 4 x 2 cm from 1.7 cm; the heading starts at 4 cm, 0.7 cm below the box's
// top. A logo drawn wider than 2.3 cm and reaching down to the heading's letters would cover
// them: the heading then starts right of the logo, on every sheet, and what is moved shrinks or
// wraps in the room left. Judged by the drawn boxes: the image's, from the page's content, and
// each text's.
TEST(AvisosPagina, LogoNuncaCobreTexto) {
    const CasoLogo casos[] = {
        {"quadrado: 2 cm de largura", 100, 100, false},
        {"4:1, 4 x 1 cm no alto da caixa", 400, 100, true},
        {"alto e estreito, 1:3", 100, 300, false},
        {"3:1 ocupa 1,33 cm de altura", 300, 100, true},
        {"2:1 cobre cabecalho e paciente", 200, 100, true},
        {"8:1 fica acima das letras", 800, 100, false},
    };
    DiretorioDeTrabalho dir;
    for (const CasoLogo& caso : casos) {
        const QString nome =
            dir.arquivo(QStringLiteral("logo%1x%2.png").arg(caso.largura).arg(caso.altura));
        gravar_arquivo(nome,
                       em_formato(metades(caso.largura, caso.altura, Qt::red, Qt::blue), "PNG"));
        for (const char* tipo : {"", "antimicrobiano", "controle_especial"}) {
            for (const bool numero_longo : {false, true}) {
                SCOPED_TRACE(std::string(caso.nome) + " '" + tipo + "'" +
                             (numero_longo ? " numero longo" : ""));
                ConteudoPagina c = tipica();
                c.tipo_receita = tipo;
                c.logo_path = nome.toStdString();
                c.endereco_paciente = "Rua das Flores, 10 - Centro - São Paulo/SP";
                if (numero_longo)
                    c.numero = std::string(40, '9');
                EXPECT_TRUE(medifolha::documento::campos_cortados(c).empty());
                const QByteArray pdf = compor(c);
                const PdfLido lido(pdf);
                std::vector<Retangulo> logos;
                for (const Marca& m : lido.marcas())
                    if (m.tipo == Marca::Imagem)
                        logos.push_back(m.caixa);
                ASSERT_EQ(logos.size(), 1u);
                const Retangulo& logo = logos[0];
                bool achou_cabecalho = false;
                for (const TextoLido& t : lido.textos()) {
                    if (t.texto.find_first_not_of(' ') == std::string::npos)
                        continue;
                    const double y0 = t.y - 0.207 * t.tamanho, y1 = t.y + 0.718 * t.tamanho;
                    EXPECT_FALSE(t.x < logo.x + logo.largura && logo.x < t.fim &&
                                 y0 < logo.y + logo.altura && logo.y < y1)
                        << t.texto;
                    if (t.texto.starts_with("MEDIFOLHA Nº: ") && tipo[0] == '\0' && !numero_longo) {
                        achou_cabecalho = true;
                        // Where it always was unless the logo reaches it.
                        const double esperado =
                            caso.afasta ? logo.x + logo.largura + 0.3 * 72 / 2.54 : 4 * 72 / 2.54;
                        EXPECT_NEAR(t.x, esperado, 0.01);
                    }
                }
                if (tipo[0] == '\0' && !numero_longo) {
                    EXPECT_TRUE(achou_cabecalho);
                }
            }
        }
    }
    // A logo that cannot be drawn is reported elsewhere; here it is simply not there.
    gravar_arquivo(dir.arquivo("texto.png"), "não é imagem");
    ConteudoPagina c = tipica();
    c.logo_path = dir.arquivo("texto.png").toStdString();
    EXPECT_TRUE(avisos_pagina(c).empty());
}

} // namespace

namespace {

// Every field the sheet prints is checked for width: a row added to the model without a name
// in the warnings fails here.
TEST(AvisosPagina, TodoCampoDaFolhaLargoDemaisEAvisado) {
    for (const auto& e : medifolha::documento::modelo_da_folha("").elementos) {
        if (!e.campo && !e.composto)
            continue; // a fixed text or a line
        SCOPED_TRACE(std::string(e.nome));
        ASSERT_FALSE(e.nome.empty());
        if (!e.campo || e.desenho == medifolha::documento::Desenho::Corpo)
            continue;
        ConteudoPagina c = tipica();
        c.*e.campo = std::string(400, 'W'); // more than even its block holds
        const auto avisos = avisos_pagina(c);
        EXPECT_TRUE(std::any_of(avisos.begin(), avisos.end(), [&](const std::string& a) {
            return a.find("“" + std::string(e.nome) + "”") != std::string::npos;
        }));
    }
}

} // namespace
