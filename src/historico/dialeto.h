#pragma once
// What differs between the database engines the history can live on. Every statement of the
// history that only SQLite or only PostgreSQL takes is here; the rest of its SQL is the
// standard subset that both share.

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
    // for it (busy timeout, lock timeout) instead of failing half-way, so that reading and
    // then inserting (a number, a page issued again) cannot race another writer.
    QStringList inicio_escrita;
    // Run on every new connection; %ESPERA% is how long to wait for a lock, %LIMITE% how long
    // a statement may take, in milliseconds.
    QStringList preparar_conexao;
    // A consistent copy of the whole database, made while it is in use, at the path bound to
    // its one parameter. Empty: the engine's own tools make it.
    QString copiar_para;
    // The engine's clock, in whole seconds since 1970 (one clock for every computer).
    QString agora_segundos;
    // %C% in the schema: the byte-wise collation the search's prefix ranges need.
    QString colacao_bytes;
    // %ORIGEM_NOVA%: a new unique text for a row recorded before origins existed.
    QString origem_nova;
    // "The id is one of those %1 selects", in the form the engine plans best: PostgreSQL
    // otherwise expects thousands of rows from a search's words and reads the whole table.
    QString entre_ids;
};

const Dialeto& dialeto_sqlite();
const Dialeto& dialeto_postgres();

// The schema's SQL with the dialect's types put in.
QString com_tipos(const Dialeto& d, QString sql);

enum class Falha {
    Ocupado,        // another connection holds the lock
    Danificado,     // not a database, or a damaged one
    SomenteLeitura, // the file or its folder may not be written
    SemEspaco,      // the disk is full
    Inacessivel,    // the file cannot be opened or read just now
    Unico,          // a unique rule refused the row
    ForaDoAr,       // the server went away or cannot be reached
    SemPermissao,   // the server's user may not do this
    Outra,
};
Falha classificar(const Dialeto& d, const QSqlError& erro);

// The files the engine keeps beside the database (its write-ahead log), which go with it
// wherever it goes.
QStringList arquivos_acompanhantes(const QString& caminho);

} // namespace medifolha::historico
