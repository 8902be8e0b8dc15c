// Opening the history (a file, repaired when damaged, or a server under the watchdog), its
// connection and transactions, and the copy for backups. The rest of its calls are in the
// other parts that include interno.h.
#include "historico/historico.h"

#include "historico/interno.h"

#include "arquivo/arquivo.h"
#include "historico/arquivo_banco.h"
#include "historico/dialeto.h"
#include "historico/esquema.h"
#include "historico/pendentes.h"
#include "historico/reparo.h"
#include "historico/textos.h"
#include "historico/vigia.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>
#include <QVariant>

#if MEDIFOLHA_SERVIDOR
#include <libpq-fe.h>
#endif
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Brings windows.h (the process calls) after itself, as it must.
#include <winsock2.h>
#else
#include <poll.h>
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace medifolha::historico {

namespace {

std::atomic<int> conexoes{0};

// Who holds a local history's reservations: the session, and the process and computer it runs
// on, so that a run that ended without giving its numbers back (killed, crashed) can be told
// from a window still open.
QString sessao_local() {
    return QStringLiteral("%1/%2/%3")
        .arg(nova_origem(), QString::number(QCoreApplication::applicationPid()),
             QSysInfo::machineHostName());
}

bool processo_vivo(qint64 pid) {
    if (pid <= 0)
        return true;
#ifdef _WIN32
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD codigo = 0;
    const bool vivo = GetExitCodeProcess(h, &codigo) && codigo == STILL_ACTIVE;
    CloseHandle(h);
    return vivo;
#else
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

int segundos_para_conectar(int espera_ms) {
    return std::clamp(espera_ms / 1000, 2, 5);
}

#if MEDIFOLHA_SERVIDOR
PGconn* conexao_pg(const QSqlDatabase& db) {
    if (!db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    // Qt names the type by the struct behind libpq's typedef.
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}
#endif

} // namespace

namespace interno {

thread_local Vigiada vigiada;

#if MEDIFOLHA_SERVIDOR
int soquete_de(const QSqlDatabase& db) {
    PGconn* c = conexao_pg(db);
    return c ? PQsocket(c) : -1;
}
#else
int soquete_de(const QSqlDatabase&) {
    return -1;
}
#endif

// A reservation of a run of this program on this computer whose process is gone: nobody will
// issue its page. Anything else (another computer, an older version's session, a process
// still there) is kept.
bool abandonada(const QString& sessao) {
    const QStringList partes = sessao.split(QLatin1Char('/'));
    if (partes.size() != 3 || partes[2] != QSysInfo::machineHostName())
        return false;
    bool ok = false;
    const qint64 pid = partes[1].toLongLong(&ok);
    return ok && pid != QCoreApplication::applicationPid() && !processo_vivo(pid);
}

// Why the local file failed, in the person's words, with the engine's own text. The engine
// calls a full disk a failure to read or write, when it does not know better.
QString motivo_arquivo(Falha falha, const QSqlError& erro, const QString& arquivo) {
    const QString texto = erro.text();
    if (falha == Falha::Inacessivel) {
        const QStorageInfo disco(QFileInfo(arquivo).absolutePath());
        if (disco.isValid() && disco.isReady() && disco.bytesAvailable() == 0)
            return textos::SEM_ESPACO.arg(texto_do_sistema(ENOSPC) + QStringLiteral("; ") + texto);
    }
    switch (falha) {
    case Falha::Ocupado:
        return textos::OCUPADO.arg(texto);
    case Falha::SomenteLeitura:
        return textos::SOMENTE_LEITURA.arg(texto);
    case Falha::SemEspaco:
        return textos::SEM_ESPACO.arg(texto);
    case Falha::Inacessivel:
        return textos::INACESSIVEL.arg(texto);
    case Falha::Danificado:
        return textos::DANIFICADO.arg(texto);
    default:
        return texto;
    }
}

} // namespace interno

std::vector<unsigned char> juntar_pdfs(const std::vector<std::vector<unsigned char>>& pdfs) {
    try {
        return documento::juntar_pdfs(pdfs);
    } catch (const std::runtime_error& e) {
        throw ErroHistorico(e.what());
    }
}

QString descrever_numero_usado(const Resumo& outra) {
    QString data = q(outra.data_emissao).trimmed();
    if (data.isEmpty())
        data = outra.emitida_em.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    const QString paciente = outra.paciente.empty() ? textos::SEM_NOME : q(outra.paciente);
    return textos::NUMERO_USADO.arg(data, paciente);
}

QString descrever_pendentes(int pendentes) {
    return pendentes == 1 ? textos::FORA_DO_AR_UMA : textos::FORA_DO_AR_VARIAS.arg(pendentes);
}

QString descrever(const BancoSeparado& separado) {
    if (separado.novo_nome.isEmpty())
        return textos::NAO_SEPARADO.arg(separado.original, separado.motivo, separado.erro_mover);
    if (separado.mantidas > 0)
        return textos::REPARADO.arg(separado.original, separado.motivo,
                                    separado.mantidas == 1
                                        ? textos::REPARADO_UMA
                                        : textos::REPARADO_VARIAS.arg(separado.mantidas),
                                    separado.novo_nome);
    if (separado.novo_nome.isEmpty())
        return textos::NAO_SEPARADO.arg(separado.original, separado.motivo, separado.erro_mover);
    return textos::SEPARADO.arg(separado.original, separado.motivo, separado.novo_nome);
}

Historico::Historico(const QString& caminho, int espera_ms, Reparo reparo)
    : caminho_(caminho), nome_conexao_(QStringLiteral("historico-%1").arg(conexoes++)),
      sessao_(sessao_local()), espera_ms_(espera_ms), dialeto_(&dialeto_sqlite()), reparo_(reparo) {
    com_banco([] { return 0; });
}

Historico::Historico(const Servidor& servidor, const QString& senha, int espera_ms)
    : caminho_(nome_do_servidor(servidor)), servidor_(servidor), senha_(senha),
      nome_conexao_(QStringLiteral("historico-%1").arg(conexoes++)), sessao_(nova_origem()),
      espera_ms_(espera_ms), dialeto_(&dialeto_postgres()), vigia_(std::make_unique<Vigia>()) {
    if (!servidor_disponivel())
        throw ErroHistorico(textos::SEM_SERVIDOR.toStdString());
    com_banco([] { return 0; });
}

void Historico::interromper() {
    if (vigia_)
        vigia_->interromper();
}

Historico::~Historico() {
    // What this run took beside the journal went out by now: recorded, or waiting there.
    if (dialeto_ == &dialeto_sqlite() && !caminho_.isEmpty()) {
        const Pendentes diario(QFileInfo(caminho_).absoluteFilePath());
        for (const NumeroReivindicado& r : diario.reivindicados()) {
            if (r.sessao == sessao_)
                diario.desistir(r.numero, sessao_, r.sequencia);
        }
    }
    fechar();
}

void Historico::fechar() {
    if (!aberto_)
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(nome_conexao_);
    aberto_ = false;
}

void Historico::abrir() {
    QSqlDatabase db;
    if (servidor_) {
        db = QSqlDatabase::addDatabase(dialeto_->driver, nome_conexao_);
        aberto_ = true;
        db.setHostName(QString::fromStdString(servidor_->host));
        db.setPort(servidor_->porta);
        db.setDatabaseName(QString::fromStdString(servidor_->banco));
        db.setUserName(QString::fromStdString(servidor_->usuario));
        // Empty: libpq looks in its password file.
        db.setPassword(senha_);
        db.setConnectOptions(
            QStringLiteral("connect_timeout=%1;sslmode=%2;application_name=Medifolha")
                .arg(segundos_para_conectar(espera_ms_))
                .arg(QString::fromLatin1(modo_ssl(*servidor_))));
        if (!db.open())
            throw ErroSql{db.lastError()};
#if MEDIFOLHA_SERVIDOR
        PGconn* c = conexao_pg(db);
        // A connection lost right after it opened (the server stopped meanwhile) knows no
        // version: the server is away, not too old, and the window tries it again later.
        if (c && PQstatus(c) != CONNECTION_OK)
            throw ErroSql{
                QSqlError(QString::fromUtf8(PQerrorMessage(c)), {}, QSqlError::ConnectionError)};
        if (c && PQserverVersion(c) < VERSAO_MINIMA_SERVIDOR)
            throw ErroHistorico(
                descrever(Conexao::ServidorAntigo,
                          QStringLiteral("PostgreSQL %1")
                              .arg(QString::fromUtf8(PQparameterStatus(c, "server_version"))))
                    .toStdString());
#endif
    } else {
        // Looked at by its path only: a descriptor of the file opened and closed here would drop
        // the locks of every other connection of this program to it.
        const ExameArquivo exame = examinar_arquivo(caminho_);
        if (!exame.problema.isEmpty())
            throw ErroHistorico(textos::ERRO_ABRIR.arg(caminho_, exame.problema).toStdString());
        somente_leitura_ = exame.somente_leitura;
        arquivo_aberto_ = exame.caminho;
        db = QSqlDatabase::addDatabase(dialeto_->driver, nome_conexao_);
        aberto_ = true;
        db.setDatabaseName(exame.caminho);
        if (somente_leitura_)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            throw ErroSql{db.lastError()};
        if (!somente_leitura_)
            tornar_privado(exame.caminho);
        identidade_ = identidade(exame.caminho);
    }
    // Setting up and bringing the tables forward is bounded like any call.
    std::optional<Armada> armada;
    const Vigiada anterior = vigiada;
    struct Restaurar {
        const Vigiada& a;
        ~Restaurar() { vigiada = a; }
    } restaurar{anterior};
    if (vigia_) {
        const std::chrono::milliseconds prazo(espera_ms_ + FOLGA_VIGIA_MS);
        armada.emplace(*vigia_, soquete_de(db), prazo);
        vigiada = {vigia_.get(), prazo};
    }
    for (QString sql : dialeto_->preparar_conexao) {
        sql.replace(QStringLiteral("%ESPERA%"), QString::number(espera_ms_))
            .replace(QStringLiteral("%LIMITE%"), QString::number(espera_ms_ + FOLGA_SENTENCA_MS));
        if (!somente_leitura_) {
            executar(db, sql);
            continue;
        }
        // Read-only: what would change the file (its journal's mode) is left as it is.
        QSqlQuery c(db);
        c.exec(sql);
    }

    if (!servidor_) {
        // A file whose tables are current is read without the write lock: another program's
        // long write does not hold up opening it.
        int versao = -1;
        if (db.tables().contains(QStringLiteral("versao_esquema"))) {
            QSqlQuery c = preparar(db, QStringLiteral("SELECT versao FROM versao_esquema"));
            executar(c);
            versao = c.next() ? c.value(0).toInt() : 0;
        }
        if (versao == versao_atual())
            return;
        if (versao > versao_atual())
            throw ErroVersao(
                textos::VERSAO_NOVA.arg(caminho_).arg(versao).arg(versao_atual()).toStdString());
        if (somente_leitura_)
            throw ErroHistorico(
                textos::ERRO_ABRIR
                    .arg(caminho_, textos::SOMENTE_LEITURA.arg(texto_do_sistema(EACCES)))
                    .toStdString());
    }

    // Under the write lock: two programs reaching a new server at once create its tables
    // one after the other, the second finding them made.
    Transacao t(*dialeto_, db);
    if (!db.tables().contains(QStringLiteral("versao_esquema"))) {
        executar(db, QStringLiteral("CREATE TABLE versao_esquema (versao INTEGER NOT NULL)"));
        executar(db, QStringLiteral("INSERT INTO versao_esquema (versao) VALUES (0)"));
    }
    QSqlQuery c = preparar(db, QStringLiteral("SELECT versao FROM versao_esquema"));
    executar(c);
    const int versao = c.next() ? c.value(0).toInt() : 0;
    c.finish();
    if (versao > versao_atual())
        throw ErroVersao(
            textos::VERSAO_NOVA.arg(caminho_).arg(versao).arg(versao_atual()).toStdString());
    for (int v = versao; v < versao_atual(); ++v)
        for (const QString& sql : migracoes()[static_cast<std::size_t>(v)])
            executar(db, com_tipos(*dialeto_, sql));
    if (versao != versao_atual()) {
        QSqlQuery u = preparar(db, QStringLiteral("UPDATE versao_esquema SET versao = ?"));
        u.addBindValue(versao_atual());
        executar(u);
    }
    t.confirmar();
}

bool Historico::reparar(const QString& motivo) {
    fechar();
    const QString danificado = arquivo_aberto_.isEmpty() ? caminho_ : arquivo_aberto_;
    // An error that said "damaged" is believed once the engine's own check agrees.
    if (!confirmar_dano(danificado))
        return false;
    BancoSeparado s{caminho_, motivo, {}, {}, 0};
    // The new database is made beside, with the current tables, and takes the name only once
    // every readable row is in it.
    const QString novo =
        danificado + QStringLiteral(".novo-%1").arg(QCoreApplication::applicationPid());
    for (const QString& f : QStringList{novo} + arquivos_acompanhantes(novo))
        QFile::remove(f);
    try {
        Historico(novo, espera_ms_, Reparo::Nunca);
    } catch (const ErroHistorico& e) {
        s.erro_mover = QString::fromUtf8(e.what());
        separado_ = s;
        throw ErroHistorico(descrever(s).toStdString());
    }
    s.mantidas = copiar_legivel(danificado, novo);

    const QString base = danificado + textos::MARCA_ILEGIVEL +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString nome = base;
    for (int n = 2; n < 100; ++n) {
        const QString erro = arquivo::renomear(danificado, nome);
        if (erro.isEmpty()) {
            s.novo_nome = nome;
            s.erro_mover.clear();
            break;
        }
        s.erro_mover = erro;
        if (!QFileInfo::exists(nome) && !QFileInfo(nome).isSymLink())
            break;
        nome = base + QLatin1Char('-') + QString::number(n);
    }
    if (s.novo_nome.isEmpty()) {
        for (const QString& f : QStringList{novo} + arquivos_acompanhantes(novo))
            QFile::remove(f);
        separado_ = s;
        throw ErroHistorico(descrever(s).toStdString());
    }
    // The log holds the newest part of the damaged database: it goes with it, and must not be
    // read into the new one.
    const QStringList de = arquivos_acompanhantes(danificado);
    const QStringList para = arquivos_acompanhantes(s.novo_nome);
    for (qsizetype i = 0; i < de.size(); ++i)
        if (QFileInfo::exists(de[i]))
            arquivo::renomear(de[i], para[i]);
    const QStringList de_novo = arquivos_acompanhantes(novo);
    for (qsizetype i = 0; i < de.size(); ++i)
        if (QFileInfo::exists(de_novo[i]))
            arquivo::renomear(de_novo[i], de[i]);
    if (const QString erro = arquivo::renomear(novo, danificado); !erro.isEmpty()) {
        s.erro_mover = erro;
        separado_ = s;
        throw ErroHistorico(descrever(s).toStdString());
    }
    separado_ = s;
    return true;
}

// Runs `f` on an open database. A database found damaged, when opening or at any statement,
// is set aside and `f` runs again on a new one, so that what was being recorded is not lost.
// One that is busy or cannot be read when opening is tried again for a moment, then reported;
// a statement that found it busy has already waited the engine's busy timeout and is reported.
bool Historico::conexao_perdida() const {
    const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
#if MEDIFOLHA_SERVIDOR
    PGconn* c = conexao_pg(db);
    if (!c || PQstatus(c) != CONNECTION_OK)
        return true;
        // Between calls the server has nothing to say: anything to read is its goodbye (it was
        // restarted, or ended the session), or the connection's end.
#ifdef _WIN32
    WSAPOLLFD p{static_cast<SOCKET>(PQsocket(c)), POLLRDNORM, 0};
    return WSAPoll(&p, 1, 0) != 0;
#else
    pollfd p{PQsocket(c), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
#endif
#else
    Q_UNUSED(db);
    return true;
#endif
}

void Historico::em_lote(const std::function<void()>& f) {
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        em_lote_ = true;
        try {
            f();
        } catch (...) {
            em_lote_ = false;
            throw;
        }
        em_lote_ = false;
        t.confirmar();
        return 0;
    });
}

void Historico::copiar_para(const QString& destino) {
    if (servidor_)
        throw ErroHistorico(textos::ERRO_COPIA.arg(destino, textos::COPIA_SERVIDOR).toStdString());
    const QFileInfo info(destino);
    // Beside the target, so that taking its name is a rename on the same disk.
    const QString parcial = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                            QStringLiteral(".parcial-%1").arg(QCoreApplication::applicationPid());
    QFile::remove(parcial);
    // What an interrupted copy left there, as large as the database, goes now.
    remover_copias_abandonadas(info.absolutePath());
    try {
        com_banco([&] {
            QSqlQuery c =
                preparar(QSqlDatabase::database(nome_conexao_, false), dialeto_->copiar_para);
            c.addBindValue(parcial);
            executar(c);
            return 0;
        });
    } catch (const ErroHistorico& e) {
        QFile::remove(parcial);
        throw ErroHistorico(
            textos::ERRO_COPIA.arg(destino, QString::fromUtf8(e.what())).toStdString());
    }
    QFile::setPermissions(parcial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::error_code erro;
    std::filesystem::rename(std::filesystem::path(parcial.toStdU16String()),
                            std::filesystem::path(destino.toStdU16String()), erro);
    if (erro) {
        QFile::remove(parcial);
        throw ErroHistorico(
            textos::ERRO_COPIA.arg(destino, QString::fromLocal8Bit(erro.message().c_str()))
                .toStdString());
    }
}

} // namespace medifolha::historico
