#pragma once
// What differs between the database engines the history can live on. Every SQLite-only
// statement of the history is here; the rest of its SQL is the standard subset that SQLite
// and PostgreSQL share.

#include <QString>
#include <QStringList>

class QSqlDatabase;
class QSqlError;

namespace medifolha::historico {

struct Dialeto {
    QString driver;
    // Column types the schema names by these words: %ID% and %BYTES%.
    QString tipo_id;
    QString tipo_bytes;
    // Starts a transaction that writes, taking the write lock at once: a second writer waits
    // for it (busy timeout) instead of failing half-way.
    QString inicio_escrita;
    // Run on every new connection; %ESPERA% is how long to wait for a lock, in milliseconds.
    QStringList preparar_conexao;
    // A consistent copy of the whole database, made while it is in use, at the path bound to
    // its one parameter.
    QString copiar_para;
};

const Dialeto& dialeto_sqlite();

// The schema's SQL with the dialect's types put in.
QString com_tipos(const Dialeto& d, QString sql);

enum class Falha {
    Ocupado,    // another connection holds the lock, or the file cannot be read just now
    Danificado, // not a database, or a damaged one
    Unico,      // a unique rule refused the row
    Outra,
};
Falha classificar(const QSqlError& erro);

// Makes the file private to its owner before the engine creates it (its journal files take the
// same permissions). Returns an empty string or why it failed.
QString preparar_arquivo(const QString& caminho);

// The files the engine keeps beside the database (its write-ahead log), which go with it
// wherever it goes.
QStringList arquivos_acompanhantes(const QString& caminho);

} // namespace medifolha::historico
