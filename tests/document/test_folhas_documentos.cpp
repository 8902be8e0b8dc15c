// The medical certificate, the attendance declaration, the exams request and the referral read
// back from the PDF: every value and sentence, where it is drawn, the diagnosis only with the
// patient's consent, and nothing overlapping at the longest values.
#include "document/avisos.h"
#include "document/conteudo_teste.h"
#include "document/folha_lida.h"
#include "document/pagina.h"
#include "document/tipo_documentos.h"
#include "support/leitor_pdf.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace medifolha::teste;
using medifolha::documento::ConteudoPagina;

// Lengths in these tests are PDF points, so this allows about 0.0035 mm of rounding between where
// a text is expected and where it is read back.
constexpr double TOLERANCIA = 0.01;
// Points per centimetre: an inch is 72 points and 2.54 cm, which gives about 28.35.
constexpr double CM = 72 / 2.54;
// The height of an A4 page in points (29.7 cm), which T needs to turn the page upside down.
constexpr double H = 841.8898;

// PDF measures y upwards from the bottom edge, while the expected places are written as
// centimetres down from the top. T(6), the first body baseline, is 841.89 - 170.08 = 671.81 pt; a
// larger argument gives a smaller y.
double T(double cm) {
    return H - cm * CM;
}

// The values every one of these documents shares.
ConteudoPagina comum(std::string_view tipo) {
    // Members not set here keep their defaults, so each fixture below adds just what its own
    // document needs, and a test can empty one value without touching the others.
    ConteudoPagina c;
    c.tipo_receita = tipo;
    c.numero = "7";
    c.data_emissao = "11/01/2027";
    c.paciente = "Maria da Silva";
    c.assinatura = "Dr. João Pereira";
    c.especialidade = "Clínica médica";
    c.rqe = "4321";
    c.documento = "CRM-SP 12345";
    // The line break separates the two address lines, which PRESCRITOR expects as two drawn texts,
    // the second joined to the telephone.
    c.endereco_consultorio = "Rua Augusta, 500\nConsolação - São Paulo/SP";
    c.telefone_consultorio = "(11) 3333-4444";
    return c;
}

// A complete certificate: the reminders test expects no complaint about it before it changes a
// value, so a value added here has to be an acceptable one.
ConteudoPagina atestado() {
    ConteudoPagina c = comum("atestado");
    c.cpf = "529.982.247-25";
    c.dias_afastamento = "3";
    // Typed in lower case on purpose: the sheet must show J11.1, which proves that the code is
    // normalised on its way to the page.
    c.cid = "j11.1";
    // "1" is the mark of a checked box. Other marks are tried in the consent test and do not count
    // as consent.
    c.cid_autorizado = "1";
    return c;
}

// The specialty, RQE and registration set by comum stay filled here, so that their absence from
// the declaration is a decision of the sheet and not of the fixture.
ConteudoPagina comparecimento() {
    ConteudoPagina c = comum("comparecimento");
    c.paciente = "João Souza";
    c.horario_chegada = "08:30";
    c.horario_saida = "10:15";
    // The person who came is in paciente; this is the patient they came with. When it is empty,
    // the closing clause of the sentence goes too.
    c.acompanhante_de = "Maria da Silva";
    c.assinatura = "Carla Mendes";
    return c;
}

ConteudoPagina exames() {
    ConteudoPagina c = comum("exames");
    // One item bare, one already numbered with a parenthesis, one with a dash and a blank line
    // between: the sheet has to replace these marks with its own running numbers.
    c.descritivo = "Hemograma completo\n2) Glicemia de jejum\n\n- TSH";
    c.indicacao_clinica = "Investigação de fadiga há 3 meses";
    c.cid = "R53";
    return c;
}

ConteudoPagina encaminhamento() {
    ConteudoPagina c = comum("encaminhamento");
    c.encaminhado_a = "Cardiologia";
    // Two typed lines without numbers. Unlike the exams they must come out as typed, with no
    // numbering added.
    c.descritivo = "Paciente com palpitações aos esforços.\nECG com extrassístoles.";
    return c;
}

