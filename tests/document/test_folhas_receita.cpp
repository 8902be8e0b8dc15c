// The antimicrobial and special-control sheets read back from the PDF: every block's text,
// place, font and size, the two copies and their marks, and nothing overlapping at the longest
// values a person can type.
#include "document/avisos.h"
#include "document/conteudo_teste.h"
#include "document/folha_lida.h"
#include "document/modelo.h"
#include "document/pagina.h"
#include "document/tipos.h"
#include "support/leitor_pdf.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace medifolha::teste;
using medifolha::documento::ConteudoPagina;

// In PDF points, about 0.0035 mm: enough for rounding in the numbers written to the file, far too
// little to hide a block that has moved.
constexpr double TOLERANCIA = 0.01;
// 72 points to the inch and 2.54 cm to the inch, so about 28.35 points for each centimetre.
constexpr double CM = 72 / 2.54;
// A4 height in points; with another paper size each vertical place below would be off.
constexpr double H = 841.8898;

// Turns centimetres from the top of the sheet into a PDF y, which grows from the bottom. The
// lowest captions, at 27.6 cm, come to 841.89 - 782.36 = 59.53 pt.
double T(double cm) {
    return H - cm * CM;
}

// One set of values serves each kind of sheet, including those a kind does not print: the CPF and
// the institution are on the special-control sheet, the age and sex on the antimicrobial one. The
// pinned hashes at the end depend on it, so a changed value here changes them.
ConteudoPagina completa(const char* tipo) {
    ConteudoPagina c;
    c.tipo_receita = tipo;
    c.numero = "123";
    c.data_emissao = "05/03/2024";
    c.paciente = "Ana";
    c.cpf = "529.982.247-25";
    c.idade = "34 anos";
    c.sexo = "Feminino";
    c.endereco_paciente = "Rua das Flores, 10 - Centro - São Paulo/SP";
    c.descritivo = "1. Sertralina 50 mg ---- 30 (trinta) comprimidos\nTomar 1 comprimido ao dia";
    c.assinatura = "Dra. Maria Souza";
    c.especialidade = "Cardiologia";
    c.rqe = "98765";
    c.documento = "CRM-SP 12345";
    // The break divides street from district. The special-control sheet joins the two with a dash
    // on one line.
    c.endereco_consultorio = "Av. Paulista, 1000, sala 12\nBela Vista - São Paulo/SP";
    c.telefone_consultorio = "(11) 3333-4444";
    c.instituicao = "Hospital Santa Clara";
    c.instituicao_registro = "12.345.678/0001-95";
    return c;
}

