// The history when things go wrong: a damaged database, a locked one, two programs recording
// at once, and the program killed while it records.
#include "historico/historico.h"
#include "historico/pendentes.h"

#include "historico/apoio_historico.h"
#include "support/diretorio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <set>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace medifolha {
namespace {

using historico::Evento;
using historico::Historico;
using teste::BancoAberto;
using teste::receita;

class FalhasHistoricoTest : public ::testing::Test {
protected:
    teste::DiretorioDeTrabalho dir;
    QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));

    QStringList separados() const {
        return QDir(dir.caminho())
            .entryList({QStringLiteral("receitas.sqlite.ilegivel-*")}, QDir::Files);
    }
    static Evento impresso() { return {Evento::Tipo::Impresso, "PDF", {}}; }
};

TEST_F(FalhasHistoricoTest, BancoIlegivelESeparadoENovoComeca) {
    const QByteArray lixo("isto não é um banco de dados, mas o texto de outro programa.....");
    const QByteArray casos[] = {
        lixo + lixo + lixo + lixo,
        // A database whose first page was overwritten.
        QByteArray(),
    };
    for (const QByteArray& caso : casos) {
        QByteArray conteudo = caso;
        if (conteudo.isEmpty()) {
            { Historico(arquivo).registrar(receita("1", "Ana"), {}, impresso()); }
            conteudo = teste::ler_arquivo(arquivo);
            conteudo.replace(0, 100, QByteArray(100, 'x'));
        }
        for (const QString& s : separados())
            QFile::remove(dir.arquivo(s));
        teste::gravar_arquivo(arquivo, conteudo);

        Historico h(arquivo);
        ASSERT_TRUE(h.separado());
        const QStringList nomes = separados().filter(
            QRegularExpression(QStringLiteral("^receitas\\.sqlite\\.ilegivel-\\d{8}-\\d{6}$")));
        ASSERT_EQ(nomes.size(), 1) << separados().join(' ').toStdString();
        EXPECT_EQ(h.separado()->novo_nome, dir.arquivo(nomes[0]));
        // Kept as it was, never deleted.
        EXPECT_EQ(teste::ler_arquivo(dir.arquivo(nomes[0])), conteudo);
        EXPECT_TRUE(historico::descrever(*h.separado()).contains(nomes[0]));
        // A new one, which records.
        EXPECT_TRUE(h.buscar({}).empty());
        h.registrar(receita("2", "Bia"), {}, impresso());
        EXPECT_EQ(h.buscar({}).size(), 1u);
    }
}

TEST_F(FalhasHistoricoTest, DanoEncontradoAoGravarSeparaOBancoESemPerderAReceita) {
    {
        Historico h(arquivo);
        for (int i = 0; i < 200; ++i)
            h.registrar(
                receita(std::to_string(i), "Paciente " + std::to_string(i), std::string(2000, 'x')),
                {}, impresso());
    }
    // Damage the table's pages, past the first one that opening reads.
    {
        BancoAberto b(arquivo);
        b.executar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    for (qint64 pos = 8192; pos < f.size(); pos += 4096) {
        f.seek(pos);
        f.write(QByteArray(200, '\xff'));
    }
    f.close();

    Historico h(arquivo);
    const auto r = h.registrar(receita("1000", "Carla"), {}, impresso());
    EXPECT_TRUE(h.separado());
    EXPECT_EQ(h.ler(r.id).conteudo.paciente, "Carla");
    EXPECT_EQ(separados().size(), 1);
}

TEST_F(FalhasHistoricoTest, BancoTravadoETentadoERelatadoNuncaSeparado) {
    { Historico(arquivo).registrar(receita("1", "Ana"), {}, impresso()); }
    {
        BancoAberto outro(arquivo);
        ASSERT_TRUE(outro.executar(QStringLiteral("BEGIN EXCLUSIVE")));
        try {
            Historico h(arquivo, 50);
            h.registrar(receita("2", "Bia"), {}, impresso());
            FAIL() << "recorded under another program's lock";
        } catch (const historico::ErroHistorico& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("em uso"))) << e.what();
        }
        outro.executar(QStringLiteral("ROLLBACK"));
    }
    EXPECT_TRUE(separados().isEmpty());
    Historico h(arquivo);
    EXPECT_FALSE(h.separado());
    EXPECT_EQ(h.buscar({}).size(), 1u);
    // Once the lock is gone, recording works again on the same object.
    h.registrar(receita("2", "Bia"), {}, impresso());
    EXPECT_EQ(h.buscar({}).size(), 2u);
}

