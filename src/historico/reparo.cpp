#include "historico/reparo.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <limits>
#include <optional>

namespace medifolha::historico {

namespace {

std::atomic<int> conexoes_reparo{0};

// A connection of its own for the scope, closed and removed on the way out.
class Conexao {
public:
    Conexao(const QString& arquivo, const QString& opcoes)
        : nome_(QStringLiteral("reparo-%1").arg(conexoes_reparo++)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome_);
        db.setDatabaseName(arquivo);
        db.setConnectOptions(opcoes);
        aberta_ = db.open();
    }
    ~Conexao() {
        QSqlDatabase::database(nome_, false).close();
        QSqlDatabase::removeDatabase(nome_);
    }
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;
    bool aberta() const { return aberta_; }
    QSqlDatabase db() const { return QSqlDatabase::database(nome_, false); }

private:
    QString nome_;
    bool aberta_ = false;
};

// What a table of the new database and the same table of the damaged one have in common.
QStringList colunas_comuns(const QSqlDatabase& db, const QString& tabela) {
    const auto colunas = [&db, &tabela](const QString& banco) {
        QStringList lista;
        QSqlQuery c(db);
        if (c.exec(QStringLiteral("PRAGMA %1.table_info(%2)").arg(banco, tabela)))
            while (c.next())
                lista << c.value(1).toString();
        return lista;
    };
    const QStringList velhas = colunas(QStringLiteral("velho"));
    QStringList comuns;
    for (const QString& c : colunas(QStringLiteral("main")))
        if (velhas.contains(c))
            comuns << c;
    return comuns;
}

// The rowid after `depois` that the damaged table still answers for, if any. A damaged page
// stops a walk: past it, the next readable row is looked for farther and farther on.
std::optional<qlonglong> proxima_linha(const QSqlDatabase& db, const QString& tabela,
                                       qlonglong depois) {
    QSqlQuery c(db);
    c.setForwardOnly(true);
    c.prepare(QStringLiteral("SELECT rowid FROM velho.%1 WHERE rowid > ? ORDER BY rowid LIMIT 1")
                  .arg(tabela));
    for (qlonglong salto = 0; salto >= 0 && salto < (qlonglong(1) << 40);
         salto = salto == 0 ? 1 : salto * 2) {
        c.addBindValue(depois + salto);
        if (c.exec()) {
            if (c.next())
                return c.value(0).toLongLong();
            if (salto == 0)
                return std::nullopt;
        }
        c.finish();
    }
    return std::nullopt;
}

} // namespace

bool confirmar_dano(const QString& arquivo) {
    Conexao c(arquivo, QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!c.aberta())
        return false;
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        const int codigo = q.lastError().nativeErrorCode().toInt() & 0xff;
        return codigo == 11 || codigo == 26; // SQLITE_CORRUPT, SQLITE_NOTADB
    }
    return !q.next() || q.value(0).toString() != QStringLiteral("ok");
}

int copiar_legivel(const QString& danificado, const QString& novo) {
    Conexao c(novo, {});
    if (!c.aberta())
        return 0;
    const QSqlDatabase db = c.db();
    QSqlQuery q(db);
    // Rows whose parent was lost are kept all the same: they are what was readable.
    q.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS velho"));
    q.addBindValue(danificado);
    if (q.exec()) {
        q.exec(QStringLiteral("BEGIN"));
        // Parents first; the schema's version is the new file's own.
        for (const QString& tabela :
             {QStringLiteral("imagens"), QStringLiteral("receitas"), QStringLiteral("eventos"),
              QStringLiteral("palavras"), QStringLiteral("pacientes"), QStringLiteral("modelos"),
              QStringLiteral("reservas"), QStringLiteral("envios_pendentes")}) {
            const QStringList colunas = colunas_comuns(db, tabela);
            if (colunas.isEmpty())
                continue;
            const QString lista = colunas.join(QStringLiteral(", "));
            // A table the damage left whole goes in one statement; one it reached, row by row.
            QSqlQuery inteira(db);
            inteira.exec(QStringLiteral("SAVEPOINT tabela"));
            if (inteira.exec(QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2) SELECT %2 FROM "
                                            "velho.%1")
                                 .arg(tabela, lista))) {
                inteira.exec(QStringLiteral("RELEASE tabela"));
                continue;
            }
            inteira.exec(QStringLiteral("ROLLBACK TO tabela"));
            inteira.exec(QStringLiteral("RELEASE tabela"));
            QSqlQuery copia(db);
            copia.prepare(QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2) SELECT %2 FROM "
                                         "velho.%1 WHERE rowid = ?")
                              .arg(tabela, lista));
            qlonglong ultima = std::numeric_limits<qlonglong>::min();
            while (const std::optional<qlonglong> linha = proxima_linha(db, tabela, ultima)) {
                copia.addBindValue(*linha);
                copia.exec(); // a row that cannot be read is the one lost
                ultima = *linha;
            }
        }
        q.exec(QStringLiteral("COMMIT"));
        q.exec(QStringLiteral("DETACH DATABASE velho"));
    }
    QSqlQuery n(db);
    return n.exec(QStringLiteral("SELECT COUNT(*) FROM receitas")) && n.next() ? n.value(0).toInt()
                                                                               : 0;
}

} // namespace medifolha::historico
