#include "historico/historico.h"

#include "arquivo/arquivo.h"
#include "historico/arquivo_banco.h"
#include "historico/dialeto.h"
#include "historico/esquema.h"
#include "historico/extras.h"
#include "historico/normalizar.h"
#include "historico/pendentes.h"
#include "historico/reparo.h"
#include "historico/textos.h"
#include "historico/vigia.h"
#include "mupdf/contexto.h"

#include <mupdf/pdf.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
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

// How an event's kind is written in the `tipo` column. A kind this version does not know
// reads as saved.
QString nome_do_tipo(Evento::Tipo tipo) {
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

Evento::Tipo tipo_de_nome(const QString& nome) {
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

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QVariant& v) {
    return v.toString().toStdString();
}

QString texto_utc(const QDateTime& quando) {
    const QDateTime t = quando.isValid() ? quando : QDateTime::currentDateTimeUtc();
    return t.toUTC().toString(Qt::ISODateWithMs);
}
QDateTime de_texto_utc(const QString& t) {
    return QDateTime::fromString(t, Qt::ISODateWithMs).toUTC();
}

// The watchdog of the server's call running on this thread, if any: each statement has its
// own deadline, so that a long batch of quick statements is not cut for its length.
struct Vigiada {
    Vigia* vigia = nullptr;
    std::chrono::milliseconds prazo{};
};
thread_local Vigiada vigiada;
void novo_prazo() {
    if (vigiada.vigia)
        vigiada.vigia->renovar(vigiada.prazo);
}

QSqlQuery preparar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery consulta(db);
    consulta.setForwardOnly(true);
    novo_prazo();
    if (!consulta.prepare(sql))
        throw ErroSql{consulta.lastError()};
    return consulta;
}
void executar(QSqlQuery& consulta) {
    novo_prazo();
    if (!consulta.exec())
        throw ErroSql{consulta.lastError()};
}
void executar(const QSqlDatabase& db, const QString& sql) {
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

// The key two prescriptions never share, and the value that orders numbers: "007" and "7" are
// the same number. Empty for no number.
struct ChaveNumero {
    QVariant chave;
    QVariant valor;
};
ChaveNumero chave_numero(const std::string& numero) {
    const QString t = q(numero).trimmed();
    if (t.isEmpty())
        return {QVariant(QMetaType::fromType<QString>()),
                QVariant(QMetaType::fromType<qlonglong>())};
    bool digitos = true;
    for (const QChar ch : t)
        digitos = digitos && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!digitos)
        return {t, QVariant(QMetaType::fromType<qlonglong>())};
    QString sem_zeros = t;
    while (sem_zeros.size() > 1 && sem_zeros.front() == QLatin1Char('0'))
        sem_zeros.remove(0, 1);
    bool cabe = false;
    const qlonglong valor = sem_zeros.size() <= 18 ? sem_zeros.toLongLong(&cabe) : 0;
    return {sem_zeros, cabe ? QVariant(valor) : QVariant(QMetaType::fromType<qlonglong>())};
}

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

// How a number and a date are told from a name's words in the search table: a name's words hold
// only letters and digits.
const QString MARCA_NUMERO = QStringLiteral("#");
const QString MARCA_DATA = QStringLiteral("=");

// A word of a search: the range of the search table it looks up, and the same condition on the
// prescription's own columns.
struct Termo {
    QString de, ate; // palavra >= de AND palavra < ate; palavra = de when ate is empty
    QString condicao;
    QVariant valor;
};

QString na_tabela(const Termo& t) {
    return t.ate.isEmpty() ? QStringLiteral("palavra = ?")
                           : QStringLiteral("palavra >= ? AND palavra < ?");
}

// A word that matches more prescriptions than this is common: the newest list is walked
// instead of looking each one up.
constexpr int COMUM = 1000;

const QString COLUNAS_RESUMO = QStringLiteral("id, numero, data_emissao, paciente, emitida_em");
Resumo resumo_de(const QSqlQuery& c) {
    return {c.value(0).toLongLong(), s(c.value(1)), s(c.value(2)), s(c.value(3)),
            de_texto_utc(c.value(4).toString())};
}