// Two windows on one folder while another program locks the file: the page whose number
// could not be reserved goes to the journal with it, and no other window is given that number,
// neither while the lock lasts nor once it is gone and the page still waits.
TEST_F(FalhasHistoricoTest, NumeroDeUmaPaginaSemReservaNaoEDadoAOutraJanela) {
    { Historico(arquivo).registrar(receita("6", "Ana"), {}, impresso()); }
    const historico::Pendentes diario(QFileInfo(arquivo).absoluteFilePath());
    const auto reivindicado = [](Historico& h, const documento::ConteudoPagina& c) {
        try {
            const std::string n = h.reservar_numero(c);
            ADD_FAILURE() << "reserved " << n << " under another program's lock";
            return std::string();
        } catch (const historico::ErroNumeroReivindicado& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("em uso"))) << e.what();
            return e.numero;
        }
    };
    Historico a(arquivo, 50);
    Historico b(arquivo, 50);
    const documento::ConteudoPagina pagina_a = receita("7", "Bia");
    {
        BancoAberto outro(arquivo);
        ASSERT_TRUE(outro.executar(QStringLiteral("BEGIN EXCLUSIVE")));
        EXPECT_EQ(reivindicado(a, pagina_a), "7");
        // The page goes out and waits in the journal with its number.
        diario.guardar(historico::nova_pagina(pagina_a, "", impresso(), false));
        EXPECT_EQ(reivindicado(b, receita("7", "Carla")), "8");
        // Ctrl+N in either window proposes past both.
        EXPECT_EQ(diario.maior_numero(), 8);
        outro.executar(QStringLiteral("ROLLBACK"));
    }
    // B's command ended without a page: its number is free again; A's page still waits.
    b.liberar_numero("8");
    EXPECT_EQ(diario.maior_numero(), 7);
    EXPECT_EQ(b.reservar_numero(receita("7", "Carla")), "8");
    Historico c(arquivo, 50);
    EXPECT_EQ(c.reservar_numero(receita("0007", "Davi")), "0009");
    // Once A's page is in the file, the number is known there.
    EXPECT_EQ(historico::gravar_pendentes(diario, c).gravadas, 1);
    EXPECT_EQ(Historico(arquivo).reservar_numero(receita("7", "Eva")), "10");
}

// The same with two sequences: what one takes beside the journal is its own, in a file that
// names it, and holds nothing of the other's.
TEST_F(FalhasHistoricoTest, NumerosTomadosSemReservaFicamNaSuaSequencia) {
    { Historico(arquivo).registrar(receita("6", "Ana"), {}, impresso()); }
    const historico::Pendentes diario(QFileInfo(arquivo).absoluteFilePath());
    const auto reivindicado = [](Historico& h, const documento::ConteudoPagina& c) {
        try {
            return h.reservar_numero(c) + " reserved under another program's lock";
        } catch (const historico::ErroNumeroReivindicado& e) {
            return e.numero;
        }
    };
    const auto atestado = [](const char* numero, const char* paciente) {
        documento::ConteudoPagina c = receita(numero, paciente);
        c.tipo_receita = "atestado";
        return c;
    };
    const auto existe = [&diario](const char* nome) {
        return QFileInfo::exists(QDir(diario.pasta()).filePath(QString::fromLatin1(nome)));
    };
    Historico a(arquivo, 50);
    Historico b(arquivo, 50);
    {
        BancoAberto outro(arquivo);
        ASSERT_TRUE(outro.executar(QStringLiteral("BEGIN EXCLUSIVE")));
        EXPECT_EQ(reivindicado(a, atestado("7", "Bia")), "7");
        EXPECT_TRUE(existe("numero-atestado-7.reivindicado"));
        EXPECT_FALSE(existe("numero-7.reivindicado"));
        EXPECT_EQ(reivindicado(b, atestado("7", "Carla")), "8");
        // The prescriptions' 7 is free: only the atestados' was taken.
        EXPECT_EQ(reivindicado(b, receita("7", "Davi")), "7");
        EXPECT_TRUE(existe("numero-7.reivindicado"));
        EXPECT_EQ(diario.maior_numero("atestado"), 8);
        EXPECT_EQ(diario.maior_numero(), 7);
        EXPECT_EQ(diario.maior_numero("exames"), std::nullopt);
        outro.executar(QStringLiteral("ROLLBACK"));
    }
    b.liberar_numero("8", "atestado");
    EXPECT_FALSE(existe("numero-atestado-8.reivindicado"));
    EXPECT_EQ(diario.maior_numero("atestado"), 7);
    EXPECT_EQ(diario.maior_numero(), 7);
    EXPECT_EQ(b.reservar_numero(atestado("7", "Carla")), "8");
}

