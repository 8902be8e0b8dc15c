#pragma once
// The kinds of document the program issues, each one written once: the form's rows it asks
// for, the sheet it prints, what a pharmacy (or whoever receives it) checks on it, whether it
// may be signed and the number sequence it draws from. The form, the page, the warnings, the
// reminders, the kind chooser, the print job's name and the signature all walk this registry.
//
// A kind is one file, tipo_<nome>.cpp, that defines `const TipoDocumento& tipo_<nome>()` with
// its rows, its sheet (built from the shared fragments of fragmentos.h) and its rules; its
// texts sit in that file or in a texts header. The kinds are listed, in the chooser's order,
// in one array in tipos.cpp: a new kind is its file and its line there.
//
// A new field of a kind is its row in the kind's `campos`, the element that draws it in the
// kind's sheet (same file), and its member of ConteudoPagina (pagina.h).

#include "document/modelo.h"
#include "document/pagina.h"
#include "document/textos.h"

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace medifolha::documento {

// The value of ConteudoPagina::tipo_receita, kept with the form's values under this key.
// Absent or empty: the simple prescription, so a file that never chose a kind keeps exactly
// its old keys.
inline constexpr char TIPO_RECEITA[] = "tipo_receita";

// The start of a saved prescription's file name.
inline constexpr std::string_view NOME_ARQUIVO_RECEITA = "Receita";

// How the form takes a field's value.
enum class TipoCampo {
    Linha, // a single-line entry
    Data,  // a single-line entry with the DD/MM/AAAA mask and validation
    // The multi-line text of the document. The window has one body (its height, its text
    // models): a kind with a body uses the shared row, fragmentos.h's campo::descritivo.
    Corpo,
    Cpf,   // a single-line entry with the 000.000.000-00 mask and the check digits' validation
    Hora,  // a single-line entry that takes HH:MM, 00:00 to 23:59
    Marca, // a check box: the value is "1" when checked, empty (and not saved) otherwise
};

// One row of a kind's form.
struct Campo {
    // Shown above the input and, character for character, the field's key in the saved-data
    // file and in the value snapshot (UTF-8, colon included). Kinds that share a caption share
    // the value: the form keeps it when the kind changes, so a caption means one thing, with
    // one input and one member, in every kind that has it.
    const char* caption;
    TipoCampo tipo;
    // Where the value goes among the page's values.
    std::string ConteudoPagina::*na_pagina;
    // For an optional row: the setting (a saved-data key, storage/dados.h) that shows it;
    // nullptr for a row the kind always shows. A hidden row is neither read, drawn nor saved
    // (what it last held is kept in the file for when it is shown again).
    const char* mostrar_se = nullptr;
    // Whether the kind's sheet draws the value (an element of its model shows it, alone or
    // in a value made of several). A value that is not printed is still read and kept in the
    // history; the registry's test holds every kind to what this says.
    bool impresso = true;
    // The caption as shown, with its Alt+letter marked by '&' ("&Paciente:"); nullptr: the
    // caption without one. Each letter is used once in the window (the command row takes I, M,
    // S, 2, O, H and C; the kind chooser T). A kind may show a shared row in words of its own (the
    // body is the exams request's "Exames solicitados"): its row is the shared one with another
    // text here, and the saved key stays the caption.
    const char* com_atalho = nullptr;
};

// How many copies a kind goes in (ConteudoPagina::duas_vias is the form's "2 vias" box).
enum class Vias {
    Conforme_formulario, // one, or two when the form's box says so
    Sempre_duas,         // two whatever the form says: the box is checked and locked
    Sempre_uma,          // one whatever the form says: the box is unchecked and locked
};

// The document-type key of a signed PDF's Info dictionary (an ICP-Brasil object identifier):
// "prescription of medicines".
inline constexpr std::string_view OID_PRESCRICAO = "2.16.76.1.12.1.1";

// The last day an antimicrobial or special-control prescription may be issued as a signed file
// outside the national system (SNCR), which this program does not reach.
inline constexpr std::chrono::year_month_day ULTIMO_DIA_ASSINATURA_CONTROLADA{
    std::chrono::year{2027}, std::chrono::month{3}, std::chrono::day{3}};

struct TipoDocumento {
    // The value of `tipo_receita` that chooses it; "" for the simple prescription. Unique.
    std::string_view valor = {};
    // How the kind chooser shows it ("Simples", "Controle especial").
    std::string_view nome = {};
    // How the document is named where its values are not shown: the print queue's job name
    // ("receita", "receituário de controle especial").
    std::string_view nome_trabalho = {};
    // How the name a saved file is offered starts ("Receita 1027 - Ana.pdf"); every kind of
    // prescription is a "Receita".
    std::string_view nome_arquivo = NOME_ARQUIVO_RECEITA;
    // The form's rows, in display order.
    std::span<const Campo> campos = {};
    // The sheet: where and how each value is drawn, the logo's and the watermark's boxes,
    // what marks each copy.
    const ModeloFolha* modelo = nullptr;

    // ---- its rules ----
    // Days the document is valid from its issue date, for these values (the body may change
    // it); nullptr for a document without a validity.
    int (*validade)(const ConteudoPagina&) = nullptr;
    Vias vias = Vias::Conforme_formulario;
    // What must not be blank, in the order the reminder lists it.
    std::span<const Exigencia> exigencias = {};
    // The reminder's sentence for what `exigencias` finds blank, %1 the list of it: whoever
    // receives the document is who asks for it ("Falta o que a farmácia pede: %1.").
    std::string_view aviso_faltas = textos::falta_para_farmacia;
    // What else would be refused in these values (an invalid CPF, a quantity without its
    // words…): one Portuguese sentence each; nullptr for none.
    std::vector<std::string> (*lembretes)(const ConteudoPagina&) = nullptr;
    // What the kind leaves out of the values read from the form before they make its page
    // and its record in the history (ajustar_ao_tipo); nullptr for nothing. The form keeps
    // what was typed.
    void (*ajustar)(ConteudoPagina&) = nullptr;
    // Whether it may be saved as a signed PDF, and until which day (not ok(): no last day).
    bool assinavel = true;
    std::chrono::year_month_day assinavel_ate{};
    // The document-type key its signed PDF carries.
    std::string_view oid_documento = OID_PRESCRICAO;
    // Whether everything `exigencias` asks must be there before it is signed: a signed file
    // cannot be corrected, and the pharmacy refuses what lacks any of it.
    bool exige_para_assinar = false;

    // ---- its numbering ----
    // The number sequence it draws from: "" for the prescriptions' sequence, which every kind
    // of prescription shares; a kind with a name of its own counts apart.
    std::string_view sequencia = {};

    // The kind's row with this caption, or nullptr when the kind has none.
    const Campo* campo(std::string_view caption) const;
    // Whether its document goes in two copies for the form's "2 vias" box.
    bool duas_vias(bool pedidas) const;
    // Whether it may be signed on `hoje` (a day that is not ok() allows no dated kind).
    bool pode_assinar(std::chrono::year_month_day hoje) const;
};

// Every kind, in the chooser's order; the simple prescription first.
std::span<const TipoDocumento* const> tipos_de_documento();

// The kind of this `tipo_receita`; an empty or unknown value is the simple prescription, so a
// value from a newer version still prints a sheet.
const TipoDocumento& tipo_de_documento(std::string_view valor);

// The rows of every kind, each caption once, in display order: a kind's rows keep their order,
// and a row only some kinds have comes after the row it follows in the first kind that has it.
// The form builds these and shows the current kind's (visivel).
std::span<const Campo> campos_do_formulario();

// Whether the form shows the row with this caption for `tipo`, given how the settings read:
// the kind has it, and its setting (if any) is on.
template <typename Ligado>
bool visivel(const TipoDocumento& tipo, const Campo& linha, const Ligado& ligado) {
    const Campo* seu = tipo.campo(linha.caption);
    return seu && (!seu->mostrar_se || ligado(seu->mostrar_se));
}

// The values read from the form as the page and the history take them: what the kind of
// `conteudo.tipo_receita` leaves out (TipoDocumento::ajustar) is gone.
void ajustar_ao_tipo(ConteudoPagina& conteudo);

// The sheet of this `tipo_receita` (tipo_de_documento's model).
const ModeloFolha& modelo_da_folha(std::string_view valor);

} // namespace medifolha::documento