// The smallest text greater than every text that starts with `inicio`.
QString depois_do_prefixo(QString inicio) {
    inicio.back() = QChar(inicio.back().unicode() + 1);
    return inicio;
}

} // namespace

std::vector<unsigned char> juntar_pdfs(const std::vector<std::vector<unsigned char>>& pdfs) {
    fz_context* ctx = mupdf::contexto();
    pdf_document* destino = nullptr;
    pdf_document* origem = nullptr;
    pdf_graft_map* mapa = nullptr;
    fz_stream* fluxo = nullptr;
    fz_buffer* saida = nullptr;
    fz_output* out = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(destino);
    fz_var(origem);
    fz_var(mapa);
    fz_var(fluxo);
    fz_var(saida);
    fz_var(out);
    fz_try(ctx) {
        destino = pdf_create_document(ctx);
        for (const auto& pdf : pdfs) {
            fluxo = fz_open_memory(ctx, pdf.data(), pdf.size());
            origem = pdf_open_document_with_stream(ctx, fluxo);
            mapa = pdf_new_graft_map(ctx, destino);
            const int paginas = pdf_count_pages(ctx, origem);
            for (int i = 0; i < paginas; ++i)
                pdf_graft_mapped_page(ctx, mapa, -1, origem, i);
            pdf_drop_graft_map(ctx, mapa);
            mapa = nullptr;
            pdf_drop_document(ctx, origem);
            origem = nullptr;
            fz_drop_stream(ctx, fluxo);
            fluxo = nullptr;
        }
        pdf_write_options opcoes = pdf_default_write_options;
        opcoes.do_compress = 1;
        opcoes.do_garbage = 1;
        saida = fz_new_buffer(ctx, 64 * 1024);
        out = fz_new_output_with_buffer(ctx, saida);
        pdf_write_document(ctx, destino, out, &opcoes);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        pdf_drop_graft_map(ctx, mapa);
        pdf_drop_document(ctx, origem);
        fz_drop_stream(ctx, fluxo);
        pdf_drop_document(ctx, destino);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, saida);
        saida = nullptr;
        erro.capturar(ctx);
    }
    if (erro)
        throw ErroHistorico(textos::ERRO_JUNTAR.arg(q(erro.mensagem())).toStdString());
    unsigned char* dados = nullptr;
    const size_t tamanho = fz_buffer_storage(ctx, saida, &dados);
    std::vector<unsigned char> pdf(dados, dados + tamanho);
    fz_drop_buffer(ctx, saida);
    return pdf;
}

namespace {

std::atomic<int> conexoes{0};

QString nova_origem() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A reserved number is held this long (seconds) for the page about to be issued.
constexpr int VALIDADE_RESERVA_S = 600;
// How long a window waits for another of this folder's to finish reserving a number.
constexpr int ESPERA_NUMEROS_MS = 3000;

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
// A computer's block is held this long past its last word with the server (one that is gone
// for good gives its numbers back then).
constexpr int VALIDADE_BLOCO_S = 90 * 24 * 3600;

// Past espera_ms (how long a lock is waited for), a statement may still take this long, and
// the watchdog allows a little more before it cuts the connection.
constexpr int FOLGA_SENTENCA_MS = 1500;
constexpr int FOLGA_VIGIA_MS = 3000;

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
int soquete_de(const QSqlDatabase& db) {
    PGconn* c = conexao_pg(db);
    return c ? PQsocket(c) : -1;
}
#else
int soquete_de(const QSqlDatabase&) {
    return -1;
}
#endif

// A busy or momentarily unreadable database is tried again when opening, within the wait for a
// lock, after this pause.
constexpr unsigned long PAUSA_ENTRE_TENTATIVAS_MS = 250;

} // namespace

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
                diario.desistir(r.numero, sessao_);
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
        if (PGconn* c = conexao_pg(db); c && PQserverVersion(c) < VERSAO_MINIMA_SERVIDOR)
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

namespace {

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

} // namespace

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

