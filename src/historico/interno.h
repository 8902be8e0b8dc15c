#pragma once
// What the history's parts (historico.cpp, receitas.cpp, numeros.cpp, fila.cpp, busca.cpp,
// modelos_texto.cpp) share: statements and their failures, the transaction, the number's key,
// the calls that run on an open database. Only those parts include it.

#include "document/sequencia.h"
#include "historico/historico.h"

#include "historico/arquivo_banco.h"
#include "historico/dialeto.h"
#include "historico/textos.h"
#include "historico/vigia.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <optional>
#include <string>

namespace medifolha::historico::interno {

// How an event's kind is written in the `tipo` column. A kind this version does not know
// reads as saved.
inline QString nome_do_tipo(Evento::Tipo tipo) {
    switch (tipo) {
    case Evento::Tipo::Impresso:
        return QStringLiteral("impresso");
    case Evento::Tipo::Assinado:
        return QStringLiteral("assinado");
    case Evento::Tipo::Salvo:
        break;
    }
    return QStringLiteral("salvo");
}

inline Evento::Tipo tipo_de_nome(const QString& nome) {
    if (nome == QStringLiteral("impresso"))
        return Evento::Tipo::Impresso;
    if (nome == QStringLiteral("assinado"))
        return Evento::Tipo::Assinado;
    return Evento::Tipo::Salvo;
}

// A failed statement, until it is told apart (busy, damaged, refused) and worded.
struct ErroSql {
    QSqlError erro;
};

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string s(const QVariant& v) {
    return v.toString().toStdString();
}

inline QString texto_utc(const QDateTime& quando) {
    const QDateTime t = quando.isValid() ? quando : QDateTime::currentDateTimeUtc();
    return t.toUTC().toString(Qt::ISODateWithMs);
}
inline QDateTime de_texto_utc(const QString& t) {
    return QDateTime::fromString(t, Qt::ISODateWithMs).toUTC();
}

// The watchdog of the server's call running on this thread, if any: each statement has its
// own deadline, so that a long batch of quick statements is not cut for its length.
struct Vigiada {
    Vigia* vigia = nullptr;
    std::chrono::milliseconds prazo{};
};
extern thread_local Vigiada vigiada;
inline void novo_prazo() {
    if (vigiada.vigia)
        vigiada.vigia->renovar(vigiada.prazo);
}

inline QSqlQuery preparar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery consulta(db);
    consulta.setForwardOnly(true);
    novo_prazo();
    if (!consulta.prepare(sql))
        throw ErroSql{consulta.lastError()};
    return consulta;
}
inline void executar(QSqlQuery& consulta) {
    novo_prazo();
    if (!consulta.exec())
        throw ErroSql{consulta.lastError()};
}
inline void executar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery consulta(db);
    novo_prazo();
    if (!consulta.exec(sql))
        throw ErroSql{consulta.lastError()};
}

// One transaction that writes: committed by confirmar(), rolled back otherwise.
// Inside a batch, the batch's own transaction holds everything and this one does nothing.
class Transacao {
public:
    Transacao(const Dialeto& d, const QSqlDatabase& db, bool em_lote = false)
        : db_(db), feita_(em_lote) {
        if (em_lote)
            return;
        for (const QString& sql : d.inicio_escrita) {
            try {
                executar(db_, sql);
            } catch (...) {
                if (&sql != &d.inicio_escrita.front()) {
                    QSqlQuery desfazer(db_);
                    desfazer.exec(QStringLiteral("ROLLBACK"));
                }
                throw;
            }
        }
    }
    ~Transacao() {
        if (!feita_) {
            QSqlQuery desfazer(db_);
            desfazer.exec(QStringLiteral("ROLLBACK"));
        }
    }
    Transacao(const Transacao&) = delete;
    Transacao& operator=(const Transacao&) = delete;
    void confirmar() {
        if (feita_)
            return;
        executar(db_, QStringLiteral("COMMIT"));
        feita_ = true;
    }

private:
    QSqlDatabase db_;
    bool feita_ = false;
};

