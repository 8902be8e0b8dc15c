#pragma once
// The texts this folder prints on the page or reports, in one place.

#include <string_view>

namespace medifolha::documento::textos {

inline constexpr std::string_view cabecalho = "MEDIFOLHA";
inline constexpr std::string_view cabecalho_com_numero = "MEDIFOLHA Nº: ";
inline constexpr std::string_view paciente = "Paciente: ";
inline constexpr std::string_view emissao = "Emissão: ";
inline constexpr std::string_view assinatura = "Assinatura";
inline constexpr std::string_view endereco_paciente = "Endereço: ";
inline constexpr std::string_view telefone = "Tel.: ";
inline constexpr std::string_view separador_rodape = " · ";
inline constexpr std::string_view rqe = "RQE ";
inline constexpr std::string_view separador_rqe = " – ";
inline constexpr std::string_view primeira_via = "1ª via";
inline constexpr std::string_view segunda_via = "2ª via";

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

// What will print differently from what was typed. Fields are named by their captions.
inline constexpr std::string_view campo_numero = "Numero";
inline constexpr std::string_view campo_paciente = "Paciente";
inline constexpr std::string_view campo_data = "Data Emissão (DD/MM/AAAA)";
inline constexpr std::string_view campo_assinatura = "Assinatura";
inline constexpr std::string_view campo_especialidade = "Especialidade";
inline constexpr std::string_view campo_documento = "Documento";
inline constexpr std::string_view campo_endereco_paciente = "Endereço do paciente";
inline constexpr std::string_view campo_consultorio = "Endereço do consultório";
// %1 the field's caption.
inline constexpr std::string_view aviso_campo_moldura =
    "O campo “%1” passa da borda direita da moldura.";
inline constexpr std::string_view aviso_campo_pagina =
    "O campo “%1” passa da borda direita da página e sai cortado.";
inline constexpr std::string_view aviso_logo = "O logotipo cobre o texto do cabeçalho.";
// %1 a list of line numbers, or one line number.
inline constexpr std::string_view aviso_corpo_largo =
    "Linhas do descritivo que passam da borda direita da moldura: %1.";
inline constexpr std::string_view aviso_corpo_assinatura =
    "A partir da linha %1, o descritivo fica por cima da data de emissão e da assinatura.";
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

// What the law asks of the sheet and it lacks. %1 the list of the items below.
inline constexpr std::string_view falta_para_farmacia = "Falta o que a farmácia pede: %1.";
inline constexpr std::string_view falta_endereco_paciente = "endereço do paciente";
inline constexpr std::string_view falta_endereco_consultorio = "endereço do consultório";
inline constexpr std::string_view falta_data = "data de emissão";
inline constexpr std::string_view falta_rqe = "RQE da especialidade";

} // namespace medifolha::documento::textos
