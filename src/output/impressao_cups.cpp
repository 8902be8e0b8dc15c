// Printing through the CUPS scheduler (Linux, macOS). The printer's name travels only as an
// IPP attribute, never through a command line.

#include "output/impressao.h"
#include "output/textos.h"

#include <cups/cups.h>

#include <cstdio>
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
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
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
std::string descrever_falha(ipp_status_t status, const std::string& impressora) {
    char numero[48];
    std::snprintf(numero, sizeof numero, "erro %d (0x%04x): ", static_cast<int>(status),
                  static_cast<unsigned>(status));
    std::string descricao = numero;

    const Traducao traducao = traduzir(status);
    std::string detalhe;
    if (traducao.com_detalhe) {
        const char* texto = cupsLastErrorString();
        detalhe = texto && *texto ? texto : ippErrorString(status);
    }
    if (traducao.texto.empty())
        return descricao + detalhe;
    descricao += textos::com_impressora(traducao.texto, impressora);
    if (!detalhe.empty())
        descricao += " (" + detalhe + ")";
    return descricao;
}

class ServicoCups : public ServicoImpressao {
public:
    ListaImpressoras listar_impressoras() override {
        ListaImpressoras resultado;
        Destinos destinos;
        destinos.quantos = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinos.lista);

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
        const char* padrao = cupsGetDefault2(CUPS_HTTP_DEFAULT);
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

    ResultadoEnvio enviar_pdf(const std::string& caminho_absoluto,
                              const std::string& impressora) override {
        // Looked up first: cupsPrintFile2 alone reports a missing printer as a missing file.
        {
            cups_dest_t* destino = cupsGetNamedDest(CUPS_HTTP_DEFAULT, impressora.c_str(), nullptr);
            const Destinos guarda(destino ? 1 : 0, destino);
            if (!destino)
                return {false, descrever_falha(status_da_busca_falha(), impressora)};
        }

        const int trabalho = cupsPrintFile2(CUPS_HTTP_DEFAULT, impressora.c_str(),
                                            caminho_absoluto.c_str(), TITULO_TRABALHO, 0, nullptr);
        if (trabalho > 0)
            return {true, {}};
        return {false, descrever_falha(cupsLastError(), impressora)};
    }

private:
    // cupsGetNamedDest says "not found" even when the scheduler cannot be reached; asking for
    // the whole list tells the two apart.
    static ipp_status_t status_da_busca_falha() {
        const ipp_status_t status = cupsLastError();
        if (status != IPP_STATUS_ERROR_NOT_FOUND)
            return status;
        Destinos destinos;
        destinos.quantos = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinos.lista);
        if (destinos.quantos == 0 && cupsLastError() >= IPP_STATUS_ERROR_INTERNAL)
            return cupsLastError();
        return status;
    }
};

} // namespace

std::unique_ptr<ServicoImpressao> criar_servico_impressao() {
    return std::make_unique<ServicoCups>();
}

} // namespace medifolha::saida