TEST(FolhaControleEspecial, CadaBlocoNoSeuLugarNasDuasVias) {
    const QByteArray pdf = compor(completa("controle_especial"));
    // Fatal on purpose: the loop below opens the second page, which has to exist first.
    ASSERT_EQ(PdfLido(pdf).paginas(), 2);
    // What both copies must carry in the same places; the mark that tells them apart is checked on
    // its own. The validity counts the issue day as the first: 30 days from 05/03/2024 end 29 days
    // later, on 03/04/2024.
    const Esperado comuns[] = {
        {"RECEITUÁRIO DE CONTROLE ESPECIAL", 12.35 * CM, T(3.1), "Helvetica-Bold", 14, true},
        {"Nº: 123", 12.35 * CM, T(3.8), "Helvetica", 10, true},
        {"IDENTIFICAÇÃO DO EMITENTE", 2 * CM, T(5.0), "Helvetica-Bold", 9},
        {"Instituição: Hospital Santa Clara – CNPJ: 12.345.678/0001-95", 8 * CM, T(5.0),
         "Helvetica", 10},
        {"Nome: Dra. Maria Souza", 2 * CM, T(5.6), "Helvetica", 10},
        {"CRM/UF: CRM-SP 12345", 2 * CM, T(6.2), "Helvetica", 10},
        {"Telefone: (11) 3333-4444", 10.5 * CM, T(6.2), "Helvetica", 10},
        {"Endereço: Av. Paulista, 1000, sala 12 – Bela Vista - São Paulo/SP", 2 * CM, T(6.8),
         "Helvetica", 10},
        {"PACIENTE", 2 * CM, T(7.8), "Helvetica-Bold", 9},
        {"Nome: Ana", 2 * CM, T(8.4), "Helvetica", 10},
        {"CPF: 529.982.247-25", 2 * CM, T(9.0), "Helvetica", 10},
        {"Endereço: Rua das Flores, 10 - Centro - São Paulo/SP", 2 * CM, T(9.6), "Helvetica", 10},
        {"PRESCRIÇÃO", 2 * CM, T(10.6), "Helvetica-Bold", 9},
        {"Válida por 30 dias a partir de 05/03/2024 (até 03/04/2024)", 2 * CM, T(19.6), "Helvetica",
         9},
        {"Emissão: 05/03/2024", 2 * CM, T(20.5), "Helvetica", 12},
        {"Assinatura", 14.75 * CM, T(21.0), "Helvetica", 12, true},
        {"Dra. Maria Souza", 11 * CM, T(21.4), "Helvetica", 9},
        {"Cardiologia – RQE 98765", 11 * CM, T(21.8), "Helvetica", 9},
        {"CRM-SP 12345", 11 * CM, T(22.2), "Helvetica", 9},
        {"IDENTIFICAÇÃO DO COMPRADOR", 2 * CM, T(23.2), "Helvetica-Bold", 9},
        {"Nome:", 2 * CM, T(24.0), "Helvetica", 8},
        {"CPF ou identidade:", 2 * CM, T(24.9), "Helvetica", 8},
        {"Endereço:", 2 * CM, T(25.8), "Helvetica", 8},
        {"Telefone:", 2 * CM, T(27.6), "Helvetica", 8},
        {"IDENTIFICAÇÃO DO FORNECEDOR", 11 * CM, T(23.2), "Helvetica-Bold", 9},
        {"Carimbo do estabelecimento (CNPJ ou CNES)", 11 * CM, T(23.8), "Helvetica", 8},
        {"Farmacêutico(a):", 11 * CM, T(26.4), "Helvetica", 8},
        {"Data:", 11 * CM, T(27.2), "Helvetica", 8},
        {"Assinatura do(a) farmacêutico(a)", 17 * CM, T(27.6), "Helvetica", 8, true},
    };
    // Indexed by page, so the order here is the order in which the copies come out.
    const char* vias[] = {"1ª via – Retenção da Farmácia ou Drogaria",
                          "2ª via – Orientação ao Paciente"};
    for (int pagina = 0; pagina < 2; ++pagina) {
        SCOPED_TRACE(pagina);
        const std::vector<TextoLido> textos = PdfLido(pdf, pagina).textos();
        for (const Esperado& e : comuns)
            conferir(textos, e);
        // The mark ends at 19 cm, so its last two flags differ from those of the blocks above.
        conferir(textos, {vias[pagina], 19 * CM, T(2.1), "Helvetica-Bold", 11, false, true});
        // The body is found by its first words and then measured, so this test fixes where the
        // prescription starts and not how its lines are read back.
        const auto corpo = std::find_if(textos.begin(), textos.end(), [](const TextoLido& t) {
            return t.texto.starts_with("1. Sertralina");
        });
        ASSERT_NE(corpo, textos.end());
        EXPECT_NEAR(corpo->x, 2 * CM, TOLERANCIA);
        // The first baseline is 0.7 cm under the "PRESCRIÇÃO" caption, which is at 10.6 cm.
        EXPECT_NEAR(corpo->y, T(11.3), TOLERANCIA);
        EXPECT_EQ(corpo->tamanho, 12);
    }
}

