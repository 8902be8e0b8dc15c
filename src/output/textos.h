#pragma once
// What the printing layer tells a person when a print request fails, in one place.
// "{impressora}" stands for the printer's name.

#include <string>
#include <string_view>

namespace medifolha::saida::textos {

// Failures reported by the print scheduler (CUPS).
inline constexpr std::string_view IMPRESSORA_NAO_EXISTE = "a impressora “{impressora}” não existe";
inline constexpr std::string_view IMPRESSORA_NAO_ACEITA =
    "a impressora “{impressora}” não está aceitando trabalhos";
inline constexpr std::string_view SERVICO_INDISPONIVEL =
    "o serviço de impressão não está disponível";
inline constexpr std::string_view DOCUMENTO_ILEGIVEL =
    "não foi possível ler o documento a imprimir";
inline constexpr std::string_view SEM_PERMISSAO =
    "sem permissão para imprimir na impressora “{impressora}”";
inline constexpr std::string_view PEDE_SENHA = "a impressora pede usuário e senha";
inline constexpr std::string_view PDF_NAO_SUPORTADO =
    "a impressora “{impressora}” não aceita documentos PDF";
inline constexpr std::string_view FILA_CHEIA = "a fila de impressão está cheia";
inline constexpr std::string_view SERVICO_OCUPADO =
    "o serviço de impressão está ocupado; tente de novo";
inline constexpr std::string_view DOCUMENTO_RECUSADO =
    "o serviço de impressão não aceitou o documento";
// "{segundos}" stands for the wait.
inline constexpr std::string_view SEM_RESPOSTA =
    "o serviço de impressão não respondeu em {segundos} s";
inline constexpr std::string_view SEM_CONEXAO = "não foi possível conectar ao serviço de impressão";

// Failures of the Windows shell's "printto" whose numbers the system's message table
// does not describe (or describes as something else).
inline constexpr std::string_view SEM_MEMORIA = "memória ou recursos insuficientes";
inline constexpr std::string_view SEM_ASSOCIACAO =
    "nenhum aplicativo associado para imprimir arquivos PDF";
inline constexpr std::string_view ASSOCIACAO_INCOMPLETA =
    "a associação de arquivos PDF está incompleta";
inline constexpr std::string_view DDE_TEMPO = "o aplicativo de PDF não respondeu a tempo";
inline constexpr std::string_view DDE_FALHA = "a comunicação com o aplicativo de PDF falhou";
inline constexpr std::string_view DDE_OCUPADO = "o aplicativo de PDF está ocupado";
inline constexpr std::string_view COMPARTILHAMENTO = "o documento está em uso por outro programa";
inline constexpr std::string_view DLL_AUSENTE =
    "uma biblioteca necessária para imprimir não foi encontrada";
inline constexpr std::string_view NOME_COM_ASPAS =
    "o nome da impressora “{impressora}” contém aspas e não pode ser usado";
inline constexpr std::string_view ERRO_DESCONHECIDO = "erro desconhecido";

// The page sent straight to the spooler: rendering it, and each step of the job.
inline constexpr std::string_view SEM_MEMORIA_PAGINA =
    "memória insuficiente para a imagem da página a imprimir";
inline constexpr std::string_view PAGINA_ILEGIVEL = "a página a imprimir não pôde ser desenhada";
inline constexpr std::string_view IMPRESSORA_NAO_ABRE =
    "a impressora “{impressora}” não pôde ser aberta";
inline constexpr std::string_view PAPEL_RECUSADO =
    "a impressora “{impressora}” não aceitou a configuração de papel A4";
inline constexpr std::string_view SEM_CONTEXTO =
    "não foi possível preparar a impressora “{impressora}”";
inline constexpr std::string_view DOCUMENTO_NAO_INICIADO =
    "a fila de impressão não aceitou o documento";
inline constexpr std::string_view PAGINA_RECUSADA = "a impressora não aceitou a página";
inline constexpr std::string_view IMAGEM_RECUSADA = "a impressora não aceitou a imagem da página";
inline constexpr std::string_view DOCUMENTO_NAO_CONCLUIDO =
    "a fila de impressão não concluiu o documento";

// The template with the printer's name in place of "{impressora}".
inline std::string com_impressora(std::string_view modelo, std::string_view impressora) {
    constexpr std::string_view marca = "{impressora}";
    std::string texto(modelo);
    if (const auto onde = texto.find(marca); onde != std::string::npos)
        texto.replace(onde, marca.size(), impressora);
    return texto;
}

} // namespace medifolha::saida::textos
