/*
 * Puts the running test under real system failures: a child process killed outright, a full disk,
 * a read-only folder, an unreadable file. Most conditions are objects whose constructor changes
 * the system and whose destructor puts it back, so a condition lasts as long as its scope. They
 * act on state shared by the whole process, such as descriptor 2, the current folder and the
 * mounts, so overlapping objects must end in reverse order of creation. Capabilities belong to a
 * thread, so the objects that lower them must be destroyed on the thread that created them.
 */
#include "falhas/condicoes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace medifolha::teste {

namespace {

// Reads errno at the moment of the call, so a caller that has to clean up first must save the
// value and put it back.
std::runtime_error erro_do_sistema(const std::string& o_que) {
    return std::runtime_error(o_que + ": " + std::strerror(errno));
}

} // namespace

// Starts the program with its standard output connected to a pipe whose read end stays here;
// aguardar_sinal listens on it.
ProcessoAuxiliar::ProcessoAuxiliar(const QString& programa, const QStringList& argumentos) {
    int tubo[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The copy that dup2 places
    // on standard output does not inherit the flag, so it survives.
    if (pipe2(tubo, O_CLOEXEC) != 0)
        throw erro_do_sistema("pipe2");
    // These arrays own the bytes argv points into, so they must outlive the spawn. Pointers are
    // taken in a second loop, once the vector has stopped growing.
    std::vector<QByteArray> textos{QFile::encodeName(programa)};
    for (const QString& a : argumentos)
        textos.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& t : textos)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], STDOUT_FILENO);
    // No PATH search is made, so the program must be given as a path. The error comes back as the
    // return value, which is why it is copied to errno before the exception is built.
    const int r = posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    // With this copy left open, the pipe would never report its end when the child dies, and a
    // wait would last until its limit.
    close(tubo[1]);
    if (r != 0) {
        // A constructor that throws gets no destructor call, so the read end has to be closed
        // here.
        close(tubo[0]);
        pid_ = -1;
        errno = r;
        throw erro_do_sistema("posix_spawn " + programa.toStdString());
    }
    saida_ = tubo[0];
}

ProcessoAuxiliar::~ProcessoAuxiliar() {
    if (pid_ > 0)
        matar();
    if (saida_ >= 0)
        close(saida_);
}

// Waits for one byte from the child and consumes it, so further bytes serve later calls. Returns
// false when the time runs out or the child closes its output without writing.
bool ProcessoAuxiliar::aguardar_sinal(std::chrono::milliseconds limite) {
    pollfd p{saida_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, static_cast<int>(limite.count()));
    } while (r < 0 && errno == EINTR);
    char byte;
    // poll also returns 1 when the other end is closed; only the read tells a byte from the end of
    // the pipe.
    return r == 1 && read(saida_, &byte, 1) == 1;
}