// The lines the statement or the body draws at 2 cm from 6 cm down, in reading order, each
// as read back (its trailing blank dropped).
std::vector<std::string> linhas_do_corpo(const std::vector<TextoLido>& textos) {
    std::vector<TextoLido> corpo;
    for (const TextoLido& t : textos) {
        // The body is recognised by place and size alone. The lower bound at 19.2 cm matters
        // because the issue date is also 12 pt at 2 cm from the left, on the baseline at 19.5 cm,
        // and would otherwise be taken for a last body line.
        if (std::abs(t.x - 2 * CM) < TOLERANCIA && t.y <= T(6) + TOLERANCIA && t.y > T(19.2) &&
            t.tamanho == 12)
            corpo.push_back(t);
    }
    // The order of drawing in the PDF need not be the reading order, so the lines are sorted from
    // the highest y, the top of the page, downwards.
    std::sort(corpo.begin(), corpo.end(),
              [](const TextoLido& a, const TextoLido& b) { return a.y > b.y; });
    std::vector<std::string> linhas;
    for (std::size_t i = 0; i < corpo.size(); ++i) {
        // A wrapped line may keep the blank it was broken at. It is dropped so that joining the
        // lines again does not give two blanks in a row.
        std::string l = corpo[i].texto;
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        // Each on a baseline of the body's, 18 pt apart (a blank line leaves one out).
        const double passos = (T(6) - corpo[i].y) / 18;
        // A whole number of steps from 6 cm means the line sits on the grid: the line at 617.81 pt
        // is (671.81 - 617.81) / 18 = 3 steps down. The tolerance is in steps, so it is about
        // 0.018 pt.
        EXPECT_NEAR(passos, std::round(passos), 1e-3) << l;
        // Within the room the sheets keep their texts in, 0.5 cm inside the frame (its trailing
        // blank aside).
        EXPECT_LE(corpo[i].fim, 19 * CM + 0.278 * 12 + TOLERANCIA) << l;
        // Since these expectations do not stop the test, a line out of place is still returned and
        // compared by the caller.
        linhas.push_back(l);
    }
    return linhas;
}

// Undoes the wrapping of a paragraph, so that a sentence can be compared without fixing where its
// lines break. A separator is added only once there is text before it, so the result does not
// begin with a blank.
std::string juntar(const std::vector<std::string>& linhas) {
    std::string s;
    for (const std::string& l : linhas)
        s += (s.empty() ? "" : " ") + l;
    return s;
}

// Each drawn text is searched by itself: a passage broken over two lines is not found. Callers
// therefore look for short pieces here, and use juntar with linhas_do_corpo for whole sentences.
bool tem_trecho(const std::vector<TextoLido>& textos, std::string_view trecho) {
    return std::any_of(textos.begin(), textos.end(), [&](const TextoLido& t) {
        return t.texto.find(trecho) != std::string::npos;
    });
}

// The signer's block and the practice's foot, as every prescription draws them.
const Esperado PRESCRITOR[] = {
    {"Emissão: 11/01/2027", 2 * CM, T(19.5), "Helvetica", 12},
    {"Assinatura", 14.75 * CM, T(21), "Helvetica", 12, true},
    {"Dr. João Pereira", 11 * CM, T(21.4), "Helvetica", 9},
    {"Clínica médica – RQE 4321", 11 * CM, T(21.8), "Helvetica", 9},
    {"CRM-SP 12345", 11 * CM, T(22.2), "Helvetica", 9},
    {"Rua Augusta, 500", 10.5 * CM, T(26) + 0.5 * CM + 10, "Helvetica", 8, true},
    {"Consolação - São Paulo/SP · Tel.: (11) 3333-4444", 10.5 * CM, T(26) + 0.5 * CM, "Helvetica",
     8, true},
};

