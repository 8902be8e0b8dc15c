// The certificate's, the declaration's and the exams request's rules without the page: the
// diagnosis code's shape, the days off in figures and words, the times of an attendance and the
// exams' numbering.
#include "document/regras_documentos.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace medifolha::documento;

// Every row goes through cid_normalizado, which trims outer blanks, raises the letter to upper
// case and yields either the stored form or no value. The dot is supplied when it was left out:
// "J111" becomes "J11.1". A fifth character is too many, so "J1112" is refused just as "J11.12"
// is, and a dot with nothing after it is refused too.
TEST(RegrasDocumentos, Cid) {
    const struct {
        const char* digitado;
        const char* normalizado; // nullptr: refused
    } casos[] = {
        {"J11", "J11"},        {"J11.1", "J11.1"},  {"j11.1", "J11.1"},
        {"  f32.2 ", "F32.2"}, {"J111", "J11.1"}, // as the national tables write it
        {"U07.1", "U07.1"},    {"Z00", "Z00"},      {"", nullptr},
        {"   ", nullptr},      {"J1", nullptr},     {"J1.1", nullptr},
        {"J11.", nullptr},     {"J11.12", nullptr}, {"J1112", nullptr},
        {"J11-1", nullptr},    {"11.1", nullptr},   {"JJ1", nullptr},
        {"J 11", nullptr},     {"Ç11", nullptr},    {"J11.1 J12", nullptr},
        {"Ｊ11", nullptr},  // a full-width letter
        {"J１１", nullptr}, // other scripts' digits do not count
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.digitado);
        const std::optional<std::string> n = cid_normalizado(c.digitado);
        // The pointer is tested first because building a std::string from nullptr is undefined. In
        // the other branch *n is read only when the expectation has failed, which is exactly when
        // n holds a value.
        if (c.normalizado)
            EXPECT_EQ(n, std::string(c.normalizado));
        else
            EXPECT_FALSE(n.has_value()) << *n;
    }
    // The caption is repeated as given, its own colon included, and the accepted forms follow on
    // the next line.
    EXPECT_EQ(mensagem_cid("CID:"), "CID inválido: CID:\nUse uma letra e dois algarismos, com ou "
                                    "sem um algarismo de subcategoria depois do ponto: J11 ou "
                                    "J11.1");
}

