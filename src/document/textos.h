#pragma once
// The texts this folder prints on the page or reports, in one place; what a sheet prints around
// its values and how it names its fields are its kind's (tipo_*.cpp, and fragmentos.cpp for
// what the kinds share).

#include <string_view>

namespace medifolha::documento::textos {

inline constexpr std::string_view primeira_via = "1ª via";
inline constexpr std::string_view segunda_via = "2ª via";
// Under the frame of a page that is signed digitally.
inline constexpr std::string_view linha_assinada =
    "Documento assinado digitalmente com certificado ICP-Brasil. Valide o arquivo em "
    "validar.iti.gov.br";

inline constexpr std::string_view erro_logo = "Erro ao carregar a imagem do logo: ";
inline constexpr std::string_view erro_marca_dagua = "Erro ao carregar a marca d'água: ";

// Arguments: %1 the path, %2 the system's or MuPDF's reason.
inline constexpr std::string_view erro_abrir = "não foi possível abrir \"%1\": %2";
inline constexpr std::string_view erro_pasta = "\"%1\" é uma pasta, não uma imagem";
inline constexpr std::string_view erro_nao_arquivo = "\"%1\" não é um arquivo comum";
inline constexpr std::string_view erro_formato = "\"%1\" não é uma imagem PNG, JPEG, BMP ou GIF";
inline constexpr std::string_view erro_decodificar = "não foi possível ler a imagem \"%1\": %2";
inline constexpr std::string_view erro_incompleta =
    "a imagem \"%1\" está incompleta ou danificada e não pode ser lida inteira (%2)";
// %2 the file's size in bytes, %3 the largest accepted.
inline constexpr std::string_view erro_arquivo_grande =
    "o arquivo \"%1\" é grande demais para uma imagem (%2 bytes; o máximo é %3)";
// %2 × %3 the declared size, %4 the longest side and %5 the megapixels accepted.
inline constexpr std::string_view erro_imagem_grande =
    "a imagem \"%1\" é grande demais (%2 × %3 pixels; o máximo é %4 pixels por lado e %5 "
    "megapixels)";
inline constexpr std::string_view erro_gravar = "não foi possível gravar o PDF em \"%1\": %2";
// %1 MuPDF's reason.
inline constexpr std::string_view erro_juntar = "Não foi possível juntar as receitas: %1";

// What will print differently from what was typed. Fields are named by their captions.
// %1 the field's caption.
inline constexpr std::string_view aviso_campo_moldura =
    "O campo “%1” passa da borda direita da moldura.";
inline constexpr std::string_view aviso_campo_pagina =
    "O campo “%1” passa da borda direita da página e sai cortado.";
// A single-line value still wider than its room at 8 pt. %1 the field's caption.
inline constexpr std::string_view aviso_campo_cortado =
    "O campo “%1” não cabe no seu lugar nem em letra de 8 pontos e sai cortado.";
// A value that will still come out cut, before the sheet is issued. %1 the field as the sheet
// model names it with its article ("O endereço do paciente").
inline constexpr std::string_view cortado_na_folha =
    "%1 não coube inteiro na folha e sairá cortado.";
inline constexpr std::string_view cortada_na_folha =
    "%1 não coube inteira na folha e sairá cortada.";
// %1 a list of line numbers, or one line number.
inline constexpr std::string_view aviso_corpo_largo =
    "Linhas do descritivo que passam da borda direita da moldura: %1.";
// %2 what it does there, as the sheet model says it (Elemento::no_corpo).
inline constexpr std::string_view aviso_corpo_alcanca = "A partir da linha %1, o descritivo %2.";
inline constexpr std::string_view aviso_corpo_fora =
    "A partir da linha %1, o descritivo sai da página e não é impresso.";
// %1 the list of the characters, each as caractere_trocado or caractere_omitido.
inline constexpr std::string_view aviso_caracteres =
    "Caracteres que as fontes da página não têm: %1.";
// %1 the character typed, %2 what is printed instead.
inline constexpr std::string_view caractere_trocado = "“%1” sai como “%2”";
inline constexpr std::string_view caractere_omitido = "“%1” não sai";
inline constexpr std::string_view separador_lista = ", ";
inline constexpr std::string_view ultimo_separador_lista = " e ";
inline constexpr std::string_view separador_caracteres = "; ";
// Invisible characters in a field. %1 the field's caption, %2 their code points ("U+202E").
inline constexpr std::string_view aviso_direcao =
    "O campo “%1” tem caracteres invisíveis de direção do texto (%2): a tela pode mostrá-lo em "
    "outra ordem, mas a página os deixa de fora e imprime o texto na ordem em que foi digitado.";
inline constexpr std::string_view aviso_invisiveis =
    "O campo “%1” tem caracteres invisíveis (%2), que a página deixa de fora.";

// What the law asks of the sheet and it lacks. %1 the list of the items below.
inline constexpr std::string_view falta_para_farmacia = "Falta o que a farmácia pede: %1.";
// After a missing value the form has no row for yet.
inline constexpr std::string_view ative_em_configuracoes = " (ative em Configurações)";

} // namespace medifolha::documento::textos
