#pragma once
// The prescription sheet: one A4 page composed from the form's values and two images (two
// pages when it goes in two copies).

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace medifolha::documento {

// The bytes of an image file, shared by a page and the history that keeps it.
using BytesImagem = std::shared_ptr<const std::string>;

// Plain values the page is made of. Texts and paths are UTF-8; an empty path means no image.
struct ConteudoPagina {
    std::string numero;
    std::string data_emissao;
    std::string paciente;
    std::string descritivo;
    std::string assinatura;
    std::string especialidade;
    std::string documento;
    // What the law asks of a prescription; each is drawn only when not empty.
    std::string endereco_paciente;
    std::string endereco_consultorio; // up to two lines, separated by a line feed
    std::string telefone_consultorio;
    std::string rqe;
    // Two identical pages, marked as the first and the second copy.
    bool duas_vias = false;
    std::string logo_path;
    std::string watermark_path;
    // When set, the image is drawn from these bytes and its path only names it in messages: a
    // page drawn again exactly as it was issued, or one whose files were read once for both the
    // page and its record.
    BytesImagem logo_bytes;
    BytesImagem watermark_bytes;
    // The kind of sheet (its model, modelo.h); empty for the simple prescription.
    std::string tipo_receita;
    // What the antimicrobial and special-control sheets also ask of the patient.
    std::string cpf;
    std::string idade;
    std::string sexo;
    // The institution that issues a special-control sheet, from the settings: its name and its
    // CNPJ (or CNES, for a public unit). Drawn only when set.
    std::string instituicao;
    std::string instituicao_registro;
    // A page made to be signed digitally: one copy whatever the sheet asks, and a line under
    // the frame that says how to check the signature.
    bool assinada_digitalmente = false;
    // The medical certificate: the days off (1 to 365) and the day they start (the issue date
    // when empty); the diagnosis code, printed only when the patient consents ("1").
    std::string dias_afastamento;
    std::string inicio_afastamento;
    std::string cid;
    std::string cid_autorizado;
    // The attendance declaration: arrival and departure (HH:MM), and the patient a companion
    // came with.
    std::string horario_chegada;
    std::string horario_saida;
    std::string acompanhante_de;
    // The exams request's clinical indication; the referral's addressee.
    std::string indicacao_clinica;
    std::string encaminhado_a;
    // A value added here is kept by the history once it has its row in VALORES_GUARDADOS.
    bool operator==(const ConteudoPagina&) const = default;
};

// Where the history keeps one of the page's values.
enum class Guarda {
    Coluna,       // in its own column of the prescriptions' table, named by the key
    ColunaOuNula, // the same, an empty text kept as no value
    Extras,       // under the key, in the JSON object of the `extras` column (set values only)
};

// One of the page's values as the history keeps it.
struct ValorGuardado {
    const char* chave; // in recorded histories: never renamed
    std::variant<std::string ConteudoPagina::*, bool ConteudoPagina::*> membro;
    Guarda onde;
};

// Every value of the page the history keeps, but its images (their paths, and their bytes,
// which it keeps by their hash): what it writes, reads back, compares to tell another page of
// the same number, and makes the page's fingerprint of. The fingerprint is the columns' values
// in this order (a text as it is, a flag "2" on and "1" off), then the images' hashes, then
// the extras' JSON when any is set: it finds the same page issued again, so the columns and
// their order never change, and a value the page gains is its member and a row in Extras
// (no column to add, and every page recorded before keeps its fingerprint).
inline constexpr ValorGuardado VALORES_GUARDADOS[] = {
    {"numero", &ConteudoPagina::numero, Guarda::Coluna},
    {"data_emissao", &ConteudoPagina::data_emissao, Guarda::Coluna},
    {"paciente", &ConteudoPagina::paciente, Guarda::Coluna},
    {"endereco_paciente", &ConteudoPagina::endereco_paciente, Guarda::Coluna},
    {"descritivo", &ConteudoPagina::descritivo, Guarda::Coluna},
    {"assinatura", &ConteudoPagina::assinatura, Guarda::Coluna},
    {"especialidade", &ConteudoPagina::especialidade, Guarda::Coluna},
    {"documento", &ConteudoPagina::documento, Guarda::Coluna},
    {"rqe", &ConteudoPagina::rqe, Guarda::Coluna},
    {"endereco_consultorio", &ConteudoPagina::endereco_consultorio, Guarda::Coluna},
    {"telefone_consultorio", &ConteudoPagina::telefone_consultorio, Guarda::Coluna},
    {"tipo_receita", &ConteudoPagina::tipo_receita, Guarda::ColunaOuNula},
    {"duas_vias", &ConteudoPagina::duas_vias, Guarda::Coluna},
    // The antimicrobial and special-control sheets' patient.
    {"cpf", &ConteudoPagina::cpf, Guarda::Extras},
    {"idade", &ConteudoPagina::idade, Guarda::Extras},
    {"sexo", &ConteudoPagina::sexo, Guarda::Extras},
    // The special-control sheet's issuing institution.
    {"instituicao", &ConteudoPagina::instituicao, Guarda::Extras},
    {"instituicao_registro", &ConteudoPagina::instituicao_registro, Guarda::Extras},
    // A page made to be signed: one copy, with the line that says how to check it.
    {"assinada_digitalmente", &ConteudoPagina::assinada_digitalmente, Guarda::Extras},
    // The medical certificate, the attendance declaration, the exams request and the referral.
    {"dias_afastamento", &ConteudoPagina::dias_afastamento, Guarda::Extras},
    {"inicio_afastamento", &ConteudoPagina::inicio_afastamento, Guarda::Extras},
    {"cid", &ConteudoPagina::cid, Guarda::Extras},
    {"cid_autorizado", &ConteudoPagina::cid_autorizado, Guarda::Extras},
    {"horario_chegada", &ConteudoPagina::horario_chegada, Guarda::Extras},
    {"horario_saida", &ConteudoPagina::horario_saida, Guarda::Extras},
    {"acompanhante_de", &ConteudoPagina::acompanhante_de, Guarda::Extras},
    {"indicacao_clinica", &ConteudoPagina::indicacao_clinica, Guarda::Extras},
    {"encaminhado_a", &ConteudoPagina::encaminhado_a, Guarda::Extras},
    // Values added to the page go here, in Extras, one line each.
};

// Reads the logo and watermark files into logo_bytes and watermark_bytes. A file that cannot be
// read is left to the page, which reports it as it always does.
void fixar_imagens(ConteudoPagina& conteudo);

// One of the page's images and the box it is prepared for.
struct ImagemDaPagina {
    enum class Papel { Logo, Marca } papel;
    std::string caminho;
    double caixa_largura;
    double caixa_altura;
};

// The page's images that compor_pagina would have to read and prepare, the slow part of a
// page (see imagem_disponivel). Never throws for missing files.
std::vector<ImagemDaPagina> imagens_por_preparar(const ConteudoPagina& conteudo);

// Composes the page and returns the finished PDF file's bytes.
// A logo that cannot be drawn is reported on standard output and left out; a watermark that
// cannot be drawn throws std::runtime_error.
// When `falha_logo` is given, it receives the reason a logo was left out ("" when it was drawn
// or there was none), so the window can say it too.
std::vector<unsigned char> compor_pagina(const ConteudoPagina& conteudo,
                                         std::string* falha_logo = nullptr);

// Whether composing a page with these images will read and prepare an image file, or draw
// other images than the page composed last (which the preview then decodes afresh): the
// refresh that may take a visible moment. Never throws for missing files.
bool imagens_a_preparar(const std::string& logo_path, const std::string& watermark_path);

// How a finished page reaches the disk. Both replace the target atomically.
// Duravel: a file the user named, written where the user pointed and waited for until it is on
// the disk. Rapida: one of the program's working files, which hold patient data: private to
// its owner, a link at its name replaced rather than followed, and not waited for.
enum class Gravacao { Duravel, Rapida };

// Composes the page and writes it at `caminho` (UTF-8), replacing any file there atomically:
// on any failure (see compor_pagina, or the file cannot be written) it throws and whatever
// was at `caminho` is left as it was.
void construir_pdf(const std::string& caminho, const ConteudoPagina& conteudo,
                   Gravacao modo = Gravacao::Duravel, std::string* falha_logo = nullptr);

// Joins finished PDF files, page after page, into one (on any thread). Throws
// std::runtime_error with MuPDF's reason.
std::vector<unsigned char> juntar_pdfs(const std::vector<std::vector<unsigned char>>& pdfs);

} // namespace medifolha::documento
