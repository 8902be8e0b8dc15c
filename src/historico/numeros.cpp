// The numbers: the next one, the highest, reservations (in the file, beside the journal), and
// the blocks a server keeps for each computer.

#include "historico/interno.h"

#include "historico/pendentes.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <algorithm>

namespace medifolha::historico {

namespace {

// A reserved number is held this long (seconds) for the page about to be issued.
constexpr int VALIDADE_RESERVA_S = 600;
// How long a window waits for another of this folder's to finish reserving a number.
constexpr int ESPERA_NUMEROS_MS = 3000;

// A computer's block is held this long past its last word with the server (one that is gone
// for good gives its numbers back then).
constexpr int VALIDADE_BLOCO_S = 90 * 24 * 3600;

// "44" as wide as "0043" was.
std::string com_largura(long long valor, qsizetype largura) {
    // com_largura(44, 4) gives "0044". A value already wider is kept whole: com_largura(10000, 4)
    // gives "10000".
    QString t = QString::number(valor);
    while (t.size() < largura)
        t.prepend(QLatin1Char('0'));
    return t.toStdString();
}

} // namespace

// Only a suggestion: nothing is held, so two callers may get the same number until one reserves
// it. A sequence with no numbers starts at "1", and the result has no leading zeros.
std::string Historico::proximo_numero(const std::string& sequencia) {
    const std::optional<long long> maior = maior_numero(sequencia);
    return std::to_string(maior.value_or(0) + 1);
}

// Looks the number up by its key among the recorded pages only; a number that is merely reserved
// is not reported. A number that yields no key counts as unused.
std::optional<Resumo> Historico::numero_usado(const std::string& numero,
                                              const std::string& sequencia) {
    const ChaveNumero chave = chave_numero(numero, q(sequencia));
    if (chave.chave.isNull())
        return std::nullopt;
    return com_banco([&]() -> std::optional<Resumo> {
        QSqlQuery c = preparar(
            QSqlDatabase::database(nome_conexao_, false),
            QStringLiteral("SELECT %1 FROM receitas WHERE numero_chave = ?").arg(COLUNAS_RESUMO));
        c.addBindValue(chave.chave);
        executar(c);
        if (!c.next())
            return std::nullopt;
        return resumo_de(c);
    });
}

// The highest number issued or held in the sequence, or nullopt when there is none. A server
// answers with one query over both tables. The local file takes two steps, because whether a
// session is abandoned is decided here and not in SQL: with 40 recorded, 42 held by a live session
// and 45 by an abandoned one, the answer is 42.
std::optional<long long> Historico::maior_numero(const std::string& sequencia) {
    return com_banco([&]() -> std::optional<long long> {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        const QString agora = dialeto_->agora_segundos;
        std::optional<long long> maior;
        // Numbers held for a page about to be issued count as issued.
        QSqlQuery c =
            dialeto_ != &dialeto_sqlite()
                ? preparar(db, QStringLiteral("SELECT MAX(v) FROM (SELECT MAX(numero_valor) AS v "
                                              "FROM receitas WHERE sequencia = ? UNION ALL "
                                              "SELECT MAX(numero_valor) AS v FROM reservas "
                                              "WHERE sequencia = ? AND expira_em > %1) t")
                                   .arg(agora))
                : preparar(db, QStringLiteral("SELECT MAX(numero_valor) FROM receitas WHERE "
                                              "sequencia = ?"));
        // The server's query names the sequence twice, once for each table, and so needs a second
        // value; the local one has a single placeholder.
        c.addBindValue(q(sequencia));
        if (dialeto_ != &dialeto_sqlite())
            c.addBindValue(q(sequencia));
        executar(c);
        if (c.next() && !c.value(0).isNull())
            maior = c.value(0).toLongLong();
        // Ends the first read before the reservations are queried on the same connection.
        c.finish();
        if (dialeto_ != &dialeto_sqlite())
            return maior;
        // In the local history, a run that ended without giving its numbers back holds none:
        // the person is not made to skip them.
        QSqlQuery r = preparar(db, QStringLiteral("SELECT sessao, MAX(numero_valor) FROM reservas "
                                                  "WHERE sequencia = ? AND expira_em > %1 GROUP "
                                                  "BY sessao")
                                       .arg(agora));
        r.addBindValue(q(sequencia));
        executar(r);
        while (r.next()) {
            // The maximum is null when a session holds only numbers without a numeric value; those
            // have no place in the order.
            if (r.value(1).isNull() || abandonada(r.value(0).toString()))
                continue;
            const long long v = r.value(1).toLongLong();
            if (!maior || v > *maior)
                maior = v;
        }
        return maior;
    });
}

// Tells whether the page's number already belongs to a different page. It gives nullopt when the
// number is free, when it has no key, and when the recorded page is this same one issued again.
std::optional<Resumo> Historico::numero_de_outra(const documento::ConteudoPagina& conteudo) {
    const ChaveNumero chave = chave_numero(conteudo.numero, sequencia_de(conteudo.tipo_receita));
    if (chave.chave.isNull())
        return std::nullopt;
    return com_banco([&]() -> std::optional<Resumo> {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT %1, %2 FROM receitas WHERE numero_chave = ?")
                                   .arg(COLUNAS_RESUMO, COLUNAS_PAGINA));
        c.addBindValue(chave.chave);
        executar(c);
        // 5 is the column where COLUNAS_PAGINA begins, after those of COLUNAS_RESUMO. A column
        // added to or taken from the summary moves it; reservar_no_arquivo passes 0 because it
        // selects the page's columns alone.
        if (!c.next() || mesma_pagina(c, 5, conteudo))
            return std::nullopt;
        return resumo_de(c);
    });
}

