// The prescriptions' history at a clinic's scale: ten years of a busy office, 100,000
// prescriptions with accented names and bodies of 3 to 15 lines. The database is generated
// once into the system's temporary folder and reused by later runs. The same history is also
// measured on a private PostgreSQL server (historico_servidor_*), loaded from that file.
#include "app/janela_historico.h"
#include "historico/esquema.h"
#include "historico/historico.h"
#include "historico_gerado.h"
#include "janela_offscreen.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>

#include <random>
#include <string>
#include <vector>

#if MEDIFOLHA_BENCH_SERVIDOR
#include "support/servidor_postgres.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <libpq-fe.h>

#include <memory>
#endif

namespace {

using medifolha::documento::ConteudoPagina;
using medifolha::historico::Evento;
using medifolha::historico::Historico;

constexpr int RECEITAS = 100000;

const char* const NOMES[] = {
    "João",     "José",      "Maria",     "Ana",     "Antônio", "Francisco", "Luís",     "Márcia",
    "Lúcia",    "Conceição", "Sebastião", "Inês",    "Cláudia", "Fábio",     "Vinícius", "Mônica",
    "Patrícia", "Rogério",   "Sérgio",    "Débora",  "Flávia",  "Glória",    "Otávio",   "Íris",
    "Valéria",  "Túlio",     "Caio",      "Beatriz", "Heloísa", "Letícia",   "Júlia",    "André"};
const char* const SOBRENOMES[] = {
    "da Silva",  "dos Santos", "Oliveira", "Souza",   "Rodrigues", "Ferreira", "Alves",
    "Pereira",   "Lima",       "Gomes",    "Ribeiro", "Carvalho",  "Araújo",   "Gonçalves",
    "Simões",    "Magalhães",  "Brandão",  "Lôbo",    "Conceição", "Assunção", "Falcão",
    "Guimarães", "Peçanha",    "Estêvão",  "Romão",   "Sá",        "Antunes",  "Leão"};
const char* const LINHAS[] = {
    "Amoxicilina 500 mg ---------- 21 cápsulas",
    "Tomar 1 cápsula de 8 em 8 horas por 7 dias.",
    "Dipirona sódica 500 mg/ml ---------- 1 frasco",
    "Tomar 40 gotas de 6 em 6 horas se dor ou febre.",
    "Losartana potássica 50 mg ---------- uso contínuo",
    "Tomar 1 comprimido pela manhã.",
    "Metformina 850 mg ---------- uso contínuo",
    "Tomar 1 comprimido após o almoço e o jantar.",
    "Omeprazol 20 mg ---------- 30 cápsulas",
    "Tomar 1 cápsula em jejum, 30 minutos antes do café.",
    "Ibuprofeno 600 mg ---------- 10 comprimidos",
    "Tomar 1 comprimido de 12 em 12 horas após as refeições.",
    "Retornar em 30 dias com os exames.",
    "Evitar bebidas alcoólicas durante o tratamento.",
};

// A clinic's patients come back: 15,000 people over ten years, each with their address.
constexpr unsigned PACIENTES = 15000;

ConteudoPagina gerar(std::mt19937& rng, int numero) {
    const auto escolher = [&rng](const auto& lista) {
        return std::string(lista[rng() % std::size(lista)]);
    };
    ConteudoPagina c;
    c.numero = std::to_string(numero);
    c.data_emissao = std::to_string(10 + rng() % 18) + "/" + std::to_string(10 + rng() % 3) + "/" +
                     std::to_string(2016 + numero * 10 / RECEITAS);
    std::mt19937 pessoa(static_cast<unsigned>(rng() % PACIENTES));
    const auto da_pessoa = [&pessoa](const auto& lista) {
        return std::string(lista[pessoa() % std::size(lista)]);
    };
    c.paciente = da_pessoa(NOMES) + " " + da_pessoa(NOMES) + " " + da_pessoa(SOBRENOMES) + " " +
                 da_pessoa(SOBRENOMES);
    c.endereco_paciente = "Rua " + da_pessoa(SOBRENOMES) + ", " + std::to_string(pessoa() % 2000);
    const int linhas = 3 + static_cast<int>(rng() % 13);
    for (int i = 0; i < linhas; ++i) {
        if (i > 0)
            c.descritivo += '\n';
        c.descritivo += escolher(LINHAS);
    }
    c.assinatura = "Dra. Ana Lúcia Magalhães";
    c.especialidade = "Clínica médica";
    c.documento = "CRM-SP 123456";
    c.endereco_consultorio = "Av. Brasil, 500 - Sala 3\nCentro - São Paulo - SP";
    c.telefone_consultorio = "(11) 5555-0000";
    return c;
}

} // namespace

