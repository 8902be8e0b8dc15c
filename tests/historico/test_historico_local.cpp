// The history's file beside other programs: one that opens, locks and closes it (the sqlite3
// command, a backup) while this one records; each reason a file cannot be used; the journal of
// pages waiting to be recorded; the copies an interrupted backup left.
#include "historico/historico.h"
#include "historico/pendentes.h"

#include "historico/apoio_historico.h"
#include "support/diretorio.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace medifolha {
namespace {

using historico::Evento;
using historico::Historico;
using teste::BancoAberto;
using teste::receita;

Evento salvo() {
    return {Evento::Tipo::Salvo, "r.pdf", {}};
}

class HistoricoLocalTest : public ::testing::Test {
protected:
    teste::DiretorioDeTrabalho dir;
    QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));
};

#ifdef __linux__
// The program's descriptors that name a file of the history removed from its folder.
QStringList descritores_apagados() {
    QStringList apagados;
    const QDir fd(QStringLiteral("/proc/self/fd"));
    for (const QString& n : fd.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char alvo[4096];
        const ssize_t t =
            ::readlink(QFile::encodeName(fd.filePath(n)).constData(), alvo, sizeof alvo - 1);
        if (t <= 0)
            continue;
        const QString nome = QString::fromLocal8Bit(alvo, t);
        if (nome.contains(QStringLiteral("receitas.sqlite")) &&
            nome.endsWith(QStringLiteral(" (deleted)")))
            apagados << nome;
    }
    return apagados;
}

// Another program opens the file, takes its lock, reads or copies it and closes it, between
// pages issued by this one, which meanwhile opens and closes another connection of its own (the
// sender's, the journal's): nothing this one writes goes to a deleted file, every page is there.
TEST_F(HistoricoLocalTest, OutroProgramaAbreTravaEFechaSemPerderPaginas) {
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty())
        GTEST_SKIP() << "the sqlite3 command is not installed";
    const QString copia = dir.arquivo(QStringLiteral("copia.sqlite"));
    const struct {
        const char* nome;
        QString comando;
    } casos[] = {
        {"leitura", QStringLiteral("SELECT COUNT(*) FROM receitas;")},
        {"trava", QStringLiteral("BEGIN IMMEDIATE; SELECT COUNT(*) FROM receitas; COMMIT;")},
        {"copia", QStringLiteral(".backup '%1'").arg(copia)},
    };
    Historico janela(arquivo);
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        for (int i = 0; i < 4; ++i) {
            {
                Historico outro(arquivo);
                outro.buscar({});
            }
            ++n;
            janela.registrar(receita(std::to_string(n), "Paciente " + std::to_string(n)), {},
                             salvo());
            QProcess p;
            p.start(sqlite3, {arquivo, c.comando});
            ASSERT_TRUE(p.waitForFinished(10000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            EXPECT_EQ(descritores_apagados(), QStringList());
        }
    }
    janela.registrar(receita("100", "Última"), {}, salvo());
    EXPECT_EQ(janela.buscar({}).size(), static_cast<std::size_t>(n + 1));
    BancoAberto outro(arquivo);
    EXPECT_EQ(outro.valor(QStringLiteral("SELECT COUNT(*) FROM receitas")).toInt(), n + 1);
    EXPECT_EQ(outro.valor(QStringLiteral("PRAGMA integrity_check")).toString(), "ok");
    BancoAberto na_copia(copia);
    EXPECT_GE(na_copia.valor(QStringLiteral("SELECT COUNT(*) FROM receitas")).toInt(), n - 3);
    EXPECT_EQ(na_copia.valor(QStringLiteral("PRAGMA integrity_check")).toString(), "ok");
}
#endif