TEST(FolhaAntimicrobiano, CadaBlocoNoSeuLugarNasDuasVias) {
    const QByteArray pdf = compor(completa("antimicrobiano"));
    ASSERT_EQ(PdfLido(pdf).paginas(), 2);
    // Ten days with the issue day counted as the first: from 05/03/2024 they end nine days later,
    // on 14/03/2024. Counting from the next day would print the 15th.
    const Esperado comuns[] = {
        {"MEDIFOLHA Nº: 123", 4 * CM, T(3.5), "Helvetica-Bold", 14},
        {"RECEITA DE ANTIMICROBIANO", 15.6 * CM, T(3.5), "Helvetica-Bold", 12, true},
        {"Paciente: Ana", 4 * CM, T(4.2), "Helvetica-Bold", 14},
        {"Endereço: Rua das Flores, 10 - Centro - São Paulo/SP", 4 * CM, T(4.8), "Helvetica", 12},
        {"Idade: 34 anos", 4 * CM, T(5.4), "Helvetica", 12},
        {"Sexo: Feminino", 11 * CM, T(5.4), "Helvetica", 12},
        {"Emissão: 05/03/2024", 2 * CM, T(19.5), "Helvetica", 12},
        {"Válida por 10 dias a partir de 05/03/2024 (até 14/03/2024)", 2 * CM, T(20.1), "Helvetica",
         8},
        {"Assinatura", 14.75 * CM, T(21.0), "Helvetica", 12, true},
        {"Dra. Maria Souza", 11 * CM, T(21.4), "Helvetica", 9},
        {"Cardiologia – RQE 98765", 11 * CM, T(21.8), "Helvetica", 9},
        {"CRM-SP 12345", 11 * CM, T(22.2), "Helvetica", 9},
        // What the pharmacy writes on both copies when it dispenses.
        {"DISPENSAÇÃO — PREENCHIDO PELA FARMÁCIA OU DROGARIA", 2 * CM, T(23.35), "Helvetica-Bold",
         9},
        {"Data da dispensação:", 2 * CM, T(24.0), "Helvetica", 8},
        {"Quantidade aviada:", 8 * CM, T(24.0), "Helvetica", 8},
        {"Lote:", 14.4 * CM, T(24.0), "Helvetica", 8},
        {"Farmacêutico(a) e CRF:", 2 * CM, T(24.65), "Helvetica", 8},
        {"Assinatura:", 13 * CM, T(24.65), "Helvetica", 8},
    };
    // The pharmacy keeps the second copy and gives the first back.
    const char* vias[] = {"1ª via — orientação ao paciente",
                          "2ª via — retenção da farmácia ou drogaria"};
    for (int pagina = 0; pagina < 2; ++pagina) {
        SCOPED_TRACE(pagina);
        // Both pages are read in full, so a block drawn on one copy alone fails with the page
        // index in the trace.
        const std::vector<TextoLido> textos = PdfLido(pdf, pagina).textos();
        for (const Esperado& e : comuns)
            conferir(textos, e);
        // Note that here the first copy is the patient's and the second the pharmacy's, the
        // reverse of the special-control sheet.
        conferir(textos, {vias[pagina], 19 * CM, T(2.6), "Helvetica-Bold", 10, false, true});
    }
}

// The institution's line names its number's kind by its digits, and is absent when unset.
TEST(FolhaControleEspecial, LinhaDaInstituicao) {
    // Fourteen digits make a CNPJ and seven a CNES, with punctuation not counted:
    // 12.345.678/0001-95 has 14. The four digits of "1234" fit neither, so the label offers both.
    // The dash appears only between a name and a number, and values made of blanks count as unset.
    const struct {
        const char* nome;
        const char* registro;
        const char* linha; // nullptr: no line at all
    } casos[] = {
        {"Hospital Santa Clara", "12.345.678/0001-95",
         "Instituição: Hospital Santa Clara – CNPJ: 12.345.678/0001-95"},
        {"UBS Vila Nova", "2077485", "Instituição: UBS Vila Nova – CNES: 2077485"},
        {"Clínica Sol", "", "Instituição: Clínica Sol"},
        {"", "1234", "CNPJ/CNES: 1234"},
        {"  ", " ", nullptr},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ConteudoPagina c = completa("controle_especial");
        c.instituicao = caso.nome;
        c.instituicao_registro = caso.registro;
        const std::vector<TextoLido> textos = PdfLido(compor(c)).textos();
        // Searched by place and not by words, so that with no institution a stray label or dash
        // would be noticed too. The emitter's caption shares this baseline at 2 cm, and the 7 cm
        // limit leaves it out, since the line starts at 8 cm.
        const auto na_linha = std::find_if(textos.begin(), textos.end(), [](const TextoLido& t) {
            return std::abs(t.y - T(5.0)) < TOLERANCIA && t.x > 7 * CM;
        });
        if (!caso.linha) {
            EXPECT_EQ(na_linha, textos.end());
            // There is no text to compare in this case, and going on would reach the assertion
            // that one was found.
            continue;
        }
        // Dereferencing the end iterator would be undefined, so the test stops here if the line is
        // missing.
        ASSERT_NE(na_linha, textos.end());
        EXPECT_EQ(na_linha->texto, caso.linha);
    }
    // The other sheets have no place for it.
    for (const char* tipo : {"", "antimicrobiano"}) {
        // completa fills in the institution for these kinds as well, so the sheet itself must
        // leave it out. The empty kind is the plain prescription.
        const std::vector<TextoLido> textos = PdfLido(compor(completa(tipo))).textos();
        EXPECT_TRUE(std::none_of(textos.begin(), textos.end(), [](const TextoLido& t) {
            return t.texto.find("Santa Clara") != std::string::npos;
        })) << tipo;
    }
}