namespace {

// A prescription to record: the page, and where it comes from.
struct NovaReceita {
    const documento::ConteudoPagina& conteudo;
    const std::string& tipo_receita;
    QString quando; // UTC text
    QString origem; // its UUID
};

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

const QString RECEITA = QStringLiteral("receita");
const QString EVENTO = QStringLiteral("evento");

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

// The queue's rows that are sent: not those of a prescription with a row set aside, which
// wait with it (its events would otherwise reach a server that does not have it).
const QString NA_FILA = QStringLiteral(
    "receita_origem NOT IN (SELECT receita_origem FROM envios_pendentes WHERE separado <> 0)");

// The server refused a row of the queue.
struct Recusa {
    QString erro;
};

// "44" as wide as "0043" was.
std::string com_largura(long long valor, qsizetype largura) {
    QString t = QString::number(valor);
    while (t.size() < largura)
        t.prepend(QLatin1Char('0'));
    return t.toStdString();
}

} // namespace

struct Historico::Recebida {
    std::int64_t id = 0;
    QString origem; // the server's origin of the prescription (the same page's, if it had one)
    std::optional<Resumo> numero_ja_usado;
};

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

std::string Historico::proximo_numero() {
    const std::optional<long long> maior = maior_numero();
    return std::to_string(maior.value_or(0) + 1);
}

std::optional<Resumo> Historico::numero_usado(const std::string& numero) {
    const ChaveNumero chave = chave_numero(numero);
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

std::optional<long long> Historico::maior_numero() {
    return com_banco([&]() -> std::optional<long long> {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        const QString agora = dialeto_->agora_segundos;
        std::optional<long long> maior;
        // Numbers held for a page about to be issued count as issued.
        QSqlQuery c =
            dialeto_ != &dialeto_sqlite()
                ? preparar(db, QStringLiteral("SELECT MAX(v) FROM (SELECT MAX(numero_valor) AS v "
                                              "FROM receitas UNION ALL SELECT MAX(numero_valor) "
                                              "AS v FROM reservas WHERE expira_em > %1) t")
                                   .arg(agora))
                : preparar(db, QStringLiteral("SELECT MAX(numero_valor) FROM receitas"));
        executar(c);
        if (c.next() && !c.value(0).isNull())
            maior = c.value(0).toLongLong();
        c.finish();
        if (dialeto_ != &dialeto_sqlite())
            return maior;
        // In the local history, a run that ended without giving its numbers back holds none:
        // the person is not made to skip them.
        QSqlQuery r = preparar(db, QStringLiteral("SELECT sessao, MAX(numero_valor) FROM reservas "
                                                  "WHERE expira_em > %1 GROUP BY sessao")
                                       .arg(agora));
        executar(r);
        while (r.next()) {
            if (r.value(1).isNull() || abandonada(r.value(0).toString()))
                continue;
            const long long v = r.value(1).toLongLong();
            if (!maior || v > *maior)
                maior = v;
        }
        return maior;
    });
}

std::optional<Resumo> Historico::numero_de_outra(const documento::ConteudoPagina& conteudo) {
    const ChaveNumero chave = chave_numero(conteudo.numero);
    if (chave.chave.isNull())
        return std::nullopt;
    return com_banco([&]() -> std::optional<Resumo> {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT %1, %2 FROM receitas WHERE numero_chave = ?")
                                   .arg(COLUNAS_RESUMO, COLUNAS_PAGINA));
        c.addBindValue(chave.chave);
        executar(c);
        if (!c.next() || mesma_pagina(c, 5, conteudo))
            return std::nullopt;
        return resumo_de(c);
    });
}

std::string Historico::reservar_numero(const documento::ConteudoPagina& conteudo) {
    const ChaveNumero chave = chave_numero(conteudo.numero);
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
    QSet<qlonglong> tomados;
    for (const NumeroReivindicado& r : diario.reivindicados()) {
        if (abandonada(r.sessao))
            // Its page, if it went out, waits in the journal and is counted there.
            diario.desistir(r.numero, r.sessao);
        else if (r.sessao != sessao_)
            tomados.insert(r.numero);
    }
    // Read before the file: a page recorded meanwhile leaves the journal only once it is in.
    for (const PaginaPendente& p : diario.listar()) {
        if (const ChaveNumero n = chave_numero(p.conteudo.numero); !n.valor.isNull())
            tomados.insert(n.valor.toLongLong());
    }
    try {
        return reservar_no_arquivo(conteudo, tomados);
    } catch (const std::exception& e) {
        // The page goes out all the same, to the journal: its number is taken here so that
        // no other window prints it meanwhile.
        const std::string numero = numero_sem_reserva(conteudo, tomados);
        diario.reivindicar(chave_numero(numero).valor.toLongLong(), sessao_);
        throw ErroNumeroReivindicado(e.what(), numero);
    }
}