// Returns the number the page is to carry, which may differ from the one it asked for. On the
// local file, the numbers held outside it are gathered first and passed to reservar_no_arquivo. If
// that fails, a number is still chosen and claimed in the journal, and it reaches the caller
// inside ErroNumeroReivindicado, so a caller has to treat that exception as a number obtained and
// not as a plain failure.
std::string Historico::reservar_numero(const documento::ConteudoPagina& conteudo) {
    const QString sequencia = sequencia_de(conteudo.tipo_receita);
    const ChaveNumero chave = chave_numero(conteudo.numero, sequencia);
    // A server's history, or a number that is not plain digits, goes straight to the table: the
    // claims and the sums over the journal work on numeric values in the local file.
    if (dialeto_ != &dialeto_sqlite() || chave.valor.isNull())
        return reservar_no_arquivo(conteudo, {});
    // This program's windows on the folder reserve one at a time: what one takes outside the
    // file (its reservation met a lock) the next one sees. Held for a few statements; one left
    // by a run that is gone is taken over (QLockFile tells by its process), and past the wait
    // the reservation goes on without it rather than hold the window.
    const QString arquivo = QFileInfo(caminho_).absoluteFilePath();
    QLockFile trava(arquivo + QStringLiteral(".numeros.lock"));
    trava.tryLock(ESPERA_NUMEROS_MS);
    const Pendentes diario(arquivo);
    // Numbers taken in this sequence that the reservations table may not know of: claims of other
    // live sessions and pages waiting in the journal.
    QSet<qlonglong> tomados;
    for (const NumeroReivindicado& r : diario.reivindicados()) {
        if (abandonada(r.sessao))
            // Its page, if it went out, waits in the journal and is counted there.
            diario.desistir(r.numero, r.sessao, r.sequencia);
        else if (r.sessao != sessao_ && r.sequencia == sequencia)
            tomados.insert(r.numero);
    }
    // Read before the file: a page recorded meanwhile leaves the journal only once it is in.
    for (const PaginaPendente& p : diario.listar()) {
        if (sequencia_de(p.tipo_receita) != sequencia)
            continue;
        // Only the numeric value is used here, and the sequence was compared above, so the key is
        // made without it. A waiting page whose number is not digits blocks nothing.
        if (const ChaveNumero n = chave_numero(p.conteudo.numero); !n.valor.isNull())
            tomados.insert(n.valor.toLongLong());
    }
    try {
        return reservar_no_arquivo(conteudo, tomados);
    } catch (const std::exception& e) {
        // The page goes out all the same, to the journal: its number is taken here so that
        // no other window prints it meanwhile.
        const std::string numero = numero_sem_reserva(conteudo, tomados);
        // The lock object lives until the function is left, so choosing the number and claiming it
        // happen in one turn. The claim is written before the throw; if writing it fails, that
        // error goes out instead and no number is handed over.
        diario.reivindicar(chave_numero(numero).valor.toLongLong(), sessao_, sequencia);
        throw ErroNumeroReivindicado(e.what(), numero);
    }
}