// Outer blanks are dropped and what remains must be ASCII digits alone, with no sign, comma or
// unit. The limit is on the value and not on the length: "0003" gives 3, while "366" and "1000"
// fall outside 1 to 365.
TEST(RegrasDocumentos, DiasDeAfastamento) {
    const struct {
        const char* texto;
        // An empty {} in the table is an optional without a value, not zero, so the "0" row
        // expects a refusal.
        std::optional<int> dias;
    } casos[] = {
        {"1", 1},       {"3", 3},     {" 15 ", 15}, {"365", 365}, {"007", 7}, {"0", {}},
        {"366", {}},    {"1000", {}}, {"", {}},     {"-3", {}},   {"+3", {}}, {"3,5", {}},
        {"3 dias", {}}, {"três", {}}, {"0003", 3},  {"３", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(dias_de_afastamento(c.texto), c.dias);
    }
}

// The rows cover the places where the wording changes: the singular "dia" for 1 alone, "e" joining
// tens and units in 21, the exact hundreds 100 and 200, and all three parts joined in 365, the
// upper limit.
TEST(RegrasDocumentos, FraseDoAfastamento) {
    const struct {
        int dias;
        const char* frase;
    } casos[] = {
        {1, "necessita de 1 (um) dia de afastamento de suas atividades a partir de 11/01/2027"},
        {2, "necessita de 2 (dois) dias de afastamento de suas atividades a partir de 11/01/2027"},
        {3, "necessita de 3 (três) dias de afastamento de suas atividades a partir de 11/01/2027"},
        {21, "necessita de 21 (vinte e um) dias de afastamento de suas atividades a partir de "
             "11/01/2027"},
        {100, "necessita de 100 (cem) dias de afastamento de suas atividades a partir de "
              "11/01/2027"},
        {200, "necessita de 200 (duzentos) dias de afastamento de suas atividades a partir de "
              "11/01/2027"},
        {365, "necessita de 365 (trezentos e sessenta e cinco) dias de afastamento de suas "
              "atividades a partir de 11/01/2027"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.dias);
        EXPECT_EQ(frase_afastamento(c.dias, "11/01/2027"), c.frase);
    }
    // Just outside either end of 1 to 365 the phrase throws, where dias_de_afastamento returns no
    // value for the same numbers. Typed text therefore has to pass through the parser before its
    // number reaches this function.
    EXPECT_THROW(frase_afastamento(0, "11/01/2027"), std::out_of_range);
    EXPECT_THROW(frase_afastamento(366, "11/01/2027"), std::out_of_range);
}

// The days reach declaracao_atestado as text, not as a number, so that an empty or out-of-range
// entry can still be composed into the sentence instead of throwing.
TEST(RegrasDocumentos, DeclaracaoDoAtestado) {
    // The time off starts on the issue date unless another day was typed.
    EXPECT_EQ(inicio_do_afastamento("", "11/01/2027"), "11/01/2027");
    // The typed day comes first and the issue date second. Both are plain strings, so swapping
    // them would still compile.
    EXPECT_EQ(inicio_do_afastamento("13/01/2027", "11/01/2027"), "13/01/2027");

    EXPECT_EQ(declaracao_atestado("Maria da Silva", "529.982.247-25", "3", "11/01/2027"),
              "Atesto, para os devidos fins, que o(a) paciente Maria da Silva, CPF "
              "529.982.247-25, foi por mim atendido(a) nesta data e necessita de 3 (três) dias "
              "de afastamento de suas atividades a partir de 11/01/2027.");
    // Without a CPF the whole ", CPF ...," insertion goes, both commas included, whereas a missing
    // name leaves a blank line to fill in.
    EXPECT_EQ(declaracao_atestado("Maria da Silva", "", "1", "11/01/2027"),
              "Atesto, para os devidos fins, que o(a) paciente Maria da Silva foi por mim "
              "atendido(a) nesta data e necessita de 1 (um) dia de afastamento de suas "
              "atividades a partir de 11/01/2027.");
    // What is missing is a blank to fill in by hand; days out of range are printed as typed,
    // never with words that would make them look checked.
    EXPECT_EQ(declaracao_atestado("", "", "", ""),
              "Atesto, para os devidos fins, que o(a) paciente ____________ foi por mim "
              "atendido(a) nesta data e necessita de ____ (____________) dias de afastamento de "
              "suas atividades a partir de ____________.");
    // 400 is above 365, so no words in parentheses follow the figure. The blanks around it are
    // still trimmed and the plural is kept.
    EXPECT_EQ(declaracao_atestado("Ana", "", " 400 ", "11/01/2027"),
              "Atesto, para os devidos fins, que o(a) paciente Ana foi por mim atendido(a) nesta "
              "data e necessita de 400 dias de afastamento de suas atividades a partir de "
              "11/01/2027.");
    // A value that holds a placeholder's mark is printed as typed.
    EXPECT_EQ(declaracao_atestado("%2 %3", "", "2", "11/01/2027"),
              "Atesto, para os devidos fins, que o(a) paciente %2 %3 foi por mim atendido(a) "
              "nesta data e necessita de 2 (dois) dias de afastamento de suas atividades a partir "
              "de 11/01/2027.");
}

// A time is read as minutes since midnight: 08:30 is 8 * 60 + 30 = 510 and 23:59 is 1439. The
// shape is exactly two digits, a colon and two digits, and unlike the code and the days, outer
// blanks are not trimmed: " 08:30" is refused.
TEST(RegrasDocumentos, Horarios) {
    const struct {
        const char* texto;
        // Midnight is a valid 0, so a caller must ask whether there is a value, not whether the
        // number is nonzero.
        std::optional<int> minutos;
    } horas[] = {
        {"00:00", 0}, {"08:30", 510}, {"23:59", 1439},  {"24:00", {}}, {"12:60", {}},
        {"8:30", {}}, {"08:3", {}},   {"0830", {}},     {"08h30", {}}, {" 08:30", {}},
        {"", {}},     {"ab:cd", {}},  {"08:30:00", {}},
    };
    for (const auto& c : horas) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(minutos_do_horario(c.texto), c.minutos);
    }

    // An empty time is no problem by itself, but it does not excuse the other one: "08:3" with no
    // departure is still reported. Shape is judged before order, so "25:00" is an arrival problem.
    // Order is compared only between two readable times and must be strictly increasing: equal
    // times count as SaidaAntes, and one minute later is enough.
    const struct {
        const char* chegada;
        const char* saida;
        ProblemaHorario problema;
    } pares[] = {
        {"08:30", "10:15", ProblemaHorario::Nenhum},
        {"08:30", "08:31", ProblemaHorario::Nenhum},
        {"", "", ProblemaHorario::Nenhum},
        {"08:30", "", ProblemaHorario::Nenhum},
        {"", "10:15", ProblemaHorario::Nenhum},
        {"08:30", "08:30", ProblemaHorario::SaidaAntes},
        {"10:15", "08:30", ProblemaHorario::SaidaAntes},
        {"23:30", "00:15", ProblemaHorario::SaidaAntes}, // the next day is another declaration
        {"25:00", "10:15", ProblemaHorario::Chegada},
        {"08:3", "", ProblemaHorario::Chegada},
        {"08:30", "10:75", ProblemaHorario::Saida},
    };
    for (const auto& c : pares) {
        // The first operand is made a std::string because two character pointers cannot be added.
        SCOPED_TRACE(std::string(c.chegada) + " - " + c.saida);
        EXPECT_EQ(verificar_horarios(c.chegada, c.saida), c.problema);
    }
    // The order problem is reported under the departure's caption, and the arrival's caption and
    // value are quoted as the limit it has to pass.
    EXPECT_EQ(mensagem_horario(ProblemaHorario::SaidaAntes, "Horário de chegada:", "10:15",
                               "Horário de saída:"),
              "Horário inválido: Horário de saída:\nA saída precisa ser depois da chegada "
              "(Horário de chegada: 10:15)");
    EXPECT_EQ(mensagem_horario(ProblemaHorario::Chegada, "Horário de chegada:", "25:00",
                               "Horário de saída:"),
              "Horário inválido: Horário de chegada:\nUse o formato HH:MM, de 00:00 a 23:59");
    // With no problem the message is empty, whatever captions are passed.
    EXPECT_EQ(mensagem_horario(ProblemaHorario::Nenhum, "a", "b", "c"), "");
}