std::string Historico::numero_sem_reserva(const documento::ConteudoPagina& conteudo,
                                          const QSet<qlonglong>& tomados) {
    const ChaveNumero chave = chave_numero(conteudo.numero);
    const long long pedido = chave.valor.toLongLong();
    bool livre = !tomados.contains(pedido);
    long long maior = pedido;
    for (const qlonglong t : tomados)
        maior = std::max<long long>(maior, t);
    try {
        // Read while another holds the file for writing (its journal is a write-ahead log).
        com_banco([&] {
            const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
            const QString agora = dialeto_->agora_segundos;
            QSqlQuery c = preparar(db, QStringLiteral("SELECT 1 FROM receitas WHERE numero_chave "
                                                      "= ? UNION ALL SELECT 1 FROM reservas "
                                                      "WHERE numero_chave = ? AND sessao <> ? AND "
                                                      "expira_em > %1")
                                           .arg(agora));
            c.addBindValue(chave.chave);
            c.addBindValue(chave.chave);
            c.addBindValue(sessao_);
            executar(c);
            if (c.next())
                livre = false;
            c.finish();
            QSqlQuery m = preparar(
                db, QStringLiteral("SELECT MAX(v) FROM (SELECT MAX(numero_valor) AS v FROM "
                                   "receitas UNION ALL SELECT MAX(numero_valor) AS v FROM "
                                   "reservas WHERE expira_em > %1) t")
                        .arg(agora));
            executar(m);
            if (m.next() && !m.value(0).isNull())
                maior = std::max<long long>(maior, m.value(0).toLongLong());
            return 0;
        });
    } catch (const std::exception&) {
        // Not even read: what the journal and the other windows hold is all there is to go by.
    }
    if (livre)
        return conteudo.numero;
    return com_largura(maior + 1, q(conteudo.numero).trimmed().size());
}

std::string Historico::reservar_no_arquivo(const documento::ConteudoPagina& conteudo,
                                           const QSet<qlonglong>& tomados) {
    const ChaveNumero chave = chave_numero(conteudo.numero);
    if (chave.chave.isNull())
        return conteudo.numero;
    const QString pedido = q(conteudo.numero).trimmed();
    const bool digitos = !chave.valor.isNull();
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        const QString agora = dialeto_->agora_segundos;
        executar(db, QStringLiteral("DELETE FROM reservas WHERE expira_em <= %1").arg(agora));
        if (dialeto_ == &dialeto_sqlite())
            soltar_abandonadas(db);

        QSqlQuery c = preparar(
            db,
            QStringLiteral("SELECT %1 FROM receitas WHERE numero_chave = ?").arg(COLUNAS_PAGINA));
        c.addBindValue(chave.chave);
        executar(c);
        if (c.next() && mesma_pagina(c, 0, conteudo)) {
            // The same page issued again keeps its number.
            t.confirmar();
            return conteudo.numero;
        }
        bool livre = !c.isValid() && !(digitos && tomados.contains(chave.valor.toLongLong()));
        c.finish();
        if (livre) {
            QSqlQuery r = preparar(db, QStringLiteral("SELECT sessao FROM reservas WHERE "
                                                      "numero_chave = ?"));
            r.addBindValue(chave.chave);
            executar(r);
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
        QVariant nova_chave = chave.chave;
        QVariant novo_valor = chave.valor;
        if (!livre) {
            if (!digitos) {
                // A number of the person's own making: they are asked, as today.
                t.confirmar();
                return conteudo.numero;
            }
            QSqlQuery m = preparar(
                db, QStringLiteral("SELECT MAX(v) FROM (SELECT MAX(numero_valor) AS v FROM "
                                   "receitas UNION ALL SELECT MAX(numero_valor) AS v FROM "
                                   "reservas) t"));
            executar(m);
            const long long maior = m.next() && !m.value(0).isNull() ? m.value(0).toLongLong() : 0;
            m.finish();
            long long proximo = std::max(maior, chave.valor.toLongLong());
            for (const qlonglong t : tomados)
                proximo = std::max<long long>(proximo, t);
            ++proximo;
            while (evitado(proximo))
                ++proximo;
            // This computer's own block comes first.
            if (const std::optional<long long> b = primeiro_do_bloco(sessao_bloco_, evitar_))
                proximo = *b;
            numero = com_largura(proximo, pedido.size());
            nova_chave = QString::number(proximo);
            novo_valor = qlonglong(proximo);
        }
        QSqlQuery r = preparar(
            db, QStringLiteral("INSERT INTO reservas (numero_chave, numero_valor, sessao, "
                               "expira_em) VALUES (?, ?, ?, %1 + ?) ON CONFLICT (numero_chave) "
                               "DO UPDATE SET sessao = excluded.sessao, expira_em = "
                               "excluded.expira_em")
                    .arg(agora));
        r.addBindValue(nova_chave);
        r.addBindValue(novo_valor);
        r.addBindValue(sessao_);
        r.addBindValue(VALIDADE_RESERVA_S);
        executar(r);
        t.confirmar();
        return numero;
    });
}

