// What the law asks of a prescription sheet, read back from the PDF: the patient's and the
// practice's addresses, the RQE, two copies; and a page without any of them exactly as before.
#include "document/avisos.h"
#include "document/conteudo_teste.h"
#include "document/modelo.h"
#include "document/pagina.h"
#include "document/tipos.h"
#include "support/leitor_pdf.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace medifolha::teste;
using medifolha::documento::ConteudoPagina;

// The digest is returned as lowercase hex, so it compares directly with the 64-character literals
// in the table of expected hashes.
QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Content streams of pages composed before the sheet could carry addresses, an RQE or two
// copies. With those empty and one copy, a page must draw exactly what it drew then.
TEST(FolhaSemExigencias, FluxoDaPaginaIgualAoDeAntes) {
    // A body of 40 numbered lines, each with parentheses and one backslash. Those characters have
    // a meaning of their own inside a PDF literal string and must be escaped there, so this case's
    // hash also pins the escaping and the placing of many lines.
    ConteudoPagina longo = pagina_completa();
    longo.descritivo.clear();
    for (int i = 1; i <= 40; ++i)
        longo.descritivo += "linha " + std::to_string(i) + " com (parênteses) e \\ barra\n";
    const struct {
        const char* nome;
        ConteudoPagina conteudo;
        const char* hash;
    } casos[] = {
        {"vazia", {}, "6babcf0abc380e45f0662b773c8697474fa60fe6460ee5cc00b23be2e2943751"},
        {"completa", pagina_completa(),
         "d51bb72eea6bc377f6c462a3b0b543a13b22e18b13a32b9cb8fcb66d267164b1"},
        {"corpo longo", longo, "6f3195563ca530d40f8067aa06ad51e735a65d540078ad0afab3d7c9880d6dd7"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Only the page's content stream is hashed, not the whole file, so bytes outside that
        // stream cannot change the result. Within it, one different byte, even a coordinate
        // written with another digit, fails the case.
        const PdfLido pdf(compor(caso.conteudo));
        EXPECT_EQ(pdf.paginas(), 1);
        EXPECT_EQ(sha256(pdf.fluxo_conteudo()).toStdString(), caso.hash);
    }
}

// A kind of sheet that this version does not know (saved by a newer one) prints the simple
// prescription, exactly.
TEST(ModeloDaFolha, TipoVazioOuDesconhecidoEAReceitaSimples) {
    using medifolha::documento::modelo_da_folha;
    // The addresses are compared, not the values: an unknown kind must resolve to the very same
    // model object as the empty kind, and an equal copy would fail.
    EXPECT_EQ(&modelo_da_folha("notificacao_azul"), &modelo_da_folha(""));
    ConteudoPagina c = pagina_completa();
    // Taken before the kind is changed, so the two streams come from contents that differ in
    // `tipo_receita` alone.
    const QByteArray simples = PdfLido(compor(c)).fluxo_conteudo();
    c.tipo_receita = "notificacao_azul";
    EXPECT_EQ(PdfLido(compor(c)).fluxo_conteudo(), simples);
}

constexpr double TOLERANCIA = 0.01;
// Points per centimetre. PDF measures y upwards from the bottom of the page, so a place given from
// the top is written `H - n * CM`: 4.8 cm down is 841.89 - 136.06 = 705.83.
constexpr double CM = 72 / 2.54;
constexpr double H = 841.8898;

// The full page plus the four new fields. Later tests spell out these values and the lines they
// produce, and also use this content as the sheet with nothing missing and no warnings, so
// changing a value here means changing those expectations. The line break in the practice's
// address is what gives the foot two lines.
ConteudoPagina com_exigencias() {
    ConteudoPagina c = pagina_completa();
    c.endereco_paciente = "Rua das Flores, 10 - Centro - São Paulo/SP";
    c.endereco_consultorio = "Av. Paulista, 1000, sala 12\nBela Vista - São Paulo/SP";
    c.telefone_consultorio = "(11) 3333-4444";
    c.rqe = "98765";
    return c;
}

// Finds the first text equal to `texto` as a whole, not one containing it; null when there is
// none. The pointer refers into the caller's vector and is valid only as long as that vector is.
const TextoLido* achar(const std::vector<TextoLido>& textos, const std::string& texto) {
    const auto it = std::find_if(textos.begin(), textos.end(),
                                 [&](const TextoLido& t) { return t.texto == texto; });
    return it == textos.end() ? nullptr : &*it;
}

// With `alinhado_a_direita`, `x` is the text's right end. The two flags default to false, so five
// values describe a text placed by its start; if both were set, `centrado` would win.
struct Esperado {
    std::string texto;
    double x, y; // x: start, or the centre when `centrado`
    std::string fonte;
    double tamanho;
    bool centrado = false;
    bool alinhado_a_direita = false;
};

// The fatal assertion leaves only this function: a text that is not found is reported under its
// own trace, and the caller goes on to its next expectation. Position has a tolerance, while font
// and size must match exactly.
void conferir(const std::vector<TextoLido>& textos, const Esperado& e) {
    SCOPED_TRACE(e.texto);
    const TextoLido* t = achar(textos, e.texto);
    ASSERT_NE(t, nullptr);
    const double x = e.centrado ? (t->x + t->fim) / 2 : e.alinhado_a_direita ? t->fim : t->x;
    EXPECT_NEAR(x, e.x, TOLERANCIA);
    EXPECT_NEAR(t->y, e.y, TOLERANCIA);
    EXPECT_EQ(t->fonte, e.fonte);
    EXPECT_EQ(t->tamanho, e.tamanho);
}

// The frame runs from 1.5 to 19.5 cm across, so its centre is at 10.5 cm, or 297.64 points. Its
// bottom side is 26 cm below the top of the page, at about 104.88 points.
const double CENTRO_MOLDURA = 1.5 * CM + 9 * CM;
const double BASE_MOLDURA = H - 26 * CM;

TEST(FolhaComExigencias, CadaLinhaNovaNoSeuLugarFonteETamanho) {
    const PdfLido pdf(compor(com_exigencias()));
    ASSERT_EQ(pdf.paginas(), 1);
    const std::vector<TextoLido> textos = pdf.textos();
    const Esperado esperados[] = {
        {"Endereço: Rua das Flores, 10 - Centro - São Paulo/SP", 4 * CM, H - 4.8 * CM, "Helvetica",
         12},
        {"Cardiologia – RQE 98765", 11 * CM, H - 21.8 * CM, "Helvetica", 9},
        {"Av. Paulista, 1000, sala 12", CENTRO_MOLDURA, BASE_MOLDURA + 0.5 * CM + 10, "Helvetica",
         8, true},
        {"Bela Vista - São Paulo/SP · Tel.: (11) 3333-4444", CENTRO_MOLDURA,
         BASE_MOLDURA + 0.5 * CM, "Helvetica", 8, true},
    };
    for (const auto& e : esperados)
        conferir(textos, e);
    // The search matches whole texts, so the joined line "Cardiologia – RQE 98765" does not count
    // here; only a separate, bare specialty would.
    EXPECT_EQ(achar(textos, "Cardiologia"), nullptr) << "the specialty drawn twice";
}

// Each part of the foot and the signer block alone, and the lines that they make.
TEST(FolhaComExigencias, RodapeERqeConformeOQueFoiPreenchido) {
    // The cases fix how the parts join. Blank lines and carriage returns vanish, the first address
    // line stays alone, and what follows it is joined by spaces into the second. The telephone
    // goes after " · " on the last line, or stands alone without the separator when there is no
    // address. An RQE without a specialty loses the dash too.
    const struct {
        const char* endereco;
        const char* telefone;
        const char* especialidade;
        const char* rqe;
        std::vector<std::string> rodape; // top to bottom
        std::string linha_especialidade;
    } casos[] = {
        {"Rua A, 1", "", "Pediatria", "", {"Rua A, 1"}, "Pediatria"},
        {"", "(11) 1234-5678", "", "", {"Tel.: (11) 1234-5678"}, ""},
        {"Rua A, 1\n\n  \nSala 2\nBloco C",
         "9",
         "",
         "777",
         {"Rua A, 1", "Sala 2 Bloco C · Tel.: 9"},
         "RQE 777"},
        {"Rua A, 1\r\nSala 2\r\n",
         "",
         "Pediatria",
         "1",
         {"Rua A, 1", "Sala 2"},
         "Pediatria – RQE 1"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.endereco) + " / " + caso.telefone + " / " + caso.rqe);
        ConteudoPagina c;
        c.endereco_consultorio = caso.endereco;
        c.telefone_consultorio = caso.telefone;
        c.especialidade = caso.especialidade;
        c.rqe = caso.rqe;
        const std::vector<TextoLido> textos = PdfLido(compor(c)).textos();
        std::vector<std::pair<std::string, double>> rodape;
        for (const TextoLido& t : textos) {
            // Size 8 is what tells the foot from the other texts. Anything else drawn at that size
            // on these pages would be counted as a foot line and fail the count below.
            if (t.tamanho == 8)
                rodape.emplace_back(t.texto, t.y);
        }
        // Must be fatal: the loop indexes the expected lines by the position of those found. It
        // also relies on the foot being read in the order it is listed, top to bottom.
        ASSERT_EQ(rodape.size(), caso.rodape.size());
        for (std::size_t i = 0; i < rodape.size(); ++i) {
            EXPECT_EQ(rodape[i].first, caso.rodape[i]);
            // The last line always sits on the lowest baseline.
            const std::size_t de_baixo = rodape.size() - 1 - i;
            // Lines are 10 points apart, counted from the bottom. With two lines, the first has
            // `de_baixo` 1 and sits 10 points above the base, the second has 0; a single line gets
            // 0 and sits on the base itself.
            EXPECT_NEAR(rodape[i].second, BASE_MOLDURA + 0.5 * CM + 10.0 * double(de_baixo),
                        TOLERANCIA);
        }
        if (!caso.linha_especialidade.empty())
            conferir(textos, {caso.linha_especialidade, 11 * CM, H - 21.8 * CM, "Helvetica", 9});
    }
}

