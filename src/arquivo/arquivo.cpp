#include "arquivo/arquivo.h"

#include "arquivo/erros.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace medifolha::arquivo {

namespace {

[[noreturn]] void falhar(const QString& motivo) {
    throw ErroGravacao(motivo.toStdString());
}

// The error number behind the failure Qt just reported on `arquivo`, taken right after the
// failing call; only trusted when Qt's own text is the one for that number, else Qt's text as
// it is. Qt's texts follow the system's language, or none at all: the cause is always
// Portuguese.
#ifdef _WIN32
using NumeroErro = DWORD;
NumeroErro ultimo_erro() {
    return GetLastError();
}
std::string_view causa(NumeroErro numero) {
    return causa_windows(numero);
}
#else
using NumeroErro = int;
NumeroErro ultimo_erro() {
    return errno;
}
std::string_view causa(NumeroErro numero) {
    return causa_posix(numero);
}
#endif

QString motivo_qt(const QFileDevice& arquivo, NumeroErro numero) {
    const QString texto = arquivo.errorString();
    if (numero == 0 || texto != qt_error_string(static_cast<int>(numero)))
        return texto;
    return QString::fromStdString(descrever_erro(causa(numero), texto.toStdString()));
}

// QSaveFile writes beside the target (through any link), syncs and renames on commit.
// Unbuffered, because a buffered write that the disk refuses halfway could still be committed
// as a short file.
void gravar_com_qsavefile(const QString& caminho, QByteArrayView dados) {
    QSaveFile arquivo(caminho);
    const auto tamanho = static_cast<qint64>(dados.size());
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        arquivo.write(dados.data(), tamanho) != tamanho || !arquivo.commit()) {
        const NumeroErro numero = ultimo_erro();
        const QString motivo = motivo_qt(arquivo, numero);
        arquivo.cancelWriting();
        falhar(motivo);
    }
}

#ifdef _WIN32

// A new file in the working folder takes that folder's access rules, which on Windows are the
// user's own; Windows links are rare enough not to need a path of their own.
void substituir_arquivo_de_trabalho(const QString& caminho, QByteArrayView dados, Espera) {
    gravar_com_qsavefile(caminho, dados);
}

#else

QString erro_do_sistema(int numero) {
    const QString texto = QString::fromLocal8Bit(std::strerror(numero));
    return QString::fromStdString(descrever_erro(causa_posix(numero), texto.toStdString()));
}

// A working file that cannot be made because the working folder itself is gone.
QString erro_na_pasta(int numero) {
    if (numero == ENOENT && !pasta_de_trabalho_existe())
        return pasta_de_trabalho_sumiu() + QStringLiteral(" (") +
               QString::fromLocal8Bit(std::strerror(numero)) + QLatin1Char(')');
    return erro_do_sistema(numero);
}

// Closes the descriptor and removes the temporary file unless told the work is done.
class Temporario {
public:
    explicit Temporario(QByteArray nome) : nome_(std::move(nome)) {
        fd_ = ::mkostemp(nome_.data(), O_CLOEXEC); // always created 0600, never over anything
        criado_ = fd_ >= 0;
    }
    ~Temporario() {
        if (fd_ >= 0)
            ::close(fd_);
        if (criado_ && !pronto_)
            ::unlink(nome_.constData());
    }
    Temporario(const Temporario&) = delete;
    Temporario& operator=(const Temporario&) = delete;

    int fd() const { return fd_; }
    const char* nome() const { return nome_.constData(); }
    // Closes it, reporting what close says (a network file system reports write errors there).
    int fechar() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }
    void entregue() { pronto_ = true; }

private:
    QByteArray nome_;
    int fd_ = -1;
    bool criado_ = false;
    bool pronto_ = false;
};