void Historico::soltar_abandonadas(const QSqlDatabase& db) {
    QSqlQuery c = preparar(db, QStringLiteral("SELECT DISTINCT sessao FROM reservas"));
    executar(c);
    QStringList mortas;
    while (c.next()) {
        if (const QString s = c.value(0).toString(); abandonada(s))
            mortas << s;
    }
    c.finish();
    if (mortas.isEmpty())
        return;
    // A page that run wrote, still waiting in the journal to be recorded, keeps its number;
    // a journal that cannot be read keeps them all.
    QStringList aguardando;
    try {
        for (const PaginaPendente& p : Pendentes(QFileInfo(caminho_).absoluteFilePath()).listar()) {
            if (const ChaveNumero n = chave_numero(p.conteudo.numero); !n.chave.isNull())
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
        QStringList chaves;
        while (r.next()) {
            if (const QString chave = r.value(0).toString(); !aguardando.contains(chave))
                chaves << chave;
        }
        r.finish();
        for (const QString& chave : chaves) {
            QSqlQuery d = preparar(db, QStringLiteral("DELETE FROM reservas WHERE numero_chave = "
                                                      "? AND sessao = ?"));
            d.addBindValue(chave);
            d.addBindValue(s);
            executar(d);
        }
    }
}

void Historico::liberar_numero(const std::string& numero) {
    const ChaveNumero chave = chave_numero(numero);
    if (chave.chave.isNull())
        return;
    if (dialeto_ == &dialeto_sqlite() && !chave.valor.isNull())
        Pendentes(QFileInfo(caminho_).absoluteFilePath())
            .desistir(chave.valor.toLongLong(), sessao_);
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

// Each word of the term is looked up in the search table. When one of them is rare, its few
// prescriptions are read and the other words checked on them; when all are common, the newest
// prescriptions are walked (on an index that holds what the words are checked against) until
// enough match, which is soon.
std::vector<Resumo> Historico::buscar(const QString& termo, int limite) {
    return buscar_pagina(termo, limite).receitas;
}

PaginaBusca Historico::buscar_pagina(const QString& termo, int limite,
                                     const std::optional<MarcaBusca>& depois, bool contar) {
    std::vector<Termo> termos;
    for (const QString& parte : termo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool so_data = std::all_of(parte.begin(), parte.end(), [](QChar ch) {
            return ch.isDigit() || ch == QLatin1Char('/');
        });
        if (so_data && parte.contains(QLatin1Char('/'))) {
            const QString de = MARCA_DATA + parte;
            termos.push_back({de, depois_do_prefixo(de), QStringLiteral("data_emissao LIKE ?"),
                              parte + QLatin1Char('%')});
        } else if (so_data) {
            const QString chave = chave_numero(parte.toStdString()).chave.toString();
            const QString de = MARCA_NUMERO + chave;
            termos.push_back({de, {}, QStringLiteral("numero_chave = ?"), chave});
        } else {
            // Only letters and digits are left: no word can hold a wildcard.
            for (const QString& palavra : palavras_busca(parte))
                termos.push_back({palavra, depois_do_prefixo(palavra),
                                  QStringLiteral("paciente_busca LIKE ?"),
                                  QStringLiteral("% ") + palavra + QLatin1Char('%')});
        }
    }

    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        // The rarest word, if any is rare.
        std::optional<std::size_t> rara;
        qlonglong menos = COMUM;
        for (std::size_t i = 0; i < termos.size(); ++i) {
            QSqlQuery c = preparar(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT receita_id "
                                                      "FROM palavras WHERE %1 LIMIT ?) t")
                                           .arg(na_tabela(termos[i])));
            c.addBindValue(termos[i].de);
            if (!termos[i].ate.isEmpty())
                c.addBindValue(termos[i].ate);
            c.addBindValue(COMUM + 1);
            executar(c);
            const qlonglong n = c.next() ? c.value(0).toLongLong() : 0;
            if (n <= menos) {
                menos = n;
                rara = i;
            }
        }

        QStringList condicoes;
        QVariantList valores;
        const auto na_lista = [&valores](const Termo& t) {
            valores << t.de;
            if (!t.ate.isEmpty())
                valores << t.ate;
            return QStringLiteral("SELECT receita_id FROM palavras WHERE %1").arg(na_tabela(t));
        };
        if (rara) {
            condicoes << dialeto_->entre_ids.arg(na_lista(termos[*rara]));
            for (std::size_t i = 0; i < termos.size(); ++i) {
                if (i == *rara)
                    continue;
                condicoes << termos[i].condicao;
                valores << termos[i].valor;
            }
        } else if (termos.size() > 1) {
            // Common words whose meeting may be rare: the table tells which prescriptions
            // hold them all, faster than walking the newest until enough match.
            QStringList conjuntos;
            for (const Termo& t : termos)
                conjuntos << na_lista(t);
            condicoes << dialeto_->entre_ids.arg(conjuntos.join(QStringLiteral(" INTERSECT ")));
        } else {
            for (const Termo& t : termos) {
                condicoes << t.condicao;
                valores << t.valor;
            }
        }
        PaginaBusca pagina;
        if (contar) {
            QString sql = QStringLiteral("SELECT COUNT(*) FROM receitas");
            if (!condicoes.isEmpty())
                sql += QStringLiteral(" WHERE ") + condicoes.join(QStringLiteral(" AND "));
            QSqlQuery c = preparar(db, sql);
            for (const QVariant& v : valores)
                c.addBindValue(v);
            executar(c);
            pagina.total = c.next() ? c.value(0).toLongLong() : 0;
        }
        // After the last row shown, by its key: rows recorded meanwhile (the newest) do not
        // shift the pages as an offset would.
        if (depois) {
            condicoes << QStringLiteral("(emitida_em < ? OR (emitida_em = ? AND id < ?))");
            valores << depois->emitida_em << depois->emitida_em << qlonglong(depois->id);
        }
        if (limite <= 0)
            return pagina;
        QString sql = QStringLiteral("SELECT %1 FROM receitas").arg(COLUNAS_RESUMO);
        if (!condicoes.isEmpty())
            sql += QStringLiteral(" WHERE ") + condicoes.join(QStringLiteral(" AND "));
        sql += QStringLiteral(" ORDER BY emitida_em DESC, id DESC LIMIT ?");
        QSqlQuery c = preparar(db, sql);
        for (const QVariant& v : valores)
            c.addBindValue(v);
        // One more than asked: whether another page follows.
        c.addBindValue(limite + 1);
        executar(c);
        QString ultima;
        while (c.next()) {
            if (std::ssize(pagina.receitas) == limite) {
                const Resumo& r = pagina.receitas.back();
                pagina.seguinte = MarcaBusca{ultima, r.id};
                break;
            }
            pagina.receitas.push_back(resumo_de(c));
            ultima = c.value(4).toString();
        }
        return pagina;
    });
}

