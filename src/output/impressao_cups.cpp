// Printing through the CUPS scheduler (Linux, macOS). The printer's name travels only as an
// IPP attribute, never through a command line.

#include "output/impressao.h"
#include "output/textos.h"

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace medifolha::saida {

namespace {

constexpr const char* TITULO_TRABALHO = "Medifolha";

// Owns what cupsGetDests2 or cupsGetNamedDest returned, whichever way the function is left.
struct Destinos {
    int quantos = 0;
    cups_dest_t* lista = nullptr;

    Destinos() = default;
    Destinos(int n, cups_dest_t* d) : quantos(n), lista(d) {}
    Destinos(const Destinos&) = delete;
    Destinos& operator=(const Destinos&) = delete;
    ~Destinos() { cupsFreeDests(quantos, lista); }
};

struct Traducao {
    std::string_view texto;
    bool com_detalhe; // the scheduler's own text adds something (which file, which errno)
};

Traducao traduzir(ipp_status_t status) {
    using namespace textos;
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        return {IMPRESSORA_NAO_EXISTE, false};
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
        return {IMPRESSORA_NAO_ACEITA, false};
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        return {SERVICO_INDISPONIVEL, false};
    case IPP_STATUS_ERROR_DOCUMENT_ACCESS:
        return {DOCUMENTO_ILEGIVEL, true};
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        return {PEDE_SENHA, false};
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        return {SEM_PERMISSAO, true};
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
        return {PDF_NAO_SUPORTADO, false};
    case IPP_STATUS_ERROR_TOO_MANY_JOBS:
        return {FILA_CHEIA, false};
    case IPP_STATUS_ERROR_BUSY:
        return {SERVICO_OCUPADO, false};
    default:
        // A success status with no job is still a refusal.
        if (status < IPP_STATUS_REDIRECTION_OTHER_SITE)
            return {DOCUMENTO_RECUSADO, true};
        return {{}, true};
    }
}

// "erro 1030 (0x0406): a impressora “X” não existe", with the scheduler's text where it helps.
// Read right after the failing call: libcups keeps a stale text after a success.
std::string descrever_falha(ipp_status_t status, const std::string& impressora,
                            const char* detalhe_proprio = nullptr) {
    char numero[48];
    std::snprintf(numero, sizeof numero, "erro %d (0x%04x): ", static_cast<int>(status),
                  static_cast<unsigned>(status));
    std::string descricao = numero;

    const Traducao traducao = traduzir(status);
    std::string detalhe;
    if (traducao.com_detalhe) {
        const char* texto = detalhe_proprio ? detalhe_proprio : cupsLastErrorString();
        detalhe = texto && *texto ? texto : ippErrorString(status);
    }
    if (traducao.texto.empty())
        return descricao + detalhe;
    descricao += textos::com_impressora(traducao.texto, impressora);
    if (!detalhe.empty())
        descricao += " (" + detalhe + ")";
    return descricao;
}

// Every wait on the scheduler is bounded: a scheduler that accepts the connection and then
// never answers (a stopped process, a host gone away) would otherwise hold the caller for
// minutes.
constexpr std::chrono::milliseconds ESPERA_PADRAO{10000};

// One connection per call, with its own bounded waits, closed whichever way the call ends.
class Conexao {
public:
    explicit Conexao(std::chrono::milliseconds espera) {
        const int ms =
            static_cast<int>(std::max<std::chrono::milliseconds::rep>(espera.count(), 1));
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, ms,
                             nullptr);
        if (http_)
            httpSetTimeout(http_, ms / 1000.0, &Conexao::desistir, &esgotado_);
    }
    ~Conexao() { httpClose(http_); }
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    http_t* http() const { return http_; }
    bool conectada() const { return http_ != nullptr; }
    // Whether a wait ran out: the scheduler is there but did not answer in time.
    bool esgotada() const { return esgotado_; }

private:
    // Called by libcups when a wait runs out; 0 gives up instead of waiting again.
    static int desistir(http_t*, void* esgotado) {
        *static_cast<bool*>(esgotado) = true;
        return 0;
    }

    http_t* http_ = nullptr;
    bool esgotado_ = false;
};

std::string descrever_sem_resposta(ipp_status_t status, std::chrono::milliseconds espera) {
    std::string texto(textos::SEM_RESPOSTA);
    constexpr std::string_view marca = "{segundos}";
    const auto segundos = std::to_string((espera.count() + 999) / 1000);
    texto.replace(texto.find(marca), marca.size(), segundos);
    char numero[48];
    std::snprintf(numero, sizeof numero, "erro %d (0x%04x): ", static_cast<int>(status),
                  static_cast<unsigned>(status));
    return numero + texto;
}

