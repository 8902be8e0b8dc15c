// Any text in the seven fields: the page is always one page that a viewer reads without a
// warning, with the heading as written.

#include "apoio.h"

#include "document/avisos.h"
#include "document/pagina.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using medifolha::documento::avisos_pagina;
using medifolha::documento::compor_pagina;
using medifolha::documento::ConteudoPagina;
namespace fuzz = medifolha::fuzz;

namespace {

// Byte 0xFF never occurs in UTF-8, so it can separate the fields while every valid text (and
// most invalid ones) stays reachable inside a field.
constexpr char SEPARADOR = '\xFF';

bool ascii_visivel(std::string_view s) {
    if (s.empty())
        return false;
    for (const char c : s) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    std::string_view resto(reinterpret_cast<const char*>(dados), tamanho);
    ConteudoPagina c;
    std::string* campos[] = {&c.numero,     &c.data_emissao,  &c.paciente, &c.descritivo,
                             &c.assinatura, &c.especialidade, &c.documento};
    for (std::string* campo : campos) {
        const std::size_t fim = resto.find(SEPARADOR);
        *campo = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
    }

    // The warnings about the same page: any input, never an exception, each one sentence.
    const std::vector<std::string> avisos = avisos_pagina(c);
    for (const std::string& aviso : avisos)
        FUZZ_EXIGIR(!aviso.empty() && aviso.find('\n') == std::string::npos);
    // A value that does not fit its place even at 8 pt is drawn cut, and the warnings say so:
    // only then is it not on the page whole.
    const auto cortado = [&avisos](std::string_view nome) {
        const std::string marca = "\u201C" + std::string(nome) + "\u201D";
        for (const std::string& aviso : avisos) {
            if (aviso.find(marca) != std::string::npos &&
                aviso.find("sai cortado") != std::string::npos)
                return true;
        }
        return false;
    };

    const fuzz::PdfLido lido = fuzz::ler_pdf(compor_pagina(c));
    FUZZ_EXIGIR(lido.paginas == 1);
    if (lido.avisos != 0)
        fuzz::falha("o MuPDF reclamou do PDF produzido: " + lido.primeiro_aviso);
    FUZZ_EXIGIR(lido.texto.find("Assinatura") != std::string::npos);
    // Printable ASCII passes through unchanged, parentheses and backslashes included; a field
    // without blanks is one word, so the body draws it whole too. A value too wide for its line
    // wraps in its block: read with the lines joined and the blanks left out.
    struct Esperado {
        std::string_view prefixo;
        const std::string* valor;
        std::string_view nome; // as the warnings name the field
    };
    const Esperado esperados[] = {
        {"MEDIFOLHA N\u00BA: ", &c.numero, "Numero"},
        {"Emiss\u00E3o: ", &c.data_emissao, "Data Emiss\u00E3o (DD/MM/AAAA)"},
        {"Paciente: ", &c.paciente, "Paciente"},
        {"", &c.descritivo, "Descritivo da receita"},
        {"", &c.assinatura, "Assinatura"},
        {"", &c.especialidade, "Especialidade"},
        {"", &c.documento, "Documento"}};
    const auto sem_brancos = [](std::string s) {
        std::erase_if(s, [](char ch) { return ch == ' ' || ch == '\n'; });
        return s;
    };
    const std::string texto = sem_brancos(lido.texto);
    for (const auto& [prefixo, valor, nome] : esperados) {
        if (ascii_visivel(*valor) && !cortado(nome) &&
            texto.find(sem_brancos(std::string(prefixo) + *valor)) == std::string::npos)
            fuzz::falha("falta no PDF o texto \"" + std::string(prefixo) + *valor + "\"");
    }
    return 0;
}
