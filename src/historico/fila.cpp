// The local history's queue of what waits to be sent to the server, and the server's side
// of receiving it.

#include "historico/interno.h"

namespace medifolha::historico {

namespace {

// The queue's rows that are sent: not those of a prescription with a row set aside, which
// wait with it (its events would otherwise reach a server that does not have it).
const QString NA_FILA = QStringLiteral(
    "receita_origem NOT IN (SELECT receita_origem FROM envios_pendentes WHERE separado <> 0)");

// The server refused a row of the queue.
struct Recusa {
    QString erro;
};

} // namespace

struct Historico::Recebida {
    std::int64_t id = 0;
    QString origem; // the server's origin of the prescription (the same page's, if it had one)
    std::optional<Resumo> numero_ja_usado;
};

int Historico::pendentes() {
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT COUNT(DISTINCT receita_origem) FROM "
                                              "envios_pendentes WHERE %1")
                                   .arg(NA_FILA));
        executar(c);
        return c.next() ? c.value(0).toInt() : 0;
    });
}

bool Historico::recusada(long long id, const QString& erro) {
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        QSqlQuery u = preparar(db, QStringLiteral("UPDATE envios_pendentes SET tentativas = "
                                                  "tentativas + 1, ultimo_erro = ?, separado = "
                                                  "CASE WHEN tentativas + 1 >= ? THEN 1 ELSE 0 "
                                                  "END WHERE id = ?"));
        u.addBindValue(erro);
        u.addBindValue(TENTATIVAS_ENVIO);
        u.addBindValue(id);
        executar(u);
        QSqlQuery c =
            preparar(db, QStringLiteral("SELECT separado FROM envios_pendentes WHERE id = ?"));
        c.addBindValue(id);
        executar(c);
        const bool separado = c.next() && c.value(0).toInt() != 0;
        c.finish();
        t.confirmar();
        return separado;
    });
}

NaoEnviadas Historico::nao_enviadas() {
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        NaoEnviadas n;
        QSqlQuery c = preparar(db, QStringLiteral("SELECT COUNT(DISTINCT receita_origem) FROM "
                                                  "envios_pendentes WHERE NOT (%1)")
                                       .arg(NA_FILA));
        executar(c);
        n.quantas = c.next() ? c.value(0).toInt() : 0;
        c.finish();
        if (n.quantas > 0) {
            QSqlQuery m = preparar(db, QStringLiteral("SELECT ultimo_erro FROM envios_pendentes "
                                                      "WHERE separado <> 0 ORDER BY id DESC "
                                                      "LIMIT 1"));
            executar(m);
            if (m.next())
                n.motivo = m.value(0).toString();
        }
        return n;
    });
}

void Historico::reenviar_separadas() {
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        executar(db, QStringLiteral("UPDATE envios_pendentes SET separado = 0, tentativas = 0 "
                                    "WHERE separado <> 0 OR tentativas <> 0"));
        t.confirmar();
        return 0;
    });
}

Historico::Recebida Historico::receber(const Receita& receita) {
    const QString quando = texto_utc(receita.emitida_em);
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        Recebida r;
        QSqlQuery c = preparar(db, QStringLiteral("SELECT id FROM receitas WHERE origem = ?"));
        c.addBindValue(q(receita.origem));
        executar(c);
        if (c.next()) {
            // Sent before (the local removal did not follow): nothing is recorded twice.
            r.id = c.value(0).toLongLong();
            r.origem = q(receita.origem);
        } else {
            c.finish();
            const Registro g = gravar_receita(
                db, {receita.conteudo, receita.tipo_receita, quando, q(receita.origem)}, r.origem);
            r.id = g.id;
            r.numero_ja_usado = g.numero_ja_usado;
        }
        for (std::size_t i = 0; i < receita.eventos.size(); ++i) {
            const Evento& e = receita.eventos[i];
            const std::string origem =
                i < receita.origem_eventos.size() ? receita.origem_eventos[i] : std::string();
            gravar_evento(db, r.id, texto_utc(e.quando), e.tipo, q(e.destino),
                          origem.empty() ? nova_origem() : q(origem));
        }
        t.confirmar();
        return r;
    });
}

bool Historico::receber_evento(const std::string& origem_receita, const Evento& evento,
                               const QString& origem) {
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        QSqlQuery c = preparar(db, QStringLiteral("SELECT id FROM receitas WHERE origem = ?"));
        c.addBindValue(q(origem_receita));
        executar(c);
        if (!c.next())
            return false;
        const std::int64_t id = c.value(0).toLongLong();
        c.finish();
        gravar_evento(db, id, texto_utc(evento.quando), evento.tipo, q(evento.destino), origem);
        t.confirmar();
        return true;
    });
}