#ifndef _WIN32
// Each thing that can be at the history's name, its own reason in Portuguese with the system's
// text; a link to a file that may be written is followed.
TEST_F(HistoricoLocalTest, CadaFalhaDoArquivoComSeuMotivo) {
    const QString outro = dir.arquivo(QStringLiteral("outro.sqlite"));
    const struct {
        const char* nome;
        std::function<void()> preparar;
        const char* motivo;
        int erro; // the system's text that goes with it
    } casos[] = {
        {"pasta", [&] { QDir().mkdir(arquivo); }, "há uma pasta com esse nome", EISDIR},
        {"link_quebrado", [&] { QFile::link(dir.arquivo(QStringLiteral("nada.sqlite")), arquivo); },
         "que não existe", ENOENT},
        {"link_para_pasta",
         [&] {
             QDir().mkdir(outro);
             QFile::link(outro, arquivo);
         },
         "que não é um arquivo comum", EISDIR},
        {"link_somente_leitura",
         [&] {
             { Historico criar(outro); }
             QFile::setPermissions(outro, QFileDevice::ReadOwner);
             QFile::link(outro, arquivo);
         },
         "que não pode ser gravado", EACCES},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        c.preparar();
        try {
            Historico h(arquivo);
            FAIL() << "opened";
        } catch (const historico::ErroHistorico& e) {
            const QString texto = QString::fromUtf8(e.what());
            EXPECT_TRUE(texto.startsWith("Não foi possível abrir o histórico de receitas"))
                << e.what();
            EXPECT_TRUE(texto.contains(QString::fromUtf8(c.motivo))) << e.what();
            EXPECT_TRUE(texto.contains(QString::fromLocal8Bit(std::strerror(c.erro)))) << e.what();
        }
        QFile::remove(arquivo);
        QDir(arquivo).removeRecursively();
        QFile::setPermissions(outro, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(outro);
        QDir(outro).removeRecursively();
    }

    // Followed: the pages go to the file it points to.
    { Historico criar(outro); }
    ASSERT_TRUE(QFile::link(outro, arquivo));
    {
        Historico h(arquivo);
        h.registrar(receita("1", "Ana"), {}, salvo());
    }
    EXPECT_TRUE(QFileInfo(arquivo).isSymLink());
    EXPECT_EQ(BancoAberto(outro).valor(QStringLiteral("SELECT COUNT(*) FROM receitas")).toInt(), 1);
}

// Marked read-only: it is browsed as it is; recording says why it cannot, and nothing changes.
TEST_F(HistoricoLocalTest, SomenteLeituraNavegaENaoGrava) {
    {
        Historico h(arquivo);
        h.registrar(receita("1", "Ana"), {}, salvo());
    }
    QFile::setPermissions(arquivo, QFileDevice::ReadOwner);
    Historico h(arquivo);
    EXPECT_TRUE(h.somente_leitura());
    ASSERT_EQ(h.buscar(QStringLiteral("ana")).size(), 1u);
    EXPECT_EQ(h.proximo_numero(), "2");
    try {
        h.registrar(receita("2", "Bia"), {}, salvo());
        FAIL() << "recorded in a read-only file";
    } catch (const historico::ErroHistorico& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("somente para leitura")) << e.what();
    }
    EXPECT_FALSE(h.separado());
    // Made writable again: the same history records.
    QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    h.registrar(receita("2", "Bia"), {}, salvo());
    EXPECT_FALSE(h.somente_leitura());
    EXPECT_EQ(h.buscar({}).size(), 2u);
}

