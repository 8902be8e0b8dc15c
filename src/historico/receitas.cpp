// Recording a page and its events, and reading it back: the fingerprint that tells the same
// page issued again, and the comparison that tells another page of the same number.

#include "historico/interno.h"

#include "historico/extras.h"
#include "historico/normalizar.h"
#include "historico/pendentes.h"

#include <QCryptographicHash>

#include <memory>
#include <string_view>

namespace medifolha::historico {

namespace {

QString hash_de(const documento::BytesImagem& bytes) {
    if (!bytes)
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes->data(), std::ssize(*bytes)),
                                 QCryptographicHash::Sha256)
            .toHex());
}

QVariant ou_nulo(const QString& t) {
    return t.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t);
}

// Of everything that makes the page: the same page issued again has the same one.
QString impressao_digital(const documento::ConteudoPagina& c, const std::string& tipo,
                          const QString& logo, const QString& marca) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    const auto juntar = [&h](std::string_view v) {
        const quint32 n = static_cast<quint32>(v.size());
        h.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
        h.addData(QByteArrayView(v.data(), std::ssize(v)));
    };
    for (const std::string* v : {&c.numero, &c.data_emissao, &c.paciente, &c.endereco_paciente,
                                 &c.descritivo, &c.assinatura, &c.especialidade, &c.documento,
                                 &c.rqe, &c.endereco_consultorio, &c.telefone_consultorio, &tipo})
        juntar(*v);
    juntar(c.duas_vias ? "2" : "1");
    juntar(logo.toStdString());
    juntar(marca.toStdString());
    // Only a page that has such values: the pages recorded before they were kept keep their
    // fingerprint.
    if (const QString extras = extras_em_json(c); extras != QStringLiteral("{}"))
        juntar(extras.toStdString());
    return QString::fromLatin1(h.result().toHex().left(32));
}