ResultadoEnvio Historico::enviar_pendentes(Historico& servidor) {
    ResultadoEnvio resultado;
    try {
        for (;;) {
            struct Pendente {
                qlonglong id = 0;
                QString origem, tipo, receita_origem, quando, tipo_evento, destino;
            };
            const std::optional<Pendente> p = com_banco([&]() -> std::optional<Pendente> {
                QSqlQuery c = preparar(
                    QSqlDatabase::database(nome_conexao_, false),
                    QStringLiteral("SELECT id, origem, tipo, receita_origem, quando, tipo_evento, "
                                   "destino FROM envios_pendentes WHERE %1 ORDER BY id LIMIT 1")
                        .arg(NA_FILA));
                executar(c);
                if (!c.next())
                    return std::nullopt;
                return Pendente{c.value(0).toLongLong(), c.value(1).toString(),
                                c.value(2).toString(),   c.value(3).toString(),
                                c.value(4).toString(),   c.value(5).toString(),
                                c.value(6).toString()};
            });
            if (!p)
                break;

            QString origem_servidor = p->receita_origem;
            std::optional<Conflito> conflito;
            bool enviada = false;
            // What the server refuses (a rule of its own, a right) counts against the row; the
            // server away, or the local file, do not.
            const auto no_servidor = [&](auto&& f) {
                try {
                    return f();
                } catch (const ErroForaDoAr&) {
                    throw;
                } catch (const ErroVersao&) {
                    throw;
                } catch (const ErroHistorico& e) {
                    throw Recusa{QString::fromUtf8(e.what())};
                }
            };
            try {
                if (p->tipo == RECEITA) {
                    const std::optional<std::int64_t> id =
                        com_banco([&]() -> std::optional<std::int64_t> {
                            QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                                                   QStringLiteral("SELECT id FROM receitas WHERE "
                                                                  "origem = ?"));
                            c.addBindValue(p->origem);
                            executar(c);
                            if (!c.next())
                                return std::nullopt;
                            return c.value(0).toLongLong();
                        });
                    if (id) {
                        const Receita local = ler(*id);
                        const Recebida r = no_servidor([&] { return servidor.receber(local); });
                        origem_servidor = r.origem;
                        enviada = true;
                        if (r.numero_ja_usado)
                            conflito = Conflito{local.origem,
                                                local.id,
                                                r.id,
                                                local.conteudo.numero,
                                                local.conteudo.paciente,
                                                *r.numero_ja_usado};
                    }
                } else {
                    const Evento e{tipo_de_nome(p->tipo_evento), p->destino.toStdString(),
                                   de_texto_utc(p->quando)};
                    if (!no_servidor([&] {
                            return servidor.receber_evento(p->receita_origem.toStdString(), e,
                                                           p->origem);
                        }))
                        resultado.erro = textos::EVENTO_SEM_RECEITA.arg(p->destino, p->quando);
                }
            } catch (const Recusa& r) {
                if (recusada(p->id, r.erro))
                    continue;
                resultado.erro = r.erro;
                resultado.recusada = true;
                break;
            }

            // Taken off the queue only now: a failure before this sends it again, and the
            // server finds it by its origin.
            com_banco([&] {
                const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
                Transacao t(*dialeto_, db);
                QSqlQuery d = preparar(db, QStringLiteral("DELETE FROM envios_pendentes WHERE "
                                                          "id = ?"));
                d.addBindValue(p->id);
                executar(d);
                if (origem_servidor != p->receita_origem) {
                    // The same page was on the server already: here it takes that one's
                    // origin, and so do its events still waiting.
                    for (const QString& sql :
                         {QStringLiteral("UPDATE receitas SET origem = ? WHERE origem = ?"),
                          QStringLiteral("UPDATE envios_pendentes SET receita_origem = ? WHERE "
                                         "receita_origem = ?")}) {
                        QSqlQuery u = preparar(db, sql);
                        u.addBindValue(origem_servidor);
                        u.addBindValue(p->receita_origem);
                        executar(u);
                    }
                }
                t.confirmar();
                return 0;
            });
            if (enviada)
                ++resultado.enviadas;
            if (conflito)
                resultado.conflitos.push_back(*conflito);
        }
    } catch (const ErroForaDoAr& e) {
        resultado.fora_do_ar = true;
        resultado.erro = QString::fromUtf8(e.what());
    } catch (const ErroHistorico& e) {
        resultado.erro = QString::fromUtf8(e.what());
    }
    try {
        resultado.restantes = pendentes();
    } catch (const ErroHistorico& e) {
        if (resultado.erro.isEmpty())
            resultado.erro = QString::fromUtf8(e.what());
    }
    return resultado;
}

} // namespace medifolha::historico