struct Caixa {
    std::string texto;
    double x0, y0, x1, y1;
};

// The text's box from the fonts' descender to their ascender.
Caixa caixa_de(const TextoLido& t) {
    // For 12-point text on baseline 100 the box goes from 97.52 to 108.62.
    return {t.texto, t.x, t.y - 0.207 * t.tamanho, t.fim, t.y + 0.718 * t.tamanho};
}

bool cruzam(const Caixa& a, const Caixa& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// A sheet with every field filled (the body as long as it can be without reaching the
// signature) and every new line, in both copies: no two texts overlap, none crosses the
// frame's lines or the signature line, and all stay inside the frame.
TEST(FolhaComExigencias, NadaSeSobrepoe) {
    ConteudoPagina c = com_exigencias();
    c.numero = "000123456";
    c.paciente = "MARIA APARECIDA DOS SANTOS";
    c.descritivo.clear();
    for (int i = 1; i <= 21; ++i)
        c.descritivo += "Linha " + std::to_string(i) + " do descritivo\n";
    c.duas_vias = true;
    const std::vector<std::string> avisos = medifolha::documento::avisos_pagina(c);
    // Checked before any geometry: if the body already ran over the signature, the overlaps found
    // below would come from the test's content and not from the layout.
    ASSERT_TRUE(std::none_of(avisos.begin(), avisos.end(), [](const std::string& a) {
        return a.find("por cima") != std::string::npos;
    })) << "the body itself reaches the signature: the fixture is wrong";
    const QByteArray bytes = compor(c);
    for (int pagina = 0; pagina < 2; ++pagina) {
        SCOPED_TRACE(pagina);
        const PdfLido pdf(bytes, pagina);
        std::vector<Caixa> caixas;
        for (const TextoLido& t : pdf.textos()) {
            // Texts that are empty or only spaces leave no ink, so they may lie over others.
            if (t.texto.find_first_not_of(' ') != std::string::npos)
                caixas.push_back(caixa_de(t));
        }
        // The frame's four sides and the signature line, as thin boxes.
        const double e = 0.75;
        const double x0 = 1.5 * CM, x1 = 19.5 * CM, y0 = BASE_MOLDURA, y1 = H - 2 * CM;
        // Each line is widened by `e` on both sides, so text that comes within 0.75 points of it
        // already counts as crossing.
        const Caixa linhas[] = {
            {"moldura embaixo", x0, y0 - e, x1, y0 + e},
            {"moldura em cima", x0, y1 - e, x1, y1 + e},
            {"moldura à esquerda", x0 - e, y0, x0 + e, y1},
            {"moldura à direita", x1 - e, y0, x1 + e, y1},
            {"linha da assinatura", 11 * CM, H - 20.5 * CM - e, 18.5 * CM, H - 20.5 * CM + e}};
        for (std::size_t i = 0; i < caixas.size(); ++i) {
            const Caixa& a = caixas[i];
            // Needed besides the crossing test: a text lying wholly outside the frame crosses none
            // of its lines.
            EXPECT_TRUE(a.x0 > x0 && a.x1 < x1 && a.y0 > y0 && a.y1 < y1)
                << a.texto << " outside the frame";
            // Starting at `i + 1` compares each pair once and never a box with itself.
            for (std::size_t j = i + 1; j < caixas.size(); ++j)
                EXPECT_FALSE(cruzam(a, caixas[j])) << a.texto << " over " << caixas[j].texto;
            for (const Caixa& l : linhas)
                EXPECT_FALSE(cruzam(a, l)) << a.texto << " over the " << l.texto;
        }
    }
}

TEST(FolhaComExigencias, DuasViasSaoDuasPaginasIguaisMarcadas) {
    ConteudoPagina c = com_exigencias();
    c.duas_vias = true;
    const QByteArray bytes = compor(c);
    const PdfLido primeira(bytes, 0), segunda(bytes, 1);
    ASSERT_EQ(primeira.paginas(), 2);
    // The trailing `false, true` selects right alignment: the mark must end 0.5 cm inside the
    // frame's right side, at 19 cm, whatever its width.
    const Esperado vias[] = {
        {"1ª via", 19.5 * CM - 0.5 * CM, H - 2.6 * CM, "Helvetica-Bold", 10, false, true},
        {"2ª via", 19.5 * CM - 0.5 * CM, H - 2.6 * CM, "Helvetica-Bold", 10, false, true}};
    conferir(primeira.textos(), vias[0]);
    conferir(segunda.textos(), vias[1]);
    EXPECT_EQ(achar(primeira.textos(), "2ª via"), nullptr);
    EXPECT_EQ(achar(segunda.textos(), "1ª via"), nullptr);
    for (const PdfLido* p : {&primeira, &segunda}) {
        EXPECT_EQ(p->mediabox().largura, primeira.mediabox().largura);
        EXPECT_NEAR(p->mediabox().altura, H, TOLERANCIA);
    }

    // Apart from the mark, each copy draws exactly the single page.
    ConteudoPagina uma = c;
    uma.duas_vias = false;
    const QByteArray so = PdfLido(compor(uma)).fluxo_conteudo();
    for (const PdfLido* p : {&primeira, &segunda}) {
        const QByteArray fluxo = p->fluxo_conteudo();
        // This holds only while the mark is drawn after everything else. Drawn earlier, it would
        // break the common prefix even if the page looked the same.
        EXPECT_TRUE(fluxo.startsWith(so));
        EXPECT_LT(fluxo.size() - so.size(), 100) << "more than the mark added";
    }
}

TEST(Exigencias, LembraOQueAFarmaciaPedeEFalta) {
    const std::string inicio = "Falta o que a farmácia pede: ";
    const struct {
        const char* nome;
        ConteudoPagina conteudo;
        bool logo_traz_endereco;
        std::string esperado;
    } casos[] = {
        {"tudo preenchido", com_exigencias(), false, ""},
        {"folha vazia",
         {},
         false,
         inicio + "endereço do paciente, endereço do consultório e data de emissão."},
        {"logotipo traz o endereço", {}, true, inicio + "endereço do paciente e data de emissão."},
        {"especialidade sem RQE",
         [] {
             ConteudoPagina c = com_exigencias();
             c.rqe.clear();
             return c;
         }(),
         false, inicio + "RQE da especialidade."},
        {"só espaços não contam",
         [] {
             ConteudoPagina c = com_exigencias();
             c.endereco_paciente = "   ";
             c.endereco_consultorio = " \n ";
             return c;
         }(),
         false, inicio + "endereço do paciente e endereço do consultório."},
        {"só o telefone não é endereço",
         [] {
             // The telephone from the base content remains filled, and the address must still be
             // reported.
             ConteudoPagina c = com_exigencias();
             c.endereco_consultorio.clear();
             return c;
         }(),
         false, inicio + "endereço do consultório."},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(
            medifolha::documento::exigencias_faltantes(caso.conteudo, caso.logo_traz_endereco),
            caso.esperado);
    }
}

TEST(Exigencias, LinhasNovasLargasDemaisSaoAvisadas) {
    ConteudoPagina c;
    // Longer than their lines and the blocks they wrap in.
    c.endereco_paciente = std::string(400, 'W');
    c.endereco_consultorio = std::string(1000, 'W');
    const std::vector<std::string> avisos = medifolha::documento::avisos_pagina(c);
    for (const char* campo : {"Endereço do paciente", "Endereço do consultório"}) {
        SCOPED_TRACE(campo);
        EXPECT_TRUE(std::any_of(avisos.begin(), avisos.end(), [&](const std::string& a) {
            return a.find(campo) != std::string::npos;
        }));
    }
    // The opposite case: ordinary addresses, with every new line filled, must raise no warning at
    // all.
    EXPECT_TRUE(medifolha::documento::avisos_pagina(com_exigencias()).empty());
}

} // namespace
