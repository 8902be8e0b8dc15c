/*
 * Turns typed form values into the sentences a certificate, a declaration and an exams list print,
 * and into messages about values that are refused. Small parsers (cid_normalizado,
 * dias_de_afastamento, minutos_do_horario) give a value or nothing, and the sentence builders call
 * them to choose among the templates of textos_documentos.h, which preencher fills. A value that
 * does not parse is still printed as typed, and an empty one becomes a blank line, so a sentence
 * comes out either way. The functions share no state and their order of calls is free.
 */
#include "document/regras_documentos.h"

#include "document/extenso.h"
#include "document/textos_documentos.h"

#include <QString>

#include <stdexcept>
#include <vector>

namespace medifolha::documento {

namespace {

// An explicit range keeps the test independent of the locale and well defined for UTF-8 bytes,
// which are negative where char is signed.
bool digito(char c) {
    return c >= '0' && c <= '9';
}

bool branco(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into `t`, so it must not outlive the text it was cut from. Line breaks are
// not blanks here and stay.
std::string_view aparado(std::string_view t) {
    while (!t.empty() && branco(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && branco(t.back()))
        t.remove_suffix(1);
    return t;
}

// `modelo` with %1, %2… replaced, in one pass: a value holding "%2" stays as typed.
std::string preencher(std::string_view modelo, std::initializer_list<std::string_view> valores) {
    std::string saida;
    const std::vector<std::string_view> v(valores);
    for (std::size_t i = 0; i < modelo.size(); ++i) {
        // A marker is '%' and a single digit: "%10" reads as %1 and then "0". A marker with no
        // matching value, "%0" included, is copied as it stands.
        if (modelo[i] == '%' && i + 1 < modelo.size() && modelo[i + 1] >= '1' &&
            static_cast<std::size_t>(modelo[i + 1] - '1') < v.size()) {
            saida += v[static_cast<std::size_t>(modelo[i + 1] - '1')];
            ++i;
        } else {
            saida += modelo[i];
        }
    }
    return saida;
}

std::string ou_lacuna(std::string_view valor, std::string_view lacuna = textos::lacuna) {
    const std::string_view v = aparado(valor);
    return std::string(v.empty() ? lacuna : v);
}

std::string com_cpf(std::string_view cpf) {
    const std::string_view v = aparado(cpf);
    return v.empty() ? std::string()
                     : std::string(textos::prefixo_cpf) + std::string(v) +
                           std::string(textos::sufixo_cpf);
}

} // namespace

std::optional<std::string> cid_normalizado(std::string_view texto) {
    const std::string_view t = aparado(texto);
    std::string c;
    // Only ASCII letters are raised; the bytes of an accented letter pass unchanged and then fail
    // the shape tests below.
    for (const char ch : t)
        c += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    // The size is tested first, so the three indexes exist.
    const bool categoria =
        c.size() >= 3 && c[0] >= 'A' && c[0] <= 'Z' && digito(c[1]) && digito(c[2]);
    if (!categoria)
        return std::nullopt;
    if (c.size() == 3)
        return c;
    // The form without the point gains it: "j111" is "J111" by now and comes back as "J11.1".
    if (c.size() == 4 && digito(c[3]))
        return c.substr(0, 3) + '.' + c[3];
    if (c.size() == 5 && c[3] == '.' && digito(c[4]))
        return c;
    return std::nullopt;
}

std::string mensagem_cid(std::string_view legenda) {
    return preencher(textos::cid_invalido, {legenda});
}

std::optional<int> dias_de_afastamento(std::string_view texto) {
    const std::string_view t = aparado(texto);
    // Six digits at most, so `n` peaks at 999999 and cannot overflow an int. Leading zeros are
    // accepted within that length: "007" gives 7.
    if (t.empty() || t.size() > 6)
        return std::nullopt;
    int n = 0;
    for (const char c : t) {
        if (!digito(c))
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < MENOS_DIAS_AFASTAMENTO || n > MAIS_DIAS_AFASTAMENTO)
        return std::nullopt;
    return n;
}

std::string mensagem_dias(std::string_view legenda) {
    return preencher(textos::dias_invalidos, {legenda});
}

std::string inicio_do_afastamento(std::string_view digitado, std::string_view emissao) {
    // Blanks alone count as nothing typed. With both texts blank the result is empty, which
    // declaracao_atestado prints as a blank to fill in.
    const std::string_view d = aparado(digitado);
    return std::string(d.empty() ? aparado(emissao) : d);
}

std::string frase_afastamento(int dias, std::string_view a_partir_de) {
    if (dias < MENOS_DIAS_AFASTAMENTO || dias > MAIS_DIAS_AFASTAMENTO)
        throw std::out_of_range("dias de afastamento fora de 1 a 365");
    // "dia" is masculine: "um", "dois", "duzentos".
    const std::string palavras = por_extenso(dias, Genero::Masculino).toStdString();
    const std::string figuras = std::to_string(dias);
    return preencher(dias == 1 ? textos::afastamento_um_dia : textos::afastamento_dias,
                     {figuras, palavras, a_partir_de});
}

std::string declaracao_atestado(std::string_view paciente, std::string_view cpf,
                                std::string_view dias, std::string_view a_partir_de) {
    const std::string inicio = ou_lacuna(a_partir_de);
    const std::optional<int> n = dias_de_afastamento(dias);
    std::string afastamento;
    // Three outcomes: "3" gives the full sentence with words, an empty field gives the blanks, and
    // "400" is printed as typed. frase_afastamento cannot throw here, since `n` has already passed
    // the same limits.
    if (n)
        afastamento = frase_afastamento(*n, inicio);
    else if (aparado(dias).empty())
        afastamento = preencher(textos::afastamento_sem_dias, {inicio});
    else
        afastamento = preencher(textos::afastamento_como_digitado, {aparado(dias), inicio});
    // The strings made by ou_lacuna and com_cpf are temporaries that live until this call ends.
    // Keeping views of them in a variable beforehand would leave those views dangling.
    return preencher(textos::atestado_declaracao, {ou_lacuna(paciente), com_cpf(cpf), afastamento});
}

std::optional<int> minutos_do_horario(std::string_view t) {
    if (t.size() != 5 || t[2] != ':' || !digito(t[0]) || !digito(t[1]) || !digito(t[3]) ||
        !digito(t[4]))
        return std::nullopt;
    const int h = (t[0] - '0') * 10 + (t[1] - '0');
    const int m = (t[3] - '0') * 10 + (t[4] - '0');
    if (h > 23 || m > 59)
        return std::nullopt;
    // "08:30" gives 8 * 60 + 30 = 510, so two times of one day compare as plain integers.
    return h * 60 + m;
}

ProblemaHorario verificar_horarios(std::string_view chegada, std::string_view saida) {
    const std::optional<int> de = minutos_do_horario(chegada);
    const std::optional<int> ate = minutos_do_horario(saida);
    // The arrival is checked first, so when both times are malformed only the arrival is reported.
    if (!chegada.empty() && !de)
        return ProblemaHorario::Chegada;
    if (!saida.empty() && !ate)
        return ProblemaHorario::Saida;
    // Equal times are refused too. So is an attendance that crosses midnight: 23:30 to 00:15
    // compares 15 with 1410.
    if (de && ate && *ate <= *de)
        return ProblemaHorario::SaidaAntes;
    return ProblemaHorario::Nenhum;
}

std::string mensagem_horario(ProblemaHorario problema, std::string_view legenda_chegada,
                             std::string_view chegada, std::string_view legenda_saida) {
    switch (problema) {
    case ProblemaHorario::Nenhum:
        return {};
    case ProblemaHorario::Chegada:
        return preencher(textos::horario_invalido, {legenda_chegada});
    case ProblemaHorario::Saida:
        return preencher(textos::horario_invalido, {legenda_saida});
    case ProblemaHorario::SaidaAntes:
        // The departure's caption goes first because it is %1, the field the message is about; the
        // arrival only explains the refusal.
        return preencher(textos::saida_antes_da_chegada, {legenda_saida, legenda_chegada, chegada});
    }
    return {};
}

std::string intervalo_horario(std::string_view chegada, std::string_view saida) {
    // "a uma hora", "a zero hora": singular; every other hour is plural.
    const auto singular = [](std::string_view t) {
        const std::optional<int> m = minutos_do_horario(t);
        // Below 120 minutes means 00:00 to 01:59: "01:40" is 100 and singular, "02:00" is 120 and
        // plural. A text that is not a time takes the plural.
        return m && *m < 120;
    };
    // A time left empty is a blank to fill in by hand; one that is not HH:MM is printed as typed,
    // for the reminder to point out.
    const auto horario = [](std::string_view t) {
        const std::string_view v = aparado(t);
        return std::string(v.empty() ? textos::sem_horario : v);
    };
    const std::string de = horario(chegada), ate = horario(saida);
    return std::string(singular(chegada) ? textos::desde_singular : textos::desde_plural) + de +
           std::string(singular(saida) ? textos::ate_singular : textos::ate_plural) + ate;
}

std::string declaracao_comparecimento(std::string_view pessoa, std::string_view cpf,
                                      std::string_view data, std::string_view chegada,
                                      std::string_view saida, std::string_view acompanhado) {
    const std::string horarios = intervalo_horario(chegada, saida);
    const std::string_view a = aparado(acompanhado);
    if (a.empty())
        return preencher(textos::comparecimento,
                         {ou_lacuna(pessoa), com_cpf(cpf), ou_lacuna(data), horarios});
    return preencher(textos::comparecimento_acompanhante,
                     {ou_lacuna(pessoa), com_cpf(cpf), ou_lacuna(data), horarios, a});
}

namespace {

// The length of the line break at `i` of `t` (the body's paragraph breaks, CR LF once), or 0.
std::size_t quebra_em(std::string_view t, std::size_t i) {
    // Compared as unsigned because a signed char holding 0xC2 is negative and would never equal
    // the constant.
    const auto byte = [&](std::size_t k) {
        return static_cast<unsigned char>(t[k]);
    };
    switch (t[i]) {
    case '\r':
        return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
    case '\n':
    case '\v':
    case '\f':
    case '\x1C':
    case '\x1D':
    case '\x1E':
        return 1;
    default:
        break;
    }
    if (byte(i) == 0xC2 && i + 1 < t.size() && byte(i + 1) == 0x85)
        return 2; // U+0085
    if (byte(i) == 0xE2 && i + 2 < t.size() && byte(i + 1) == 0x80 &&
        (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9))
        return 3; // U+2028, U+2029
    return 0;
}

// What follows a number or bullet the person typed at the start of `linha` (blanks before it
// aside); the whole line, its leading blanks removed, when it starts with neither.
std::string_view sem_numeracao(std::string_view linha) {
    std::string_view t = linha;
    while (!t.empty() && branco(t.front()))
        t.remove_prefix(1);
    std::size_t i = 0;
    // At most three digits are read, so in "1234." the next character is "4", no mark is found and
    // the line keeps its number.
    while (i < t.size() && i < 3 && digito(t[i]))
        ++i;
    std::size_t marca = std::string_view::npos;
    if (i > 0) {
        std::size_t j = i;
        while (j < t.size() && branco(t[j]))
            ++j;
        // "1." and "1)" right after the number; "1 -" only with a blank before the dash, so
        // that "25-OH vitamina D" keeps its number.
        if (j == i && j < t.size() && (t[j] == '.' || t[j] == ')'))
            marca = j + 1;
        else if (j > i && j < t.size() && t[j] == '-')
            marca = j + 1;
    } else if (t.starts_with("-") || t.starts_with("*")) {
        marca = 1;
    } else if (t.starts_with("\u2022")) {
        // The bullet takes several bytes in UTF-8, so its length comes from the literal.
        marca = std::string_view("\u2022").size();
    }
    // The mark counts only before a blank or the end of the line, so "1.5 mg" stays whole. A lone
    // "-" leaves an empty text, which numerar_exames treats as a blank line.
    if (marca != std::string_view::npos && (marca == t.size() || branco(t[marca]))) {
        t.remove_prefix(marca);
        while (!t.empty() && branco(t.front()))
            t.remove_prefix(1);
    }
    return t;
}

} // namespace

std::string numerar_exames(std::string_view corpo) {
    std::string saida;
    int n = 0;
    std::size_t inicio = 0;
    bool primeira = true;
    // With `<=`, a body ending in a line break gets one last empty line, and so keeps its final
    // break. An empty body passes once and gives an empty text.
    while (inicio <= corpo.size()) {
        std::size_t fim = inicio, quebra = 0;
        while (fim < corpo.size() && (quebra = quebra_em(corpo, fim)) == 0)
            ++fim;
        const std::string_view linha = corpo.substr(inicio, fim - inicio);
        // Every kind of break is written back as a single '\n'.
        if (!primeira)
            saida += '\n';
        primeira = false;
        const std::string_view exame = sem_numeracao(linha);
        // The counter advances only for a line with text: "1. Hemograma", a blank line and "3 -
        // TSH" become "1. Hemograma", a blank line and "2. TSH".
        if (!aparado(exame).empty())
            saida += std::to_string(++n) + ". " + std::string(aparado(exame));
        // At the end of the body `quebra` is 0, so without this exit `inicio` would stay at the
        // body's size and the loop would never finish.
        if (fim >= corpo.size())
            break;
        inicio = fim + quebra;
    }
    return saida;
}

} // namespace medifolha::documento