TEST(FolhaAtestado, TextoDoAfastamentoECidComConsentimento) {
    const QByteArray pdf = compor(atestado());
    // Stops the test at once if the page count is wrong, since the places checked below belong to
    // a document of one page.
    ASSERT_EQ(PdfLido(pdf).paginas(), 1);
    const std::vector<TextoLido> textos = PdfLido(pdf).textos();
    conferir(textos, {"ATESTADO MÉDICO Nº: 7", 4 * CM, T(3.5), "Helvetica-Bold", 14});
    for (const Esperado& e : PRESCRITOR)
        conferir(textos, e);
    const std::vector<std::string> corpo = linhas_do_corpo(textos);
    // The statement takes at least one line, and the code and the consent one each. With fewer
    // than three lines, the end() - 2 below would leave the statement empty or step before the
    // first element.
    ASSERT_GE(corpo.size(), 3u);
    // What comes before the last two lines is the statement, joined whatever the number of lines
    // it wraps to. The days are given in figures and in words, and with no start date typed the
    // leave starts on the issue date.
    EXPECT_EQ(juntar({corpo.begin(), corpo.end() - 2}),
              "Atesto, para os devidos fins, que o(a) paciente Maria da Silva, CPF "
              "529.982.247-25, foi por mim atendido(a) nesta data e necessita de 3 (três) dias "
              "de afastamento de suas atividades a partir de 11/01/2027.");
    // After a blank line, the code as the tables write it and the consent.
    EXPECT_EQ(corpo[corpo.size() - 2], "CID: J11.1");
    // The consent must be the last body line, directly after the code it refers to.
    EXPECT_EQ(corpo.back(), "CID informado a pedido e com autorização do(a) paciente.");
    // The patient's own signature goes to the left of the signer's, on the same baseline at 21 cm,
    // and is drawn only when the code is.
    conferir(textos, {"Assinatura do(a) paciente", 5.5 * CM, T(21), "Helvetica", 12, true});
    EXPECT_TRUE(tem_trecho(textos, "______________________________"));
}

TEST(FolhaAtestado, CidSemConsentimentoNaoSaiMasFicaNosValores) {
    // An empty mark, an unchecked one and a word that means yes: none of them is the "1" of a
    // checked box, so none may let the diagnosis out.
    for (const char* marca : {"", "0", "sim"}) {
        SCOPED_TRACE(marca);
        ConteudoPagina c = atestado();
        c.cid_autorizado = marca;
        const std::vector<TextoLido> textos = PdfLido(compor(c)).textos();
        // The code is searched in both cases, so that neither the typed value nor its normalised
        // form slips through; the consent sentence and the patient's signature line must go with
        // it.
        for (const char* trecho : {"J11", "j11", "CID", "autorização", "Assinatura do(a) paciente",
                                   "______________________________"})
            EXPECT_FALSE(tem_trecho(textos, trecho)) << trecho;
        // Without consent just the diagnosis is held back, and the certificate itself is still
        // complete.
        EXPECT_TRUE(tem_trecho(textos, "3 (três) dias"));
        // The reminder says why it is missing; the value stays for when the box is checked.
        EXPECT_NE(medifolha::documento::exigencias_faltantes(c, false).find(
                      "O CID não sai no atestado: o paciente não autorizou."),
                  std::string::npos);
    }
    // Consent without a code prints no consent.
    ConteudoPagina c = atestado();
    // The fixture still carries the consent, but a code made of blanks counts as none, and a
    // consent sentence with no code above it would refer to nothing.
    c.cid = "  ";
    EXPECT_FALSE(tem_trecho(PdfLido(compor(c)).textos(), "autorização"));
}

TEST(FolhaAtestado, DiasEInicioDoAfastamento) {
    // The rows cover the singular "dia", a start date that differs from the issue date, a number
    // of three digits in words, and no number at all, where blanks to fill by hand take the place
    // of the figure and of the words.
    const struct {
        const char* dias;
        const char* inicio;
        const char* trecho;
    } casos[] = {
        {"1", "",
         "necessita de 1 (um) dia de afastamento de suas atividades a partir de "
         "11/01/2027."},
        {"2", "13/01/2027",
         "necessita de 2 (dois) dias de afastamento de suas atividades a "
         "partir de 13/01/2027."},
        {"365", "",
         "necessita de 365 (trezentos e sessenta e cinco) dias de afastamento de suas "
         "atividades a partir de 11/01/2027."},
        {"", "",
         "necessita de ____ (____________) dias de afastamento de suas atividades a "
         "partir de 11/01/2027."},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.dias);
        ConteudoPagina c = atestado();
        c.dias_afastamento = caso.dias;
        // When empty, the sentence falls back to the issue date, 11/01/2027.
        c.inicio_afastamento = caso.inicio;
        // These passages are longer than a line, so they are searched in the joined statement, not
        // with tem_trecho.
        const std::string corpo = juntar(linhas_do_corpo(PdfLido(compor(c)).textos()));
        EXPECT_NE(corpo.find(caso.trecho), std::string::npos) << corpo;
    }
}

