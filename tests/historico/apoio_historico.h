#pragma once
// What the history's tests share: a page's values, and a look at the database file beside the
// program's own connection.

#include "document/pagina.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <string>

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

} // namespace medifolha::teste
