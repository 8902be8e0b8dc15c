// Recording a page and its events, and reading it back: the fingerprint that tells the same
// page issued again, and the comparison that tells another page of the same number.

#include "historico/interno.h"

#include "historico/extras.h"
#include "historico/normalizar.h"
#include "historico/pendentes.h"

#include <QCryptographicHash>

#include <memory>
#include <string_view>
#include <variant>

namespace medifolha::historico {

namespace {

// An empty result means there is no image: guardar_imagem then stores nothing, the hash column
// becomes NULL through ou_nulo, and ler clears the path.
QString hash_de(const documento::BytesImagem& bytes) {
    if (!bytes)
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes->data(), std::ssize(*bytes)),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// The null carries the type QString, so an absent text is bound as a NULL of a text column instead
// of as an empty string.
QVariant ou_nulo(const QString& t) {
    return t.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t);
}

using documento::Guarda;
using documento::VALORES_GUARDADOS;
using documento::ValorGuardado;
using Texto = std::string documento::ConteudoPagina::*;
using Sinal = bool documento::ConteudoPagina::*;

// Each loop that pairs values with columns (the column list, the bindings, mesma_pagina, ler) must
// skip with this same test. A loop that skipped differently would shift each value after the first
// difference into its neighbour's column.
bool em_coluna(const ValorGuardado& v) {
    return v.onde != Guarda::Extras;
}

// The value of `v` in its column.
QVariant na_coluna(const documento::ConteudoPagina& p, const ValorGuardado& v) {
    // The variant holds a pointer to a member: the inner star takes that pointer out of it, and
    // the outer one applies it to the page.
    if (const Texto* texto = std::get_if<Texto>(&v.membro)) {
        const QString t = q(p.**texto);
        return v.onde == Guarda::ColunaOuNula ? ou_nulo(t) : QVariant(t);
    }
    // A flag is stored as 1 or 0; da_coluna takes any number other than 0 as true.
    return p.*std::get<Sinal>(v.membro) ? 1 : 0;
}

void da_coluna(const QVariant& valor, documento::ConteudoPagina& p, const ValorGuardado& v) {
    if (const Texto* texto = std::get_if<Texto>(&v.membro))
        p.** texto = s(valor);
    else
        p.*std::get<Sinal>(v.membro) = valor.toInt() != 0;
}

// The columns of the page's values, in the table's order.
QStringList colunas_da_pagina() {
    // The order is that of VALORES_GUARDADOS. The INSERT, the SELECT in ler and COLUNAS_PAGINA are
    // built from this list and read or bound by position, so none of them may use an order of its
    // own.
    QStringList colunas;
    for (const ValorGuardado& v : VALORES_GUARDADOS) {
        if (em_coluna(v))
            colunas << QString::fromLatin1(v.chave);
    }
    return colunas;
}

// Of everything that makes the page: the same page issued again has the same one.
QString impressao_digital(const documento::ConteudoPagina& c, const QString& logo,
                          const QString& marca) {
    // The digest is stored and later compared as text, so whatever feeds it must stay as it is: a
    // change in the order, the separators or the form of a value would stop a page issued again
    // from matching its earlier record.
    QCryptographicHash h(QCryptographicHash::Sha256);
    const auto juntar = [&h](std::string_view v) {
        // The length goes in before the bytes so that neighbouring values cannot run together:
        // "ab" then "c" and "a" then "bc" join to the same bytes but hash differently as 2ab1c and
        // 1a2bc.
        const quint32 n = static_cast<quint32>(v.size());
        h.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
        h.addData(QByteArrayView(v.data(), std::ssize(v)));
    };
    // The values kept in extras are skipped here and join at the end as one JSON text.
    for (const ValorGuardado& v : VALORES_GUARDADOS) {
        if (!em_coluna(v))
            continue;
        // A flag enters as "2" or "1", not as the 1 or 0 of its column.
        if (const Texto* texto = std::get_if<Texto>(&v.membro))
            juntar(c.**texto);
        else
            juntar(c.*std::get<Sinal>(v.membro) ? "2" : "1");
    }
    // The images count by the hash of their bytes and their paths are not added here, so the same
    // picture read from another place does not make another page. A missing image adds a value of
    // length zero.
    juntar(logo.toStdString());
    juntar(marca.toStdString());
    // Only a page that has such values: the pages recorded before they were kept keep their
    // fingerprint.
    if (const QString extras = extras_em_json(c); extras != QStringLiteral("{}"))
        juntar(extras.toStdString());
    // The first 32 hexadecimal digits are kept, which is 128 of the 256 bits.
    return QString::fromLatin1(h.result().toHex().left(32));
}

// What waits to be sent: a prescription (with its events) or an event alone.
void enfileirar(const QSqlDatabase& db, const QString& tipo, const QString& origem,
                const QString& receita_origem, const QVariant& quando = {},
                const QVariant& tipo_evento = {}, const QVariant& destino = {}) {
    // The row is written on the caller's connection, within its transaction. For a prescription
    // `origem` and `receita_origem` are the same UUID and the last three columns stay NULL; for an
    // event `origem` is the event's own and `receita_origem` says where it belongs.
    QSqlQuery f = preparar(db, QStringLiteral("INSERT INTO envios_pendentes (origem, tipo, "
                                              "receita_origem, quando, tipo_evento, destino) "
                                              "VALUES (?, ?, ?, ?, ?, ?)"));
    f.addBindValue(origem);
    f.addBindValue(tipo);
    f.addBindValue(receita_origem);
    // An argument the caller left out arrives as an invalid QVariant and is bound as a typed NULL.
    const auto texto = [](const QVariant& v) {
        return v.isValid() ? v : QVariant(QMetaType::fromType<QString>());
    };
    f.addBindValue(texto(quando));
    f.addBindValue(texto(tipo_evento));
    f.addBindValue(texto(destino));
    executar(f);
}

} // namespace