TEST(FolhaComparecimento, HorariosEAcompanhanteSemAfastamentoNemCid) {
    ConteudoPagina c = comparecimento();
    // Values of other kinds left in the form never reach this sheet.
    c.cid = "J11";
    // Consent is set as well, so the code is kept off this sheet by the kind of document and not
    // for want of permission.
    c.cid_autorizado = "1";
    c.dias_afastamento = "3";
    const std::vector<TextoLido> textos = PdfLido(compor(c)).textos();
    conferir(textos, {"DECLARAÇÃO DE COMPARECIMENTO Nº: 7", 4 * CM, T(3.5), "Helvetica-Bold", 14});
    // The hours take the plural articles here, "das 08:30 às 10:15"; the second half of this test
    // covers the singular ones.
    EXPECT_EQ(juntar(linhas_do_corpo(textos)),
              "Declaro, para os devidos fins, que João Souza compareceu a este serviço em "
              "11/01/2027, das 08:30 às 10:15, como acompanhante do(a) paciente Maria da Silva.");
    conferir(textos, {"Emissão: 11/01/2027", 2 * CM, T(19.5), "Helvetica", 12});
    conferir(textos, {"Assinatura", 14.75 * CM, T(21), "Helvetica", 12, true});
    conferir(textos, {"Carla Mendes", 11 * CM, T(21.4), "Helvetica", 9});
    // Whoever signs at the desk: no specialty nor registration under the name.
    for (const char* trecho : {"afastamento", "CID", "J11", "RQE", "CRM", "Clínica médica"})
        EXPECT_FALSE(tem_trecho(textos, trecho)) << trecho;

    // The same sheet with the optional parts swapped: no accompanied patient, so that clause must
    // vanish without leaving a comma behind, and a CPF, which is set between commas after the
    // name.
    c.acompanhante_de.clear();
    c.cpf = "529.982.247-25";
    // In Portuguese the hours 0 and 1 take the singular article, hence "da 00:40 à 01:05". The
    // choice follows the hour and not the minutes.
    c.horario_chegada = "00:40";
    c.horario_saida = "01:05";
    EXPECT_EQ(juntar(linhas_do_corpo(PdfLido(compor(c)).textos())),
              "Declaro, para os devidos fins, que João Souza, CPF 529.982.247-25, compareceu a "
              "este serviço em 11/01/2027, da 00:40 à 01:05.");
}

TEST(FolhaExames, ExamesNumeradosIndicacaoECid) {
    const std::vector<TextoLido> textos = PdfLido(compor(exames())).textos();
    conferir(textos, {"SOLICITAÇÃO DE EXAMES Nº: 7", 4 * CM, T(3.5), "Helvetica-Bold", 14});
    conferir(textos, {"Paciente: Maria da Silva", 4 * CM, T(4.2), "Helvetica-Bold", 14});
    for (const Esperado& e : PRESCRITOR)
        conferir(textos, e);
    // The blank line typed between the exams stays, unnumbered.
    EXPECT_EQ(linhas_do_corpo(textos),
              (std::vector<std::string>{"1. Hemograma completo", "2. Glicemia de jejum", "3. TSH",
                                        "Indicação clínica: Investigação de fadiga há 3 meses",
                                        "CID: R53"}));
    // Found by its opening characters because the text read back may still end in a blank, which
    // linhas_do_corpo drops but this raw list keeps.
    const auto tsh = std::find_if(textos.begin(), textos.end(),
                                  [](const TextoLido& t) { return t.texto.starts_with("3. TSH"); });
    ASSERT_NE(tsh, textos.end());
    // linhas_do_corpo does not return blank lines, so the list above cannot show one. The position
    // does: TSH is the third exam but sits three steps down, at 617.81 pt, where without the gap
    // it would be two.
    EXPECT_NEAR(tsh->y, T(6) - 3 * 18, TOLERANCIA);

    // Without the indication and the code, their captions must go too, leaving the three exams and
    // nothing else in the body.
    ConteudoPagina sem = exames();
    sem.indicacao_clinica.clear();
    sem.cid.clear();
    const std::vector<TextoLido> so_exames = PdfLido(compor(sem)).textos();
    EXPECT_EQ(linhas_do_corpo(so_exames).size(), 3u);
    EXPECT_FALSE(tem_trecho(so_exames, "Indicação"));
    EXPECT_FALSE(tem_trecho(so_exames, "CID"));
}

