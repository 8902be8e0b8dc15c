// A compressed month of a practice: rooms issuing pages through the real window (sala_emissora,
// one process each) while they are killed at random moments (SIGKILL, SIGTERM) and started
// again, another program locks their history, and the shared server is stopped, started again
// and made to refuse a row. Afterwards, once each room has been started cleanly and its
// journal and queue have drained: every page a room said was saved is recorded exactly once,
// no number is on two pages, nothing waits but what was set aside on purpose, and every local
// file passes PRAGMA integrity_check.
//
// The randomness is seeded and the seed printed; MEDIFOLHA_SEMENTE=N replays one run.
#include "app/banco_compartilhado.h"
#include "historico/pendentes.h"
#include "storage/dados.h"
#include "support/diretorio.h"
#include "support/servidor_postgres.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

constexpr int PAGINAS_POR_SALA = 80;
// The faults' phase ends here even when the rooms issued fewer pages (a slow machine).
constexpr int FASE_MS = 50000;
const QString RECUSADA = QStringLiteral("Recusada Silva");

unsigned semente() {
    if (const QByteArray s = qgetenv("MEDIFOLHA_SEMENTE"); !s.isEmpty())
        return static_cast<unsigned>(s.toULong());
    return std::random_device{}();
}

struct Pagina {
    QString numero;
    QString paciente;
};

// What a room's log says: the pages it was told were saved, and everything else it was shown.
struct Registro {
    std::vector<Pagina> salvas;
    QStringList outras;
    bool drenado = false;
};

Registro ler_registro(const QString& arquivo) {
    Registro r;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray& b : f.readAll().split('\n')) {
        const QStringList campos = QString::fromUtf8(b).split(QLatin1Char('\t'));
        if (campos[0] == QStringLiteral("ok") && campos.size() == 3)
            r.salvas.push_back({campos[1], campos[2]});
        else if (campos[0] == QStringLiteral("drenado"))
            r.drenado = true;
        else if (!campos[0].isEmpty() && campos[0] != QStringLiteral("fim"))
            r.outras << campos.join(QLatin1Char(' '));
    }
    return r;
}

// A read-only look at a local history file, beside whatever else has it open.
class Arquivo {
public:
    explicit Arquivo(const QString& caminho)
        : nome_(QStringLiteral("mes-%1").arg(reinterpret_cast<quintptr>(this))) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome_);
        db.setDatabaseName(caminho);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.open();
    }
    ~Arquivo() {
        QSqlDatabase::database(nome_, false).close();
        QSqlDatabase::removeDatabase(nome_);
    }
    // Every row's columns joined by tabs.
    QStringList linhas(const QString& sql) const {
        QSqlQuery q(QSqlDatabase::database(nome_, false));
        QStringList r;
        if (!q.exec(sql)) {
            r << QStringLiteral("erro: ") + q.lastError().text();
            return r;
        }
        while (q.next()) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i)
                c << q.value(i).toString();
            r << c.join(QLatin1Char('\t'));
        }
        return r;
    }

private:
    QString nome_;
};

// A child process, always ended by its PID.
class Filho {
public:
    Filho(const QString& pasta, const QStringList& args, const QString& erros) {
        p_.setWorkingDirectory(pasta);
        p_.setProcessChannelMode(QProcess::SeparateChannels);
        p_.setStandardErrorFile(erros, QIODevice::Append);
        p_.start(QStringLiteral(SALA_EMISSORA), args);
        p_.waitForStarted(10000);
    }
    ~Filho() { encerrar(SIGKILL); }
    bool vivo() {
        p_.waitForFinished(0);
        return p_.state() != QProcess::NotRunning;
    }
    void sinal(int s) {
        if (p_.processId() > 0 && p_.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(p_.processId()), s);
    }
    void encerrar(int s) {
        sinal(s);
        if (!p_.waitForFinished(15000)) {
            sinal(SIGKILL);
            p_.waitForFinished(5000);
        }
    }
    bool esperar(int ms) { return p_.waitForFinished(ms) || p_.state() == QProcess::NotRunning; }
    // How it ended: "sinal N", "código N".
    QString fim() const {
        return p_.exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("sinal")
                   : QStringLiteral("código %1").arg(p_.exitCode());
    }
    int codigo() const { return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1; }
    QByteArray saida() { return p_.readAllStandardOutput(); }
    QProcess& processo() { return p_; }

private:
    QProcess p_;
};

struct Sala {
    QString nome; // "Sala1"
    QString pasta;
    QString registro() const { return pasta + QStringLiteral("/") + nome + QStringLiteral(".log"); }
    QString erros() const { return pasta + QStringLiteral("/") + nome + QStringLiteral(".err"); }
    std::unique_ptr<Filho> filho;
    bool morto_por_nos = false;
    int lancamentos = 0;
};