// The article agrees with the hour, and each end chooses its own: hours 00 and 01 take the
// singular "da" and "à", the others the plural. So 01:59 to 02:00 reads "da 01:59 às 02:00". A
// missing time becomes a blank with the plural, and an unreadable one such as "8h" is printed as
// typed, also with the plural.
TEST(RegrasDocumentos, Comparecimento) {
    const struct {
        const char* chegada;
        const char* saida;
        const char* intervalo;
    } intervalos[] = {
        {"08:30", "10:15", "das 08:30 às 10:15"}, {"00:10", "01:40", "da 00:10 à 01:40"},
        {"01:59", "02:00", "da 01:59 às 02:00"},  {"", "10:15", "das __:__ às 10:15"},
        {"08:30", "", "das 08:30 às __:__"},      {"8h", "10:15", "das 8h às 10:15"},
    };
    for (const auto& c : intervalos) {
        SCOPED_TRACE(c.intervalo);
        EXPECT_EQ(intervalo_horario(c.chegada, c.saida), c.intervalo);
    }
    EXPECT_EQ(declaracao_comparecimento("Maria da Silva", "529.982.247-25", "11/01/2027", "08:30",
                                        "10:15", ""),
              "Declaro, para os devidos fins, que Maria da Silva, CPF 529.982.247-25, compareceu "
              "a este serviço em 11/01/2027, das 08:30 às 10:15.");
    // A last argument that is not empty adds the companion clause, with its outer blanks trimmed.
    // The first name is then the companion's and the last one the patient's.
    EXPECT_EQ(declaracao_comparecimento("João Souza", "", "11/01/2027", "08:30", "10:15",
                                        " Maria da Silva "),
              "Declaro, para os devidos fins, que João Souza compareceu a este serviço em "
              "11/01/2027, das 08:30 às 10:15, como acompanhante do(a) paciente Maria da Silva.");
    // It grants no leave, and says nothing of one.
    const std::string d =
        declaracao_comparecimento("João Souza", "", "11/01/2027", "08:30", "10:15", "Maria");
    // These are mostly word stems, so one entry catches several endings: "afast" would match both
    // "afastamento" and "afastado". The search is case-sensitive.
    for (const char* palavra : {"afast", "dispens", "repouso", "abon", "CID"})
        EXPECT_EQ(d.find(palavra), std::string::npos) << palavra;
}