// The generated database's path, made on first use. Its name follows the schema's version, so
// that a program of another version never opens it.
const QString& medifolha::bench::historico_gerado() {
    static const QString caminho = [] {
        const QString p =
            QDir::temp().filePath(QStringLiteral("medifolha_bench_historico_v%1.sqlite")
                                      .arg(medifolha::historico::versao_atual()));
        if (QFileInfo::exists(p))
            return p;
        const QString parcial = p + QStringLiteral(".gerando");
        for (const QString& f : {parcial, parcial + "-wal", parcial + "-shm"})
            QFile::remove(f);
        {
            Historico h(parcial);
            std::mt19937 rng(2026);
            QDateTime quando = QDateTime::currentDateTimeUtc().addYears(-10);
            constexpr int LOTE = 5000;
            for (int inicio = 1; inicio <= RECEITAS; inicio += LOTE) {
                h.em_lote([&] {
                    for (int n = inicio; n < inicio + LOTE; ++n) {
                        quando = quando.addSecs(3 * 3600 - 600 + static_cast<int>(rng() % 1200));
                        h.registrar(gerar(rng, n), {},
                                    {Evento::Tipo::Impresso, "HP_LaserJet_Consultorio", quando});
                    }
                });
            }
        }
        QFile::rename(parcial, p);
        return p;
    }();
    return caminho;
}