TEST_F(FalhasHistoricoTest, BancoDeVersaoMaisNovaNaoEAlterado) {
    { Historico h(arquivo); }
    {
        BancoAberto b(arquivo);
        b.executar(QStringLiteral("UPDATE versao_esquema SET versao = 999"));
    }
    EXPECT_THROW(Historico h(arquivo), historico::ErroVersao);
    EXPECT_TRUE(separados().isEmpty());
    BancoAberto b(arquivo);
    EXPECT_EQ(b.valor(QStringLiteral("SELECT versao FROM versao_esquema")).toInt(), 999);
}

// Starts the recording child; it writes one id a line.
QProcess* gravador(QObject* dono, const QString& arquivo, int quantas, const char* paciente) {
    auto* p = new QProcess(dono);
    p->setProgram(QStringLiteral(GRAVADOR_HISTORICO));
    p->setArguments({arquivo, QString::number(QCoreApplication::applicationPid()),
                     QString::number(quantas), QString::fromUtf8(paciente)});
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start();
    return p;
}

std::set<qlonglong> ids_lidos(const QByteArray& saida) {
    std::set<qlonglong> ids;
    for (const QByteArray& linha : saida.split('\n'))
        if (!linha.isEmpty())
            ids.insert(linha.toLongLong());
    return ids;
}

TEST_F(FalhasHistoricoTest, DoisProgramasGravandoAoMesmoTempoGravamAmbos) {
    { Historico h(arquivo); }
    constexpr int QUANTAS = 150;
    QObject dono;
    QProcess* a = gravador(&dono, arquivo, QUANTAS, "Ana");
    QProcess* b = gravador(&dono, arquivo, QUANTAS, "Bia");
    for (QProcess* p : {a, b}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const auto ids_a = ids_lidos(a->readAllStandardOutput());
    const auto ids_b = ids_lidos(b->readAllStandardOutput());
    EXPECT_EQ(ids_a.size(), std::size_t(QUANTAS));
    EXPECT_EQ(ids_b.size(), std::size_t(QUANTAS));
    Historico h(arquivo);
    EXPECT_EQ(h.receitas_do_paciente("Ana").size(), std::size_t(QUANTAS));
    EXPECT_EQ(h.receitas_do_paciente("Bia").size(), std::size_t(QUANTAS));
}

TEST_F(FalhasHistoricoTest, MortoAoGravarGuardaTodaReceitaRelatadaComoEmitida) {
    std::set<qlonglong> relatadas;
    QObject dono;
    for (int rodada = 0; rodada < 12; ++rodada) {
        QProcess* p = gravador(&dono, arquivo, 0, "Paciente Morto");
        ASSERT_TRUE(p->waitForStarted());
        // At least one record, then a kill at a moment of its own.
        ASSERT_TRUE(p->waitForReadyRead(20000)) << p->readAllStandardError().toStdString();
        QThread::usleep(QRandomGenerator::global()->bounded(1, 40000));
        ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
        ASSERT_TRUE(p->waitForFinished(10000));
        const auto ids = ids_lidos(p->readAllStandardOutput());
        relatadas.insert(ids.begin(), ids.end());
        delete p;

        BancoAberto b(arquivo);
        EXPECT_EQ(b.valor(QStringLiteral("PRAGMA integrity_check")).toString(),
                  QStringLiteral("ok"));
    }
    ASSERT_FALSE(relatadas.empty());
    Historico h(arquivo);
    EXPECT_FALSE(h.separado());
    for (const qlonglong id : relatadas)
        EXPECT_EQ(h.ler(id).conteudo.paciente, "Paciente Morto") << id;
}

} // namespace
} // namespace medifolha