std::vector<Paciente> Historico::completar_paciente(const QString& inicio, int limite) {
    const QString chave = normalizar_busca(inicio);
    if (chave.isEmpty())
        return {};
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT nome, endereco FROM pacientes WHERE "
                                              "nome_busca >= ? AND nome_busca < ? ORDER BY "
                                              "nome_busca LIMIT ?"));
        c.addBindValue(chave);
        c.addBindValue(depois_do_prefixo(chave));
        c.addBindValue(limite);
        executar(c);
        std::vector<Paciente> lista;
        while (c.next())
            lista.push_back({s(c.value(0)), s(c.value(1))});
        return lista;
    });
}

std::vector<Resumo> Historico::receitas_do_paciente(const std::string& paciente) {
    const QString chave = normalizar_busca(q(paciente));
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT %1 FROM receitas WHERE paciente_busca = ? "
                                              "ORDER BY emitida_em, id")
                                   .arg(COLUNAS_RESUMO));
        c.addBindValue(chave);
        executar(c);
        std::vector<Resumo> lista;
        while (c.next())
            lista.push_back(resumo_de(c));
        return lista;
    });
}

std::optional<Receita> Historico::ultima_do_paciente(const std::string& paciente) {
    const QString chave = normalizar_busca(q(paciente));
    if (chave.isEmpty())
        return std::nullopt;
    const std::optional<std::int64_t> id = com_banco([&]() -> std::optional<std::int64_t> {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT id FROM receitas WHERE paciente_busca = ? "
                                              "ORDER BY emitida_em DESC, id DESC LIMIT 1"));
        c.addBindValue(chave);
        executar(c);
        if (!c.next())
            return std::nullopt;
        return c.value(0).toLongLong();
    });
    if (!id)
        return std::nullopt;
    return ler(*id);
}

