#include "historico/arquivo_banco.h"

#include "historico/dialeto.h"
#include "historico/textos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace medifolha::historico {

namespace {

// What the person may do with an existing regular file. The file's own marks count, not only
// what the system would let this user do: a history marked read-only stays so even for an
// administrator, as it does on Windows.
bool pode_gravar(const QFileInfo& info) {
    if (!info.isWritable())
        return false;
#ifndef _WIN32
    if (info.ownerId() == ::getuid() && !(info.permissions() & QFileDevice::WriteOwner))
        return false;
#endif
    return true;
}

// Whether a process of this number runs now. One that may not be asked about is taken to run.
bool processo_vivo(qint64 pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD codigo = 0;
    const bool vivo = GetExitCodeProcess(h, &codigo) && codigo == STILL_ACTIVE;
    CloseHandle(h);
    return vivo;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

} // namespace

int remover_copias_abandonadas(const QString& pasta) {
    static const QRegularExpression parcial(QStringLiteral("^\\..+\\.parcial-([0-9]{1,10})$"));
    int removidas = 0;
    const QDir dir(pasta);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral(".*.parcial-*")},
                                                   QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = parcial.match(info.fileName());
        if (!m.hasMatch() || info.isSymLink())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        if (pid == QCoreApplication::applicationPid() || processo_vivo(pid))
            continue;
        if (QFile::remove(info.filePath()))
            ++removidas;
    }
    return removidas;
}

QString texto_do_sistema(int numero) {
    return QString::fromLocal8Bit(std::strerror(numero));
}

ExameArquivo examinar_arquivo(const QString& caminho) {
    ExameArquivo e{caminho, false, {}};
    const QFileInfo info(caminho);
    if (info.isSymLink()) {
        const QString alvo = info.symLinkTarget();
        const QFileInfo destino(alvo);
        if (!destino.exists())
            e.problema = textos::LINK_QUEBRADO.arg(alvo, texto_do_sistema(ENOENT));
        else if (!destino.isFile())
            e.problema = textos::LINK_NAO_ARQUIVO.arg(
                alvo, texto_do_sistema(destino.isDir() ? EISDIR : EINVAL));
        else if (!pode_gravar(destino))
            e.problema = textos::LINK_SOMENTE_LEITURA.arg(alvo, texto_do_sistema(EACCES));
        else
            // The engine keeps its journal beside the file it writes.
            e.caminho = destino.canonicalFilePath();
        return e;
    }
    if (!info.exists())
        return e;
    if (info.isDir())
        e.problema = textos::E_PASTA.arg(texto_do_sistema(EISDIR));
    else if (!info.isFile())
        e.problema = textos::NAO_E_ARQUIVO.arg(texto_do_sistema(EINVAL));
    else if (!pode_gravar(info))
        e.somente_leitura = true;
    return e;
}

void tornar_privado(const QString& caminho) {
#ifdef _WIN32
    Q_UNUSED(caminho);
#else
    QStringList todos{caminho};
    todos << arquivos_acompanhantes(caminho);
    // A read-only opening leaves the engine's journal files as read-only as the file was then;
    // the file writable again, they must be too, or every write through them is refused.
    struct stat proprio {};
    const bool gravavel = ::stat(QFile::encodeName(caminho).constData(), &proprio) == 0 &&
                          (proprio.st_mode & S_IWUSR) != 0;
    for (const QString& c : todos) {
        const QByteArray nome = QFile::encodeName(c);
        struct stat st {};
        if (::lstat(nome.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        mode_t modo = st.st_mode & 0700;
        if (c != caminho && gravavel && st.st_uid == proprio.st_uid)
            modo |= S_IRUSR | S_IWUSR;
        if (modo != (st.st_mode & 0777))
            ::chmod(nome.constData(), modo);
    }
#endif
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> identidade(const QString& caminho) {
#ifdef _WIN32
    Q_UNUSED(caminho);
    return std::nullopt;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(caminho).constData(), &st) != 0)
        return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
#endif
}

} // namespace medifolha::historico