TEST(FolhaEncaminhamento, DestinoEMotivo) {
    const std::vector<TextoLido> textos = PdfLido(compor(encaminhamento())).textos();
    conferir(textos, {"ENCAMINHAMENTO Nº: 7", 4 * CM, T(3.5), "Helvetica-Bold", 14});
    conferir(textos, {"Paciente: Maria da Silva", 4 * CM, T(4.2), "Helvetica-Bold", 14});
    conferir(textos, {"Encaminhado a: Cardiologia", 4 * CM, T(4.8), "Helvetica-Bold", 12});
    for (const Esperado& e : PRESCRITOR)
        conferir(textos, e);
    // The recipient is in the heading at 4 cm from the left, so it is not picked up here, and the
    // body holds the reason alone.
    EXPECT_EQ(linhas_do_corpo(textos),
              (std::vector<std::string>{"Paciente com palpitações aos esforços.",
                                        "ECG com extrassístoles."}));
}

TEST(FolhasDocumentos, SemNumeroOTituloSaiSozinho) {
    // Fixtures are held as function pointers, so that each round builds a fresh one and emptying
    // its number does not reach another case.
    const struct {
        ConteudoPagina (*conteudo)();
        const char* titulo;
    } casos[] = {
        {atestado, "ATESTADO MÉDICO"},
        {comparecimento, "DECLARAÇÃO DE COMPARECIMENTO"},
        {exames, "SOLICITAÇÃO DE EXAMES"},
        {encaminhamento, "ENCAMINHAMENTO"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.titulo);
        ConteudoPagina c = caso.conteudo();
        // With no number the "Nº:" label has to go as well, and the title stays where the numbered
        // one is drawn.
        c.numero.clear();
        conferir(PdfLido(compor(c)).textos(), {caso.titulo, 4 * CM, T(3.5), "Helvetica-Bold", 14});
    }
}

// What each document still lacks, and the values it would not accept, said before it is issued.
TEST(FolhasDocumentos, LembretesDoQueFalta) {
    using medifolha::documento::exigencias_faltantes;
    // Each change is a lambda without captures, which converts to a plain function pointer. It
    // starts from a complete document, so a reminder that appears comes from the change alone.
    const struct {
        const char* tipo;
        void (*mudar)(ConteudoPagina&);
        std::vector<const char*> partes;
    } casos[] = {
        {"atestado",
         [](ConteudoPagina& c) {
             // Several problems at once: the missing registration and the two values refused must
             // all be reported in the one text, none hiding the others.
             c.dias_afastamento = "400";
             // A letter with a single digit is too short for a code; the fixtures use J11.1 and
             // R53.
             c.cid = "J1";
             c.cid_autorizado = "1";
             c.documento.clear();
         },
         {"Falta no atestado: CRM do médico.", "O número de dias de afastamento é inválido",
          "O CID é inválido"}},
        {"atestado",
         [](ConteudoPagina& c) { c.dias_afastamento.clear(); },
         {"Falta no atestado: dias de afastamento."}},
        {"comparecimento",
         [](ConteudoPagina& c) {
             // Both times are well formed and only their order is wrong, so this reaches the
             // comparison between them and not the check of each.
             c.horario_chegada = "10:15";
             c.horario_saida = "08:30";
         },
         {"O horário de saída precisa ser depois do de chegada."}},
        {"comparecimento",
         [](ConteudoPagina& c) { c.horario_saida.clear(); },
         {"Falta na declaração: horário de saída."}},
        {"exames",
         [](ConteudoPagina& c) {
             c.descritivo.clear();
             c.cid = "R5";
         },
         {"Falta na solicitação de exames: exames solicitados.", "O CID é inválido"}},
        {"encaminhamento",
         [](ConteudoPagina& c) { c.encaminhado_a.clear(); },
         {"Falta no encaminhamento: destino do encaminhamento."}},
    };
    for (const auto& caso : casos) {
        // The string_view on the right makes this compare characters; two const char* would
        // compare addresses. A kind not named here falls to the referral, so a new row of another
        // kind needs a branch of its own.
        ConteudoPagina c = caso.tipo == std::string_view("atestado")         ? atestado()
                           : caso.tipo == std::string_view("comparecimento") ? comparecimento()
                           : caso.tipo == std::string_view("exames")         ? exames()
                                                                             : encaminhamento();
        SCOPED_TRACE(caso.tipo);
        // Complete, nothing is said.
        EXPECT_EQ(exigencias_faltantes(c, false), "");
        // Must come after the check that the complete document has no reminder, because it changes
        // c in place.
        caso.mudar(c);
        const std::string s = exigencias_faltantes(c, false);
        // The parts are looked for one by one, so their order and the words between them are free.
        for (const char* parte : caso.partes)
            EXPECT_NE(s.find(parte), std::string::npos) << parte << " in: " << s;
    }
}