std::vector<unsigned char> Historico::exportar_paciente(const std::string& paciente) {
    const std::vector<Resumo> receitas = receitas_do_paciente(paciente);
    if (receitas.empty())
        throw ErroHistorico(textos::NENHUMA_RECEITA.arg(q(paciente)).toStdString());
    std::vector<std::vector<unsigned char>> paginas;
    paginas.reserve(receitas.size());
    for (const Resumo& r : receitas)
        paginas.push_back(documento::compor_pagina(ler(r.id).conteudo));
    return juntar_pdfs(paginas);
}

void Historico::salvar_modelo(const std::string& nome, const std::string& texto) {
    const QString n = q(nome).trimmed();
    if (n.isEmpty())
        throw ErroHistorico(textos::MODELO_SEM_NOME.toStdString());
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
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

bool Historico::existe_modelo(const std::string& nome) {
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT 1 FROM modelos WHERE nome = ?"));
        c.addBindValue(q(nome).trimmed());
        executar(c);
        return c.next();
    });
}

void Historico::renomear_modelo(const std::string& de, const std::string& para) {
    const QString novo = q(para).trimmed();
    if (novo.isEmpty())
        throw ErroHistorico(textos::MODELO_SEM_NOME.toStdString());
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        if (novo != q(de)) {
            QSqlQuery existe = preparar(db, QStringLiteral("SELECT 1 FROM modelos WHERE nome = ?"));
            existe.addBindValue(novo);
            executar(existe);
            if (existe.next())
                throw ErroHistorico(textos::MODELO_EXISTE.arg(novo).toStdString());
        }
        QSqlQuery c = preparar(
            db, QStringLiteral("UPDATE modelos SET nome = ?, nome_busca = ? WHERE nome = ?"));
        c.addBindValue(novo);
        c.addBindValue(normalizar_busca(novo));
        c.addBindValue(q(de));
        executar(c);
        if (c.numRowsAffected() < 1)
            throw ErroHistorico(textos::MODELO_AUSENTE.arg(q(de)).toStdString());
        t.confirmar();
        return 0;
    });
}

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
        for (const QVariant& v : valores)
            c.addBindValue(v);
        executar(c);
        std::vector<Modelo> lista;
        while (c.next())
            lista.push_back({s(c.value(0)), s(c.value(1))});
        return lista;
    });
}

QString sessao_do_bloco(const QString& arquivo) {
    static const QUuid espaco(QStringLiteral("4b1c6a52-8d0e-4f1a-9a57-3e2f0b9c7d11"));
    return QUuid::createUuidV5(espaco, QSysInfo::machineUniqueId() + '|' + arquivo.toUtf8())
        .toString(QUuid::WithoutBraces);
}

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