// libcups asks for a password on the terminal when a queue wants one, and waits there for
// ever: nobody types at a window's terminal. No answer makes the request fail at once.
const char* sem_senha(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// libcups keeps the callback per thread, and each call may run on a thread of its own. It also
// keeps the scheduler's address per thread, read once: a long-lived thread (the print worker)
// reads it again at each call, as a fresh thread would.
void nunca_pedir_senha() {
    cupsSetPasswordCB2(&sem_senha, nullptr);
    cupsSetServer(nullptr);
}

class ServicoCups : public ServicoImpressao {
public:
    void definir_espera(std::chrono::milliseconds espera) override { espera_ = espera; }

    ListaImpressoras listar_impressoras() override {
        nunca_pedir_senha();
        ListaImpressoras resultado;
        const Conexao conexao(espera_.load());
        if (!conexao.conectada()) {
            resultado.falha = textos::SERVICO_INDISPONIVEL;
            return resultado;
        }
        Destinos destinos;
        destinos.quantos = cupsGetDests2(conexao.http(), &destinos.lista);
        if (conexao.esgotada()) {
            resultado.falha = descrever_sem_resposta(cupsLastError(), espera_.load());
            return resultado;
        }
        if (destinos.quantos == 0 && cupsLastError() >= IPP_STATUS_ERROR_INTERNAL)
            resultado.falha = descrever_falha(cupsLastError(), {});

        const char* marcado_padrao = nullptr;
        for (int i = 0; i < destinos.quantos; ++i) {
            const cups_dest_t& destino = destinos.lista[i];
            if (destino.is_default)
                marcado_padrao = destino.name;
            // An instance is a set of saved options on a printer already in the list.
            if (!destino.instance)
                resultado.nomes.emplace_back(destino.name);
        }

        // The user's choice (LPDEST, PRINTER, lpoptions) may name a printer the scheduler does
        // not list; it is still the default.
        const char* padrao = cupsGetDefault2(conexao.http());
        if (conexao.esgotada()) {
            resultado.falha = descrever_sem_resposta(cupsLastError(), espera_.load());
            padrao = nullptr;
        }
        if (!padrao || !*padrao)
            padrao = marcado_padrao;
        if (padrao && *padrao) {
            std::string nome = padrao;
            // "printer/instance": queue names cannot hold '/', so the printer is what precedes it.
            if (const auto barra = nome.find('/'); barra != std::string::npos)
                nome.resize(barra);
            resultado.padrao = std::move(nome);
        }
        return resultado;
    }

    // The job goes as one Print-Job request on this call's own connection: libcups's
    // cupsPrintFile2 looks the printer up again on its default connection, which has no bound
    // of ours and waits for minutes on a scheduler that does not answer.
    ResultadoEnvio enviar_pdf(const std::string& caminho_absoluto,
                              const std::string& impressora) override {
        return imprimir(caminho_absoluto, impressora, TITULO_TRABALHO);
    }

    ResultadoEnvio enviar(const Trabalho& trabalho, const std::string& impressora) override {
        return imprimir(trabalho.arquivo, impressora,
                        trabalho.nome.empty() ? std::string(TITULO_TRABALHO) : trabalho.nome);
    }

private:
    ResultadoEnvio imprimir(const std::string& caminho_absoluto, const std::string& impressora,
                            const std::string& nome) {
        nunca_pedir_senha();
        if (std::FILE* f = std::fopen(caminho_absoluto.c_str(), "rb"))
            std::fclose(f);
        else
            return {false, descrever_falha(IPP_STATUS_ERROR_DOCUMENT_ACCESS, impressora,
                                           std::strerror(errno))};

        const Conexao conexao(espera_.load());
        if (!conexao.conectada())
            return {false, descrever_falha(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, impressora)};

        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         ippPort(), "/printers/%s", impressora.c_str());
        char recurso[HTTP_MAX_URI];
        std::snprintf(recurso, sizeof recurso, "/printers/%s", impressora.c_str());

        // Asked first: a Print-Job to a printer that does not exist says less.
        {
            ipp_t* pedido = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
            ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
            ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                         cupsUser());
            ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         nullptr, "printer-state");
            ippDelete(cupsDoRequest(conexao.http(), pedido, "/")); // takes the request
            if (conexao.esgotada())
                return {false, descrever_sem_resposta(cupsLastError(), espera_.load())};
            if (cupsLastError() >= IPP_STATUS_REDIRECTION_OTHER_SITE)
                return {false, descrever_falha(cupsLastError(), impressora)};
        }

        ipp_t* pedido = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, nome.c_str());
        ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     CUPS_FORMAT_AUTO);
        // A4 at its true size on any queue: without these, a queue whose paper is Letter (CUPS'
        // generic PDF printer, many laser drivers as installed) prints the page shrunk to 94 %,
        // and one set to fit pages to its paper shrinks it too. print-scaling is what CUPS 2.4's
        // filters obey over a queue's own default; fit-to-page for older filters.
        {
            cups_option_t* opcoes = nullptr;
            int n = 0;
            n = cupsAddOption("media", "A4", n, &opcoes);
            n = cupsAddOption("print-scaling", "none", n, &opcoes);
            n = cupsAddOption("fit-to-page", "false", n, &opcoes);
            cupsEncodeOptions2(pedido, n, opcoes, IPP_TAG_JOB);
            cupsFreeOptions(n, opcoes);
        }
        ipp_t* resposta =
            cupsDoFileRequest(conexao.http(), pedido, recurso, caminho_absoluto.c_str());
        const ipp_status_t status = cupsLastError();
        int trabalho = 0;
        if (resposta) {
            if (ipp_attribute_t* id = ippFindAttribute(resposta, "job-id", IPP_TAG_INTEGER))
                trabalho = ippGetInteger(id, 0);
            ippDelete(resposta);
        }
        if (status < IPP_STATUS_REDIRECTION_OTHER_SITE && trabalho > 0)
            return {true, {}};
        if (conexao.esgotada())
            return {false, descrever_sem_resposta(status, espera_.load())};
        return {false, descrever_falha(status, impressora)};
    }

    std::atomic<std::chrono::milliseconds> espera_{ESPERA_PADRAO};
};

} // namespace

std::unique_ptr<ServicoImpressao> criar_servico_impressao() {
    return std::make_unique<ServicoCups>();
}

} // namespace medifolha::saida