// The copies are not a choice on these sheets: unticked "2 vias" still gives two pages.
TEST(FolhasReceita, SempreDuasVias) {
    for (const char* tipo : {"antimicrobiano", "controle_especial"}) {
        SCOPED_TRACE(tipo);
        ConteudoPagina c = completa(tipo);
        // Set explicitly, so that the result does not depend on the member's default.
        c.duas_vias = false;
        EXPECT_EQ(PdfLido(compor(c)).paginas(), 2);
    }
}

// Every single-line value longer than any sheet holds (cut at last), and values left empty:
// nothing overlaps, and every field that is cut is named by the question asked before issuing.
TEST(FolhasReceita, NadaSeSobrepoeNosValoresMaisLongosNemVazios) {
    using medifolha::documento::campos_cortados;
    // The empty kind is included: the plain sheet has to keep its blocks apart under the same long
    // values.
    for (const char* tipo : {"", "antimicrobiano", "controle_especial"}) {
        for (const bool vazia : {false, true}) {
            SCOPED_TRACE(std::string("'") + tipo + "'" + (vazia ? " vazia" : " longa"));
            ConteudoPagina c;
            c.tipo_receita = tipo;
            // Asks for the second copy on the plain sheet too, where it is a choice, so that the
            // page loop at the end checks both.
            c.duas_vias = true;
            if (!vazia) {
                // Wide letters and no blank to break at: neither wrapping at words nor a smaller
                // font can make such a value fit, which leaves cutting it.
                const std::string longo(300, 'W');
                for (std::string ConteudoPagina::*campo :
                     {&ConteudoPagina::numero, &ConteudoPagina::paciente, &ConteudoPagina::cpf,
                      &ConteudoPagina::idade, &ConteudoPagina::sexo,
                      &ConteudoPagina::endereco_paciente, &ConteudoPagina::assinatura,
                      &ConteudoPagina::especialidade, &ConteudoPagina::rqe,
                      &ConteudoPagina::documento, &ConteudoPagina::telefone_consultorio,
                      &ConteudoPagina::instituicao, &ConteudoPagina::instituicao_registro})
                    c.*campo = longo;
                // The date keeps its proper form, because the validity line is worked out from it.
                c.data_emissao = "28/02/2026";
                // Both address lines are too long, so each has to be cut by itself where the sheet
                // draws them apart.
                c.endereco_consultorio = longo + "\n" + longo;
                // As many body lines as fit above the validity line.
                for (int i = 0; i < 12; ++i)
                    c.descritivo += std::string(64, 'x') + "\n";
            }
            // Checks the fixture and not the sheet: twelve body lines must stay clear of the
            // blocks under them, or the overlap check would fail for another cause.
            const std::vector<std::string> avisos = medifolha::documento::avisos_pagina(c);
            EXPECT_TRUE(std::none_of(avisos.begin(), avisos.end(), [](const std::string& a) {
                return a.find("descritivo") != std::string::npos;
            })) << "the fixture's body reaches a block";
            const std::vector<std::string> cortados = campos_cortados(c);
            // Nothing typed means nothing cut, so issuing an empty sheet must not raise the
            // question.
            if (vazia) {
                EXPECT_TRUE(cortados.empty());
            } else {
                // Just the fields that the three kinds have in common, so that one list serves
                // them; CPF, age, sex and institution depend on the sheet. The blank closing each
                // name keeps it from matching a longer one.
                for (const char* nome :
                     {"O número ", "O nome do paciente ", "O endereço do paciente ",
                      "O nome do prescritor ", "A especialidade ", "O documento do prescritor ",
                      "O endereço do consultório "})
                    EXPECT_TRUE(
                        std::any_of(cortados.begin(), cortados.end(),
                                    [&](const std::string& f) { return f.starts_with(nome); }))
                        << nome;
            }
            const QByteArray pdf = compor(c);
            // The page count is read from the file itself, so the check follows however many
            // copies the kind gives.
            for (int pagina = 0; pagina < PdfLido(pdf).paginas(); ++pagina)
                conferir_sem_sobreposicao(pdf, pagina);
        }
    }
}