// Reading a read-only file leaves the engine's journal files beside it as read-only as the
// file was. Once the person makes the file writable again, those must be made so too: a
// user (not root) writing through a read-only shared-memory file is refused for good with
// "attempt to write a readonly database", the pages waiting in the journal forever.
TEST_F(HistoricoLocalTest, TornadoGravavelDeNovoOsArquivosDoMotorTambemSao) {
    {
        Historico h(arquivo);
        h.registrar(receita("1", "Ana"), {}, salvo());
    }
    ASSERT_FALSE(QFile::exists(arquivo + "-shm"));
    QFile::setPermissions(arquivo, QFileDevice::ReadOwner);
    Historico h(arquivo);
    ASSERT_TRUE(h.somente_leitura());
    ASSERT_EQ(h.buscar({}).size(), 1u);
    QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    h.registrar(receita("2", "Bia"), {}, salvo());
    EXPECT_EQ(h.buscar({}).size(), 2u);
    for (const char* sufixo : {"-wal", "-shm"}) {
        SCOPED_TRACE(sufixo);
        if (QFile::exists(arquivo + sufixo)) {
            EXPECT_TRUE(QFile::permissions(arquivo + sufixo) & QFileDevice::WriteOwner);
        }
    }
}
#endif

// A damaged file found by a statement after opening: what can be read is kept in a new file, the
// damaged one beside it answers as before, numbering goes on.
TEST_F(HistoricoLocalTest, DanoDepoisDeAbertoGuardaAsLinhasLegiveis) {
    {
        Historico h(arquivo);
        for (int i = 1; i <= 26; ++i)
            h.registrar(receita(std::to_string(i), "Paciente " + std::to_string(i)), {}, salvo());
    }
    const auto legiveis = teste::danificar_lista(arquivo, 26, 20);
    ASSERT_TRUE(legiveis);
    Historico h(arquivo);
    const auto lista = h.buscar({});
    ASSERT_TRUE(h.separado());
    EXPECT_EQ(h.separado()->mantidas, static_cast<int>(legiveis->size()));
    EXPECT_EQ(lista.size(), legiveis->size());
    EXPECT_EQ(h.proximo_numero(), std::to_string(legiveis->back() + 1));
    EXPECT_TRUE(historico::descrever(*h.separado()).contains(h.separado()->novo_nome));
    BancoAberto velho(h.separado()->novo_nome);
    QSqlQuery c(velho.db());
    ASSERT_TRUE(c.exec(QStringLiteral("SELECT COUNT(*) FROM receitas WHERE id = 1")));
    // A history that does not repair (another thread's) only reports.
    BancoAberto b(arquivo);
    EXPECT_EQ(b.valor(QStringLiteral("PRAGMA integrity_check")).toString(), "ok");
}

TEST_F(HistoricoLocalTest, DiarioGuardaAPaginaInteiraEGravaUmaVezSo) {
    const historico::Pendentes diario(arquivo);
    documento::ConteudoPagina c = receita("7", "Ana Lúcia", "Uso oral\nDipirona");
    c.logo_bytes = std::make_shared<const std::string>(std::string("\x89PNG\0\1\2", 7));
    c.cpf = "123.456.789-09";
    c.duas_vias = true;
    const historico::PaginaPendente p = historico::nova_pagina(
        c, "antimicrobiano", {Evento::Tipo::Impresso, "recepcao", {}}, false);
    diario.guardar(p);
    ASSERT_EQ(diario.quantas(), 1);
    const auto lidas = diario.listar();
    ASSERT_EQ(lidas.size(), 1u);
    ASSERT_TRUE(lidas[0].conteudo.logo_bytes);
    EXPECT_EQ(*lidas[0].conteudo.logo_bytes, *c.logo_bytes);
    EXPECT_FALSE(lidas[0].conteudo.watermark_bytes);
    // The images compare by their bytes, just above; every other value as it is.
    documento::ConteudoPagina sem_imagens = lidas[0].conteudo;
    sem_imagens.logo_bytes = c.logo_bytes;
    EXPECT_EQ(sem_imagens, c);
    EXPECT_EQ(lidas[0].origem, p.origem);
    EXPECT_EQ(lidas[0].evento.quando, p.evento.quando);

    Historico h(arquivo);
    // Recorded at once by the window and then again from the journal, by two programs: once.
    h.registrar(p);
    auto r = historico::gravar_pendentes(diario, h);
    EXPECT_EQ(r.restantes, 0);
    diario.guardar(p);
    r = historico::gravar_pendentes(diario, h);
    EXPECT_TRUE(r.erro.isEmpty()) << r.erro.toStdString();
    const auto lista = h.buscar({});
    ASSERT_EQ(lista.size(), 1u);
    const historico::Receita lida = h.ler(lista[0].id);
    EXPECT_EQ(lida.eventos.size(), 1u);
    EXPECT_EQ(lida.conteudo.cpf, c.cpf);
    // One more event of it, from the journal.
    diario.guardar(historico::novo_evento(lida.origem, salvo(), false));
    historico::gravar_pendentes(diario, h);
    EXPECT_EQ(h.ler(lista[0].id).eventos.size(), 2u);
    EXPECT_EQ(historico::descrever_aguardando(1), "1 receita aguardando o histórico");
    EXPECT_EQ(historico::descrever_aguardando(3), "3 receitas aguardando o histórico");
}

