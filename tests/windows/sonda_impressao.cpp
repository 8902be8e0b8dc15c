// Drives the Windows printing backend from the command line, so that the Wine tests can check
// it against a private print scheduler without the window:
//   sonda_impressao listar                  one "impressora: NAME" line each, then "padrao: NAME"
//   sonda_impressao enviar PATH PRINTER     "aceito" or "recusado: DESCRIPTION"
//   sonda_impressao trabalho FOLDER TEXT    writes TEXT as a new print job's file in FOLDER
//                                           and prints its path (or "erro: REASON")
//   sonda_impressao limpar FOLDER           removes the old job files: "removidos: N"
//   sonda_impressao imprimir PATH PRINTER NAME
//                                           prints the PDF at PATH straight to the spooler as
//                                           a job named NAME: "aceito" or "recusado: ..."
// Output is UTF-8.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include "output/impressao.h"
#include "output/trabalhos.h"

#include <cstdio>
#include <filesystem>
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
    std::vector<std::wstring> largos;
    for (int i = 0; i < argc; ++i) {
        args.push_back(utf8(argv[i]));
        largos.emplace_back(argv[i]);
    }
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
    if (args.size() == 5 && args[1] == "imprimir") {
        medifolha::saida::Trabalho trabalho;
        trabalho.arquivo = args[2];
        trabalho.nome = args[4];
        const auto r = servico->enviar(trabalho, args[3]);
        escrever(r.aceito ? std::string("aceito") : "recusado: " + r.descricao);
        return 0;
    }
    if (args.size() == 4 && args[1] == "trabalho") {
        try {
            const auto caminho = medifolha::saida::gravar_trabalho(
                std::filesystem::path(largos[2]),
                {reinterpret_cast<const unsigned char*>(args[3].data()), args[3].size()});
            escrever(utf8(caminho.c_str()));
        } catch (const medifolha::saida::ErroTrabalho& e) {
            escrever(std::string("erro: ") + e.what());
        }
        return 0;
    }
    if (args.size() == 3 && args[1] == "limpar") {
        escrever("removidos: " + std::to_string(medifolha::saida::remover_trabalhos_antigos(
                                     std::filesystem::path(largos[2]))));
        return 0;
    }
    escrever("uso: sonda_impressao listar | enviar CAMINHO IMPRESSORA | trabalho PASTA TEXTO | "
             "limpar PASTA");
    return 2;
}