namespace {

const QString& banco_gerado() {
    return medifolha::bench::historico_gerado();
}

// A copy for the cases that write, so the shared one stays as generated.
struct Copia {
    QTemporaryDir pasta;
    QString caminho = pasta.filePath(QStringLiteral("receitas.sqlite"));
    Copia() { QFile::copy(banco_gerado(), caminho); }
};

// The last ones name a kind: every generated page is a simple prescription, so "atestado" walks
// the whole history to find none (the worst case of a kind's word).
const char* const TERMOS[] = {
    "m",     "ma",    "mar", "mari",    "maria",    "maria conc",    "sebastiao falcao",
    "12345", "15/11", "zzz", "simples", "atestado", "maria simples", "maria atestado"};

void historico_filtro(benchmark::State& state) {
    Historico h(banco_gerado());
    const QString termo = QString::fromUtf8(TERMOS[state.range(0)]);
    std::size_t achadas = 0;
    for (auto _ : state)
        achadas = h.buscar(termo).size();
    state.SetLabel(std::string("\"") + TERMOS[state.range(0)] + "\": " + std::to_string(achadas));
}
BENCHMARK(historico_filtro)->DenseRange(0, std::size(TERMOS) - 1)->Unit(benchmark::kMillisecond);

const char* const INICIOS[] = {"j", "jo", "joao", "maria jose", "seb"};

void historico_completar(benchmark::State& state) {
    Historico h(banco_gerado());
    const QString inicio = QString::fromUtf8(INICIOS[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.completar_paciente(inicio));
    state.SetLabel(INICIOS[state.range(0)]);
}
BENCHMARK(historico_completar)
    ->DenseRange(0, std::size(INICIOS) - 1)
    ->Unit(benchmark::kMillisecond);

// Opening the database and listing the newest, as the history's window does.
void historico_abrir(benchmark::State& state) {
    for (auto _ : state) {
        Historico h(banco_gerado());
        benchmark::DoNotOptimize(h.buscar({}));
    }
}
BENCHMARK(historico_abrir)->Unit(benchmark::kMillisecond);

// The history's window opened on that database: the newest listed and the first page drawn.
void historico_janela_abrir(benchmark::State& state) {
    medifolha::bench::garantir_aplicacao();
    Historico h(banco_gerado());
    const medifolha::Guarda direto = [](const char*, const std::function<void()>& f) {
        f();
    };
    for (auto _ : state) {
        medifolha::JanelaHistorico janela(h, direto, {});
        janela.show();
        janela.desenhar_pagina();
        if (janela.pagina->pixmap().isNull()) {
            state.SkipWithError("no page drawn");
            break;
        }
    }
}
BENCHMARK(historico_janela_abrir)->Unit(benchmark::kMillisecond);

// A keystroke in the window's search box: the search and the list filled with what it found.
void historico_janela_tecla(benchmark::State& state) {
    medifolha::bench::garantir_aplicacao();
    Historico h(banco_gerado());
    const medifolha::Guarda direto = [](const char*, const std::function<void()>& f) {
        f();
    };
    medifolha::JanelaHistorico janela(h, direto, {});
    const QString termos[] = {QStringLiteral("mar"), QStringLiteral("mari")};
    int i = 0;
    for (auto _ : state)
        janela.busca->setText(termos[i++ % 2]);
    state.SetLabel(std::to_string(janela.lista->count()) + " listed");
}
BENCHMARK(historico_janela_tecla)->Unit(benchmark::kMillisecond);

void historico_registrar(benchmark::State& state) {
    Copia copia;
    Historico h(copia.caminho);
    std::mt19937 rng(7);
    int numero = RECEITAS + 1;
    for (auto _ : state)
        h.registrar(gerar(rng, numero++), {}, {Evento::Tipo::Salvo, "/tmp/receita.pdf", {}});
}
BENCHMARK(historico_registrar)->Unit(benchmark::kMillisecond);

// The size on disk per prescription, images aside (the generated pages have none).
void historico_tamanho(benchmark::State& state) {
    const double bytes = static_cast<double>(QFileInfo(banco_gerado()).size());
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes);
    state.counters["bytes_por_receita"] = bytes / RECEITAS;
}
BENCHMARK(historico_tamanho)->Iterations(1);

#if MEDIFOLHA_BENCH_SERVIDOR

// The generated history on a private server of this run: the tables made by the program
// itself, then the file's rows copied in with COPY (the program's own inserts would take
// minutes for 100,000 prescriptions).
class HistoricoNoServidor {
public:
    HistoricoNoServidor() {
        servidor_.criar_banco(QStringLiteral("clinica"));
        { Historico h(onde(), servidor_.senha()); }
        carregar();
    }
    medifolha::historico::Servidor onde() const {
        return {servidor_.host().toStdString(),
                servidor_.porta(),
                "clinica",
                servidor_.usuario().toStdString(),
                false,
                true};
    }
    QString senha() const { return servidor_.senha(); }
    QString erro;

private:
    // A value in COPY's text format.
    static QByteArray campo(const QVariant& v) {
        if (v.isNull())
            return "\\N";
        QByteArray t = v.toString().toUtf8();
        t.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r").replace('\t', "\\t");
        return t;
    }

