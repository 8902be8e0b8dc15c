#pragma once
// Whole files in and out: the one place where the program's files are read and replaced.
// Qt Core only, so every other folder may use it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace medifolha::arquivo {

// Whose file is being replaced.
enum class Tipo {
    // A file the user named: written where the user pointed, through any link, with the
    // permissions any new file of the user gets (an existing file keeps its own).
    Usuario,
    // One of the program's working files, which hold patient data: readable by its owner only,
    // and a link at that name is replaced by the file, never followed.
    Trabalho,
};

// Whether the write waits until the data is on the disk. A working file rewritten at every
// refresh does not need to.
enum class Espera { Duravel, Rapida };

// A file that could not be written; what() is the reason, in UTF-8.
class ErroGravacao : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file at `caminho` with `dados` atomically: the data goes to a new file beside
// the target, which then takes the target's name. On any failure the new file is removed,
// whatever was at `caminho` stays as it was, and ErroGravacao is thrown.
void gravar(const QString& caminho, QByteArrayView dados, Tipo tipo,
            Espera espera = Espera::Duravel);

// What reading a whole file gave.
struct Leitura {
    enum class Estado {
        Lido,       // `bytes` holds the whole file
        Ausente,    // nothing at that name (a link to nothing included)
        NaoArquivo, // a folder, a pipe, a device or a socket: never opened for reading
        Grande,     // more than the limit
        Erro,       // it could not be opened or read; `motivo` says why
    };
    Estado estado = Estado::Ausente;
    QByteArray bytes;
    QString motivo;
};

// Reads the regular file at `caminho` (links followed), at most `limite` bytes. Whether it is
// a regular file is decided before anything could block, and the limit holds on what is read,
// not on the size the file system reports. Never throws but for lack of memory.
Leitura ler(const QString& caminho, qint64 limite);

// Whether the process's working folder is still there. A folder removed while the program runs
// leaves the process inside a folder that no longer exists, where no file can be made.
bool pasta_de_trabalho_existe();
// What a person is told then (Portuguese).
QString pasta_de_trabalho_sumiu();

// Every reason given by this folder's functions is Portuguese, with the system's own text kept
// beside it (see erros.h).

// Gives what is at `de` (a file, a link itself, a folder) the name `para`, never replacing
// anything already called `para`. Returns an empty string on success, else why it failed.
QString renomear(const QString& de, const QString& para);

} // namespace medifolha::arquivo