namespace interno {

// Records the prescription, or finds the same page recorded before, inside the caller's
// transaction. `r.id` is where its events go; `origem_usada` that row's origin.
Registro gravar_receita(const QSqlDatabase& db, const NovaReceita& n, QString& origem_usada) {
    // The kind of sheet recorded is the one given.
    documento::ConteudoPagina conteudo = n.conteudo;
    conteudo.tipo_receita = n.tipo_receita;
    const QString logo = hash_de(conteudo.logo_bytes);
    const QString marca = hash_de(conteudo.watermark_bytes);
    // Both image hashes must be ready by now, because the fingerprint covers them. It is taken
    // from the copy, after the kind of sheet was set, so it describes what the row will hold.
    const QString digital = impressao_digital(conteudo, logo, marca);
    const QString sequencia = sequencia_de(conteudo.tipo_receita);
    const ChaveNumero numero = chave_numero(conteudo.numero, sequencia);
    const QString paciente_busca = normalizar_busca(q(conteudo.paciente));
    Registro r;

    // The same page issued before: one more event of it.
    std::optional<Resumo> dono;
    // Three outcomes follow. A row with this key and the same fingerprint is the same page, and
    // r.id is set; a row with another fingerprint is another page, kept in `dono`; no row means
    // the key is free.
    if (!numero.chave.isNull()) {
        QSqlQuery c = preparar(
            db, QStringLiteral(
                    "SELECT %1, impressao_digital, origem FROM receitas WHERE numero_chave = ?")
                    .arg(COLUNAS_RESUMO));
        c.addBindValue(numero.chave);
        executar(c);
        if (c.next()) {
            // The positions rest on COLUNAS_RESUMO having five columns with the id first. A column
            // added there moves the fingerprint from 5 and the origin from 6.
            if (c.value(5).toString() == digital) {
                r.id = c.value(0).toLongLong();
                origem_usada = c.value(6).toString();
            } else {
                dono = resumo_de(c);
            }
        }
    }
    // No number, or one another page holds: the same page was kept without the key.
    if (numero.chave.isNull() || dono) {
        // Say page A holds number 12 and page B was also issued as 12: B was stored with a NULL
        // key. When B is issued again, the query above finds A and sets `dono`, and this one finds
        // B by its fingerprint. Should several rows match, the newest is taken.
        QSqlQuery c = preparar(
            db, QStringLiteral("SELECT id, origem FROM receitas WHERE impressao_digital = ? AND "
                               "numero_chave IS NULL ORDER BY id DESC"));
        c.addBindValue(digital);
        executar(c);
        if (c.next()) {
            r.id = c.value(0).toLongLong();
            origem_usada = c.value(1).toString();
        }
    }
    // A repeated page ends here: its images, words, patient and any reservation are left as they
    // were. `numero_ja_usado` is not filled in either, even if `dono` was found, so the clash is
    // reported when the row is made and not on each repeat.
    if (r.id != 0) {
        r.nova = false;
        return r;
    }

    // Images are keyed by their hash, so pages with the same logo share one row. The test for an
    // empty hash also protects the dereference of `bytes`, which is null in that case.
    const auto guardar_imagem = [&db](const QString& hash, const documento::BytesImagem& bytes) {
        if (hash.isEmpty())
            return;
        QSqlQuery c = preparar(db, QStringLiteral("INSERT INTO imagens (hash, bytes) "
                                                  "VALUES (?, ?) ON CONFLICT (hash) DO NOTHING"));
        c.addBindValue(hash);
        c.addBindValue(QByteArray(bytes->data(), std::ssize(*bytes)));
        executar(c);
    };
    guardar_imagem(logo, conteudo.logo_bytes);
    if (marca != logo)
        guardar_imagem(marca, conteudo.watermark_bytes);

    // The page's values first, in the table's order, then the columns of the history's own.
    static const QString inserir = [] {
        // Built once and reused. The names added here must keep the order of the addBindValue
        // calls below, since the placeholders are matched by position alone.
        const QStringList colunas =
            colunas_da_pagina() + QStringList{QStringLiteral("numero_chave"),
                                              QStringLiteral("numero_valor"),
                                              QStringLiteral("paciente_busca"),
                                              QStringLiteral("logo_path"),
                                              QStringLiteral("watermark_path"),
                                              QStringLiteral("logo_hash"),
                                              QStringLiteral("watermark_hash"),
                                              QStringLiteral("emitida_em"),
                                              QStringLiteral("impressao_digital"),
                                              QStringLiteral("extras"),
                                              QStringLiteral("origem"),
                                              QStringLiteral("sequencia")};
        // One placeholder is written out and the others are repeated: for three columns, "?" and
        // two times ", ?" give "?, ?, ?".
        return QStringLiteral("INSERT INTO receitas (%1) VALUES (?%2) RETURNING id")
            .arg(colunas.join(QStringLiteral(", ")),
                 QStringLiteral(", ?").repeated(colunas.size() - 1));
    }();
    QSqlQuery c = preparar(db, inserir);
    for (const ValorGuardado& v : VALORES_GUARDADOS) {
        if (em_coluna(v))
            c.addBindValue(na_coluna(conteudo, v));
    }
    // A number already used stays on the page, not in the unique key.
    c.addBindValue(dono ? QVariant(QMetaType::fromType<QString>()) : numero.chave);
    // Bound even when the key above is NULL, so the row of a page whose number was taken still has
    // its number's value.
    c.addBindValue(numero.valor);
    c.addBindValue(paciente_busca);
    c.addBindValue(q(conteudo.logo_path));
    c.addBindValue(q(conteudo.watermark_path));
    c.addBindValue(ou_nulo(logo));
    c.addBindValue(ou_nulo(marca));
    c.addBindValue(n.quando);
    c.addBindValue(digital);
    c.addBindValue(extras_em_json(conteudo));
    c.addBindValue(n.origem);
    c.addBindValue(sequencia);
    executar(c);
    // The new id comes back as the row of RETURNING, so it has to be fetched like a result; no row
    // is treated as a failed insert.
    if (!c.next())
        throw ErroSql{c.lastError()};
    r.id = c.value(0).toLongLong();
    r.nova = true;
    r.numero_ja_usado = dono;
    origem_usada = n.origem;
    // The INSERT stays active while its returned row is open. It is closed before the other
    // statements and the commit run.
    c.finish();

    // The number is this prescription's now: its reservation, whoever held it, is over.
    if (!numero.chave.isNull() && !dono) {
        // Done in the same transaction as the insert, so there is no moment when the number is
        // neither reserved nor used. When another page holds the number, the reservation is not
        // touched.
        QSqlQuery d = preparar(db, QStringLiteral("DELETE FROM reservas WHERE numero_chave = ?"));
        d.addBindValue(numero.chave);
        executar(d);
    }

    // A name such as "ana lima ana" gives two words, "ana" and "lima". The number and the date
    // join the same list behind their marks, which keep them apart from words of a name.
    QStringList palavras = paciente_busca.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    palavras.removeDuplicates();
    // Found by its number whatever its sequence.
    if (const ChaveNumero n = chave_numero(conteudo.numero); !n.chave.isNull())
        palavras << MARCA_NUMERO + n.chave.toString();
    if (const QString data = q(conteudo.data_emissao).trimmed(); !data.isEmpty())
        palavras << MARCA_DATA + data;
    QSqlQuery w =
        preparar(db, QStringLiteral("INSERT INTO palavras (palavra, receita_id) VALUES (?, ?)"));
    // One prepared statement serves the whole list; the two values are bound afresh for each run.
    for (const QString& palavra : palavras) {
        w.addBindValue(palavra);
        w.addBindValue(qlonglong(r.id));
        executar(w);
    }

    // The latest page decides the name and address kept. A page of 10:00 recorded from the journal
    // after one of 11:00 changes nothing, while an equal moment does overwrite. The moments are
    // compared as stored, so this rests on texto_utc writing them in a form that sorts by time.
    if (!paciente_busca.isEmpty()) {
        QSqlQuery p =
            preparar(db, QStringLiteral(
                             "INSERT INTO pacientes (nome_busca, nome, endereco, ultima_em) VALUES "
                             "(?, ?, ?, ?) ON CONFLICT (nome_busca) DO UPDATE SET nome = "
                             "excluded.nome, endereco = excluded.endereco, ultima_em = "
                             "excluded.ultima_em WHERE excluded.ultima_em >= pacientes.ultima_em"));
        p.addBindValue(paciente_busca);
        p.addBindValue(q(conteudo.paciente));
        p.addBindValue(q(conteudo.endereco_paciente));
        p.addBindValue(n.quando);
        executar(p);
    }
    return r;
}

// One event of the prescription `id`; one already recorded (by its origin) is not again.
void gravar_evento(const QSqlDatabase& db, std::int64_t id, const QString& quando,
                   Evento::Tipo tipo, const QString& destino, const QString& origem) {
    // A repeated origin is passed over without an error, and the caller is not told whether a row
    // was added.
    QSqlQuery e = preparar(db, QStringLiteral("INSERT INTO eventos (receita_id, quando, tipo, "
                                              "destino, origem) VALUES (?, ?, ?, ?, ?) "
                                              "ON CONFLICT (origem) DO NOTHING"));
    e.addBindValue(qlonglong(id));
    e.addBindValue(quando);
    e.addBindValue(nome_do_tipo(tipo));
    e.addBindValue(destino);
    e.addBindValue(origem);
    executar(e);
}

// What a SELECT must list, in this order, for mesma_pagina to read its row.
const QString COLUNAS_PAGINA =
    (colunas_da_pagina() << QStringLiteral("extras")).join(QStringLiteral(", "));
// `i` is the position of the first page column in the row, so other columns may come before it.
// Each column is read into a blank page the way ler does it, and only that member is compared. The
// image hashes are not looked at.
bool mesma_pagina(const QSqlQuery& c, int i, const documento::ConteudoPagina& p) {
    for (const ValorGuardado& v : VALORES_GUARDADOS) {
        if (!em_coluna(v))
            continue;
        documento::ConteudoPagina lido;
        da_coluna(c.value(i++), lido, v);
        if (!std::visit([&](auto membro) { return lido.*membro == p.*membro; }, v.membro))
            return false;
    }
    // After the loop `i` stands on the extras column. The comparison is of JSON text, so it needs
    // extras_em_json to write equal values in the same way.
    return c.value(i).toString() == extras_em_json(p);
}

} // namespace interno

