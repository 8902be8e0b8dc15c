#pragma once
// What the history's tests share: a page's values, and a look at the database file beside the
// program's own connection.

#include "document/pagina.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <vector>

namespace medifolha::teste {

inline documento::ConteudoPagina receita(std::string numero, std::string paciente,
                                         std::string descritivo = "Amoxicilina 500 mg\n"
                                                                  "Tomar 1 cápsula de 8/8 h") {
    documento::ConteudoPagina c;
    c.numero = std::move(numero);
    c.data_emissao = "15/12/2026";
    c.paciente = std::move(paciente);
    c.descritivo = std::move(descritivo);
    c.assinatura = "Dra. Ana Lúcia";
    c.especialidade = "Clínica médica";
    c.documento = "CRM-SP 123456";
    return c;
}

// A connection of its own to the file, as another program would have; closed on destruction.
class BancoAberto {
public:
    explicit BancoAberto(const QString& caminho)
        : nome_(QStringLiteral("teste-%1").arg(reinterpret_cast<quintptr>(this))) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome_);
        db.setDatabaseName(caminho);
        db.open();
    }
    ~BancoAberto() {
        QSqlDatabase::database(nome_, false).close();
        QSqlDatabase::removeDatabase(nome_);
    }
    BancoAberto(const BancoAberto&) = delete;
    BancoAberto& operator=(const BancoAberto&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(nome_, false); }
    // The first column of the first row, or an invalid value.
    QVariant valor(const QString& sql) const {
        QSqlQuery q(db());
        if (q.exec(sql) && q.next())
            return q.value(0);
        return {};
    }
    bool executar(const QString& sql) const {
        QSqlQuery q(db());
        return q.exec(sql);
    }

private:
    QString nome_;
};

// Damages the closed database at `caminho`, whose prescriptions have ids 1..`quantas`: one of its
// pages is overwritten with random bytes, the first one after which the history's list can no
// longer be read while at least `legiveis_minimo` prescriptions still can, one by one. Returns
// the ids that can, or nothing when no page does that.
inline std::optional<std::vector<long long>> danificar_lista(const QString& caminho, int quantas,
                                                             int legiveis_minimo) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray original = f.readAll();
    f.close();
    constexpr int PAGINA = 4096;
    QRandomGenerator aleatorio(20270104);
    for (int p = 1; p < original.size() / PAGINA; ++p) {
        QByteArray danificado = original;
        for (int i = 0; i < PAGINA; ++i)
            danificado[p * PAGINA + i] = static_cast<char>(aleatorio.bounded(256));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return std::nullopt;
        f.write(danificado);
        f.close();
        std::vector<long long> legiveis;
        bool lista_falha = false;
        {
            BancoAberto b(caminho);
            QSqlQuery lista(b.db());
            lista_falha = !lista.exec(QStringLiteral("SELECT id, paciente FROM receitas ORDER BY "
                                                     "emitida_em DESC, id DESC"));
            while (!lista_falha && lista.next()) {
            }
            lista_falha = lista_falha || lista.lastError().isValid();
            for (int id = 1; id <= quantas; ++id) {
                QSqlQuery c(b.db());
                c.prepare(QStringLiteral("SELECT paciente FROM receitas WHERE id = ?"));
                c.addBindValue(id);
                if (c.exec() && c.next())
                    legiveis.push_back(id);
            }
        }
        if (lista_falha && static_cast<int>(legiveis.size()) >= legiveis_minimo)
            return legiveis;
    }
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(original);
    return std::nullopt;
}

} // namespace medifolha::teste
