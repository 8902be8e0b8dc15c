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
#include "settings/secao_banco.h"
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

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

constexpr int PAGINAS_POR_SALA = 120;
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
    QString linha;     // under the preview, once drained
    int no_diario = 0; // pages after which the journal held something
    int na_fila = 0;   // pages after which something waited for the server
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
        else if (campos[0] == QStringLiteral("linha") && campos.size() == 2)
            r.linha = campos[1];
        else if (campos[0] == QStringLiteral("espera") && campos.size() == 3) {
            r.no_diario += campos[1].toInt() > 0;
            r.na_fila += campos[2].toInt() > 0;
        } else if (!campos[0].isEmpty() && campos[0] != QStringLiteral("fim"))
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
    int no_diario = 0;
    int na_fila = 0;
    int lancamentos = 0;
    QStringList mortes_sozinho;
    void imprimir(const char* palco, unsigned s) const {
        std::cout << "[" << palco << "] semente " << s << ": " << paginas << " páginas salvas em "
                  << lancamentos << " execuções; " << no_diario << " deixaram o diário com algo, "
                  << na_fila << " a fila do servidor; falhas:";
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
    // For a failure to be looked at: the rooms' folders copied where the developer said.
    void guardar_se_falhou() {
        const QString destino = qEnvironmentVariable("MEDIFOLHA_GUARDAR_MES");
        if (!HasFailure() || destino.isEmpty())
            return;
        for (const Sala& s : salas_)
            QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-a"), s.pasta,
                               QStringLiteral("%1/%2-%3").arg(destino).arg(semente_).arg(s.nome)});
    }
    int sorteio(int de, int ate) { return std::uniform_int_distribution<int>(de, ate)(sorte_); }
    // The next kind of fault: drawn from a bag that holds each of `tipos` and is filled again,
    // shuffled, once empty, so that every kind comes up in every run (one that cannot happen
    // at that moment, a second lock or a stop while stopped, is skipped).
    int proxima_falha(const std::vector<int>& tipos) {
        if (saco_.empty()) {
            saco_ = tipos;
            std::shuffle(saco_.begin(), saco_.end(), sorte_);
        }
        const int t = saco_.back();
        saco_.pop_back();
        return t;
    }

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
    // Another program holds the history of `pasta` for a while.
    void travar(const QString& pasta) {
        const QString arquivo = pasta + QStringLiteral("/receitas.sqlite");
        if ((trava_ && trava_->vivo()) || !QFile::exists(arquivo))
            return;
        trava_ =
            std::make_unique<Filho>(pasta,
                                    QStringList{QStringLiteral("travar"), arquivo,
                                                QString::number(QCoreApplication::applicationPid()),
                                                QString::number(sorteio(200, 1500))},
                                    pasta + QStringLiteral("/trava.err"));
        ++figuras_.falhas["trava"];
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
    template <class F>
    void fase(
        F&& falha, const std::function<int(Sala&)>& recusada_em,
        const std::function<void()>& a_cada = [] {}) {
        QElapsedTimer relogio;
        relogio.start();
        qint64 proxima = sorteio(50, 300);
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
            a_cada();
            if (relogio.elapsed() >= proxima) {
                falha();
                proxima = relogio.elapsed() + sorteio(50, 400);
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
            figuras_.no_diario += reg.no_diario;
            figuras_.na_fila += reg.na_fila;
            figuras_.lancamentos += s.lancamentos;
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
        // What a room killed while it wrote an entry left (never a page it said was issued:
        // that is said once recorded), for the figures.
        const QStringList restos = QDir(historico::Pendentes::pasta_de(caminho))
                                       .entryList(QDir::Files | QDir::Hidden | QDir::System);
        if (!restos.isEmpty())
            std::cout << "  " << restos.size() << " arquivo(s) temporário(s) no diário: "
                      << restos.join(QStringLiteral(", ")).toStdString() << std::endl;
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
    std::vector<int> saco_;
};

// What the rooms were shown besides "Medifolha salvo!", each text once with its count.
void mostrar_contado(const QStringList& linhas) {
    std::map<QString, int> vezes;
    for (const QString& l : linhas)
        ++vezes[l];
    for (const auto& [l, n] : vezes)
        std::cout << "  " << n << " × " << l.toStdString() << std::endl;
}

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
        EXPECT_EQ(++relatadas[p.numero], 1)
            << "two pages said saved with Nº " << p.numero.toStdString();
}

// Two windows on one folder: one history, one journal, one saved-data file. A page whose
// number could not be reserved (the file locked) waits in the journal with a number the file
// does not know: the other window must not print it too.
TEST_F(MesComprimido, DuasJanelasNumaPasta) {
    DiretorioDeTrabalho dir;
    // A practice whose numbering has begun: each Ctrl+N proposes the next one.
    gravar_arquivo(QStringLiteral("dados_salvos.json"), "{\"Numero:\": \"0\"}");
    nova_sala(QStringLiteral("Sala1"), dir.caminho());
    nova_sala(QStringLiteral("Sala2"), dir.caminho());
    const QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));
    fase(
        [&] {
            const int qual = proxima_falha({0, 0, 1, 1, 2, 2});
            if (qual == 0) {
                matar_uma(SIGKILL);
            } else if (qual == 1) {
                matar_uma(SIGTERM);
            } else {
                travar(dir.caminho());
            }
        },
        [](Sala&) { return -1; });
    if (trava_)
        trava_->encerrar(SIGTERM);
    drenar({&salas_[0]});

    QStringList outras;
    const std::vector<Pagina> salvas = todas_salvas(&outras);
    figuras_.imprimir("uma pasta", semente_);
    mostrar_contado(outras);
    EXPECT_TRUE(figuras_.mortes_sozinho.isEmpty())
        << figuras_.mortes_sozinho.join(", ").toStdString();
    EXPECT_FALSE(salvas.empty());
    conferir_arquivo(dir.caminho(), nullptr);
    Arquivo a(arquivo);
    conferir_paginas(salvas, a.linhas(QStringLiteral("SELECT numero, paciente FROM receitas")));
    guardar_se_falhou();
}