// The longest values a person plausibly types, on every sheet: each comes out whole, read back
// from the page (wrapped lines joined), none is asked about, and nothing overlaps. The
// special-control sheet once cut the patient's address and the institution's name and lost its
// CNPJ.
TEST(FolhasReceita, ValoresLongosPlausiveisSaemInteiros) {
    using medifolha::documento::campos_cortados;
    ConteudoPagina c;
    c.numero = "2026-00012345";
    c.data_emissao = "28/02/2026";
    // A long name with ordinary blanks, unlike the run of W above: here the sheet is expected to
    // find room by wrapping or shrinking and to lose nothing.
    c.paciente = "Maria Aparecida dos Santos Oliveira de Albuquerque Cavalcanti Pereira da Silva";
    c.cpf = "529.982.247-25";
    c.idade = "2 anos e 11 meses";
    c.sexo = "Feminino";
    c.endereco_paciente = "Rua Desembargador Euclides da Silveira Albuquerque, 1234, Bloco B, "
                          "Apartamento 1203, Jardim das Acácias, São José dos Campos/SP, CEP "
                          "12245-678";
    c.descritivo = "1. Amoxicilina 500 mg ---- 21 (vinte e uma) cápsulas\nTomar 1 cápsula de 8 "
                   "em 8 horas por 7 dias";
    // Longer than the signer's line holds at 8 pt: the stack under it goes down.
    c.assinatura = "Profa. Dra. Maria Aparecida dos Santos Oliveira de Albuquerque Cavalcanti";
    c.especialidade = "Medicina de Família e Comunidade";
    c.rqe = "123456";
    // Two registrations in one value; they must both survive.
    c.documento = "CRM-SP 123456 – Inscrição secundária CRM-RJ 654321";
    c.endereco_consultorio = "Avenida Brigadeiro Faria Lima, 3477, Conjunto 1402, Torre Sul\n"
                             "Itaim Bibi - São Paulo/SP - CEP 04538-133";
    c.telefone_consultorio = "(11) 3333-4444 / (11) 99999-8888";
    c.instituicao =
        "Hospital e Maternidade Nossa Senhora da Conceição Aparecida de São José dos Campos";
    c.instituicao_registro = "12.345.678/0001-95";
    // The members refer to the strings of c, so c must stay as it is while the list is in use; the
    // loop changes a copy. The two address lines written as literals become temporary strings,
    // which live as long as the array because it is initialised with braces.
    const struct {
        const std::string& valor;
        std::vector<std::string> folhas; // the kinds that print it
    } campos[] = {
        {c.numero, {"", "antimicrobiano", "controle_especial"}},
        {c.paciente, {"", "antimicrobiano", "controle_especial"}},
        {c.cpf, {"controle_especial"}},
        {c.idade, {"antimicrobiano"}},
        {c.sexo, {"antimicrobiano"}},
        {c.endereco_paciente, {"", "antimicrobiano", "controle_especial"}},
        {c.assinatura, {"", "antimicrobiano", "controle_especial"}},
        {c.especialidade, {"", "antimicrobiano", "controle_especial"}},
        {c.rqe, {"", "antimicrobiano", "controle_especial"}},
        {c.documento, {"", "antimicrobiano", "controle_especial"}},
        {"Avenida Brigadeiro Faria Lima, 3477, Conjunto 1402, Torre Sul",
         {"", "antimicrobiano", "controle_especial"}},
        {"Itaim Bibi - São Paulo/SP - CEP 04538-133", {"", "antimicrobiano", "controle_especial"}},
        {c.telefone_consultorio, {"", "antimicrobiano", "controle_especial"}},
        {c.instituicao, {"controle_especial"}},
        {c.instituicao_registro, {"controle_especial"}},
    };
    // Where a value wraps, the blank at the break may be gone or doubled once the pieces are
    // joined, so blanks are taken out of both sides. UTF-8 does not use the byte of a blank inside
    // other characters, so accented letters are unharmed.
    const auto sem_brancos = [](std::string s) {
        std::erase(s, ' ');
        return s;
    };
    for (const char* tipo : {"", "antimicrobiano", "controle_especial"}) {
        SCOPED_TRACE(std::string("'") + tipo + "'");
        // A copy for each kind, since the expected values are references into c.
        ConteudoPagina folha = c;
        folha.tipo_receita = tipo;
        folha.duas_vias = true;
        // Compared with an empty list, not tested with empty(), so that a failure prints the names
        // of the fields that were cut.
        EXPECT_EQ(campos_cortados(folha), std::vector<std::string>{});
        const QByteArray pdf = compor(folha);
        for (int pagina = 0; pagina < PdfLido(pdf).paginas(); ++pagina) {
            // The texts are joined in the order they are read back, so the pieces of a wrapped
            // value must follow one another for it to be found; another block drawn between them
            // would break the search.
            std::string pagina_toda;
            for (const TextoLido& t : PdfLido(pdf, pagina).textos())
                pagina_toda += t.texto;
            pagina_toda = sem_brancos(pagina_toda);
            for (const auto& campo : campos) {
                // tipo is a const char*, but the list holds strings, so this compares contents. A
                // sheet that does not print the value is skipped and not checked for its absence.
                if (std::find(campo.folhas.begin(), campo.folhas.end(), tipo) == campo.folhas.end())
                    continue;
                EXPECT_NE(pagina_toda.find(sem_brancos(campo.valor)), std::string::npos)
                    << campo.valor;
            }
            conferir_sem_sobreposicao(pdf, pagina);
        }
    }
}