// How each kind is signed and numbered.
TEST(FolhasDocumentos, AssinaturaENumeracao) {
    using namespace medifolha::documento;
    // tipo is a reference to the registry's own object, which lets the lookup be compared by
    // address below.
    const struct {
        const TipoDocumento& tipo;
        bool assinavel;
        std::string_view oid;
    } casos[] = {
        {tipo_atestado(), true, "2.16.76.1.12.1.2"},
        {tipo_comparecimento(), false, ""},
        {tipo_exames(), true, "2.16.76.1.12.1.3"},
        {tipo_encaminhamento(), true, "2.16.76.1.12.1.11"},
    };
    // Starts with the sequence of the empty kind, the ordinary prescription, so that the first
    // document is already compared with it.
    std::vector<std::string_view> sequencias{tipo_de_documento("").sequencia};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tipo.valor);
        // Looking a kind up by its value must give the very same object as its accessor, not an
        // equal copy.
        EXPECT_EQ(&tipo_de_documento(c.tipo.valor), &c.tipo);
        EXPECT_EQ(c.tipo.pode_assinar(std::chrono::year{2030} / 1 / 1), c.assinavel);
        // The attendance declaration is not signed, so its empty OID in the table is not compared
        // with anything.
        if (c.assinavel) {
            EXPECT_EQ(c.tipo.oid_documento, c.oid);
            EXPECT_TRUE(c.tipo.exige_para_assinar);
        }
        // A sequence of its own, apart from the prescriptions' and the others'.
        EXPECT_EQ(std::count(sequencias.begin(), sequencias.end(), c.tipo.sequencia), 0);
        // Added after the count, or a kind would find its own sequence. Comparing each with those
        // before it covers each pair once.
        sequencias.push_back(c.tipo.sequencia);
    }
}

// The registry's rules for a kind's rows, held here while the window does not offer these
// kinds yet: each caption once per kind, one member each, the same input and member as the
// form's row of that caption; and each value drawn on the page exactly when the row says so.
TEST(FolhasDocumentos, CadaCampoSaiNaFolhaOuEDitoQueNao) {
    using namespace medifolha::documento;
    // Gives each field a value in the form its type expects, since a badly formed date, time or
    // CPF might be left off the page and look like a field that is not printed. A new type needs a
    // case here.
    const auto valor_de = [](const Campo& campo) -> std::string {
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
    };
    for (const TipoDocumento* t :
         {&tipo_atestado(), &tipo_comparecimento(), &tipo_exames(), &tipo_encaminhamento()}) {
        std::set<std::string_view> captions;
        // Pointers to members can be compared for equality but have no order, so they cannot go
        // into a std::set as the captions do; a vector and a count stand in for it.
        std::vector<std::string ConteudoPagina::*> membros;
        for (const Campo& c : t->campos) {
            SCOPED_TRACE(std::string(t->valor) + " " + c.caption);
            EXPECT_TRUE(captions.insert(c.caption).second);
            EXPECT_EQ(std::count(membros.begin(), membros.end(), c.na_pagina), 0);
            membros.push_back(c.na_pagina);
            // A caption that the form does not have passes without a check; one it does have must
            // mean the same input and the same member in both places.
            for (const Campo& f : campos_do_formulario()) {
                if (std::string_view(f.caption) == c.caption) {
                    EXPECT_EQ(f.tipo, c.tipo);
                    EXPECT_EQ(f.na_pagina, c.na_pagina);
                }
            }
            // Each row is tried on an empty page and on a filled one, because what surrounds a
            // value can decide whether it is drawn.
            for (const bool preenchida : {false, true}) {
                ConteudoPagina base = preenchida ? pagina_completa() : ConteudoPagina{};
                base.tipo_receita = t->valor;
                ConteudoPagina sem = base;
                (sem.*c.na_pagina).clear();
                // Both copies come from the same base and differ in this single member, so a
                // difference between the pages can only come from it.
                ConteudoPagina com = base;
                com.*c.na_pagina = valor_de(c);
                // Just the drawing instructions are compared: a PDF file can also carry data such
                // as its creation time, which would differ between two equal pages.
                EXPECT_EQ(PdfLido(compor(sem)).fluxo_conteudo() !=
                              PdfLido(compor(com)).fluxo_conteudo(),
                          c.impresso)
                    << (preenchida ? "page filled" : "page empty");
            }
        }
    }
}

