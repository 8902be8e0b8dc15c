#pragma once
// The system's printing service: which printers there are, and handing a PDF to one.
// Qt-free, so the Windows backend can be compile-checked on its own.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace medifolha::saida {

struct ListaImpressoras {
    std::vector<std::string> nomes;    // UTF-8, in the order the system reports them
    std::optional<std::string> padrao; // the default printer, when the system names one
    std::string falha; // why the list could not be read (the service did not answer…); "" if it was
};

struct ResultadoEnvio {
    bool aceito = false;
    std::string descricao; // on failure: the error number and a message a person understands
    // On failure through the PDF program: no program answered the shell's "printto" (none is
    // registered for PDF files, as on a Windows whose PDF program is Edge).
    bool sem_programa_pdf = false;
};

// How a job reaches the printer on Windows: the page rendered and sent to the spooler by this
// program, or handed to the PDF program registered for the shell's "printto". Elsewhere the
// system's print service prints the PDF itself.
enum class Via { Spooler, ProgramaPdf };

// A page to print.
struct Trabalho {
    std::vector<unsigned char> pdf; // the page's bytes, the same a save writes
    // The same bytes in a file (absolute, UTF-8), for a service that hands a file over (CUPS,
    // "printto"); empty when none was written.
    std::string arquivo;
    std::string nome; // the queue's name for it (nome_do_trabalho)
    Via via = Via::Spooler;
};

class ServicoImpressao {
public:
    virtual ~ServicoImpressao() = default;
    // The longest a call waits for the service to answer, each time it waits; the calls may
    // run on any thread, one service object on several at once.
    virtual void definir_espera(std::chrono::milliseconds espera) { (void)espera; }
    // Never throws: a list that cannot be read is empty, a default that cannot be read is unset.
    virtual ListaImpressoras listar_impressoras() = 0;
    // Hands the finished PDF (absolute path, UTF-8) to the named printer and returns at once.
    virtual ResultadoEnvio enviar_pdf(const std::string& caminho_absoluto,
                                      const std::string& impressora) = 0;
    // Prints the job on the named printer: as enviar_pdf with the job's file, unless the service
    // does better with the rest of it. Never throws.
    virtual ResultadoEnvio enviar(const Trabalho& trabalho, const std::string& impressora) {
        return enviar_pdf(trabalho.arquivo, impressora);
    }
};

// The backend of this platform (CUPS on Linux and macOS, the spooler and shell on Windows).
std::unique_ptr<ServicoImpressao> criar_servico_impressao();

} // namespace medifolha::saida