// Each line loses its typed marker, and the count advances only if text is left: "1.\nTSH" gives
// an empty line and then "1. TSH". A marker is a number with punctuation, or a bullet, followed by
// a blank. That is why "1.5T", "25-OH" and "-Hemograma" stay whole, and "2 amostras" keeps its 2
// for lack of punctuation.
TEST(RegrasDocumentos, NumeracaoDosExames) {
    const struct {
        const char* corpo;
        // The expected text uses line feeds only, whatever ended the lines in the input. Lines
        // holding just spaces come out empty, and a final line feed is kept without starting a new
        // number.
        const char* numerado;
    } casos[] = {
        {"", ""},
        {"Hemograma completo", "1. Hemograma completo"},
        {"Hemograma\nGlicemia de jejum\nTSH", "1. Hemograma\n2. Glicemia de jejum\n3. TSH"},
        // Blank lines stay and are not counted.
        {"Hemograma\n\n   \nTSH\n", "1. Hemograma\n\n\n2. TSH\n"},
        // CR LF and a lone CR end a line as a line feed does.
        {"Hemograma\r\nTSH\rUreia", "1. Hemograma\n2. TSH\n3. Ureia"},
        // Numbers and bullets typed by hand are replaced, never doubled.
        {"1. Hemograma\n2) TSH\n3 - Ureia", "1. Hemograma\n2. TSH\n3. Ureia"},
        {"3. Hemograma\n7. TSH", "1. Hemograma\n2. TSH"},
        {"- Hemograma\n• TSH\n* Ureia", "1. Hemograma\n2. TSH\n3. Ureia"},
        {"Hemograma\n2. TSH", "1. Hemograma\n2. TSH"},
        {"  Hemograma", "1. Hemograma"},
        {"1.\nTSH", "\n1. TSH"},
        // A number that is part of the exam stays.
        {"25-OH vitamina D\n17-alfa-hidroxiprogesterona",
         "1. 25-OH vitamina D\n2. 17-alfa-hidroxiprogesterona"},
        {"2 amostras de fezes", "1. 2 amostras de fezes"},
        {"1.5T ressonância", "1. 1.5T ressonância"},
        {"-Hemograma", "1. -Hemograma"},
        // The body's other paragraph breaks end a line too.
        {"Hemograma\u2028TSH", "1. Hemograma\n2. TSH"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.corpo);
        EXPECT_EQ(numerar_exames(c.corpo), c.numerado);
    }
}

} // namespace
