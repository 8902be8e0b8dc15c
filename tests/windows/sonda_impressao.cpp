// Drives the Windows printing backend from the command line, so that the Wine tests can check
// it against a private print scheduler without the window:
//   sonda_impressao listar                  one "impressora: NAME" line each, then "padrao: NAME"
//   sonda_impressao enviar PATH PRINTER     "aceito" or "recusado: DESCRIPTION"
// Output is UTF-8.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include "output/impressao.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* texto) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, texto, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, texto, -1, s.data(), n, nullptr, nullptr);
    return s;
}

void escrever(const std::string& linha) {
    std::fwrite(linha.data(), 1, linha.size(), stdout);
    std::fputc('\n', stdout);
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(utf8(argv[i]));
    LocalFree(argv);

    auto servico = medifolha::saida::criar_servico_impressao();
    if (args.size() == 2 && args[1] == "listar") {
        const auto lista = servico->listar_impressoras();
        for (const auto& nome : lista.nomes)
            escrever("impressora: " + nome);
        if (lista.padrao)
            escrever("padrao: " + *lista.padrao);
        return 0;
    }
    if (args.size() == 4 && args[1] == "enviar") {
        const auto r = servico->enviar_pdf(args[2], args[3]);
        escrever(r.aceito ? std::string("aceito") : "recusado: " + r.descricao);
        return 0;
    }
    escrever("uso: sonda_impressao listar | enviar CAMINHO IMPRESSORA");
    return 2;
}