// The faults injected, by kind, and what the rooms were shown.
struct Figuras {
    std::map<std::string, int> falhas;
    int paginas = 0;
    QStringList mortes_sozinho;
    void imprimir(const char* palco, unsigned s) const {
        std::cout << "[" << palco << "] semente " << s << ": " << paginas
                  << " páginas salvas; falhas:";
        for (const auto& [k, n] : falhas)
            std::cout << " " << k << "=" << n;
        std::cout << std::endl;
    }
};

class MesComprimido : public ::testing::Test {
protected:
    void SetUp() override {
        semente_ = semente();
        std::cout << "MEDIFOLHA_SEMENTE=" << semente_ << std::endl;
        RecordProperty("semente", std::to_string(semente_));
        sorte_.seed(semente_);
    }
    void TearDown() override {
        trava_.reset();
        for (Sala& s : salas_)
            s.filho.reset();
    }
    int sorteio(int de, int ate) { return std::uniform_int_distribution<int>(de, ate)(sorte_); }

    void nova_sala(const QString& nome, const QString& pasta) {
        Sala s;
        s.nome = nome;
        s.pasta = pasta;
        salas_.push_back(std::move(s));
    }
    int salvas(const Sala& s) const {
        return static_cast<int>(ler_registro(s.registro()).salvas.size());
    }
    // Starts the room's next run, of a few pages.
    void lancar(Sala& s, int recusada_em = -1) {
        ++s.lancamentos;
        const int faltam = PAGINAS_POR_SALA - salvas(s);
        QStringList args = {QStringLiteral("emitir"), s.registro(),
                            QString::number(QCoreApplication::applicationPid()),
                            QString::number(std::min(faltam, sorteio(6, 30))),
                            QStringLiteral("%1 L%2").arg(s.nome).arg(s.lancamentos)};
        if (recusada_em >= 0)
            args << QString::number(recusada_em);
        s.morto_por_nos = false;
        s.filho = std::make_unique<Filho>(s.pasta, args, s.erros());
    }
    // A room that ended: by our signal, at the end of its pages, or by itself (a finding).
    void colher(Sala& s) {
        if (!s.filho || s.filho->vivo())
            return;
        if (!s.morto_por_nos && s.filho->codigo() != 0)
            figuras_.mortes_sozinho << QStringLiteral("%1 (%2)").arg(s.nome, s.filho->fim());
        s.filho.reset();
    }
    void matar_uma(int sinal) {
        std::vector<Sala*> vivas;
        for (Sala& s : salas_) {
            if (s.filho && s.filho->vivo())
                vivas.push_back(&s);
        }
        if (vivas.empty())
            return;
        Sala* s = vivas[static_cast<size_t>(sorteio(0, static_cast<int>(vivas.size()) - 1))];
        s->morto_por_nos = true;
        s->filho->sinal(sinal);
        ++figuras_.falhas[sinal == SIGKILL ? "SIGKILL" : "SIGTERM"];
    }
    // The faults' phase: rooms started again whenever they end, until each has saved its pages
    // (or the phase's time is up), with `falha()` called every so often to inject one.
    template <class F> void fase(F&& falha, const std::function<int(Sala&)>& recusada_em) {
        QElapsedTimer relogio;
        relogio.start();
        qint64 proxima = sorteio(500, 2000);
        while (relogio.elapsed() < FASE_MS) {
            bool todas = true;
            for (Sala& s : salas_) {
                colher(s);
                if (salvas(s) >= PAGINAS_POR_SALA)
                    continue;
                todas = false;
                if (!s.filho)
                    lancar(s, recusada_em(s));
            }
            if (todas)
                break;
            if (relogio.elapsed() >= proxima) {
                falha();
                proxima = relogio.elapsed() + sorteio(400, 2500);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(20);
        }
        for (Sala& s : salas_) {
            if (s.filho) {
                s.morto_por_nos = true;
                s.filho->encerrar(SIGTERM);
                colher(s);
            }
        }
    }
    // Each room once more, cleanly: it records what waits in its journal and sends its queue.
    void drenar(const std::vector<Sala*>& quais) {
        std::vector<std::unique_ptr<Filho>> filhos;
        for (Sala* s : quais)
            filhos.push_back(std::make_unique<Filho>(
                s->pasta,
                QStringList{QStringLiteral("drenar"), s->registro(),
                            QString::number(QCoreApplication::applicationPid())},
                s->erros()));
        for (auto& f : filhos)
            EXPECT_TRUE(f->esperar(90000)) << "a room starting cleanly never ended";
        for (Sala* s : quais)
            EXPECT_TRUE(ler_registro(s->registro()).drenado) << s->nome.toStdString();
    }
    std::vector<Pagina> todas_salvas(QStringList* outras) {
        std::vector<Pagina> r;
        for (const Sala& s : salas_) {
            Registro reg = ler_registro(s.registro());
            r.insert(r.end(), reg.salvas.begin(), reg.salvas.end());
            for (const QString& o : reg.outras)
                *outras << s.nome + QStringLiteral(": ") + o;
        }
        figuras_.paginas = static_cast<int>(r.size());
        return r;
    }
    // What every local file must hold after the drain: integrity, an empty journal, and (on a
    // shared history) no row waiting for the server but the ones set aside.
    void conferir_arquivo(const QString& pasta, QStringList* separadas) {
        SCOPED_TRACE(pasta.toStdString());
        const QString caminho = pasta + QStringLiteral("/receitas.sqlite");
        ASSERT_TRUE(QFile::exists(caminho));
        Arquivo a(caminho);
        EXPECT_EQ(a.linhas(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        EXPECT_EQ(historico::Pendentes(caminho).quantas(), 0) << "pages left in the journal";
        const bool com_separado =
            !a.linhas(QStringLiteral("SELECT 1 FROM pragma_table_info('envios_pendentes') "
                                     "WHERE name = 'separado'"))
                 .isEmpty();
        EXPECT_EQ(a.linhas(QStringLiteral("SELECT e.tipo, r.paciente FROM envios_pendentes e "
                                          "LEFT JOIN receitas r ON r.origem = e.receita_origem") +
                           (com_separado ? QStringLiteral(" WHERE e.separado = 0") : QString())),
                  QStringList())
            << "rows still waiting for the server";
        if (com_separado && separadas)
            *separadas << a.linhas(QStringLiteral(
                "SELECT r.paciente FROM envios_pendentes e "
                "JOIN receitas r ON r.origem = e.receita_origem WHERE e.separado <> 0"));
    }

    unsigned semente_ = 0;
    std::mt19937 sorte_;
    std::vector<Sala> salas_;
    std::unique_ptr<Filho> trava_;
    Figuras figuras_;
};

// Every reported page is on `linhas` ("numero\tpaciente" of every page recorded) exactly once,
// with its number; no number is on two of them.
void conferir_paginas(const std::vector<Pagina>& salvas, const QStringList& linhas,
                      const QStringList& fora = {}) {
    std::map<QString, QStringList> por_paciente;
    std::map<QString, QStringList> por_numero;
    for (const QString& l : linhas) {
        const QStringList c = l.split(QLatin1Char('\t'));
        ASSERT_EQ(c.size(), 2) << l.toStdString();
        por_paciente[c[1]] << c[0];
        if (!c[0].isEmpty())
            por_numero[c[0]] << c[1];
    }
    for (const Pagina& p : salvas) {
        if (fora.contains(p.paciente))
            continue;
        EXPECT_EQ(por_paciente[p.paciente], QStringList{p.numero})
            << "page of " << p.paciente.toStdString() << ", Nº " << p.numero.toStdString();
    }
    for (const auto& [numero, pacientes] : por_numero)
        EXPECT_EQ(pacientes.size(), 1)
            << "Nº " << numero.toStdString() << " on " << pacientes.join(", ").toStdString();
    std::map<QString, int> relatadas;
    for (const Pagina& p : salvas)
        EXPECT_EQ(++relatadas[p.numero], 1) << "two pages said saved with Nº " << p.numero.toStdString();
}

// Two windows on one folder: one history, one journal, one saved-data file.
TEST_F(MesComprimido, DuasJanelasNumaPasta) {
    DiretorioDeTrabalho dir;
    nova_sala(QStringLiteral("Sala1"), dir.caminho());
    nova_sala(QStringLiteral("Sala2"), dir.caminho());
    const QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));
    fase(
        [&] {
            const int qual = sorteio(0, 9);
            if (qual < 4) {
                matar_uma(SIGKILL);
            } else if (qual < 7) {
                matar_uma(SIGTERM);
            } else if (!trava_ || !trava_->vivo()) {
                if (!QFile::exists(arquivo))
                    return;
                // Another program holds the file for a while.
                trava_ = std::make_unique<Filho>(
                    dir.caminho(),
                    QStringList{QStringLiteral("travar"), arquivo,
                                QString::number(QCoreApplication::applicationPid()),
                                QString::number(sorteio(300, 2500))},
                    dir.arquivo(QStringLiteral("trava.err")));
                ++figuras_.falhas["trava"];
            }
        },
        [](Sala&) { return -1; });
    if (trava_)
        trava_->encerrar(SIGTERM);
    drenar({&salas_[0]});

    QStringList outras;
    const std::vector<Pagina> salvas = todas_salvas(&outras);
    figuras_.imprimir("uma pasta", semente_);
    for (const QString& o : outras)
        std::cout << "  " << o.toStdString() << std::endl;
    EXPECT_TRUE(figuras_.mortes_sozinho.isEmpty()) << figuras_.mortes_sozinho.join(", ").toStdString();
    EXPECT_FALSE(salvas.empty());
    conferir_arquivo(dir.caminho(), nullptr);
    Arquivo a(arquivo);
    conferir_paginas(salvas,
                     a.linhas(QStringLiteral("SELECT numero, paciente FROM receitas")));
}

} // namespace