Registro Historico::registrar(const documento::ConteudoPagina& conteudo,
                              const std::string& tipo_receita, const Evento& evento) {
    return registrar(conteudo, tipo_receita, evento, Envio::Local);
}

Registro Historico::registrar(const documento::ConteudoPagina& conteudo,
                              const std::string& tipo_receita, const Evento& evento, Envio envio) {
    // The moment and both origins are fixed outside the block, so running the block again would
    // use the same ones and not make a second identity.
    const QString quando = texto_utc(evento.quando);
    const QString origem = nova_origem();
    const QString origem_evento = nova_origem();
    return com_banco([&] {
        // The false asks Qt for the connection as it stands, without trying to open it.
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db, em_lote_);
        QString origem_usada;
        // For a page recorded before, `origem` is dropped and `origem_usada` comes back with the
        // origin of the existing row. What is queued below must use the latter, or it would name a
        // prescription that has no row.
        const Registro r =
            gravar_receita(db, {conteudo, tipo_receita, quando, origem}, origem_usada);
        gravar_evento(db, r.id, quando, evento.tipo, q(evento.destino), origem_evento);
        // Queued before the commit, so the record and its place in the queue are kept together or
        // not at all.
        if (envio == Envio::Pendente) {
            // A new prescription goes with its events; one more event of one recorded before
            // goes alone, after it.
            if (r.nova)
                enfileirar(db, RECEITA, origem_usada, origem_usada);
            else
                enfileirar(db, EVENTO, origem_evento, origem_usada, quando,
                           nome_do_tipo(evento.tipo), q(evento.destino));
        }
        t.confirmar();
        return r;
    });
}