// Every single-line value longer than any sheet holds, the statements' names as long as people
// have them in capitals, every optional part present, and everything empty: nothing overlaps
// and nothing leaves the frame; the single-line values cut are named before issuing.
TEST(FolhasDocumentos, NadaSeSobrepoeNosValoresMaisLongosNemVazios) {
    // A Helvetica W is 0.944 of the font size wide, so even at 8 pt this runs to about 2266 pt,
    // against a page 595 pt wide.
    const std::string longo(300, 'W');
    // Wide capitals: broken by the body's count of characters alone, its lines would pass the
    // frame's right edge.
    const std::string nome =
        "WAGNER WANDERLEY DE MEDEIROS MOURÃO MONTENEGRO BOAVENTURA DOMINGOS DE ANDRADE WOLFF";
    for (const char* tipo : {"atestado", "comparecimento", "exames", "encaminhamento"}) {
        for (const bool vazia : {false, true}) {
            SCOPED_TRACE(std::string(tipo) + (vazia ? " vazia" : " longa"));
            ConteudoPagina c;
            c.tipo_receita = tipo;
            if (!vazia) {
                for (std::string ConteudoPagina::*campo :
                     {&ConteudoPagina::numero, &ConteudoPagina::assinatura,
                      &ConteudoPagina::especialidade, &ConteudoPagina::rqe,
                      &ConteudoPagina::documento, &ConteudoPagina::telefone_consultorio,
                      &ConteudoPagina::encaminhado_a})
                    c.*campo = longo;
                c.endereco_consultorio = longo + "\n" + longo;
                // The kinds starting with "e", exams and referral, print the patient on a single
                // heading line that can be cut. The other two put the name inside the statement,
                // which wraps, so a long real name is the harder case there.
                c.paciente = std::string(tipo).starts_with("e") ? longo : nome;
                c.acompanhante_de = nome;
                c.cpf = "529.982.247-25";
                c.data_emissao = "28/02/2026";
                c.inicio_afastamento = "28/02/2026";
                // Written in words this is "trezentos e sessenta e cinco", a long run for the
                // statement to wrap.
                c.dias_afastamento = "365";
                c.cid = "J11.1";
                c.cid_autorizado = "1";
                c.horario_chegada = "23:58";
                c.horario_saida = "23:59";
                c.indicacao_clinica = "Investigação de dor torácica atípica, dispneia aos "
                                      "moderados esforços e palpitações noturnas há seis meses";
                // As many body lines as fit above the issue date.
                for (int i = 0; i < 12; ++i)
                    c.descritivo += std::string(60, 'x') + "\n";
            }
            // Guards the fixture: a body that ran into another block would make the overlap check
            // below fail for a reason this test is not about.
            const std::vector<std::string> avisos = medifolha::documento::avisos_pagina(c);
            EXPECT_TRUE(std::none_of(avisos.begin(), avisos.end(), [](const std::string& a) {
                return a.find("descritivo") != std::string::npos;
            })) << "the fixture's body reaches a block";
            const std::vector<std::string> cortados = medifolha::documento::campos_cortados(c);
            if (vazia)
                EXPECT_TRUE(cortados.empty());
            else
                EXPECT_FALSE(cortados.empty());
            const QByteArray pdf = compor(c);
            conferir_sem_sobreposicao(pdf);
            // Called for the expectations inside it, which hold each line to the 18 pt grid and to
            // the right edge; the lines returned are not needed.
            linhas_do_corpo(PdfLido(pdf).textos());
        }
    }
}

} // namespace
