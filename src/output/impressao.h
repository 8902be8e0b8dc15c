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
};

// The backend of this platform (CUPS on Linux and macOS, the spooler and shell on Windows).
std::unique_ptr<ServicoImpressao> criar_servico_impressao();

} // namespace medifolha::saida