// Chooses a number without writing to the history. The number asked for stays if nobody is seen to
// hold it; otherwise the next above everything seen is given. Asking for "0043" with 43 and 45 in
// `tomados` and 44 as the highest in the file gives "0046". The number has to be numeric, which
// reservar_numero checks before it calls this.
std::string Historico::numero_sem_reserva(const documento::ConteudoPagina& conteudo,
                                          const QSet<qlonglong>& tomados) {
    const QString sequencia = sequencia_de(conteudo.tipo_receita);
    const ChaveNumero chave = chave_numero(conteudo.numero, sequencia);
    const long long pedido = chave.valor.toLongLong();
    bool livre = !tomados.contains(pedido);
    long long maior = pedido;
    // Starting from the number asked for and from `tomados` leaves a usable maximum even if the
    // read below fails.
    for (const qlonglong t : tomados)
        maior = std::max<long long>(maior, t);
    try {
        // Read while another holds the file for writing (its journal is a write-ahead log).
        com_banco([&] {
            const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
            const QString agora = dialeto_->agora_segundos;
            // A reservation of this same session does not count against it, so a number it already
            // holds remains free for its own page.
            QSqlQuery c = preparar(db, QStringLiteral("SELECT 1 FROM receitas WHERE numero_chave "
                                                      "= ? UNION ALL SELECT 1 FROM reservas "
                                                      "WHERE numero_chave = ? AND sessao <> ? AND "
                                                      "expira_em > %1")
                                           .arg(agora));
            c.addBindValue(chave.chave);
            c.addBindValue(chave.chave);
            c.addBindValue(sessao_);
            executar(c);
            // Either a recorded page or another session's live reservation gives a row, and one is
            // enough.
            if (c.next())
                livre = false;
            c.finish();
            QSqlQuery m = preparar(
                db, QStringLiteral("SELECT MAX(v) FROM (SELECT MAX(numero_valor) AS v FROM "
                                   "receitas WHERE sequencia = ? UNION ALL SELECT "
                                   "MAX(numero_valor) AS v FROM reservas WHERE sequencia = ? AND "
                                   "expira_em > %1) t")
                        .arg(agora));
            m.addBindValue(sequencia);
            m.addBindValue(sequencia);
            executar(m);
            if (m.next() && !m.value(0).isNull())
                maior = std::max<long long>(maior, m.value(0).toLongLong());
            return 0;
        });
    } catch (const std::exception&) {
        // Not even read: what the journal and the other windows hold is all there is to go by.
    }
    // Returned as it was typed, leading zeros included.
    if (livre)
        return conteudo.numero;
    return com_largura(maior + 1, q(conteudo.numero).trimmed().size());
}