// Looks for what is already there from the narrowest match to the widest: the event's origin, then
// the prescription's origin, then, in gravar_receita, the number and fingerprint. Each step that
// matches leaves less to write.
Registro Historico::registrar(const PaginaPendente& p) {
    const QString quando = texto_utc(p.evento.quando);
    const QString origem_evento = q(p.origem_evento);
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db, em_lote_);
        Registro r;
        // Stays false unless gravar_receita makes a row; the choice of what to queue at the end
        // depends on it.
        r.nova = false;
        // Recorded before (a journal read twice, another window that got there first).
        QSqlQuery feito = preparar(db, QStringLiteral("SELECT receita_id FROM eventos WHERE "
                                                      "origem = ?"));
        feito.addBindValue(origem_evento);
        executar(feito);
        // The event's row is proof that this entry was already recorded, so nothing is written or
        // queued again, and there is nothing to confirm.
        if (feito.next()) {
            r.id = feito.value(0).toLongLong();
            return r;
        }
        feito.finish();
        // A new page is found by its own origin; an entry with an empty `origem` is an event alone
        // and names the prescription it belongs to.
        const QString receita_origem = q(p.origem.empty() ? p.receita_origem : p.origem);
        QSqlQuery c = preparar(db, QStringLiteral("SELECT id FROM receitas WHERE origem = ?"));
        c.addBindValue(receita_origem);
        executar(c);
        QString origem_usada = receita_origem;
        // The prescription may be in already without this event. Then only the event is added, and
        // it is queued alone because r.nova is still false.
        if (c.next()) {
            r.id = c.value(0).toLongLong();
        } else if (!p.origem.empty()) {
            c.finish();
            // The same page may have been recorded under another origin. Then gravar_receita
            // returns that row with `nova` false and changes `origem_usada`, and the event is
            // attached and queued under the existing prescription.
            r = gravar_receita(db, {p.conteudo, p.tipo_receita, quando, receita_origem},
                               origem_usada);
        } else {
            // With no row to attach to, nothing goes into `eventos` and the returned id stays 0.
            c.finish();
            // A prescription of the server's: the event waits to be sent with its origin.
            if (p.compartilhado)
                enfileirar(db, EVENTO, origem_evento, receita_origem, quando,
                           nome_do_tipo(p.evento.tipo), q(p.evento.destino));
            t.confirmar();
            return r;
        }
        gravar_evento(db, r.id, quando, p.evento.tipo, q(p.evento.destino), origem_evento);
        if (p.compartilhado) {
            if (r.nova)
                enfileirar(db, RECEITA, origem_usada, origem_usada);
            else
                enfileirar(db, EVENTO, origem_evento, origem_usada, quando,
                           nome_do_tipo(p.evento.tipo), q(p.evento.destino));
        }
        t.confirmar();
        return r;
    });
}

