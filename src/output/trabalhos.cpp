/*
 * Saves a finished PDF as a new file named after the local time, and later deletes such files once
 * they are old enough. The saving loop offers one name after another to a platform-specific
 * creator, which writes the whole file, reports the name as taken, or throws ErroTrabalho. Cleanup
 * deletes only files whose names the recogniser accepts, so a change to how names are built must
 * be matched there. Nothing is kept in memory between calls; the folder itself shows which names
 * are in use.
 */
#include "output/trabalhos.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "arquivo/erros.h"
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace medifolha::saida {

namespace {

// Names tried for one job before giving up: far more jobs than one second can see.
constexpr int NOMES_POR_TRABALHO = 1000;

// Local time to the second, 15 characters such as 20250131-142530. Two jobs in one second get the
// same stamp, which the caller resolves with a suffix.
std::string carimbo(std::chrono::system_clock::time_point quando) {
    const std::time_t t = std::chrono::system_clock::to_time_t(quando);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y%m%d-%H%M%S", &local);
    return texto;
}

// Empty text is refused, which is what rejects names ending in a bare hyphen, such as
// print_job-.pdf.
bool so_digitos(std::u8string_view texto) {
    if (texto.empty())
        return false;
    for (const char8_t c : texto)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// What creating a new file gave.
enum class Criacao { Criado, NomeTomado };

#ifdef _WIN32

[[noreturn]] void falhar(DWORD codigo) {
    throw ErroTrabalho(arquivo::descrever_erro_windows(codigo, "erro " + std::to_string(codigo)));
}

// Unshared while it is written: the job's program hears of the file only afterwards.
Criacao criar(const std::filesystem::path& caminho, std::span<const unsigned char> dados) {
    // CREATE_NEW checks and creates in one step, so two processes cannot both take the same name.
    HANDLE arquivo = CreateFileW(caminho.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (arquivo == INVALID_HANDLE_VALUE) {
        const DWORD erro = GetLastError();
        if (erro == ERROR_FILE_EXISTS || erro == ERROR_ALREADY_EXISTS)
            return Criacao::NomeTomado;
        falhar(erro);
    }
    DWORD erro = ERROR_SUCCESS;
    std::size_t feito = 0;
    while (feito < dados.size() && erro == ERROR_SUCCESS) {
        // WriteFile counts in a DWORD, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5.
        const DWORD parte =
            static_cast<DWORD>(std::min<std::size_t>(dados.size() - feito, std::size_t{1} << 30));
        DWORD escritos = 0;
        if (!WriteFile(arquivo, dados.data() + feito, parte, &escritos, nullptr))
            erro = GetLastError();
        else if (escritos == 0)
            erro = ERROR_WRITE_FAULT;
        feito += escritos;
    }
    if (!CloseHandle(arquivo) && erro == ERROR_SUCCESS)
        erro = GetLastError();
    // The handle is closed by now; opened without sharing, it would have blocked the deletion of
    // the partial file.
    if (erro != ERROR_SUCCESS) {
        DeleteFileW(caminho.c_str());
        falhar(erro);
    }
    return Criacao::Criado;
}

#else

[[noreturn]] void falhar(int numero) {
    throw ErroTrabalho(std::strerror(numero));
}

// Created for its owner only, never through a link.
Criacao criar(const std::filesystem::path& caminho, std::span<const unsigned char> dados) {
    const int fd =
        ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return Criacao::NomeTomado;
        falhar(errno);
    }
    int erro = 0;
    std::size_t feito = 0;
    while (feito < dados.size() && erro == 0) {
        const ssize_t escritos = ::write(fd, dados.data() + feito, dados.size() - feito);
        // An interrupted write leaves feito unchanged, so the same bytes are tried again; a short
        // write advances it and the loop sends the rest.
        if (escritos < 0) {
            if (errno != EINTR)
                erro = errno;
        } else {
            feito += static_cast<std::size_t>(escritos);
        }
    }
    // Some write errors surface only at close; an earlier error is kept as the cause.
    if (::close(fd) != 0 && erro == 0)
        erro = errno;
    if (erro != 0) {
        ::unlink(caminho.c_str());
        falhar(erro);
    }
    return Criacao::Criado;
}

#endif

} // namespace

std::filesystem::path gravar_trabalho(const std::filesystem::path& pasta,
                                      std::span<const unsigned char> pdf,
                                      std::chrono::system_clock::time_point quando) {
    const std::string base = "print_job-" + carimbo(quando);
    // Only a taken name moves on to the next; other failures leave as exceptions. The second job
    // of a second ends in -2.
    for (int n = 1; n <= NOMES_POR_TRABALHO; ++n) {
        const std::string nome = n == 1 ? base + ".pdf" : base + "-" + std::to_string(n) + ".pdf";
        const std::filesystem::path caminho = pasta / nome;
        if (criar(caminho, pdf) == Criacao::Criado)
            return caminho;
    }
#ifdef _WIN32
    falhar(ERROR_FILE_EXISTS);
#else
    falhar(EEXIST);
#endif
}

bool nome_de_trabalho(const std::filesystem::path& nome) {
    std::u8string texto;
    try {
        texto = nome.filename().u8string();
    } catch (const std::exception&) {
        return false; // not even a name in Unicode: not one of ours
    }
    constexpr std::u8string_view inicio = u8"print_job", fim = u8".pdf";
    if (texto.size() < inicio.size() + fim.size() || !texto.starts_with(inicio) ||
        !texto.ends_with(fim))
        return false;
    std::u8string_view meio(texto);
    // The size check above keeps this subtraction from wrapping below zero.
    meio = meio.substr(inicio.size(), meio.size() - inicio.size() - fim.size());
    if (meio.empty())
        return true; // print_job.pdf
    if (meio.front() != u8'-')
        return false;
    meio.remove_prefix(1);
    // N, AAAAMMDD-HHMMSS or AAAAMMDD-HHMMSS-N
    if (so_digitos(meio))
        return true;
    // For 20250131-142530-2: eight digits, a hyphen at index 8, six digits, then "-2" is left for
    // the last test. The length is checked first so that the indexing stays in range.
    if (meio.size() < 15 || !so_digitos(meio.substr(0, 8)) || meio[8] != u8'-' ||
        !so_digitos(meio.substr(9, 6)))
        return false;
    meio.remove_prefix(15);
    return meio.empty() || (meio.front() == u8'-' && so_digitos(meio.substr(1)));
}

std::size_t remover_trabalhos_antigos(const std::filesystem::path& pasta,
                                      std::filesystem::file_time_type antes_de) {
    std::size_t removidos = 0;
    std::error_code erro;
    std::filesystem::directory_iterator i(pasta, erro);
    if (erro)
        return 0;
    for (std::filesystem::directory_iterator fim; i != fim; i.increment(erro)) {
        if (erro)
            break;
        const std::filesystem::directory_entry& entrada = *i;
        std::error_code e;
        // is_regular_file follows links, so links need their own test.
        if (!nome_de_trabalho(entrada.path()) || !entrada.is_regular_file(e) ||
            entrada.is_symlink(e))
            continue;
        const std::filesystem::file_time_type escrito = entrada.last_write_time(e);
        // A file whose time cannot be read is kept.
        if (e || escrito >= antes_de)
            continue;
        if (std::filesystem::remove(entrada.path(), e) && !e)
            ++removidos;
    }
    return removidos;
}

std::size_t remover_trabalhos_antigos(const std::filesystem::path& pasta) {
    // The limit comes from the file clock, whose epoch may differ from system_clock's.
    return remover_trabalhos_antigos(pasta, std::filesystem::file_time_type::clock::now() -
                                                IDADE_PARA_REMOVER);
}

} // namespace medifolha::saida