// What a pharmacy would refuse is said under the preview, in one text.
TEST(FolhasReceita, LembretesDoQueAFarmaciaRecusa) {
    using medifolha::documento::exigencias_faltantes;
    // The patient's name and address, the date and the practice's contacts are left unset so that
    // the reminder has to list them.
    ConteudoPagina c;
    c.tipo_receita = "controle_especial";
    // The last digit is one off: the number used elsewhere in these tests ends in 25, and this one
    // in 26.
    c.cpf = "529.982.247-26";
    // The first item gives 30 without the words, while the second writes "2 (duas)" as it should.
    // The four numbered lines also draw the reminder about the number of items.
    c.descritivo = "1. a 30 comprimidos\n2. b 2 (duas) caixas\n3. c\n4. d";
    const std::string s = exigencias_faltantes(c, false);
    // Missing fields come as one sentence, with commas and an "e" before the last. The pieces are
    // searched separately, so the order of the sentences is not fixed here.
    for (const char* parte :
         {"Falta o que a farmácia pede: nome do paciente, endereço do paciente, data de emissão, "
          "endereço do consultório e telefone do consultório.",
          "O CPF do paciente é inválido: os dígitos verificadores não conferem.",
          "Quantidade sem o número por extenso: “30 comprimidos” (linha 1)",
          "O descritivo tem 4 itens numerados"})
        EXPECT_NE(s.find(parte), std::string::npos) << parte << "\n" << s;

    ConteudoPagina a;
    a.tipo_receita = "antimicrobiano";
    a.paciente = "Ana";
    a.data_emissao = "05/03/2024";
    a.endereco_consultorio = "Rua A";
    // A single digit is enough: the field counts as filled and its length is not questioned.
    a.telefone_consultorio = std::string(1, '1');
    // Exact equality, so nothing else may be mentioned, though the CPF and the body are empty too.
    // Two missing values are joined by "e" without a comma.
    EXPECT_EQ(exigencias_faltantes(a, false),
              "Falta o que a farmácia pede: idade do paciente e sexo do paciente.");
}

} // namespace