    void carregar() {
        const QString conexao = QStringLiteral("bench-copia");
        {
            QSqlDatabase origem = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conexao);
            origem.setDatabaseName(banco_gerado());
            origem.open();
            const QByteArray info =
                QStringLiteral("host=%1 port=%2 dbname=clinica user=%3 password=%4")
                    .arg(servidor_.host())
                    .arg(servidor_.porta())
                    .arg(servidor_.usuario(), servidor_.senha())
                    .toUtf8();
            PGconn* c = PQconnectdb(info.constData());
            PQclear(PQexec(c, "BEGIN"));
            for (const char* tabela : {"receitas", "palavras", "eventos", "pacientes"}) {
                QSqlQuery q(origem);
                q.setForwardOnly(true);
                q.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(tabela)));
                const QSqlRecord r = q.record();
                QStringList colunas;
                for (int i = 0; i < r.count(); ++i)
                    colunas << r.fieldName(i);
                const QByteArray copy = QStringLiteral("COPY %1 (%2) FROM STDIN")
                                            .arg(QLatin1String(tabela), colunas.join(", "))
                                            .toUtf8();
                PQclear(PQexec(c, copy.constData()));
                QByteArray bloco;
                while (q.next()) {
                    for (int i = 0; i < r.count(); ++i) {
                        if (i > 0)
                            bloco += '\t';
                        bloco += campo(q.value(i));
                    }
                    bloco += '\n';
                    if (bloco.size() > (1 << 20)) {
                        PQputCopyData(c, bloco.constData(), static_cast<int>(bloco.size()));
                        bloco.clear();
                    }
                }
                PQputCopyData(c, bloco.constData(), static_cast<int>(bloco.size()));
                PQputCopyEnd(c, nullptr);
                PGresult* fim = PQgetResult(c);
                if (PQresultStatus(fim) != PGRES_COMMAND_OK && erro.isEmpty())
                    erro = QString::fromUtf8(PQresultErrorMessage(fim));
                PQclear(fim);
                while (PGresult* resto = PQgetResult(c))
                    PQclear(resto);
            }
            for (const char* sql :
                 {"SELECT setval(pg_get_serial_sequence('receitas', 'id'), MAX(id)) FROM receitas",
                  "SELECT setval(pg_get_serial_sequence('eventos', 'id'), MAX(id)) FROM eventos",
                  "COMMIT", "ANALYZE"})
                PQclear(PQexec(c, sql));
            PQfinish(c);
        }
        QSqlDatabase::removeDatabase(conexao);
    }

    medifolha::teste::ServidorPostgres servidor_;
};

// One for the whole run, stopped when the program ends.
HistoricoNoServidor* no_servidor(benchmark::State& state) {
    if (!medifolha::teste::ServidorPostgres::falta().isEmpty()) {
        state.SkipWithError("no PostgreSQL server programs (package postgresql)");
        return nullptr;
    }
    static const std::unique_ptr<HistoricoNoServidor> h = std::make_unique<HistoricoNoServidor>();
    if (!h->erro.isEmpty()) {
        state.SkipWithError(h->erro.toStdString().c_str());
        return nullptr;
    }
    return h.get();
}

// A keystroke's search, as historico_filtro, on the server over its loopback port.
void historico_servidor_filtro(benchmark::State& state) {
    HistoricoNoServidor* s = no_servidor(state);
    if (!s)
        return;
    Historico h(s->onde(), s->senha());
    const QString termo = QString::fromUtf8(TERMOS[state.range(0)]);
    std::size_t achadas = 0;
    for (auto _ : state)
        achadas = h.buscar(termo).size();
    state.SetLabel(std::string("\"") + TERMOS[state.range(0)] + "\": " + std::to_string(achadas));
}
BENCHMARK(historico_servidor_filtro)
    ->DenseRange(0, std::size(TERMOS) - 1)
    ->Unit(benchmark::kMillisecond);

void historico_servidor_completar(benchmark::State& state) {
    HistoricoNoServidor* s = no_servidor(state);
    if (!s)
        return;
    Historico h(s->onde(), s->senha());
    const QString inicio = QString::fromUtf8(INICIOS[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.completar_paciente(inicio));
    state.SetLabel(INICIOS[state.range(0)]);
}
BENCHMARK(historico_servidor_completar)
    ->DenseRange(0, std::size(INICIOS) - 1)
    ->Unit(benchmark::kMillisecond);

// One page recorded on the server, with its number reserved first as the window does.
void historico_servidor_registrar(benchmark::State& state) {
    HistoricoNoServidor* s = no_servidor(state);
    if (!s)
        return;
    Historico h(s->onde(), s->senha());
    std::mt19937 rng(7);
    int numero = RECEITAS + 1;
    for (auto _ : state) {
        ConteudoPagina c = gerar(rng, numero++);
        c.numero = h.reservar_numero(c);
        h.registrar(c, {}, {Evento::Tipo::Salvo, "/tmp/receita.pdf", {}});
    }
}
BENCHMARK(historico_servidor_registrar)->Unit(benchmark::kMillisecond);

#endif

} // namespace