void Historico::registrar_evento(std::int64_t id, const Evento& evento) {
    registrar_evento(id, evento, Envio::Local);
}

void Historico::registrar_evento(std::int64_t id, const Evento& evento, Envio envio) {
    const QString quando = texto_utc(evento.quando);
    const QString origem_evento = nova_origem();
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        // The prescription is looked up first so that an unknown id is refused before anything is
        // written, and because the queue needs its origin, not its local id.
        QSqlQuery existe =
            preparar(db, QStringLiteral("SELECT id, origem FROM receitas WHERE id = ?"));
        existe.addBindValue(qlonglong(id));
        executar(existe);
        if (!existe.next())
            throw ErroHistorico(textos::RECEITA_AUSENTE.arg(id).toStdString());
        // Taken before finish(), which discards the row.
        const QString origem = existe.value(1).toString();
        existe.finish();
        gravar_evento(db, id, quando, evento.tipo, q(evento.destino), origem_evento);
        if (envio == Envio::Pendente)
            enfileirar(db, EVENTO, origem_evento, origem, quando, nome_do_tipo(evento.tipo),
                       q(evento.destino));
        t.confirmar();
        return 0;
    });
}

// For a prescription known by its origin alone: nothing checks that it has a row here, no row is
// added to `eventos`, and only the queue receives the event.
void Historico::registrar_evento_pendente(const std::string& origem_receita, const Evento& evento) {
    const QString quando = texto_utc(evento.quando);
    const QString origem_evento = nova_origem();
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        enfileirar(db, EVENTO, origem_evento, q(origem_receita), quando, nome_do_tipo(evento.tipo),
                   q(evento.destino));
        t.confirmar();
        return 0;
    });
}

