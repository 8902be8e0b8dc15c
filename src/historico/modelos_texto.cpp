// The body's text models: stored, renamed, deleted and listed.

#include "historico/interno.h"

#include "historico/normalizar.h"

namespace medifolha::historico {

// The name is trimmed before anything else, so " Dor " and "Dor" are one model, and a name of
// blanks alone is refused before a transaction is opened. Saving under a name already stored
// replaces that model's text instead of failing.
void Historico::salvar_modelo(const std::string& nome, const std::string& texto) {
    const QString n = q(nome).trimmed();
    if (n.isEmpty())
        throw ErroHistorico(textos::MODELO_SEM_NOME.toStdString());
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        // On a conflict nome_busca is left alone: it is derived from nome, which is the same in
        // both rows.
        QSqlQuery c = preparar(
            db, QStringLiteral("INSERT INTO modelos (nome, nome_busca, texto, alterado_em) VALUES "
                               "(?, ?, ?, ?) ON CONFLICT (nome) DO UPDATE SET texto = "
                               "excluded.texto, alterado_em = excluded.alterado_em"));
        c.addBindValue(n);
        c.addBindValue(normalizar_busca(n));
        c.addBindValue(q(texto));
        c.addBindValue(texto_utc({}));
        executar(c);
        t.confirmar();
        return 0;
    });
}

// Trims as salvar_modelo does, so the answer tells whether saving under this name would replace a
// model.
bool Historico::existe_modelo(const std::string& nome) {
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT 1 FROM modelos WHERE nome = ?"));
        c.addBindValue(q(nome).trimmed());
        executar(c);
        return c.next();
    });
}

// Only the new name is trimmed; `de` has to be the stored name exactly. The check for a taken name
// and the update share one transaction.
void Historico::renomear_modelo(const std::string& de, const std::string& para) {
    const QString novo = q(para).trimmed();
    if (novo.isEmpty())
        throw ErroHistorico(textos::MODELO_SEM_NOME.toStdString());
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        // Renaming a model to its own name skips this check, which would otherwise find the model
        // itself and refuse.
        if (novo != q(de)) {
            QSqlQuery existe = preparar(db, QStringLiteral("SELECT 1 FROM modelos WHERE nome = ?"));
            existe.addBindValue(novo);
            executar(existe);
            if (existe.next())
                throw ErroHistorico(textos::MODELO_EXISTE.arg(novo).toStdString());
        }
        QSqlQuery c = preparar(
            db, QStringLiteral("UPDATE modelos SET nome = ?, nome_busca = ? WHERE nome = ?"));
        // The name and its search form change together, since modelos() filters and sorts by
        // nome_busca.
        c.addBindValue(novo);
        c.addBindValue(normalizar_busca(novo));
        c.addBindValue(q(de));
        executar(c);
        // No row touched means that no model is called `de`; the throw leaves before the
        // transaction is confirmed.
        if (c.numRowsAffected() < 1)
            throw ErroHistorico(textos::MODELO_AUSENTE.arg(q(de)).toStdString());
        t.confirmar();
        return 0;
    });
}

// Matches the stored name exactly, without trimming, and reports a name that is not there as an
// error.
void Historico::excluir_modelo(const std::string& nome) {
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        QSqlQuery c = preparar(db, QStringLiteral("DELETE FROM modelos WHERE nome = ?"));
        c.addBindValue(q(nome));
        executar(c);
        if (c.numRowsAffected() < 1)
            throw ErroHistorico(textos::MODELO_AUSENTE.arg(q(nome)).toStdString());
        t.confirmar();
        return 0;
    });
}

// Each word of the filter adds one condition and one value, so "João Si" asks for names with a
// word starting with "joao" and one starting with "si", in either order. A filter without words
// lists every model.
std::vector<Modelo> Historico::modelos(const QString& filtro) {
    QString sql = QStringLiteral("SELECT nome, texto FROM modelos");
    QVariantList valores;
    QStringList condicoes;
    for (const QString& palavra : palavras_busca(filtro)) {
        condicoes << QStringLiteral("nome_busca LIKE ?");
        valores << QVariant(QStringLiteral("% ") + palavra + QLatin1Char('%'));
    }
    if (!condicoes.isEmpty())
        sql += QStringLiteral(" WHERE ") + condicoes.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY nome_busca, nome");
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false), sql);
        // Bound in the order the conditions were added, one value for each placeholder.
        for (const QVariant& v : valores)
            c.addBindValue(v);
        executar(c);
        std::vector<Modelo> lista;
        while (c.next())
            lista.push_back({s(c.value(0)), s(c.value(1))});
        return lista;
    });
}

} // namespace medifolha::historico
