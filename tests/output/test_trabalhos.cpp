// The print jobs' own files, on every system (the program uses them on Windows, where these
// tests also run under Wine): one new file per job, names that are taken left alone, failures
// that are not about the name reported at once, and old files removed unless held open.

#include "output/trabalhos.h"
#include "support/diretorio.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

namespace medifolha::saida {
namespace {

namespace fs = std::filesystem;
using teste::DiretorioDeTrabalho;
using teste::gravar_arquivo;
using teste::ler_arquivo;

fs::path caminho_de(const DiretorioDeTrabalho& dir) {
    return fs::path(dir.caminho().toStdWString());
}

QString qt(const fs::path& p) {
    return QString::fromStdWString(p.wstring());
}

std::vector<unsigned char> bytes(const std::string& texto) {
    return {texto.begin(), texto.end()};
}

QByteArray conteudo(const fs::path& p) {
    return ler_arquivo(qt(p));
}

// What the folder holds, by name, sorted.
std::vector<std::string> nomes(const fs::path& pasta) {
    std::vector<std::string> r;
    for (const fs::directory_entry& e : fs::directory_iterator(pasta))
        r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

// 5 March 2024, 14:22:33 local time.
std::chrono::system_clock::time_point momento() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 22;
    t.tm_sec = 33;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(TrabalhosDeImpressao, CadaTrabalhoNumArquivoSeuQueNadaSubstitui) {
    DiretorioDeTrabalho dir;
    const fs::path pasta = caminho_de(dir);
    // Three jobs within one second, as two quick prints (or two windows) can be.
    const fs::path a = gravar_trabalho(pasta, bytes("paciente A"), momento());
    const fs::path b = gravar_trabalho(pasta, bytes("paciente B"), momento());
    const fs::path c = gravar_trabalho(pasta, bytes(""), momento());
    EXPECT_EQ(a.filename().string(), "print_job-20240305-142233.pdf");
    EXPECT_EQ(b.filename().string(), "print_job-20240305-142233-2.pdf");
    EXPECT_EQ(c.filename().string(), "print_job-20240305-142233-3.pdf");
    EXPECT_EQ(a.parent_path(), pasta);
    EXPECT_EQ(conteudo(a), "paciente A");
    EXPECT_EQ(conteudo(b), "paciente B");
    EXPECT_EQ(conteudo(c), "");
}

// Whatever holds a name (another job not read yet, a folder, anything) stays as it is, and
// the job takes the next name.
TEST(TrabalhosDeImpressao, NomeTomadoPassaAoSeguinteSemTocarNoQueLaEsta) {
    DiretorioDeTrabalho dir;
    const fs::path pasta = caminho_de(dir);
    gravar_arquivo(dir.arquivo("print_job-20240305-142233.pdf"), "trabalho anterior");
    ASSERT_TRUE(QDir(dir.caminho()).mkdir("print_job-20240305-142233-2.pdf"));
#ifndef _WIN32
    // A link to a file that is not there: never followed, never replaced.
    fs::create_symlink(pasta / "alvo.pdf", pasta / "print_job-20240305-142233-3.pdf");
#endif
    const fs::path novo = gravar_trabalho(pasta, bytes("novo"), momento());
#ifdef _WIN32
    EXPECT_EQ(novo.filename().string(), "print_job-20240305-142233-3.pdf");
#else
    EXPECT_EQ(novo.filename().string(), "print_job-20240305-142233-4.pdf");
    EXPECT_FALSE(fs::exists(pasta / "alvo.pdf"));
    EXPECT_TRUE(fs::is_symlink(pasta / "print_job-20240305-142233-3.pdf"));
#endif
    EXPECT_EQ(conteudo(novo), "novo");
    EXPECT_EQ(conteudo(pasta / "print_job-20240305-142233.pdf"), "trabalho anterior");
    EXPECT_TRUE(fs::is_directory(pasta / "print_job-20240305-142233-2.pdf"));
}

// A failure that is not a taken name ends the job at once, with the system's reason, and
// leaves no file behind (the old loop tried ten names and left the numbered files).
TEST(TrabalhosDeImpressao, OutraFalhaNaoTentaOutrosNomesNemDeixaArquivo) {
    DiretorioDeTrabalho dir;
    const fs::path sumida = caminho_de(dir) / "pasta que não existe";
    try {
        gravar_trabalho(sumida, bytes("x"), momento());
        ADD_FAILURE() << "a job was written in a folder that does not exist";
    } catch (const ErroTrabalho& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_TRUE(nomes(caminho_de(dir)).empty());
}

#ifndef _WIN32
// A disk that fills up halfway (a file-size limit stands in for it): the partial file goes.
TEST(TrabalhosDeImpressao, EscritaQueFalhaNoMeioNaoDeixaArquivo) {
    DiretorioDeTrabalho dir;
    const fs::path pasta = caminho_de(dir);
    const auto sinal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit antes{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &antes), 0);
    rlimit limite = antes;
    limite.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    bool falhou = false;
    std::string motivo;
    try {
        gravar_trabalho(pasta, std::vector<unsigned char>(5000, 'x'), momento());
    } catch (const ErroTrabalho& e) {
        falhou = true;
        motivo = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, sinal);
    EXPECT_TRUE(falhou);
    EXPECT_FALSE(motivo.empty());
    EXPECT_TRUE(nomes(pasta).empty());
}
#endif

TEST(TrabalhosDeImpressao, NomesDeTrabalho) {
    struct Caso {
        const char* nome;
        bool de_trabalho;
    };
    const Caso casos[] = {
        {"print_job-20240305-142233.pdf", true},
        {"print_job-20240305-142233-2.pdf", true},
        {"print_job-20240305-142233-117.pdf", true},
        {"print_job.pdf", true},   // an older version's only name
        {"print_job-2.pdf", true}, // and its names beside it
        {"print_job-10.pdf", true},
        {"print_job-.pdf", false},
        {"print_job-20240305-142233-.pdf", false},
        {"print_job-2024030-142233.pdf", false},
        {"print_job-20240305_142233.pdf", false},
        {"print_job-abc.pdf", false},
        {"print_job-2.pdf.txt", false},
        {"print_jobs.pdf", false},
        {"print_job.PDF", false},
        {"Print_job.pdf", false},
        {"receita print_job.pdf", false},
        {"preview_cache.pdf", false},
        {"dados_salvos.json", false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(nome_de_trabalho(c.nome), c.de_trabalho) << c.nome;
}

// Marks a file as last written `idade` ago.
void envelhecer(const fs::path& p, std::chrono::minutes idade) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - idade);
}

TEST(TrabalhosDeImpressao, RemoveSoOsTrabalhosAntigos) {
    DiretorioDeTrabalho dir;
    const fs::path pasta = caminho_de(dir);
    const auto antigo = IDADE_PARA_REMOVER + std::chrono::minutes(1);
    const auto recente = IDADE_PARA_REMOVER - std::chrono::minutes(2);
    for (const char* nome : {"print_job-20240305-142233.pdf", "print_job-20240305-142233-2.pdf",
                             "print_job.pdf", "print_job-3.pdf"}) {
        gravar_arquivo(dir.arquivo(nome), "antigo");
        envelhecer(pasta / nome, antigo);
    }
    // A job the program that prints may not have opened yet.
    gravar_arquivo(dir.arquivo("print_job-20240305-150000.pdf"), "recente");
    envelhecer(pasta / "print_job-20240305-150000.pdf", recente);
    // Not job files, however old.
    for (const char* nome : {"receita.pdf", "preview_cache.pdf", "print_jobs.pdf",
                             "print_job-abc.pdf", "dados_salvos.json"}) {
        gravar_arquivo(dir.arquivo(nome), "do usuário");
        envelhecer(pasta / nome, antigo);
    }
    ASSERT_TRUE(QDir(dir.caminho()).mkdir("print_job-4.pdf"));
#ifndef _WIN32
    gravar_arquivo(dir.arquivo("alvo.pdf"), "alvo");
    envelhecer(pasta / "alvo.pdf", antigo);
    fs::create_symlink(pasta / "alvo.pdf", pasta / "print_job-5.pdf");
#endif

    EXPECT_EQ(remover_trabalhos_antigos(pasta), 4u);
    std::vector<std::string> esperado = {
        "dados_salvos.json", "preview_cache.pdf", "print_job-20240305-150000.pdf",
        "print_job-4.pdf",   "print_job-abc.pdf", "print_jobs.pdf",
        "receita.pdf"};
#ifndef _WIN32
    esperado.push_back("alvo.pdf");
    esperado.push_back("print_job-5.pdf");
    std::sort(esperado.begin(), esperado.end());
#endif
    EXPECT_EQ(nomes(pasta), esperado);
    // A folder that is not there, or gone: nothing to do, nothing thrown.
    EXPECT_EQ(remover_trabalhos_antigos(pasta / "nada"), 0u);
}

#ifdef _WIN32
// A PDF program that still has the old job open keeps it until it lets it go.
TEST(TrabalhosDeImpressao, TrabalhoAbertoPorOutroProgramaFica) {
    DiretorioDeTrabalho dir;
    const fs::path pasta = caminho_de(dir);
    const fs::path aberto = pasta / "print_job-20240305-142233.pdf";
    gravar_arquivo(qt(aberto), "sendo impresso");
    envelhecer(aberto, IDADE_PARA_REMOVER + std::chrono::minutes(1));
    HANDLE leitor = CreateFileW(aberto.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(leitor, INVALID_HANDLE_VALUE);
    EXPECT_EQ(remover_trabalhos_antigos(pasta), 0u);
    EXPECT_TRUE(fs::exists(aberto));
    CloseHandle(leitor);
    EXPECT_EQ(remover_trabalhos_antigos(pasta), 1u);
    EXPECT_FALSE(fs::exists(aberto));
}
#endif

} // namespace
} // namespace medifolha::saida