// What waits to be sent: a prescription (with its events) or an event alone.
void enfileirar(const QSqlDatabase& db, const QString& tipo, const QString& origem,
                const QString& receita_origem, const QVariant& quando = {},
                const QVariant& tipo_evento = {}, const QVariant& destino = {}) {
    QSqlQuery f = preparar(db, QStringLiteral("INSERT INTO envios_pendentes (origem, tipo, "
                                              "receita_origem, quando, tipo_evento, destino) "
                                              "VALUES (?, ?, ?, ?, ?, ?)"));
    f.addBindValue(origem);
    f.addBindValue(tipo);
    f.addBindValue(receita_origem);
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
    const documento::ConteudoPagina& conteudo = n.conteudo;
    const QString logo = hash_de(conteudo.logo_bytes);
    const QString marca = hash_de(conteudo.watermark_bytes);
    const QString digital = impressao_digital(conteudo, n.tipo_receita, logo, marca);
    const ChaveNumero numero = chave_numero(conteudo.numero);
    const QString paciente_busca = normalizar_busca(q(conteudo.paciente));
    Registro r;

    // The same page issued before: one more event of it.
    std::optional<Resumo> dono;
    if (!numero.chave.isNull()) {
        QSqlQuery c = preparar(
            db, QStringLiteral(
                    "SELECT %1, impressao_digital, origem FROM receitas WHERE numero_chave = ?")
                    .arg(COLUNAS_RESUMO));
        c.addBindValue(numero.chave);
        executar(c);
        if (c.next()) {
            if (c.value(5).toString() == digital) {
                r.id = c.value(0).toLongLong();
                origem_usada = c.value(6).toString();
            } else {
                dono = resumo_de(c);
            }
        }
    } else {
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
    if (r.id != 0) {
        r.nova = false;
        return r;
    }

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

    QSqlQuery c = preparar(
        db, QStringLiteral(
                "INSERT INTO receitas (numero, numero_chave, numero_valor, data_emissao, "
                "paciente, paciente_busca, endereco_paciente, descritivo, assinatura, "
                "especialidade, documento, rqe, endereco_consultorio, telefone_consultorio, "
                "duas_vias, tipo_receita, logo_path, watermark_path, logo_hash, "
                "watermark_hash, emitida_em, impressao_digital, extras, origem) VALUES (?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    c.addBindValue(q(conteudo.numero));
    // A number already used stays on the page, not in the unique key.
    c.addBindValue(dono ? QVariant(QMetaType::fromType<QString>()) : numero.chave);
    c.addBindValue(numero.valor);
    c.addBindValue(q(conteudo.data_emissao));
    c.addBindValue(q(conteudo.paciente));
    c.addBindValue(paciente_busca);
    c.addBindValue(q(conteudo.endereco_paciente));
    c.addBindValue(q(conteudo.descritivo));
    c.addBindValue(q(conteudo.assinatura));
    c.addBindValue(q(conteudo.especialidade));
    c.addBindValue(q(conteudo.documento));
    c.addBindValue(q(conteudo.rqe));
    c.addBindValue(q(conteudo.endereco_consultorio));
    c.addBindValue(q(conteudo.telefone_consultorio));
    c.addBindValue(conteudo.duas_vias ? 1 : 0);
    c.addBindValue(ou_nulo(q(n.tipo_receita)));
    c.addBindValue(q(conteudo.logo_path));
    c.addBindValue(q(conteudo.watermark_path));
    c.addBindValue(ou_nulo(logo));
    c.addBindValue(ou_nulo(marca));
    c.addBindValue(n.quando);
    c.addBindValue(digital);
    c.addBindValue(extras_em_json(conteudo));
    c.addBindValue(n.origem);
    executar(c);
    if (!c.next())
        throw ErroSql{c.lastError()};
    r.id = c.value(0).toLongLong();
    r.nova = true;
    r.numero_ja_usado = dono;
    origem_usada = n.origem;
    c.finish();

    // The number is this prescription's now: its reservation, whoever held it, is over.
    if (!numero.chave.isNull() && !dono) {
        QSqlQuery d = preparar(db, QStringLiteral("DELETE FROM reservas WHERE numero_chave = ?"));
        d.addBindValue(numero.chave);
        executar(d);
    }

    QStringList palavras = paciente_busca.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    palavras.removeDuplicates();
    if (!numero.chave.isNull())
        palavras << MARCA_NUMERO + numero.chave.toString();
    if (const QString data = q(conteudo.data_emissao).trimmed(); !data.isEmpty())
        palavras << MARCA_DATA + data;
    QSqlQuery w =
        preparar(db, QStringLiteral("INSERT INTO palavras (palavra, receita_id) VALUES (?, ?)"));
    for (const QString& palavra : palavras) {
        w.addBindValue(palavra);
        w.addBindValue(qlonglong(r.id));
        executar(w);
    }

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

// Whether the row of `c`, from column `i` on (numero, paciente, endereco_paciente, descritivo,
// assinatura, especialidade, documento, rqe, endereco_consultorio, telefone_consultorio,
// data_emissao, duas_vias, tipo_receita, extras), holds the values of `p`.
const QString COLUNAS_PAGINA = QStringLiteral(
    "numero, paciente, endereco_paciente, descritivo, assinatura, especialidade, documento, "
    "rqe, endereco_consultorio, telefone_consultorio, data_emissao, duas_vias, tipo_receita, "
    "extras");
bool mesma_pagina(const QSqlQuery& c, int i, const documento::ConteudoPagina& p) {
    const std::string* valores[] = {&p.numero,
                                    &p.paciente,
                                    &p.endereco_paciente,
                                    &p.descritivo,
                                    &p.assinatura,
                                    &p.especialidade,
                                    &p.documento,
                                    &p.rqe,
                                    &p.endereco_consultorio,
                                    &p.telefone_consultorio,
                                    &p.data_emissao};
    bool igual = true;
    for (const std::string* v : valores)
        igual = igual && s(c.value(i++)) == *v;
    return igual && (c.value(i).toInt() != 0) == p.duas_vias &&
           s(c.value(i + 1)) == p.tipo_receita && c.value(i + 2).toString() == extras_em_json(p);
}

} // namespace interno

Registro Historico::registrar(const documento::ConteudoPagina& conteudo,
                              const std::string& tipo_receita, const Evento& evento) {
    return registrar(conteudo, tipo_receita, evento, Envio::Local);
}

Registro Historico::registrar(const documento::ConteudoPagina& conteudo,
                              const std::string& tipo_receita, const Evento& evento, Envio envio) {
    const QString quando = texto_utc(evento.quando);
    const QString origem = nova_origem();
    const QString origem_evento = nova_origem();
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db, em_lote_);
        QString origem_usada;
        const Registro r =
            gravar_receita(db, {conteudo, tipo_receita, quando, origem}, origem_usada);
        gravar_evento(db, r.id, quando, evento.tipo, q(evento.destino), origem_evento);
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

Registro Historico::registrar(const PaginaPendente& p) {
    const QString quando = texto_utc(p.evento.quando);
    const QString origem_evento = q(p.origem_evento);
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db, em_lote_);
        Registro r;
        r.nova = false;
        // Recorded before (a journal read twice, another window that got there first).
        QSqlQuery feito = preparar(db, QStringLiteral("SELECT receita_id FROM eventos WHERE "
                                                      "origem = ?"));
        feito.addBindValue(origem_evento);
        executar(feito);
        if (feito.next()) {
            r.id = feito.value(0).toLongLong();
            return r;
        }
        feito.finish();
        const QString receita_origem = q(p.origem.empty() ? p.receita_origem : p.origem);
        QSqlQuery c = preparar(db, QStringLiteral("SELECT id FROM receitas WHERE origem = ?"));
        c.addBindValue(receita_origem);
        executar(c);
        QString origem_usada = receita_origem;
        if (c.next()) {
            r.id = c.value(0).toLongLong();
        } else if (!p.origem.empty()) {
            c.finish();
            r = gravar_receita(db, {p.conteudo, p.tipo_receita, quando, receita_origem},
                               origem_usada);
        } else {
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
        QSqlQuery existe =
            preparar(db, QStringLiteral("SELECT id, origem FROM receitas WHERE id = ?"));
        existe.addBindValue(qlonglong(id));
        executar(existe);
        if (!existe.next())
            throw ErroHistorico(textos::RECEITA_AUSENTE.arg(id).toStdString());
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
        QSqlQuery c = preparar(
            db, QStringLiteral(
                    "SELECT numero, data_emissao, paciente, endereco_paciente, descritivo, "
                    "assinatura, especialidade, documento, rqe, endereco_consultorio, "
                    "telefone_consultorio, duas_vias, tipo_receita, logo_path, watermark_path, "
                    "logo_hash, watermark_hash, emitida_em, extras, origem FROM receitas WHERE id "
                    "= ?"));
        c.addBindValue(qlonglong(id));
        executar(c);
        if (!c.next())
            throw ErroHistorico(textos::RECEITA_AUSENTE.arg(id).toStdString());
        Receita r;
        r.id = id;
        documento::ConteudoPagina& p = r.conteudo;
        std::string* campos[] = {&p.numero,
                                 &p.data_emissao,
                                 &p.paciente,
                                 &p.endereco_paciente,
                                 &p.descritivo,
                                 &p.assinatura,
                                 &p.especialidade,
                                 &p.documento,
                                 &p.rqe,
                                 &p.endereco_consultorio,
                                 &p.telefone_consultorio};
        int i = 0;
        for (std::string* campo : campos)
            *campo = s(c.value(i++));
        p.duas_vias = c.value(11).toInt() != 0;
        r.tipo_receita = s(c.value(12));
        // The page is drawn from the values alone: its kind of sheet is one of them.
        p.tipo_receita = r.tipo_receita;
        p.logo_path = s(c.value(13));
        p.watermark_path = s(c.value(14));
        const QString hash_logo = c.value(15).toString();
        const QString hash_marca = c.value(16).toString();
        r.emitida_em = de_texto_utc(c.value(17).toString());
        ler_extras(c.value(18).toString(), p);
        r.origem = s(c.value(19));
        c.finish();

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
        if (hash_marca.isEmpty())
            p.watermark_path.clear();
        else
            p.watermark_bytes = hash_marca == hash_logo ? p.logo_bytes : imagem(hash_marca);

        QSqlQuery e = preparar(db, QStringLiteral("SELECT tipo, destino, quando, origem FROM "
                                                  "eventos WHERE receita_id = ? ORDER BY id"));
        e.addBindValue(qlonglong(id));
        executar(e);
        while (e.next()) {
            r.eventos.push_back({tipo_de_nome(e.value(0).toString()), s(e.value(1)),
                                 de_texto_utc(e.value(2).toString())});
            r.origem_eventos.push_back(s(e.value(3)));
        }
        return r;
    });
}

} // namespace medifolha::historico