// Does the whole reservation in one transaction: clears what has lapsed, keeps the number of a
// page already recorded, tests whether the number asked for is free, picks another if it is not,
// and writes the reservation under this session. The number returned is the one to print.
std::string Historico::reservar_no_arquivo(const documento::ConteudoPagina& conteudo,
                                           const QSet<qlonglong>& tomados) {
    const QString sequencia = sequencia_de(conteudo.tipo_receita);
    const ChaveNumero chave = chave_numero(conteudo.numero, sequencia);
    // Without a key there is nothing to reserve, and the number goes back as it came.
    if (chave.chave.isNull())
        return conteudo.numero;
    const QString pedido = q(conteudo.numero).trimmed();
    const bool digitos = !chave.valor.isNull();
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        const QString agora = dialeto_->agora_segundos;
        // This has to come first: the queries below that look for a holder and for the highest
        // reservation do not test expira_em, and a lapsed row would still block its number.
        executar(db, QStringLiteral("DELETE FROM reservas WHERE expira_em <= %1").arg(agora));
        // Runs inside this transaction, and before the checks, so that the numbers of runs that
        // are gone can be given out at once.
        if (dialeto_ == &dialeto_sqlite())
            soltar_abandonadas(db);

        QSqlQuery c = preparar(
            db,
            QStringLiteral("SELECT %1 FROM receitas WHERE numero_chave = ?").arg(COLUNAS_PAGINA));
        c.addBindValue(chave.chave);
        executar(c);
        // No reservation is written in this case, since the recorded page already holds the
        // number. The confirmation keeps the clearing done above.
        if (c.next() && mesma_pagina(c, 0, conteudo)) {
            // The same page issued again keeps its number.
            t.confirmar();
            return conteudo.numero;
        }
        // isValid() is true here when the query above found a row, that is, a different page with
        // this number. It has to be read before finish(), which leaves the query without a current
        // row.
        bool livre = !c.isValid() && !(digitos && tomados.contains(chave.valor.toLongLong()));
        c.finish();
        if (livre) {
            QSqlQuery r = preparar(db, QStringLiteral("SELECT sessao FROM reservas WHERE "
                                                      "numero_chave = ?"));
            r.addBindValue(chave.chave);
            executar(r);
            // A reservation stops the page only if it is someone else's: one held by this session,
            // or by this computer's block, may be used.
            livre = !r.next() || r.value(0).toString() == sessao_ ||
                    (!sessao_bloco_.isEmpty() && r.value(0).toString() == sessao_bloco_);
        }
        const auto evitado = [&](long long n) {
            return std::find(evitar_.begin(), evitar_.end(), n) != evitar_.end();
        };
        // A page of this computer's that has not reached the server yet holds it.
        if (livre && digitos && evitado(chave.valor.toLongLong()))
            livre = false;
        std::string numero = conteudo.numero;
        // These follow `numero`: when another number is chosen below, all three change together,
        // or the row would reserve one number while the page prints another.
        QVariant nova_chave = chave.chave;
        QVariant novo_valor = chave.valor;
        if (!livre) {
            // A number that is not digits has no next one, so it goes back unchanged and without a
            // reservation.
            if (!digitos) {
                // A number of the person's own making: they are asked, as today.
                t.confirmar();
                return conteudo.numero;
            }
            // Lapsed rows were deleted above, so every reservation still in the sequence counts
            // here, whoever holds it.
            QSqlQuery m = preparar(
                db, QStringLiteral("SELECT MAX(v) FROM (SELECT MAX(numero_valor) AS v FROM "
                                   "receitas WHERE sequencia = ? UNION ALL SELECT "
                                   "MAX(numero_valor) AS v FROM reservas WHERE sequencia = ?) t"));
            m.addBindValue(sequencia);
            m.addBindValue(sequencia);
            executar(m);
            const long long maior = m.next() && !m.value(0).isNull() ? m.value(0).toLongLong() : 0;
            m.finish();
            // The new number is above the one asked for as well, even when the tables hold only
            // lower ones. Asking for "0043" with 50 as the highest in the tables, 52 in `tomados`
            // and 53 in evitar_ goes 50, 52, then 53, which is avoided, and ends at "0054".
            long long proximo = std::max(maior, chave.valor.toLongLong());
            for (const qlonglong t : tomados)
                proximo = std::max<long long>(proximo, t);
            ++proximo;
            while (evitado(proximo))
                ++proximo;
            // This computer's own block comes first (only the prescriptions have one).
            if (sequencia.isEmpty()) {
                // A block number replaces the one worked out above even when it is lower: with 154
                // next in the sequence and 103 the first free in the block, 103 is used. The call
                // enters com_banco a second time inside this one, so com_banco has to go on
                // allowing that.
                if (const std::optional<long long> b = primeiro_do_bloco(sessao_bloco_, evitar_))
                    proximo = *b;
            }
            // The width comes from the number as typed, trimmed, while the key below is made from
            // the plain digits, so zeros in front do not affect it.
            numero = com_largura(proximo, pedido.size());
            nova_chave = chave_numero(std::to_string(proximo), sequencia).chave;
            novo_valor = qlonglong(proximo);
        }
        // On a conflict the row changes hands: the number passes to this session, also when it was
        // the block's, and its time starts again. By this point a row found here is one this
        // session may take.
        QSqlQuery r = preparar(
            db, QStringLiteral("INSERT INTO reservas (numero_chave, numero_valor, sequencia, "
                               "sessao, expira_em) VALUES (?, ?, ?, ?, %1 + ?) ON CONFLICT "
                               "(numero_chave) DO UPDATE SET sessao = excluded.sessao, "
                               "expira_em = excluded.expira_em")
                    .arg(agora));
        r.addBindValue(nova_chave);
        r.addBindValue(novo_valor);
        r.addBindValue(sequencia);
        r.addBindValue(sessao_);
        r.addBindValue(VALIDADE_RESERVA_S);
        executar(r);
        t.confirmar();
        return numero;
    });
}