// A temporary file created 0600 beside the target and renamed over the name: rename replaces a
// link itself, so whatever a link at that name pointed to is never touched.
void substituir_arquivo_de_trabalho(const QString& caminho, QByteArrayView dados, Espera espera) {
    // In a folder that is gone the process has no current path, and a relative name would be
    // made absolute against the root folder.
    if (QFileInfo(caminho).isRelative() && !pasta_de_trabalho_existe())
        falhar(erro_na_pasta(ENOENT));
    const QFileInfo destino(caminho);
    const QByteArray pasta = QFile::encodeName(destino.absolutePath());
    const QByteArray final = QFile::encodeName(destino.absoluteFilePath());
    Temporario temporario(pasta + "/." + QFile::encodeName(destino.fileName()) + ".XXXXXX");
    if (temporario.fd() < 0)
        falhar(erro_na_pasta(errno));

    const char* p = dados.data();
    auto falta = static_cast<std::size_t>(dados.size());
    while (falta > 0) {
        const ssize_t escritos = ::write(temporario.fd(), p, falta);
        if (escritos < 0) {
            if (errno == EINTR)
                continue;
            falhar(erro_do_sistema(errno));
        }
        p += escritos;
        falta -= static_cast<std::size_t>(escritos);
    }
    if (espera == Espera::Duravel && ::fsync(temporario.fd()) != 0)
        falhar(erro_do_sistema(errno));
    if (temporario.fechar() != 0)
        falhar(erro_do_sistema(errno));
    if (::rename(temporario.nome(), final.constData()) != 0)
        falhar(erro_na_pasta(errno));
    temporario.entregue();

    if (espera == Espera::Duravel) {
        // The new name itself reaches the disk with the folder.
        const int fd_pasta = ::open(pasta.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_pasta >= 0) {
            ::fsync(fd_pasta);
            ::close(fd_pasta);
        }
    }
}

#endif

} // namespace

void gravar(const QString& caminho, QByteArrayView dados, Tipo tipo, Espera espera) {
    if (tipo == Tipo::Usuario)
        gravar_com_qsavefile(caminho, dados);
    else
        substituir_arquivo_de_trabalho(caminho, dados, espera);
}

#ifdef _WIN32

// Windows does not let a folder that a program works in be removed; a network drive that went
// away is the one way to lose it.
bool pasta_de_trabalho_existe() {
    return QFileInfo(QDir::currentPath()).isDir();
}

QString pasta_de_trabalho_sumiu() {
    return QStringLiteral("a pasta de trabalho \"%1\" não existe mais")
        .arg(QDir::toNativeSeparators(QDir::currentPath()));
}

QString renomear(const QString& de, const QString& para) {
    QFile arquivo(de);
    if (QFileInfo::exists(para) || QFileInfo(para).isSymLink())
        return QStringLiteral("\"%1\" já existe").arg(para);
    return arquivo.rename(para) ? QString() : arquivo.errorString();
}

Leitura ler(const QString& caminho, qint64 limite) {
    Leitura r;
    const QFileInfo info(caminho);
    if (!info.exists())
        return r;
    if (!info.isFile()) {
        r.estado = Leitura::Estado::NaoArquivo;
        return r;
    }
    if (info.size() > limite) {
        r.estado = Leitura::Estado::Grande;
        return r;
    }
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        const NumeroErro numero = ultimo_erro();
        r.estado = Leitura::Estado::Erro;
        r.motivo = motivo_qt(arquivo, numero);
        return r;
    }
    // In blocks, as the file really is: QFile::read(n) would reserve all of `limite` first
    // (hundreds of megabytes for an image) on every read.
    constexpr qint64 BLOCO = 64 * 1024;
    r.bytes.reserve(static_cast<qsizetype>(info.size() + BLOCO));
    for (;;) {
        const qsizetype lidos = r.bytes.size();
        r.bytes.resize(lidos + BLOCO);
        const qint64 n = arquivo.read(r.bytes.data() + lidos, BLOCO);
        if (n < 0) {
            const NumeroErro numero = ultimo_erro();
            r.estado = Leitura::Estado::Erro;
            r.motivo = motivo_qt(arquivo, numero);
            r.bytes.clear();
            return r;
        }
        r.bytes.resize(lidos + static_cast<qsizetype>(n));
        if (r.bytes.size() > limite) {
            r.estado = Leitura::Estado::Grande;
            r.bytes.clear();
            return r;
        }
        if (n == 0)
            break;
    }
    r.estado = Leitura::Estado::Lido;
    return r;
}

