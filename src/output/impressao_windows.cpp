// Printing on Windows: the spooler lists the printers and takes the page drawn by this program
// (output/spooler.h); when the person asks for it, the shell's "printto" verb hands the PDF to
// whatever application is registered to print PDF files instead. Qt-free.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <winspool.h>

#include "arquivo/erros.h"
#include "output/impressao.h"
#include "output/spooler.h"
#include "output/textos.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace medifolha::saida {

namespace {

// The system's own text for an error number, after its cause in Portuguese.
std::string mensagem_do_sistema(DWORD codigo) {
    return arquivo::descrever_erro_windows(codigo, textos::ERRO_DESCONHECIDO);
}

// ShellExecute's results up to 32. Some share their number with an unrelated system error
// (SE_ERR_NOASSOC is 31, ERROR_GEN_FAILURE), so those are never looked up in the message table.
std::string mensagem_do_shell(INT_PTR codigo) {
    using namespace textos;
    switch (codigo) {
    case 0:
    case SE_ERR_OOM:
        return std::string(SEM_MEMORIA);
    case SE_ERR_NOASSOC:
        return std::string(SEM_ASSOCIACAO);
    case SE_ERR_ASSOCINCOMPLETE:
        return std::string(ASSOCIACAO_INCOMPLETA);
    case SE_ERR_DDETIMEOUT:
        return std::string(DDE_TEMPO);
    case SE_ERR_DDEFAIL:
        return std::string(DDE_FALHA);
    case SE_ERR_DDEBUSY:
        return std::string(DDE_OCUPADO);
    case SE_ERR_SHARE:
        return std::string(COMPARTILHAMENTO);
    case SE_ERR_DLLNOTFOUND:
        return std::string(DLL_AUSENTE);
    default: // file or path not found, access denied, bad format: the system's numbers
        return mensagem_do_sistema(static_cast<DWORD>(codigo));
    }
}

std::string descrever(long long numero, const std::string& mensagem) {
    return "erro " + std::to_string(numero) + ": " + mensagem;
}

// The name as one command-line argument. Backslashes right before the closing quotation mark
// are doubled so that they do not escape it.
std::wstring entre_aspas(const std::wstring& nome) {
    std::wstring argumento = L"\"" + nome;
    for (auto i = nome.rbegin(); i != nome.rend() && *i == L'\\'; ++i)
        argumento += L'\\';
    return argumento + L"\"";
}

// COM set up for this thread while the shell runs its verb, as ShellExecute asks; a thread
// that already has it (Qt's GUI thread) keeps its own.
class ComDaThread {
public:
    ComDaThread()
        : iniciado_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComDaThread() {
        if (iniciado_)
            CoUninitialize();
    }
    ComDaThread(const ComDaThread&) = delete;
    ComDaThread& operator=(const ComDaThread&) = delete;

private:
    bool iniciado_;
};

class ServicoWindows : public ServicoImpressao {
public:
    ListaImpressoras listar_impressoras() override {
        ListaImpressoras resultado;
        resultado.nomes = impressoras_locais();
        resultado.padrao = impressora_padrao();
        return resultado;
    }

    ResultadoEnvio enviar_pdf(const std::string& caminho_absoluto,
                              const std::string& impressora) override {
        // Inside quotation marks a quotation mark would end the argument early and turn the
        // rest of the name into further arguments.
        if (impressora.find('"') != std::string::npos)
            return {false, descrever(ERROR_INVALID_PRINTER_NAME,
                                     textos::com_impressora(textos::NOME_COM_ASPAS, impressora))};

        // The program that prints receives the path as its own argument; not every one reads
        // '/' as a separator, so the path goes in Windows' own form.
        std::wstring pdf = arquivo::utf16_de(caminho_absoluto);
        std::replace(pdf.begin(), pdf.end(), L'/', L'\\');
        const std::wstring parametros = entre_aspas(arquivo::utf16_de(impressora));
        const ComDaThread com;
        // Called from a worker thread that ends soon after: the shell finishes its work
        // (a DDE conversation with the PDF program included) before it returns, and it shows
        // no dialog of its own from a thread with no window; the failure comes back here.
        SHELLEXECUTEINFOW execucao{};
        execucao.cbSize = sizeof execucao;
        execucao.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        execucao.hwnd = nullptr;
        execucao.lpVerb = L"printto";
        execucao.lpFile = pdf.c_str();
        execucao.lpParameters = parametros.c_str();
        execucao.lpDirectory = L".";
        execucao.nShow = SW_HIDE;
        if (ShellExecuteExW(&execucao))
            return {true, {}};
        const DWORD erro = GetLastError();
        // hInstApp holds the old ShellExecute's number for the failure, which the messages
        // below know; a system error number otherwise.
        const auto resultado = reinterpret_cast<INT_PTR>(execucao.hInstApp);
        if (resultado > 0 && resultado <= 32)
            return {false, descrever(resultado, mensagem_do_shell(resultado)),
                    resultado == SE_ERR_NOASSOC || resultado == SE_ERR_ASSOCINCOMPLETE};
        if (erro == ERROR_NO_ASSOCIATION)
            return {false, descrever(erro, std::string(textos::SEM_ASSOCIACAO)), true};
        return {false, descrever(erro, mensagem_do_sistema(erro))};
    }

    ResultadoEnvio enviar(const Trabalho& trabalho, const std::string& impressora) override {
        if (trabalho.via == Via::ProgramaPdf)
            return enviar_pdf(trabalho.arquivo, impressora);
        return imprimir_pelo_spooler(trabalho, impressora);
    }

private:
    static std::vector<std::string> impressoras_locais() {
        std::vector<PRINTER_INFO_1W> registros;
        DWORD necessario = 0;
        DWORD quantos = 0;
        // The list can grow between asking its size and reading it; try again a few times.
        for (int tentativa = 0; tentativa < 4; ++tentativa) {
            const DWORD tamanho = static_cast<DWORD>(registros.size() * sizeof(PRINTER_INFO_1W));
            if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1,
                              reinterpret_cast<LPBYTE>(registros.data()), tamanho, &necessario,
                              &quantos)) {
                std::vector<std::string> nomes;
                nomes.reserve(quantos);
                for (DWORD i = 0; i < quantos; ++i)
                    if (registros[i].pName)
                        nomes.push_back(arquivo::utf8_de(registros[i].pName));
                return nomes;
            }
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                break;
            // Whole records, so the strings that follow them stay suitably aligned.
            registros.resize((necessario + sizeof(PRINTER_INFO_1W) - 1) / sizeof(PRINTER_INFO_1W));
        }
        return {};
    }

    static std::optional<std::string> impressora_padrao() {
        DWORD tamanho = 0;
        GetDefaultPrinterW(nullptr, &tamanho);
        if (tamanho == 0)
            return std::nullopt;
        std::wstring nome(tamanho, L'\0');
        if (!GetDefaultPrinterW(nome.data(), &tamanho))
            return std::nullopt;
        nome.resize(wcsnlen(nome.c_str(), nome.size()));
        if (nome.empty())
            return std::nullopt;
        return arquivo::utf8_de(nome);
    }
};

} // namespace

std::unique_ptr<ServicoImpressao> criar_servico_impressao() {
    return std::make_unique<ServicoWindows>();
}

} // namespace medifolha::saida