// Deletes the reservations of sessions that are gone, except the numbers of pages still in the
// journal. It opens no transaction of its own and relies on the caller's.
void Historico::soltar_abandonadas(const QSqlDatabase& db) {
    QSqlQuery c = preparar(db, QStringLiteral("SELECT DISTINCT sessao FROM reservas"));
    executar(c);
    QStringList mortas;
    while (c.next()) {
        if (const QString s = c.value(0).toString(); abandonada(s))
            mortas << s;
    }
    c.finish();
    // The journal, which has to be read file by file, is opened only when there is something to
    // release.
    if (mortas.isEmpty())
        return;
    // A page that run wrote, still waiting in the journal to be recorded, keeps its number;
    // a journal that cannot be read keeps them all.
    QStringList aguardando;
    try {
        for (const PaginaPendente& p : Pendentes(QFileInfo(caminho_).absoluteFilePath()).listar()) {
            if (const ChaveNumero n = chave_numero(p.conteudo.numero, sequencia_de(p.tipo_receita));
                !n.chave.isNull())
                aguardando << n.chave.toString();
        }
    } catch (const std::exception&) {
        return;
    }
    for (const QString& s : mortas) {
        QSqlQuery r = preparar(db, QStringLiteral("SELECT numero_chave FROM reservas WHERE "
                                                  "sessao = ?"));
        r.addBindValue(s);
        executar(r);
        // The keys are collected and the read is finished before any row is deleted, so the
        // deletions do not run under an open query on the same table.
        QStringList chaves;
        while (r.next()) {
            if (const QString chave = r.value(0).toString(); !aguardando.contains(chave))
                chaves << chave;
        }
        r.finish();
        for (const QString& chave : chaves) {
            // The session is part of the condition, so only the row of the run that is gone can be
            // deleted.
            QSqlQuery d = preparar(db, QStringLiteral("DELETE FROM reservas WHERE numero_chave = "
                                                      "? AND sessao = ?"));
            d.addBindValue(chave);
            d.addBindValue(s);
            executar(d);
        }
    }
}

// Gives back a number that will not be used, in both places where it may be held: the claim in the
// journal and the reservation in the table. A number that is not held by this session is left as
// it is, without an error.
void Historico::liberar_numero(const std::string& numero, const std::string& sequencia) {
    const ChaveNumero chave = chave_numero(numero, q(sequencia));
    if (chave.chave.isNull())
        return;
    // Claims exist only beside a local file and only for numeric values, as reservar_numero makes
    // them. desistir compares the session, so another window's claim stays.
    if (dialeto_ == &dialeto_sqlite() && !chave.valor.isNull())
        Pendentes(QFileInfo(caminho_).absoluteFilePath())
            .desistir(chave.valor.toLongLong(), sessao_, q(sequencia));
    com_banco([&] {
        // Only this history's own: another window's, or a block's, is not this command's.
        QSqlQuery d = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("DELETE FROM reservas WHERE numero_chave = ? AND "
                                              "sessao = ?"));
        d.addBindValue(chave.chave);
        d.addBindValue(sessao_);
        executar(d);
        return 0;
    });
}

// A name-based UUID: the same computer and the same `arquivo` give the same session on every run,
// which lets a block be recognised after a restart. The fixed namespace and the way the name is
// put together must not change, or blocks already reserved would belong to a session nobody asks
// for.
QString sessao_do_bloco(const QString& arquivo) {
    static const QUuid espaco(QStringLiteral("4b1c6a52-8d0e-4f1a-9a57-3e2f0b9c7d11"));
    return QUuid::createUuidV5(espaco, QSysInfo::machineUniqueId() + '|' + arquivo.toUtf8())
        .toString(QUuid::WithoutBraces);
}

// Reads the block kept in this history, lowest number first. The session returned is the last
// row's, so the table is taken to hold one session's block at a time; an empty table gives no
// numbers and an empty session.
BlocoNumeros Historico::bloco() {
    return com_banco([&] {
        BlocoNumeros b;
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT numero_valor, sessao FROM bloco_numeros "
                                              "ORDER BY numero_valor"));
        executar(c);
        while (c.next()) {
            b.numeros.push_back(c.value(0).toLongLong());
            b.sessao = c.value(1).toString();
        }
        return b;
    });
}