namespace {

// The question before issuing names each field cut in one sentence, agreeing with its gender,
// in the sheet's order; and every field a sheet prints has a name for it.
TEST(FolhasReceita, PerguntaNomeiaCadaCampoCortado) {
    using medifolha::documento::campos_cortados;
    ConteudoPagina c = completa("controle_especial");
    // The starting values fit, so the two names found next come from the two values changed below.
    EXPECT_TRUE(campos_cortados(c).empty());
    c.endereco_paciente = std::string(600, 'W');
    // At 8 pt, 200 of these letters take about 1510 pt, more than twice the width of the page.
    c.especialidade = std::string(200, 'W');
    // The whole list is compared, so no third field may be reported. The words agree with the
    // noun: "inteiro" and "cortado" for the address, "inteira" and "cortada" for the specialty.
    EXPECT_EQ(campos_cortados(c),
              (std::vector<std::string>{
                  "O endereço do paciente não coube inteiro na folha e sairá cortado.",
                  "A especialidade não coube inteira na folha e sairá cortada."}));

    for (const char* tipo : {"", "antimicrobiano", "controle_especial"}) {
        for (const auto& e : medifolha::documento::modelo_da_folha(tipo).elementos) {
            // Elements without a name are not values to report, and the body is left out because
            // it is not one of the fields named by this question.
            if (e.nome.empty() || e.desenho == medifolha::documento::Desenho::Corpo)
                continue;
            // A field added to a sheet's model without this wording fails here, before the
            // question can come out with a gap where the name belongs.
            EXPECT_FALSE(e.o_campo.empty()) << tipo << ": " << e.nome;
        }
    }
}

} // namespace

namespace {

// The two copies' content streams, pinned: what a later change to the shared drawing must
// leave as it is (the antimicrobial sheet's were set when its copies came to say who keeps
// each and to carry the pharmacy's dispensing blanks).
TEST(FolhasReceita, FluxoDeCadaViaFixado) {
    // One hash for each page, in page order. The empty rows matter as much as the full ones,
    // because they pin the labels and blanks that are drawn when no value is there.
    const struct {
        const char* tipo;
        bool vazia;
        const char* hashes[2];
    } casos[] = {
        {"antimicrobiano",
         false,
         {"619073ba6f846a87c8a1c2ad4b7e253a3b36242c5f9dc902547cc54678cc2a46",
          "1c921b45898106dcb5dd6dbb36f02c683a97cb031edcac4d8d86381849f8fc7a"}},
        {"antimicrobiano",
         true,
         {"e30d2fa489b5f9bff9dd747662ef76aaf16b82a788fa4561521ab2daeaf77665",
          "705ada3c6a50561d65289045a256a99d962f6a5149c56e0885734636ee7c4cf9"}},
        {"controle_especial",
         false,
         {"6dff82c541b93ba547153c21f0ce09da21a4fe8e5b4ad34089b29d5b56d15e33",
          "0da3a15cd650c7a166eeefe592b99a2b9b8ab13ed6bce06da0ffc985a1b0a922"}},
        {"controle_especial",
         true,
         {"341642a5a03d9b6326ebb8e8cf07581544cdf0384831da2ac1b273840bcfdb28",
          "1ac1280ac10f9e8712cad789ac7e67801346377498ebeddb3f33c1f1524027b4"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.tipo) + (caso.vazia ? " vazia" : " completa"));
        // An empty content has no kind of its own, which is why the kind is set again on the next
        // line for both cases.
        ConteudoPagina c = caso.vazia ? ConteudoPagina{} : completa(caso.tipo);
        c.tipo_receita = caso.tipo;
        const QByteArray pdf = compor(c);
        ASSERT_EQ(PdfLido(pdf).paginas(), 2);
        // The hash covers the page's drawing instructions and not the whole file. It depends on
        // their exact bytes, so even a change of order that looks the same on paper gives another
        // value. It says only that something changed; the tests of places above help to find what.
        for (int pagina = 0; pagina < 2; ++pagina)
            EXPECT_EQ(QCryptographicHash::hash(PdfLido(pdf, pagina).fluxo_conteudo(),
                                               QCryptographicHash::Sha256)
                          .toHex()
                          .toStdString(),
                      caso.hashes[pagina])
                << pagina;
    }
}

} // namespace