// The key two pages of one sequence never share, and the value that orders numbers: "007" and
// "7" are the same number. Empty for no number. A sequence other than the prescriptions' ("")
// has its name before the number, between blanks (" atestado 7"): a prescription's key is
// trimmed, so it never starts with one, and the prescriptions' keys are what they always were.
struct ChaveNumero {
    QVariant chave;
    QVariant valor;
};
inline ChaveNumero chave_numero(const std::string& numero, const QString& sequencia = {}) {
    const QString t = q(numero).trimmed();
    if (t.isEmpty())
        return {QVariant(QMetaType::fromType<QString>()),
                QVariant(QMetaType::fromType<qlonglong>())};
    bool digitos = true;
    for (const QChar ch : t)
        digitos = digitos && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    const QString prefixo =
        sequencia.isEmpty() ? QString() : QLatin1Char(' ') + sequencia + QLatin1Char(' ');
    if (!digitos)
        return {prefixo + t, QVariant(QMetaType::fromType<qlonglong>())};
    QString sem_zeros = t;
    while (sem_zeros.size() > 1 && sem_zeros.front() == QLatin1Char('0'))
        sem_zeros.remove(0, 1);
    bool cabe = false;
    const qlonglong valor = sem_zeros.size() <= 18 ? sem_zeros.toLongLong(&cabe) : 0;
    return {prefixo + sem_zeros,
            cabe ? QVariant(valor) : QVariant(QMetaType::fromType<qlonglong>())};
}

// The sequence that numbers a page of this kind, as kept in the `sequencia` columns.
inline QString sequencia_de(const std::string& tipo_receita) {
    return QString::fromStdString(documento::sequencia_de_numeros(tipo_receita));
}

// How a number and a date are told from a name's words in the search table: a name's words hold
// only letters and digits.
inline const QString MARCA_NUMERO = QStringLiteral("#");
inline const QString MARCA_DATA = QStringLiteral("=");

inline const QString COLUNAS_RESUMO =
    QStringLiteral("id, numero, data_emissao, paciente, emitida_em");
inline Resumo resumo_de(const QSqlQuery& c) {
    return {c.value(0).toLongLong(),
            s(c.value(1)),
            s(c.value(2)),
            s(c.value(3)),
            de_texto_utc(c.value(4).toString()),
            {}};
}

// The same, and the kind (the search's and the patient's lists show it).
inline const QString COLUNAS_LISTA = COLUNAS_RESUMO + QStringLiteral(", tipo_receita");
inline Resumo resumo_listado(const QSqlQuery& c) {
    Resumo r = resumo_de(c);
    r.tipo_receita = s(c.value(5));
    return r;
}

inline QString nova_origem() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Past espera_ms (how long a lock is waited for), a statement may still take this long, and
// the watchdog allows a little more before it cuts the connection.
constexpr int FOLGA_SENTENCA_MS = 1500;
constexpr int FOLGA_VIGIA_MS = 3000;

// A busy or momentarily unreadable database is tried again when opening, within the wait for a
// lock, after this pause.
constexpr unsigned long PAUSA_ENTRE_TENTATIVAS_MS = 250;

// A reservation of a run of this program on this computer whose process is gone: nobody will
// issue its page. Anything else (another computer, an older version's session, a process
// still there) is kept.
bool abandonada(const QString& sessao);

// The connection's socket, for the watchdog; -1 when there is none to watch.
int soquete_de(const QSqlDatabase& db);

// Why the local file failed, in the person's words, with the engine's own text.
QString motivo_arquivo(Falha falha, const QSqlError& erro, const QString& arquivo);

// A prescription to record: the page, and where it comes from.
struct NovaReceita {
    const documento::ConteudoPagina& conteudo;
    const std::string& tipo_receita;
    QString quando; // UTC text
    QString origem; // its UUID
};

