#include "historico/dialeto.h"

#include <QFile>
#include <QSqlError>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace medifolha::historico {

const Dialeto& dialeto_sqlite() {
    static const Dialeto d{
        QStringLiteral("QSQLITE"),
        QStringLiteral("INTEGER PRIMARY KEY"),
        QStringLiteral("BLOB"),
        QStringLiteral("BEGIN IMMEDIATE"),
        {
            // A second program in the same folder waits for the other's write.
            QStringLiteral("PRAGMA busy_timeout = %ESPERA%"),
            QStringLiteral("PRAGMA journal_mode = WAL"),
            // A prescription reported as recorded is on the disk, power cut included.
            QStringLiteral("PRAGMA synchronous = FULL"),
            QStringLiteral("PRAGMA foreign_keys = ON"),
        },
        QStringLiteral("VACUUM INTO ?"),
    };
    return d;
}

QString com_tipos(const Dialeto& d, QString sql) {
    return sql.replace(QStringLiteral("%ID%"), d.tipo_id)
        .replace(QStringLiteral("%BYTES%"), d.tipo_bytes);
}

Falha classificar(const QSqlError& erro) {
    bool ok = false;
    // The primary result code is the low byte of SQLite's extended code.
    const int codigo = erro.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return Falha::Outra;
    switch (codigo) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
    case 10: // SQLITE_IOERR
    case 14: // SQLITE_CANTOPEN
    case 23: // SQLITE_AUTH
    case 3:  // SQLITE_PERM
        return Falha::Ocupado;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return Falha::Danificado;
    case 19: // SQLITE_CONSTRAINT
        return Falha::Unico;
    default:
        return Falha::Outra;
    }
}

QString preparar_arquivo(const QString& caminho) {
#ifdef _WIN32
    Q_UNUSED(caminho);
    return {};
#else
    const QByteArray nome = QFile::encodeName(caminho);
    const int fd = ::open(nome.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    QString erro;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        ::fchmod(fd, 0600) != 0)
        erro = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return erro;
#endif
}

QStringList arquivos_acompanhantes(const QString& caminho) {
    return {caminho + QStringLiteral("-wal"), caminho + QStringLiteral("-shm")};
}

} // namespace medifolha::historico
