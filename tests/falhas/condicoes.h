#pragma once
// Conditions the fault tests put the program in: a helper process killed at will, a full disk,
// a folder that cannot be written, and the standard error stream as the system sees it.

#include <QString>
#include <QStringList>

#include <chrono>
#include <string>
#include <sys/types.h>

namespace medifolha::teste {

// A child program whose standard output is a pipe to the test. Killed and reaped on
// destruction, whatever happened before.
class ProcessoAuxiliar {
public:
    // Starts `programa` with `argumentos`; throws std::runtime_error if it cannot.
    ProcessoAuxiliar(const QString& programa, const QStringList& argumentos);
    ~ProcessoAuxiliar();
    ProcessoAuxiliar(const ProcessoAuxiliar&) = delete;
    ProcessoAuxiliar& operator=(const ProcessoAuxiliar&) = delete;

    pid_t pid() const { return pid_; }
    // Waits (bounded) for one byte on the child's standard output.
    bool aguardar_sinal(std::chrono::milliseconds limite);
    // SIGKILL, then waits for it; returns the wait status.
    int matar();

private:
    pid_t pid_ = -1;
    int saida_ = -1;
};

// "killed by signal 9", "exited with 3": for failure messages.
std::string descrever_fim(int estado);

// Everything written to file descriptor 2 during the scope (std::cerr, stdio, Qt's warnings).
// A pipe, so neither a full disk nor a file size limit can stop it.
class CapturaSaidaDeErro {
public:
    CapturaSaidaDeErro();
    ~CapturaSaidaDeErro();
    CapturaSaidaDeErro(const CapturaSaidaDeErro&) = delete;
    CapturaSaidaDeErro& operator=(const CapturaSaidaDeErro&) = delete;

    const std::string& texto();
    long linhas();

private:
    int anterior_ = -1;
    int leitura_ = -1;
    std::string texto_;
};

// Makes `pasta` the working directory for the scope.
class NaPasta {
public:
    explicit NaPasta(const QString& pasta);
    ~NaPasta();
    NaPasta(const NaPasta&) = delete;
    NaPasta& operator=(const NaPasta&) = delete;

private:
    QString anterior_;
};

// A 64 KiB tmpfs on `pasta`, mounted in a mount namespace private to this thread: nobody
// else sees it and it goes away with the process, even a crashed one. Needs CAP_SYS_ADMIN;
// without it nothing is mounted, `pasta` stays an ordinary folder and montado() says so.
class DiscoPequeno {
public:
    explicit DiscoPequeno(const QString& pasta);
    ~DiscoPequeno();
    DiscoPequeno(const DiscoPequeno&) = delete;
    DiscoPequeno& operator=(const DiscoPequeno&) = delete;

    bool montado() const { return montado_; }
    // Takes the space that is left, down to the last byte.
    void encher();

private:
    QString pasta_;
    bool montado_ = false;
};

// No file can be created, replaced or written in `pasta` for the scope: the folder and its files
// lose their write bits, and a root test also drops CAP_DAC_OVERRIDE from this thread's
// effective set (the thread keeps it in its permitted set and gets it back on destruction).
// Works as root and as an ordinary user, without mounting anything.
class PastaSomenteLeitura {
public:
    explicit PastaSomenteLeitura(const QString& pasta);
    ~PastaSomenteLeitura();
    PastaSomenteLeitura(const PastaSomenteLeitura&) = delete;
    PastaSomenteLeitura& operator=(const PastaSomenteLeitura&) = delete;

    // Whether it worked: creating a file in the folder fails.
    bool efetiva() const;

private:
    QString pasta_;
    QStringList arquivos_;
    bool devolver_capacidade_ = false;
};

// `arquivo` cannot be read for the scope ("permission denied"): it loses its permissions, and a
// root test also drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this thread's effective set
// (given back on destruction). Its content is untouched.
class ArquivoSemPermissao {
public:
    explicit ArquivoSemPermissao(const QString& arquivo);
    ~ArquivoSemPermissao();
    ArquivoSemPermissao(const ArquivoSemPermissao&) = delete;
    ArquivoSemPermissao& operator=(const ArquivoSemPermissao&) = delete;

private:
    QString arquivo_;
    unsigned devolver_ = 0;
};

// The process's resident memory, from /proc/self/statm.
long long memoria_residente_bytes();

} // namespace medifolha::teste