Receita Historico::ler(std::int64_t id) {
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        // The loop below leaves `i` just past the page's values, and the seven columns named here
        // are read from there. With 20 page columns, logo_path is at 20, extras at 25 and origem
        // at 26, so a column added in the middle moves those after it.
        static const QString selecionar =
            QStringLiteral("SELECT %1, logo_path, watermark_path, logo_hash, watermark_hash, "
                           "emitida_em, extras, origem FROM receitas WHERE id = ?")
                .arg(colunas_da_pagina().join(QStringLiteral(", ")));
        QSqlQuery c = preparar(db, selecionar);
        c.addBindValue(qlonglong(id));
        executar(c);
        if (!c.next())
            throw ErroHistorico(textos::RECEITA_AUSENTE.arg(id).toStdString());
        Receita r;
        r.id = id;
        documento::ConteudoPagina& p = r.conteudo;
        int i = 0;
        for (const ValorGuardado& v : VALORES_GUARDADOS) {
            if (em_coluna(v))
                da_coluna(c.value(i++), p, v);
        }
        // The page is drawn from the values alone: its kind of sheet is one of them.
        r.tipo_receita = p.tipo_receita;
        p.logo_path = s(c.value(i));
        p.watermark_path = s(c.value(i + 1));
        const QString hash_logo = c.value(i + 2).toString();
        const QString hash_marca = c.value(i + 3).toString();
        r.emitida_em = de_texto_utc(c.value(i + 4).toString());
        // Completes the same page with the values that have no column of their own.
        ler_extras(c.value(i + 5).toString(), p);
        r.origem = s(c.value(i + 6));
        c.finish();

        // A hash with no stored bytes is an error, so a page that had an image is not returned as
        // if it had none. The message carries the hash in the place of the id.
        const auto imagem = [&db](const QString& hash) -> documento::BytesImagem {
            QSqlQuery i = preparar(db, QStringLiteral("SELECT bytes FROM imagens WHERE hash = ?"));
            i.addBindValue(hash);
            executar(i);
            if (!i.next())
                throw ErroHistorico(textos::RECEITA_AUSENTE.arg(hash).toStdString());
            return std::make_shared<const std::string>(i.value(0).toByteArray().toStdString());
        };
        // A page issued without an image is drawn again without it, whatever its path names
        // today.
        if (hash_logo.isEmpty())
            p.logo_path.clear();
        else
            p.logo_bytes = imagem(hash_logo);
        // When both hashes are equal the logo's bytes are shared and not read a second time. The
        // logo must therefore be loaded first.
        if (hash_marca.isEmpty())
            p.watermark_path.clear();
        else
            p.watermark_bytes = hash_marca == hash_logo ? p.logo_bytes : imagem(hash_marca);

        // Events come in the order they were recorded, which may differ from the order of `quando`
        // when one waited in the journal.
        QSqlQuery e = preparar(db, QStringLiteral("SELECT tipo, destino, quando, origem FROM "
                                                  "eventos WHERE receita_id = ? ORDER BY id"));
        e.addBindValue(qlonglong(id));
        executar(e);
        while (e.next()) {
            // The two lists run in parallel: the origin at a position belongs to the event at the
            // same position, so both must grow together.
            r.eventos.push_back({tipo_de_nome(e.value(0).toString()), s(e.value(1)),
                                 de_texto_utc(e.value(2).toString())});
            r.origem_eventos.push_back(s(e.value(3)));
        }
        return r;
    });
}

} // namespace medifolha::historico