// Adds all the numbers or, on an error, leaves before confirming. A number already in the table is
// passed over and keeps the session it has.
void Historico::acrescentar_ao_bloco(const QString& sessao, const std::vector<long long>& novos) {
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        QSqlQuery c = preparar(db, QStringLiteral("INSERT INTO bloco_numeros (numero_valor, "
                                                  "sessao) VALUES (?, ?) ON CONFLICT "
                                                  "(numero_valor) DO NOTHING"));
        // One prepared statement serves every number: each execution starts the bound values
        // afresh.
        for (const long long n : novos) {
            c.addBindValue(n);
            c.addBindValue(sessao);
            executar(c);
        }
        t.confirmar();
        return 0;
    });
}

// Takes one number out of the block and returns it, the preferred one if it is there and otherwise
// the lowest. From 101, 102 and 103, asking for 102 gives 102, while asking for 150 or for none
// gives 101. An empty block gives nullopt.
std::optional<long long> Historico::tirar_do_bloco(std::optional<long long> preferido) {
    return com_banco([&]() -> std::optional<long long> {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        // Under the write lock: two windows on one folder never take the same one.
        Transacao t(*dialeto_, db);
        QSqlQuery c = preparar(
            db, QStringLiteral("SELECT numero_valor FROM bloco_numeros ORDER BY CASE WHEN "
                               "numero_valor = ? THEN 0 ELSE 1 END, numero_valor LIMIT 1"));
        // -1 means no preference: reservar_bloco hands out numbers from 1 up, so it matches none
        // of them and the order falls to the lowest.
        c.addBindValue(preferido ? QVariant(*preferido) : QVariant(qlonglong(-1)));
        executar(c);
        if (!c.next())
            return std::nullopt;
        const long long n = c.value(0).toLongLong();
        c.finish();
        QSqlQuery d =
            preparar(db, QStringLiteral("DELETE FROM bloco_numeros WHERE numero_valor = ?"));
        d.addBindValue(n);
        executar(d);
        t.confirmar();
        return n;
    });
}

// Takes these numbers out in one transaction. One that is no longer in the block deletes nothing
// and is not an error.
void Historico::retirar_do_bloco(const std::vector<long long>& numeros) {
    if (numeros.empty())
        return;
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        QSqlQuery d =
            preparar(db, QStringLiteral("DELETE FROM bloco_numeros WHERE numero_valor = ?"));
        for (const long long n : numeros) {
            d.addBindValue(n);
            executar(d);
        }
        t.confirmar();
        return 0;
    });
}

// The lowest number of the session's block that can still be issued; it only looks, and the caller
// reserves it. The number must be above the highest recorded, so that the sequence does not go
// back: with 105 recorded and a block of 103 to 110 the answer is 106, or 107 if 106 is in
// `evitar`.
std::optional<long long> Historico::primeiro_do_bloco(const QString& sessao,
                                                      const std::vector<long long>& evitar) {
    // No session means no block; the query is not even made.
    if (sessao.isEmpty())
        return std::nullopt;
    return com_banco([&]() -> std::optional<long long> {
        QSqlQuery c = preparar(
            QSqlDatabase::database(nome_conexao_, false),
            QStringLiteral("SELECT r.numero_valor FROM reservas r WHERE r.sessao = ? AND "
                           "r.sequencia = '' AND r.expira_em > %1 AND NOT EXISTS (SELECT 1 "
                           "FROM receitas p WHERE p.numero_chave = r.numero_chave) AND "
                           "r.numero_valor > (SELECT COALESCE(MAX(numero_valor), 0) FROM "
                           "receitas WHERE sequencia = '') ORDER BY r.numero_valor")
                .arg(dialeto_->agora_segundos));
        c.addBindValue(sessao);
        executar(c);
        // One issued from the block while the server was away, still on its way, is not free.
        while (c.next()) {
            const long long n = c.value(0).toLongLong();
            if (std::find(evitar.begin(), evitar.end(), n) == evitar.end())
                return n;
        }
        return std::nullopt;
    });
}