// Returns the raw wait status, to be read with descrever_fim, or 0 when there is no child left to
// reap. A child that had already ended keeps its own status, since the signal no longer changes
// it.
int ProcessoAuxiliar::matar() {
    if (pid_ <= 0)
        return 0;
    kill(pid_, SIGKILL);
    int estado = 0;
    while (waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the number may be given to another process, so it is forgotten to keep a second
    // call or the destructor from signalling it.
    pid_ = -1;
    return estado;
}

// Decodes a wait status: on Linux 9 reads as "killed by signal 9" and 256 as "exited with 1".
std::string descrever_fim(int estado) {
    if (WIFSIGNALED(estado))
        return "killed by signal " + std::to_string(WTERMSIG(estado));
    if (WIFEXITED(estado))
        return "exited with " + std::to_string(WEXITSTATUS(estado));
    return "wait status " + std::to_string(estado);
}

// Replaces descriptor 2 itself, so output from C++ streams, C stdio and direct writes is captured
// alike. Flushing first sends earlier text to the old destination.
CapturaSaidaDeErro::CapturaSaidaDeErro() {
    std::cerr.flush();
    std::fflush(stderr);
    int tubo[2];
    // Non-blocking both ways: a flood of output is cut instead of hanging the test.
    if (pipe2(tubo, O_CLOEXEC | O_NONBLOCK) != 0)
        throw erro_do_sistema("pipe2");
    anterior_ = dup(STDERR_FILENO);
    dup2(tubo[1], STDERR_FILENO);
    // Descriptor 2 is now the write end, so restoring it in the destructor also closes the pipe
    // for writing.
    close(tubo[1]);
    leitura_ = tubo[0];
}

CapturaSaidaDeErro::~CapturaSaidaDeErro() {
    // Flushes while the pipe is still in place; later, the leftovers would reach the restored
    // error output.
    std::cerr.flush();
    std::fflush(stderr);
    dup2(anterior_, STDERR_FILENO);
    close(anterior_);
    close(leitura_);
}

const std::string& CapturaSaidaDeErro::texto() {
    std::cerr.flush();
    std::fflush(stderr);
    char bloco[4096];
    ssize_t n;
    // Reading empties the pipe, so the text accumulates in the member across calls. The loop ends
    // when a non-blocking read finds nothing; a blocking one would hang, because descriptor 2
    // keeps the write end open.
    while ((n = read(leitura_, bloco, sizeof bloco)) > 0)
        texto_.append(bloco, static_cast<size_t>(n));
    return texto_;
}

long CapturaSaidaDeErro::linhas() {
    const std::string& t = texto();
    // Counts line ends, so a last line without one is left out.
    return static_cast<long>(std::count(t.begin(), t.end(), '\n'));
}

// The old folder is saved in the initialiser, before the change below can take effect.
NaPasta::NaPasta(const QString& pasta) : anterior_(QDir::currentPath()) {
    if (!QDir::setCurrent(pasta))
        throw std::runtime_error("cannot enter " + pasta.toStdString());
}

NaPasta::~NaPasta() {
    QDir::setCurrent(anterior_);
}

DiscoPequeno::DiscoPequeno(const QString& pasta) : pasta_(pasta) {
    // Private propagation first: otherwise the mount below would show up in the namespace this
    // process came from.
    static const bool isolado = unshare(CLONE_NEWNS) == 0 &&
                                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const QByteArray nome = QFile::encodeName(pasta_);
    // Failure to isolate or mount does not throw; it leaves this flag false, and the destructor
    // then has nothing to undo. While mounted, the 64 KiB file system hides whatever the folder
    // held.
    montado_ = isolado && mount("medifolha-teste", nome.constData(), "tmpfs",
                                MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0755") == 0;
}

DiscoPequeno::~DiscoPequeno() {
    // Detaching works even while files on the mount are still open.
    if (montado_)
        umount2(QFile::encodeName(pasta_).constData(), MNT_DETACH);
}

void DiscoPequeno::encher() {
    if (!montado_)
        throw std::logic_error("nothing mounted to fill");
    const QByteArray nome = QFile::encodeName(pasta_ + "/enchimento");
    const int fd = open(nome.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw erro_do_sistema("open " + nome.toStdString());
    const std::vector<char> bloco(4096, 'x');
    // Smaller and smaller pieces, so that not even a byte is left over.
    for (size_t tamanho = bloco.size(); tamanho > 0; tamanho /= 2) {
        while (write(fd, bloco.data(), tamanho) == static_cast<ssize_t>(tamanho)) {
        }
    }
    // The last attempt is for a single byte, which cannot be written in part, so errno holds the
    // reason it failed. It is saved because close may change it; anything but a full disk is
    // reported.
    const int erro = errno;
    close(fd);
    if (erro != ENOSPC) {
        errno = erro;
        throw erro_do_sistema("filling " + nome.toStdString());
    }
}

namespace {

// This thread's capabilities (pid 0 in the header means the calling thread).
bool ler_capacidades(__user_cap_data_struct (&dados)[2]) {
    // Version 3 of this interface splits the capability bits over two 32-bit entries, hence the
    // array of exactly two.
    __user_cap_header_struct cabecalho{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &cabecalho, dados) == 0;
}

bool gravar_capacidades(__user_cap_data_struct (&dados)[2]) {
    __user_cap_header_struct cabecalho{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &cabecalho, dados) == 0;
}

constexpr unsigned BIT_DAC_OVERRIDE = 1u << CAP_DAC_OVERRIDE;

} // namespace

// Takes write permission from the files directly inside and then from the folder itself: file
// modes stop changes to contents, the folder's mode stops creating, renaming and deleting. Modes
// do not bind a thread with CAP_DAC_OVERRIDE, so that is lowered too.
PastaSomenteLeitura::PastaSomenteLeitura(const QString& pasta) : pasta_(pasta) {
    const QDir d(pasta_);
    for (const QString& nome : d.entryList(QDir::Files | QDir::Hidden))
        arquivos_ << d.filePath(nome);
    for (const QString& a : std::as_const(arquivos_))
        chmod(QFile::encodeName(a).constData(), 0444);
    chmod(QFile::encodeName(pasta_).constData(), 0555);

    __user_cap_data_struct caps[2] = {};
    if (ler_capacidades(caps) && (caps[0].effective & BIT_DAC_OVERRIDE)) {
        // Only the effective set changes; the permitted set keeps the bit, which lets the
        // destructor raise it again.
        caps[0].effective &= ~BIT_DAC_OVERRIDE;
        devolver_capacidade_ = gravar_capacidades(caps);
    }
}

PastaSomenteLeitura::~PastaSomenteLeitura() {
    if (devolver_capacidade_) {
        __user_cap_data_struct caps[2] = {};
        // The current sets are read again so that only this one bit changes and other adjustments
        // made meanwhile survive.
        if (ler_capacidades(caps)) {
            caps[0].effective |= BIT_DAC_OVERRIDE;
            gravar_capacidades(caps);
        }
    }
    chmod(QFile::encodeName(pasta_).constData(), 0755);
    for (const QString& a : std::as_const(arquivos_))
        chmod(QFile::encodeName(a).constData(), 0644);
}

// Tries to create a file instead of looking at the modes, since privileges can make those
// irrelevant. If creation succeeds, the probe is removed and the folder counts as writable.
bool PastaSomenteLeitura::efetiva() const {
    const QByteArray sonda = QFile::encodeName(pasta_ + "/.sonda");
    const int fd = open(sonda.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    close(fd);
    unlink(sonda.constData());
    return false;
}

ArquivoSemPermissao::ArquivoSemPermissao(const QString& arquivo) : arquivo_(arquivo) {
    chmod(QFile::encodeName(arquivo_).constData(), 0);
    __user_cap_data_struct caps[2] = {};
    // Either capability alone would still let the file be read despite mode 0, so both must go.
    const unsigned bits = BIT_DAC_OVERRIDE | (1u << CAP_DAC_READ_SEARCH);
    if (ler_capacidades(caps) && (caps[0].effective & bits)) {
        // Keeps just the bits that were in effect, so the destructor grants nothing new: a mask of
        // 6 with only bit 2 held restores 2.
        const unsigned tinha = caps[0].effective & bits;
        caps[0].effective &= ~bits;
        if (gravar_capacidades(caps))
            devolver_ = tinha;
    }
}

ArquivoSemPermissao::~ArquivoSemPermissao() {
    if (devolver_) {
        __user_cap_data_struct caps[2] = {};
        if (ler_capacidades(caps)) {
            caps[0].effective |= devolver_;
            gravar_capacidades(caps);
        }
    }
    chmod(QFile::encodeName(arquivo_).constData(), 0644);
}

long long memoria_residente_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long paginas_total = 0, paginas_residentes = 0;
    if (!(statm >> paginas_total >> paginas_residentes))
        throw std::runtime_error("cannot read /proc/self/statm");
    // The second field of statm counts resident pages, so 2500 pages of 4096 bytes give
    // 10,240,000.
    return paginas_residentes * sysconf(_SC_PAGESIZE);
}

} // namespace medifolha::teste