// A journal entry whose writing was cut short (the program killed between creating its
// temporary file and renaming it) holds a patient's page: an old one is removed, one that a
// live program may be writing is not, and the entries themselves stay.
TEST_F(HistoricoLocalTest, TemporariosDoDiarioAbandonadosRemovidos) {
    const historico::Pendentes diario(arquivo);
    diario.guardar(historico::nova_pagina(receita("7", "Ana Lúcia", "Dipirona"), "simples",
                                          {Evento::Tipo::Salvo, "/tmp/a.pdf", {}}, false));
    ASSERT_EQ(diario.quantas(), 1);
    const QDir pasta(diario.pasta());
    const QString nome = pasta.entryList({QStringLiteral("*.json")}, QDir::Files).value(0);
    ASSERT_FALSE(nome.isEmpty());
    const QString antigo = pasta.filePath(QStringLiteral(".%1.Ab12Cd").arg(nome));
    const QString recente = pasta.filePath(QStringLiteral(".%1.Xy34Zw").arg(nome));
    const QString alheio = pasta.filePath(QStringLiteral("notas.txt.Ab12Cd"));
    for (const QString& f : {antigo, recente, alheio})
        teste::gravar_arquivo(f, QByteArray(64, 'x'));
    {
        QFile f(antigo);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(diario.remover_temporarios_abandonados(), 1);
    EXPECT_FALSE(QFile::exists(antigo));
    EXPECT_TRUE(QFile::exists(recente));
    EXPECT_TRUE(QFile::exists(alheio));
    EXPECT_EQ(diario.quantas(), 1);
    EXPECT_EQ(diario.listar().size(), 1u);
}

#ifndef _WIN32
// ".NAME.parcial-PID" of a process that is gone is removed by the next copy; one of a process
// that runs stays.
TEST_F(HistoricoLocalTest, CopiasParciaisAbandonadasRemovidas) {
    QProcess morto;
    morto.start(QStringLiteral("true"), {});
    ASSERT_TRUE(morto.waitForStarted(10000));
    const qint64 pid_morto = morto.processId();
    ASSERT_TRUE(morto.waitForFinished(10000));
    const QString abandonada =
        dir.arquivo(QStringLiteral(".copia.sqlite.parcial-%1").arg(pid_morto));
    const QString viva = dir.arquivo(QStringLiteral(".copia.sqlite.parcial-%1").arg(getppid()));
    const QString alheia = dir.arquivo(QStringLiteral("copia.sqlite.parcial-1"));
    for (const QString& f : {abandonada, viva, alheia})
        teste::gravar_arquivo(f, QByteArray(64, 'x'));
    Historico h(arquivo);
    h.copiar_para(dir.arquivo(QStringLiteral("copia.sqlite")));
    EXPECT_FALSE(QFile::exists(abandonada));
    EXPECT_TRUE(QFile::exists(viva));
    EXPECT_TRUE(QFile::exists(alheia));
}
#endif

} // namespace
} // namespace medifolha