// The numbers of this sequence whose pages still have something waiting in envios_pendentes. A
// page with several rows waiting joins several times, and DISTINCT gives its number once.
std::vector<long long> Historico::numeros_na_fila(const std::string& sequencia) {
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT DISTINCT r.numero_valor FROM receitas r "
                                              "JOIN envios_pendentes e ON e.receita_origem = "
                                              "r.origem WHERE r.numero_valor IS NOT NULL AND "
                                              "r.sequencia = ?"));
        c.addBindValue(q(sequencia));
        executar(c);
        std::vector<long long> numeros;
        while (c.next())
            numeros.push_back(c.value(0).toLongLong());
        return numeros;
    });
}

// Brings a computer's block up to `tamanho` numbers and returns it in ascending order. With 100 as
// the highest issued, 98, 101 and 102 kept and a size of 5, 98 is given back, 101 and 102 are
// renewed and three more are added; if the highest reservation is 120, they are 121, 122 and 123.
// When more than `tamanho` can be kept, all of them are returned.
std::vector<long long> Historico::reservar_bloco(const QString& sessao,
                                                 const std::vector<long long>& mantidos,
                                                 int tamanho) {
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        const QString agora = dialeto_->agora_segundos;
        // Before the renewal, so that a kept number whose time has run out is gone and cannot be
        // revived below.
        executar(db, QStringLiteral("DELETE FROM reservas WHERE expira_em <= %1").arg(agora));
        std::vector<long long> numeros;
        QSqlQuery emitido =
            preparar(db, QStringLiteral("SELECT COALESCE(MAX(numero_valor), 0) FROM receitas "
                                        "WHERE sequencia = ''"));
        executar(emitido);
        const long long maior_emitido = emitido.next() ? emitido.value(0).toLongLong() : 0;
        emitido.finish();
        // Still this computer's: not issued by anyone, its reservation renewed. Those the
        // sequence went by are given back, and the block follows the sequence.
        for (const long long n : mantidos) {
            if (n <= maior_emitido) {
                QSqlQuery d = preparar(db, QStringLiteral("DELETE FROM reservas WHERE "
                                                          "numero_chave = ? AND sessao = ?"));
                // In the sequence without a name the key is the plain decimal number, the same
                // form used when the block's rows are inserted.
                d.addBindValue(QString::number(n));
                d.addBindValue(sessao);
                executar(d);
                continue;
            }
            QSqlQuery u = preparar(db, QStringLiteral("UPDATE reservas SET expira_em = %1 + ? "
                                                      "WHERE numero_chave = ? AND sessao = ?")
                                           .arg(agora));
            u.addBindValue(VALIDADE_BLOCO_S);
            u.addBindValue(QString::number(n));
            u.addBindValue(sessao);
            executar(u);
            // No row updated means the reservation lapsed or passed to another session, for
            // instance to the window that issued from it. Such a number leaves the block.
            if (u.numRowsAffected() > 0)
                numeros.push_back(n);
        }
        // The maximum is read again on each pass and includes the row just inserted, so the
        // numbers added are consecutive. That depends on the inserted row having '' as its
        // sequence, which comes from the column's default because the INSERT does not name it.
        while (std::ssize(numeros) < tamanho) {
            QSqlQuery m = preparar(
                db, QStringLiteral("SELECT MAX(v) FROM (SELECT MAX(numero_valor) AS v FROM "
                                   "receitas WHERE sequencia = '' UNION ALL SELECT "
                                   "MAX(numero_valor) AS v FROM reservas WHERE sequencia = '') t"));
            executar(m);
            const long long proximo =
                (m.next() && !m.value(0).isNull() ? m.value(0).toLongLong() : 0) + 1;
            m.finish();
            // There is no conflict clause: a key already reserved is an error that ends the whole
            // operation unconfirmed, rather than taking another's number.
            QSqlQuery r = preparar(db, QStringLiteral("INSERT INTO reservas (numero_chave, "
                                                      "numero_valor, sessao, expira_em) VALUES "
                                                      "(?, ?, ?, %1 + ?)")
                                           .arg(agora));
            r.addBindValue(QString::number(proximo));
            r.addBindValue(qlonglong(proximo));
            r.addBindValue(sessao);
            r.addBindValue(VALIDADE_BLOCO_S);
            executar(r);
            numeros.push_back(proximo);
        }
        t.confirmar();
        // The kept numbers come in the order of `mantidos`, which need not be ascending.
        std::sort(numeros.begin(), numeros.end());
        return numeros;
    });
}

} // namespace medifolha::historico