// Two computers, each with its own folder, on one private server: stopped and started again,
// hung for a moment, and made by its administrator to refuse a row for a while.
TEST_F(MesComprimido, DuasSalasNumServidor) {
    if (const QString falta = ServidorPostgres::falta(Tls::Sim); !falta.isEmpty())
        GTEST_SKIP() << falta.toStdString();
    ServidorPostgres servidor(Tls::Sim);
    servidor.criar_banco(QStringLiteral("clinica"));
    servidor.gravar_senhas({QStringLiteral("%1:%2:*:%3:%4")
                                .arg(servidor.host())
                                .arg(servidor.porta())
                                .arg(servidor.usuario(), servidor.senha())});
    DiretorioDeTrabalho sala1;
    DiretorioDeTrabalho sala2;
    for (const DiretorioDeTrabalho* d : {&sala1, &sala2}) {
        armazenamento::Mapa m;
        guardar_banco(m, {true, servidor.host(), servidor.porta(), QStringLiteral("clinica"),
                          servidor.usuario(), false});
        armazenamento::Mapa salvo;
        for (const auto& [k, v] : m) {
            if (!v.empty())
                salvo[k] = v;
        }
        salvo["Numero:"] = "0";
        armazenamento::gravar_dados(d->arquivo(QStringLiteral("dados_salvos.json")), salvo);
    }
    nova_sala(QStringLiteral("Sala1"), sala1.caminho());
    nova_sala(QStringLiteral("Sala2"), sala2.caminho());
    const auto sql = [&](const QString& s) {
        return servidor.consultar(s, QStringLiteral("clinica"));
    };

    QElapsedTimer relogio;
    relogio.start();
    enum class Estado { Ativo, Parado, Pausado } estado = Estado::Ativo;
    qint64 volta_em = 0;
    enum class Recusa { Antes, Ligada, Desligada } recusa = Recusa::Antes;
    qint64 desligar_em = 0;
    qint64 salva_em = 0;
    const auto voltar = [&] {
        if (estado == Estado::Parado)
            servidor.reiniciar();
        else if (estado == Estado::Pausado)
            servidor.continuar();
        estado = Estado::Ativo;
    };
    const auto recusada_salva = [&] {
        for (const Pagina& p : ler_registro(salas_[0].registro()).salvas) {
            if (p.paciente.startsWith(RECUSADA))
                return true;
        }
        return false;
    };
    fase(
        [&] {
            const int qual = proxima_falha({0, 0, 1, 1, 2, 3, 4});
            if (qual == 0) {
                matar_uma(SIGKILL);
            } else if (qual == 1) {
                matar_uma(SIGTERM);
            } else if (qual == 2) {
                travar(salas_[static_cast<size_t>(sorteio(0, 1))].pasta);
            } else if (estado == Estado::Ativo && qual == 3) {
                servidor.parar();
                estado = Estado::Parado;
                volta_em = relogio.elapsed() + sorteio(300, 3000);
                ++figuras_.falhas["servidor parado"];
            } else if (estado == Estado::Ativo) {
                servidor.pausar();
                estado = Estado::Pausado;
                volta_em = relogio.elapsed() + sorteio(300, 2500);
                ++figuras_.falhas["servidor suspenso"];
            }
        },
        // The refused page: in Sala1's next run until it says it was saved.
        [&](Sala& s) {
            return &s == &salas_[0] && recusa == Recusa::Ligada && !recusada_salva() ? sorteio(0, 4)
                                                                                     : -1;
        },
        [&] {
            if (estado != Estado::Ativo && relogio.elapsed() >= volta_em)
                voltar();
            if (estado != Estado::Ativo)
                return;
            // The administrator's rule, once the server has its tables: one kind of row is
            // refused for a few seconds after such a page was issued.
            if (recusa == Recusa::Antes &&
                sql(QStringLiteral("SELECT to_regclass('receitas') IS NOT NULL")) == "t") {
                servidor.executar_sql(QStringLiteral("ALTER TABLE receitas ADD CONSTRAINT "
                                                     "administrador CHECK (paciente NOT LIKE "
                                                     "'Recusada%') NOT VALID"),
                                      QStringLiteral("clinica"));
                recusa = Recusa::Ligada;
                ++figuras_.falhas["linha recusada"];
            } else if (recusa == Recusa::Ligada && recusada_salva()) {
                // Lifted a few seconds after the server refused the page: it may reach the
                // server only once the server is back, and the rule stands until then (half a
                // minute at the most, which the check of the server's log below then tells).
                if (salva_em == 0)
                    salva_em = relogio.elapsed();
                if (desligar_em == 0 && (servidor.log().contains(QStringLiteral("administrador")) ||
                                         relogio.elapsed() - salva_em > 30000))
                    desligar_em = relogio.elapsed() + sorteio(2000, 6000);
                else if (desligar_em != 0 && relogio.elapsed() >= desligar_em) {
                    servidor.executar_sql(
                        QStringLiteral("ALTER TABLE receitas DROP CONSTRAINT administrador"),
                        QStringLiteral("clinica"));
                    recusa = Recusa::Desligada;
                }
            }
        });
    voltar();
    if (recusa == Recusa::Ligada)
        servidor.executar_sql(QStringLiteral("ALTER TABLE receitas DROP CONSTRAINT administrador"),
                              QStringLiteral("clinica"));
    if (trava_)
        trava_->encerrar(SIGTERM);
    drenar({&salas_[0], &salas_[1]});

    QStringList outras;
    const std::vector<Pagina> salvas = todas_salvas(&outras);
    figuras_.imprimir("um servidor", semente_);
    mostrar_contado(outras);
    EXPECT_TRUE(figuras_.mortes_sozinho.isEmpty())
        << figuras_.mortes_sozinho.join(", ").toStdString();
    EXPECT_TRUE(recusada_salva()) << "the refused page was never issued";
    QStringList separadas;
    conferir_arquivo(sala1.caminho(), &separadas);
    conferir_arquivo(sala2.caminho(), &separadas);
    // The administrator's rule did refuse it.
    EXPECT_TRUE(servidor.log().contains(QStringLiteral("administrador")));
    // Set aside on purpose: the refused kind of page alone, and said under the preview.
    for (const QString& p : separadas)
        EXPECT_TRUE(p.startsWith(RECUSADA)) << p.toStdString();
    if (!separadas.isEmpty()) {
        const QString linha = ler_registro(salas_[0].registro()).linha;
        EXPECT_TRUE(linha.contains(QStringLiteral("não enviada ao histórico compartilhado")))
            << linha.toStdString();
    }
    QStringList no_servidor;
    {
        const QString todas = sql(QStringLiteral(
            "SELECT string_agg(numero || E'\\t' || paciente, E'\\n') FROM receitas"));
        if (!todas.isEmpty())
            no_servidor = todas.split(QLatin1Char('\n'));
    }
    std::cout << "  no servidor: " << no_servidor.size() << " receitas, "
              << sql(QStringLiteral("SELECT count(*) FROM receitas WHERE numero_chave IS NULL"))
                     .toStdString()
              << " sem a chave do número" << std::endl;
    conferir_paginas(salvas, no_servidor, separadas);
    guardar_se_falhou();
}

} // namespace