// Records the prescription, or finds the same page recorded before, inside the caller's
// transaction. `r.id` is where its events go; `origem_usada` that row's origin.
Registro gravar_receita(const QSqlDatabase& db, const NovaReceita& n, QString& origem_usada);
// One event of the prescription `id`; one already recorded (by its origin) is not again.
void gravar_evento(const QSqlDatabase& db, std::int64_t id, const QString& quando,
                   Evento::Tipo tipo, const QString& destino, const QString& origem);

inline const QString RECEITA = QStringLiteral("receita");
inline const QString EVENTO = QStringLiteral("evento");

// The columns of the page's values (documento::VALORES_GUARDADOS's, then `extras`), and whether
// the row of `c` holds, from column `i` on, the values of `p`.
extern const QString COLUNAS_PAGINA;
bool mesma_pagina(const QSqlQuery& c, int i, const documento::ConteudoPagina& p);

} // namespace medifolha::historico::interno

namespace medifolha::historico {

using namespace interno;

// On a server: the connection is made (again) when there is none or it was lost, each call is
// bounded by the watchdog, and a failure is told apart: the server away (ErroForaDoAr, and the
// connection closed so that the next call makes a new one), refused credentials, rights,
// a lock held too long. Nothing is ever set aside.
template <typename F> auto Historico::no_servidor_(F&& f) -> decltype(f()) {
    const bool externa = profundidade_ == 0;
    struct Nivel {
        int& n;
        ~Nivel() { --n; }
    } nivel{++profundidade_};
    const auto fora_do_ar = [this](const QString& porque) {
        perdida_ = true;
        return ErroForaDoAr(textos::FORA_DO_AR.arg(caminho_, porque).toStdString());
    };
    try {
        if (externa) {
            vigia_->armar(-1, {});
            if (aberto_ && conexao_perdida())
                fechar();
        }
        if (!aberto_) {
            try {
                abrir();
            } catch (const ErroSql& e) {
                const bool cortou = vigia_->desarmar();
                const QString texto = e.erro.text();
                if (cortou)
                    throw fora_do_ar(
                        textos::SEM_RESPOSTA.arg((espera_ms_ + FOLGA_VIGIA_MS) / 1000));
                const Falha falha = classificar(*dialeto_, e.erro);
                if (falha == Falha::SemPermissao)
                    throw ErroHistorico(
                        textos::SEM_PERMISSAO
                            .arg(QString::fromStdString(servidor_->usuario), caminho_, texto)
                            .toStdString());
                if (falha == Falha::Ocupado)
                    throw ErroHistorico(textos::OCUPADO_SERVIDOR.arg(texto).toStdString());
                if (falha != Falha::ForaDoAr && !e.erro.nativeErrorCode().isEmpty()) {
                    // The server answered, and refused a statement.
                    perdida_ = true;
                    throw ErroHistorico(textos::ERRO_ABRIR.arg(caminho_, texto).toStdString());
                }
                // A connection that was not made: what libpq says tells why.
                const Conexao c = classificar_texto(texto);
                if (c == Conexao::Ok || c == Conexao::Recusada || c == Conexao::SemResposta)
                    throw fora_do_ar(texto.trimmed());
                perdida_ = true;
                throw ErroHistorico(
                    textos::ERRO_ABRIR.arg(caminho_, descrever(c, texto)).toStdString());
            }
        }
        if (!externa)
            return f();
        const std::chrono::milliseconds prazo(espera_ms_ + FOLGA_VIGIA_MS);
        vigia_->armar(soquete_de(QSqlDatabase::database(nome_conexao_, false)), prazo);
        struct Vigiando {
            Vigiada anterior = vigiada;
            Vigiando(Vigia* v, std::chrono::milliseconds p) { vigiada = {v, p}; }
            ~Vigiando() { vigiada = anterior; }
        } vigiando{vigia_.get(), prazo};
        bool cortou = false;
        try {
            auto r = f();
            cortou = vigia_->desarmar();
            if (!cortou)
                return r;
        } catch (const ErroSql& e) {
            cortou = vigia_->desarmar();
            if (!cortou) {
                const QString texto = e.erro.text();
                switch (classificar(*dialeto_, e.erro)) {
                case Falha::ForaDoAr:
                    throw fora_do_ar(texto);
                case Falha::SemPermissao:
                    throw ErroHistorico(
                        textos::SEM_PERMISSAO
                            .arg(QString::fromStdString(servidor_->usuario), caminho_, texto)
                            .toStdString());
                case Falha::Ocupado:
                    throw ErroHistorico(textos::OCUPADO_SERVIDOR.arg(texto).toStdString());
                default:
                    throw ErroHistorico(textos::ERRO_BANCO.arg(texto).toStdString());
                }
            }
        } catch (...) {
            if (vigia_->desarmar())
                perdida_ = true;
            throw;
        }
        // Cut past the deadline: whatever the call returned or threw, the server is away.
        throw fora_do_ar(textos::SEM_RESPOSTA.arg((espera_ms_ + FOLGA_VIGIA_MS) / 1000));
    } catch (...) {
        if (externa && perdida_) {
            fechar();
            perdida_ = false;
        }
        throw;
    }
}

template <typename F> auto Historico::com_banco(F&& f) -> decltype(f()) {
    if (servidor_)
        return no_servidor_(std::forward<F>(f));
    return no_arquivo_(std::forward<F>(f));
}

// Runs `f` on the open file. A call within another (a batch) runs as it is: what fails is
// handled by the outermost. A file found damaged, when opening or at any statement, has its
// readable rows copied into a new one (by the window's history only) and `f` runs again on it,
// so that what was being recorded is not lost. One busy or unreadable when opening is tried
// again within the wait; every failure is reported with its own reason.
template <typename F> auto Historico::no_arquivo_(F&& f) -> decltype(f()) {
    if (profundidade_ > 0)
        return f();
    struct Nivel {
        int& n;
        ~Nivel() { --n; }
    } nivel{++profundidade_};
    // Another window may have put a repaired file in this one's place; a file opened for
    // reading may have been made writable since.
    if (aberto_ && ((identidade_ && identidade(arquivo_aberto_) != identidade_) ||
                    (somente_leitura_ && !examinar_arquivo(caminho_).somente_leitura)))
        fechar();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(espera_ms_);
    bool reparou = false;
    const auto reparar_uma_vez = [&](const QSqlError& erro) {
        if (reparou || reparo_ != Reparo::Permitido)
            return false;
        reparou = true;
        return reparar(textos::DANIFICADO.arg(erro.text()));
    };
    for (;;) {
        if (!aberto_) {
            try {
                abrir();
            } catch (const ErroSql& e) {
                fechar();
                const Falha falha = classificar(*dialeto_, e.erro);
                if (falha == Falha::Danificado && reparar_uma_vez(e.erro))
                    continue;
                if ((falha == Falha::Ocupado || falha == Falha::Inacessivel) &&
                    std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(PAUSA_ENTRE_TENTATIVAS_MS) <
                        limite) {
                    QThread::msleep(PAUSA_ENTRE_TENTATIVAS_MS);
                    continue;
                }
                throw ErroHistorico(
                    textos::ERRO_ABRIR
                        .arg(caminho_,
                             motivo_arquivo(falha, e.erro,
                                            arquivo_aberto_.isEmpty() ? caminho_ : arquivo_aberto_))
                        .toStdString());
            } catch (...) {
                fechar();
                throw;
            }
        }
        try {
            return f();
        } catch (const ErroSql& e) {
            const Falha falha = classificar(*dialeto_, e.erro);
            if (falha == Falha::Danificado && reparar_uma_vez(e.erro))
                continue;
            throw ErroHistorico(
                textos::ERRO_BANCO
                    .arg(motivo_arquivo(falha, e.erro,
                                        arquivo_aberto_.isEmpty() ? caminho_ : arquivo_aberto_))
                    .toStdString());
        }
    }
}

} // namespace medifolha::historico