#else

namespace {

class Descritor {
public:
    explicit Descritor(int fd) : fd_(fd) {}
    ~Descritor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

Leitura com_erro(int numero) {
    Leitura r;
    if (numero == ENOENT || numero == ENOTDIR) {
        r.estado = Leitura::Estado::Ausente;
    } else {
        r.estado = Leitura::Estado::Erro;
        r.motivo = erro_do_sistema(numero);
    }
    return r;
}

Leitura com_estado(Leitura::Estado estado) {
    Leitura r;
    r.estado = estado;
    return r;
}

} // namespace

// A removed folder keeps no links to itself: the kernel reports none for it.
bool pasta_de_trabalho_existe() {
    struct stat st {};
    return ::stat(".", &st) == 0 && st.st_nlink > 0;
}

QString pasta_de_trabalho_sumiu() {
    // The kernel still knows where the folder was, and marks it as removed.
    QString onde = QFile::symLinkTarget(QStringLiteral("/proc/self/cwd"));
    onde.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    if (onde.isEmpty())
        return QStringLiteral("a pasta de trabalho não existe mais");
    return QStringLiteral("a pasta de trabalho \"%1\" não existe mais").arg(onde);
}

QString renomear(const QString& de, const QString& para) {
    const QByteArray origem = QFile::encodeName(de);
    const QByteArray destino = QFile::encodeName(para);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, origem.constData(), AT_FDCWD, destino.constData(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return erro_do_sistema(errno);
#endif
    // A file system without the no-replace flag: check, then rename.
    struct stat st {};
    if (::lstat(destino.constData(), &st) == 0)
        return erro_do_sistema(EEXIST);
    return ::rename(origem.constData(), destino.constData()) == 0 ? QString()
                                                                  : erro_do_sistema(errno);
}

Leitura ler(const QString& caminho, qint64 limite) {
    const QByteArray nome = QFile::encodeName(caminho);
    struct stat st {};
    // Opening a pipe for reading waits for a writer, and a device can be read forever: the
    // kind is known before anything is opened.
    if (nome.isEmpty())
        return com_estado(Leitura::Estado::Ausente);
    if (::stat(nome.constData(), &st) != 0)
        return com_erro(errno);
    if (!S_ISREG(st.st_mode))
        return com_estado(Leitura::Estado::NaoArquivo);
    if (st.st_size > limite)
        return com_estado(Leitura::Estado::Grande);

    // Non-blocking all the same, and checked again on what was opened: the name may have been
    // replaced by a pipe in between.
    const Descritor arquivo(::open(nome.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (arquivo.fd() < 0)
        return com_erro(errno);
    if (::fstat(arquivo.fd(), &st) != 0)
        return com_erro(errno);
    if (!S_ISREG(st.st_mode))
        return com_estado(Leitura::Estado::NaoArquivo);

    // The size reported may be stale (a file that grows) or meaningless: the limit holds on
    // what is actually read.
    Leitura r;
    r.bytes.resize(static_cast<qsizetype>(std::min<qint64>(st.st_size, limite) + 1));
    qint64 lidos = 0;
    for (;;) {
        if (lidos == r.bytes.size()) {
            if (lidos > limite)
                return com_estado(Leitura::Estado::Grande);
            r.bytes.resize(static_cast<qsizetype>(std::min<qint64>(2 * lidos, limite + 1)));
        }
        const ssize_t n = ::read(arquivo.fd(), r.bytes.data() + lidos,
                                 static_cast<std::size_t>(r.bytes.size() - lidos));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return com_erro(errno);
        }
        if (n == 0)
            break;
        lidos += n;
    }
    r.bytes.resize(static_cast<qsizetype>(lidos));
    r.estado = Leitura::Estado::Lido;
    return r;
}

#endif

} // namespace medifolha::arquivo
