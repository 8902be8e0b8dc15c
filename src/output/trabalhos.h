#pragma once
// The files print jobs are handed over in where the program that prints reads the file itself
// (Windows' "printto": the shell answers once that program has started, which may open the
// file many seconds later). Each job gets a file of its own that nothing replaces, so a job
// printed just after another can never take its place; old files are removed only once they
// are old enough to have been read, and never while a program holds them open.
// Qt-free, like the rest of this folder.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>

namespace medifolha::saida {

// A job file that could not be written; what() is the system's reason, in UTF-8.
class ErroTrabalho : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a job file is left alone after it was written: time enough for any program that
// prints to have started and opened it.
inline constexpr std::chrono::minutes IDADE_PARA_REMOVER{10};

// Writes `pdf` to a new file in `pasta`, named after the local time `quando`
// ("print_job-AAAAMMDD-HHMMSS.pdf", then "-2", "-3"... before ".pdf" when that name is taken),
// and returns its path. A file already there is never opened, replaced or removed: only a name
// that is taken moves the job to the next name. Any other failure throws ErroTrabalho at once,
// and nothing of the new file is left behind.
std::filesystem::path
gravar_trabalho(const std::filesystem::path& pasta, std::span<const unsigned char> pdf,
                std::chrono::system_clock::time_point quando = std::chrono::system_clock::now());

// Whether `nome` is the name of a job file: this program's ("print_job-AAAAMMDD-HHMMSS.pdf",
// "print_job-AAAAMMDD-HHMMSS-N.pdf"), or an older version's ("print_job.pdf",
// "print_job-N.pdf").
bool nome_de_trabalho(const std::filesystem::path& nome);

// Removes the job files in `pasta` last written before `antes_de`, each only if no program
// holds it open (Windows refuses to remove such a file; it is tried again next time). Links
// and anything that is not a regular file are left alone. Returns how many were removed; never
// throws.
std::size_t remover_trabalhos_antigos(const std::filesystem::path& pasta,
                                      std::filesystem::file_time_type antes_de);

// The same, for the files older than IDADE_PARA_REMOVER.
std::size_t remover_trabalhos_antigos(const std::filesystem::path& pasta);

} // namespace medifolha::saida