void Historico::acrescentar_ao_bloco(const QString& sessao, const std::vector<long long>& novos) {
    com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        QSqlQuery c = preparar(db, QStringLiteral("INSERT INTO bloco_numeros (numero_valor, "
                                                  "sessao) VALUES (?, ?) ON CONFLICT "
                                                  "(numero_valor) DO NOTHING"));
        for (const long long n : novos) {
            c.addBindValue(n);
            c.addBindValue(sessao);
            executar(c);
        }
        t.confirmar();
        return 0;
    });
}

std::optional<long long> Historico::tirar_do_bloco(std::optional<long long> preferido) {
    return com_banco([&]() -> std::optional<long long> {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        // Under the write lock: two windows on one folder never take the same one.
        Transacao t(*dialeto_, db);
        QSqlQuery c = preparar(
            db, QStringLiteral("SELECT numero_valor FROM bloco_numeros ORDER BY CASE WHEN "
                               "numero_valor = ? THEN 0 ELSE 1 END, numero_valor LIMIT 1"));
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

std::optional<long long> Historico::primeiro_do_bloco(const QString& sessao,
                                                      const std::vector<long long>& evitar) {
    if (sessao.isEmpty())
        return std::nullopt;
    return com_banco([&]() -> std::optional<long long> {
        QSqlQuery c = preparar(
            QSqlDatabase::database(nome_conexao_, false),
            QStringLiteral("SELECT r.numero_valor FROM reservas r WHERE r.sessao = ? AND "
                           "r.expira_em > %1 AND NOT EXISTS (SELECT 1 FROM receitas p WHERE "
                           "p.numero_chave = r.numero_chave) AND r.numero_valor > (SELECT "
                           "COALESCE(MAX(numero_valor), 0) FROM receitas) ORDER BY "
                           "r.numero_valor")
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

std::vector<long long> Historico::numeros_na_fila() {
    return com_banco([&] {
        QSqlQuery c = preparar(QSqlDatabase::database(nome_conexao_, false),
                               QStringLiteral("SELECT DISTINCT r.numero_valor FROM receitas r "
                                              "JOIN envios_pendentes e ON e.receita_origem = "
                                              "r.origem WHERE r.numero_valor IS NOT NULL"));
        executar(c);
        std::vector<long long> numeros;
        while (c.next())
            numeros.push_back(c.value(0).toLongLong());
        return numeros;
    });
}

std::vector<long long> Historico::reservar_bloco(const QString& sessao,
                                                 const std::vector<long long>& mantidos,
                                                 int tamanho) {
    return com_banco([&] {
        const QSqlDatabase db = QSqlDatabase::database(nome_conexao_, false);
        Transacao t(*dialeto_, db);
        const QString agora = dialeto_->agora_segundos;
        executar(db, QStringLiteral("DELETE FROM reservas WHERE expira_em <= %1").arg(agora));
        std::vector<long long> numeros;
        QSqlQuery emitido =
            preparar(db, QStringLiteral("SELECT COALESCE(MAX(numero_valor), 0) FROM receitas"));
        executar(emitido);
        const long long maior_emitido = emitido.next() ? emitido.value(0).toLongLong() : 0;
        emitido.finish();
        // Still this computer's: not issued by anyone, its reservation renewed. Those the
        // sequence went by are given back, and the block follows the sequence.
        for (const long long n : mantidos) {
            if (n <= maior_emitido) {
                QSqlQuery d = preparar(db, QStringLiteral("DELETE FROM reservas WHERE "
                                                          "numero_chave = ? AND sessao = ?"));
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
            if (u.numRowsAffected() > 0)
                numeros.push_back(n);
        }
        while (std::ssize(numeros) < tamanho) {
            QSqlQuery m = preparar(
                db, QStringLiteral("SELECT MAX(v) FROM (SELECT MAX(numero_valor) AS v FROM "
                                   "receitas UNION ALL SELECT MAX(numero_valor) AS v FROM "
                                   "reservas) t"));
            executar(m);
            const long long proximo =
                (m.next() && !m.value(0).isNull() ? m.value(0).toLongLong() : 0) + 1;
            m.finish();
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
        std::sort(numeros.begin(), numeros.end());
        return numeros;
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
