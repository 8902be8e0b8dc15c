// The history on a PostgreSQL server, against a private server started by each test: the
// connection check, the tables made and brought forward there, numbers that two computers
// never share, a server that stops answering or dies in the middle (nothing lost, nothing
// sent twice), and the history's own operations on both engines.

#include "historico/envio.h"
#include "historico/historico.h"

#include "document/imagens_teste.h"
#include "document/pagina.h"
#include "historico/apoio_historico.h"
#include "historico/dialeto.h"
#include "historico/esquema.h"
#include "support/aguardar.h"
#include "support/diretorio.h"
#include "support/servidor_postgres.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace medifolha {
namespace {

using historico::Conexao;
using historico::ErroForaDoAr;
using historico::ErroHistorico;
using historico::ErroVersao;
using historico::Evento;
using historico::Historico;
using historico::Servidor;
using teste::receita;
using teste::ServidorPostgres;
using namespace std::chrono_literals;

// Short, so that a server away is found soon: the watchdog cuts a call a few seconds past it.
constexpr int ESPERA_MS = 1500;

Evento salvo(const std::string& destino, const char* quando = nullptr) {
    return {Evento::Tipo::Salvo, destino,
            quando ? QDateTime::fromString(QString::fromLatin1(quando), Qt::ISODate) : QDateTime()};
}

// A loopback port nobody listens on.
int porta_sem_ninguem() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

class ServidorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString falta = ServidorPostgres::falta(); !falta.isEmpty())
            GTEST_SKIP() << falta.toStdString();
        pg.emplace();
        pg->criar_banco(QStringLiteral("clinica"));
    }

    // Plain text allowed only where the server offers no TLS.
    Servidor onde(const QString& banco = QStringLiteral("clinica")) const {
        return {pg->host().toStdString(),    pg->porta(), banco.toStdString(),
                pg->usuario().toStdString(), false,       pg->ca().isEmpty()};
    }
    std::unique_ptr<Historico> no_servidor() const {
        return std::make_unique<Historico>(onde(), pg->senha(), ESPERA_MS);
    }
    QString sql(const QString& consulta) const {
        return pg->consultar(consulta, QStringLiteral("clinica"));
    }

    teste::DiretorioDeTrabalho dir;
    QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));
    std::optional<ServidorPostgres> pg;
};

TEST(ClassificarConexao, TextosDaLibpqEDoServidorEmInglesEPortugues) {
    const std::pair<const char*, Conexao> casos[] = {
        {"connection to server at \"127.0.0.1\", port 5999 failed: Connection refused\n\tIs "
         "the server running on that host and accepting TCP/IP connections?",
         Conexao::Recusada},
        {"could not connect to server: Conexão recusada", Conexao::Recusada},
        {"connection to server at \"10.0.0.9\", port 5432 failed: timeout expired",
         Conexao::SemResposta},
        {"could not translate host name \"servidor\" to address: Name or service not known",
         Conexao::SemResposta},
        {"server closed the connection unexpectedly", Conexao::SemResposta},
        {"FATAL:  password authentication failed for user \"recepcao\"", Conexao::SenhaErrada},
        {"FATAL:  autenticação do tipo senha falhou para o usuário \"recepcao\"",
         Conexao::SenhaErrada},
        {"fe_sendauth: no password supplied", Conexao::SemSenha},
        {"fe_sendauth: nenhuma senha fornecida", Conexao::SemSenha},
        {"FATAL:  database \"clinica\" does not exist", Conexao::SemBanco},
        {"FATAL:  banco de dados \"clinica\" não existe", Conexao::SemBanco},
        {"FATAL:  permission denied for database \"clinica\"\nDETAIL:  User does not have "
         "CONNECT privilege.",
         Conexao::SemPermissao},
        {"ERROR:  permission denied for schema public", Conexao::SemPermissao},
        {"FATAL:  no pg_hba.conf entry for host \"10.0.0.2\", user \"a\", database \"b\", no "
         "encryption",
         Conexao::TlsExigido},
        {"server does not support SSL, but SSL was required", Conexao::TlsExigido},
        {"servidor não suporta SSL, mas SSL foi requerido", Conexao::TlsExigido},
        {"root certificate file \"/home/a/.postgresql/root.crt\" does not exist",
         Conexao::CertificadoInvalido},
        {"SSL error: certificate verify failed", Conexao::CertificadoInvalido},
        {"server certificate for \"db\" does not match host name \"10.0.0.9\"",
         Conexao::CertificadoInvalido},
        {"something else entirely", Conexao::Ok},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(historico::classificar_texto(QString::fromUtf8(texto)), esperado) << texto;
    // The system's words go in parentheses, after the sentence.
    EXPECT_EQ(historico::descrever(Conexao::SemBanco, QStringLiteral("FATAL:  x\n  y\n")),
              QStringLiteral("O banco de dados não existe nesse servidor (FATAL:  x y)."));
}

TEST_F(ServidorTest, TestarConexaoDizOQueAconteceu) {
    pg->criar_usuario(QStringLiteral("recepcao"), QStringLiteral("s3nha"));
    pg->criar_banco(QStringLiteral("novo"));
    pg->executar_sql(QStringLiteral("CREATE TABLE versao_esquema (versao INTEGER NOT NULL); "
                                    "INSERT INTO versao_esquema VALUES (99)"),
                     QStringLiteral("novo"));
    const Servidor certo = onde();
    const auto com = [&](auto mudar) {
        Servidor s = certo;
        mudar(s);
        return s;
    };
    struct Caso {
        const char* nome;
        Servidor servidor;
        QString senha;
        Conexao esperado;
        const char* no_texto;
    };
    const Caso casos[] = {
        {"certo", certo, pg->senha(), Conexao::Ok, "tabelas do histórico serão criadas"},
        {"senha errada", certo, QStringLiteral("errada"), Conexao::SenhaErrada, "senha"},
        {"sem senha nem arquivo", certo, {}, Conexao::SemSenha, "arquivo de senhas"},
        {"sem banco", com([](Servidor& s) { s.banco = "nao_ha"; }), pg->senha(), Conexao::SemBanco,
         "nao_ha"},
        {"porta sem servidor", com([](Servidor& s) { s.porta = porta_sem_ninguem(); }), pg->senha(),
         Conexao::Recusada, "recusou"},
        {"TLS exigido", com([](Servidor& s) { s.verificar_certificado = true; }), pg->senha(),
         Conexao::TlsExigido, "TLS"},
        // Encrypted unless plain text was allowed in so many words.
        {"TLS por padrão", com([](Servidor& s) { s.sem_criptografia = false; }), pg->senha(),
         Conexao::TlsExigido, "TLS"},
        {"esquema mais novo", com([](Servidor& s) { s.banco = "novo"; }), pg->senha(),
         Conexao::EsquemaNovo, "versão 99"},
        {"sem direito de criar", com([](Servidor& s) { s.usuario = "recepcao"; }),
         QStringLiteral("s3nha"), Conexao::SemPermissao, "\"recepcao\""},
    };
    for (const Caso& c : casos) {
        const historico::Diagnostico d = historico::testar_conexao(c.servidor, c.senha);
        EXPECT_EQ(d.resultado, c.esperado) << c.nome << ": " << d.texto.toStdString();
        EXPECT_TRUE(d.texto.contains(QString::fromUtf8(c.no_texto)))
            << c.nome << ": " << d.texto.toStdString();
    }

    // The password file libpq reads, when no password is given.
    pg->gravar_senhas({QStringLiteral("%1:%2:clinica:%3:%4")
                           .arg(pg->host())
                           .arg(pg->porta())
                           .arg(pg->usuario(), pg->senha())});
    EXPECT_EQ(historico::testar_conexao(certo, {}).resultado, Conexao::Ok);

    // Once the tables are made, the check says so.
    no_servidor();
    const auto d = historico::testar_conexao(certo, pg->senha());
    EXPECT_EQ(d.resultado, Conexao::Ok);
    EXPECT_TRUE(d.texto.contains(QStringLiteral("já está lá"))) << d.texto.toStdString();

    // A server that stopped answering: the check gives up within its deadline.
    pg->pausar();
    EXPECT_EQ(historico::testar_conexao(certo, pg->senha()).resultado, Conexao::SemResposta);
    pg->continuar();
}

// The same against a server that offers TLS, with its own test CA.
class ServidorTlsTest : public ServidorTest {
protected:
    void SetUp() override {
        if (const QString falta = ServidorPostgres::falta(teste::Tls::Sim); !falta.isEmpty())
            GTEST_SKIP() << falta.toStdString();
        pg.emplace(teste::Tls::Sim);
        pg->criar_banco(QStringLiteral("clinica"));
    }
    Servidor verificando() const {
        Servidor s = onde();
        s.verificar_certificado = true;
        return s;
    }
    // What the server says of the history's sessions: "true" for each encrypted one.
    QString sessoes_cifradas() const {
        return sql(QStringLiteral("SELECT string_agg(s.ssl::text, ',') FROM pg_stat_activity a "
                                  "JOIN pg_stat_ssl s USING (pid) WHERE a.application_name = "
                                  "'Medifolha'"));
    }
};

// libpq's root certificate file for one test; the server's fixture had pointed it at a file
// that does not exist, and it goes back to that. Users put their clinic's CA in
// ~/.postgresql/root.crt (%APPDATA%\postgresql\root.crt on Windows), where libpq looks by
// default.
class RaizDosCertificados {
public:
    explicit RaizDosCertificados(const QString& arquivo) {
        if (const char* v = std::getenv("PGSSLROOTCERT"))
            anterior_ = v;
        setenv("PGSSLROOTCERT", QFile::encodeName(arquivo).constData(), 1);
    }
    ~RaizDosCertificados() {
        if (anterior_)
            setenv("PGSSLROOTCERT", anterior_->c_str(), 1);
        else
            unsetenv("PGSSLROOTCERT");
    }
    RaizDosCertificados(const RaizDosCertificados&) = delete;
    RaizDosCertificados& operator=(const RaizDosCertificados&) = delete;

private:
    std::optional<std::string> anterior_;
};

TEST_F(ServidorTlsTest, TestarConexaoCifraEVerificaOCertificado) {
    struct Caso {
        const char* nome;
        bool verificar;
        bool com_ca;
        Conexao esperado;
        const char* no_texto;
    };
    const auto conferir = [&](const Caso& c) {
        std::optional<RaizDosCertificados> raiz;
        if (c.com_ca)
            raiz.emplace(pg->ca());
        const historico::Diagnostico d =
            historico::testar_conexao(c.verificar ? verificando() : onde(), pg->senha());
        EXPECT_EQ(d.resultado, c.esperado) << c.nome << ": " << d.texto.toStdString();
        EXPECT_TRUE(d.texto.contains(QString::fromUtf8(c.no_texto)))
            << c.nome << ": " << d.texto.toStdString();
        // The system's words, English here, follow a sentence that tells what to check.
        if (c.esperado == Conexao::CertificadoInvalido) {
            EXPECT_TRUE(d.texto.startsWith(
                QStringLiteral("O certificado do servidor não pôde ser verificado: confira")))
                << c.nome << ": " << d.texto.toStdString();
        }
    };
    const Caso casos[] = {
        {"require", false, false, Conexao::Ok, "conexão criptografada"},
        {"verify-full com a CA", true, true, Conexao::Ok, "conexão criptografada"},
        {"verify-full sem arquivo de CA", true, false, Conexao::CertificadoInvalido,
         "root certificate file"},
    };
    for (const Caso& c : casos)
        conferir(c);

    // A certificate for another name than the address the settings give.
    pg->certificar(QStringLiteral("DNS:localhost"));
    pg->reiniciar();
    const Caso outro_nome[] = {
        {"verify-full, certificado de outro nome", true, true, Conexao::CertificadoInvalido,
         "does not match host name"},
        {"require, certificado de outro nome", false, false, Conexao::Ok, "conexão criptografada"},
    };
    for (const Caso& c : outro_nome)
        conferir(c);
}

// The history's own connection: encrypted as the server sees it, with either setting; and a
// certificate that does not check out is not "the server away" (nothing would ever fix it
// by waiting).
TEST_F(ServidorTlsTest, HistoricoNoServidorUsaConexaoCifrada) {
    {
        auto h = no_servidor();
        EXPECT_EQ(sessoes_cifradas(), QStringLiteral("true"));
    }
    {
        RaizDosCertificados raiz(pg->ca());
        Historico h(verificando(), pg->senha(), ESPERA_MS);
        EXPECT_EQ(sessoes_cifradas(), QStringLiteral("true"));
    }
    try {
        Historico h(verificando(), pg->senha(), ESPERA_MS);
        ADD_FAILURE() << "opened without the CA";
    } catch (const ErroForaDoAr& e) {
        ADD_FAILURE() << "taken for the server away: " << e.what();
    } catch (const ErroHistorico& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(
            QStringLiteral("O certificado do servidor não pôde ser verificado")))
            << e.what();
    }
}

TEST_F(ServidorTest, PrimeiroUsoCriaAsTabelasEOsProgramasMaisVelhosRecusamUmEsquemaNovo) {
    no_servidor();
    EXPECT_EQ(sql(QStringLiteral("SELECT versao FROM versao_esquema")).toInt(),
              historico::versao_atual());
    // Opening again changes nothing.
    no_servidor();
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM versao_esquema")), QStringLiteral("1"));

    pg->executar_sql(
        QStringLiteral("UPDATE versao_esquema SET versao = %1").arg(historico::versao_atual() + 1),
        QStringLiteral("clinica"));
    try {
        no_servidor();
        ADD_FAILURE() << "a newer schema was opened";
    } catch (const ErroVersao& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("versão mais nova")))
            << e.what();
    }
    EXPECT_EQ(sql(QStringLiteral("SELECT versao FROM versao_esquema")).toInt(),
              historico::versao_atual() + 1);
}

// The tables as version 2 of the program made them, with one prescription and its event.
void criar_versao_2(const ServidorPostgres& pg) {
    QStringList v2 = {QStringLiteral("CREATE TABLE versao_esquema (versao INTEGER NOT NULL)"),
                      QStringLiteral("INSERT INTO versao_esquema VALUES (2)")};
    for (int v = 0; v < 2; ++v)
        for (const QString& s : historico::migracoes()[static_cast<std::size_t>(v)])
            v2 << historico::com_tipos(historico::dialeto_postgres(), s);
    v2 << QStringLiteral(
              "INSERT INTO receitas (numero, numero_chave, numero_valor, data_emissao, "
              "paciente, paciente_busca, endereco_paciente, descritivo, assinatura, "
              "especialidade, documento, rqe, endereco_consultorio, telefone_consultorio, "
              "duas_vias, logo_path, watermark_path, emitida_em, impressao_digital) VALUES "
              "('41', '41', 41, '15/12/2026', 'Ana', ' ana', '', 'Texto', '', '', '', '', '', '', "
              "0, '', '', '2026-12-15T10:00:00.000Z', 'x')")
       << QStringLiteral("INSERT INTO eventos (receita_id, quando, tipo, destino) VALUES (1, "
                         "'2026-12-15T10:00:00.000Z', 'salvo', 'a.pdf')");
    pg.executar_sql(v2.join(QStringLiteral(";\n")), QStringLiteral("clinica"));
}

TEST_F(ServidorTest, HistoricoDaVersao2SobeComAsReceitasQueTinha) {
    criar_versao_2(*pg);
    auto h = no_servidor();
    EXPECT_EQ(sql(QStringLiteral("SELECT versao FROM versao_esquema")).toInt(),
              historico::versao_atual());
    const historico::Receita r = h->ler(1);
    EXPECT_EQ(r.conteudo.descritivo, "Texto");
    EXPECT_FALSE(r.origem.empty());
    ASSERT_EQ(r.origem_eventos.size(), 1u);
    EXPECT_FALSE(r.origem_eventos[0].empty());
    EXPECT_EQ(h->proximo_numero(), "42");
    // New rows take identities after the old ones.
    EXPECT_GT(h->registrar(receita("42", "Bia"), {}, salvo("b.pdf")).id, 1);
}

// A step the server refuses: the tables stay as they were, and it is not "the server away".
TEST_F(ServidorTest, MigracaoRecusadaDeixaAVersao2ENaoEForaDoAr) {
    criar_versao_2(*pg);
    pg->executar_sql(QStringLiteral("CREATE TABLE reservas (x INTEGER)"),
                     QStringLiteral("clinica"));
    try {
        no_servidor();
        ADD_FAILURE() << "opened";
    } catch (const ErroForaDoAr& e) {
        ADD_FAILURE() << "reported as the server away: " << e.what();
    } catch (const ErroHistorico& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("reservas"))) << e.what();
    }
    EXPECT_EQ(sql(QStringLiteral("SELECT versao FROM versao_esquema")), QStringLiteral("2"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM information_schema.columns WHERE "
                                 "table_name = 'receitas' AND column_name = 'origem'")),
              QStringLiteral("0"));
}

TEST_F(ServidorTest, DoisProgramasNoPrimeiroUsoCriamAsTabelasUmaVez) {
    std::vector<std::string> erros(4);
    std::vector<std::thread> fios;
    for (std::size_t i = 0; i < erros.size(); ++i)
        fios.emplace_back([&, i] {
            try {
                Historico h(onde(), pg->senha(), 10000);
                h.registrar(receita(std::to_string(i + 1), "Ana"), {}, salvo("a.pdf"));
            } catch (const std::exception& e) {
                erros[i] = e.what();
            }
        });
    for (auto& f : fios)
        f.join();
    for (const std::string& e : erros)
        EXPECT_EQ(e, "");
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM versao_esquema")), QStringLiteral("1"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(DISTINCT numero_chave) FROM receitas")),
              QStringLiteral("4"));
}

TEST_F(ServidorTest, UsuarioSemDireitoDeCriarAsTabelasOuveOQueFazer) {
    pg->criar_usuario(QStringLiteral("recepcao"), QStringLiteral("s3nha"));
    Servidor s = onde();
    s.usuario = "recepcao";
    try {
        Historico h(s, QStringLiteral("s3nha"), ESPERA_MS);
        ADD_FAILURE() << "tables created without the right to";
    } catch (const ErroForaDoAr& e) {
        ADD_FAILURE() << "reported as the server away: " << e.what();
    } catch (const ErroHistorico& e) {
        const QString t = QString::fromUtf8(e.what());
        EXPECT_TRUE(t.contains(QStringLiteral("\"recepcao\" não tem permissão"))) << e.what();
    }
    // And wrong credentials are not "the server away" either.
    EXPECT_THROW(
        {
            try {
                Historico h(onde(), QStringLiteral("errada"), ESPERA_MS);
            } catch (const ErroForaDoAr&) {
                ADD_FAILURE() << "a wrong password reported as the server away";
                throw;
            }
        },
        ErroHistorico);
    Servidor longe = onde();
    longe.porta = porta_sem_ninguem();
    EXPECT_THROW(Historico(longe, pg->senha(), ESPERA_MS), ErroForaDoAr);
    EXPECT_THROW(no_servidor()->copiar_para(dir.arquivo(QStringLiteral("copia"))), ErroHistorico);
}

// Two computers issuing at once: each page takes the next number the server gives.
TEST_F(ServidorTest, DoisProgramasEmitindo200CadaTem400NumerosDiferentes) {
    no_servidor();
    pg->gravar_senhas({QStringLiteral("%1:%2:clinica:%3:%4")
                           .arg(pg->host())
                           .arg(pg->porta())
                           .arg(pg->usuario(), pg->senha())});
    constexpr int QUANTAS = 200;
    QObject dono;
    std::vector<QProcess*> processos;
    for (const char* paciente : {"Ana", "Bia"}) {
        auto* p = new QProcess(&dono);
        p->setProgram(QStringLiteral(GRAVADOR_HISTORICO));
        p->setArguments({QStringLiteral("--servidor"), pg->host(), QString::number(pg->porta()),
                         QStringLiteral("clinica"), pg->usuario(),
                         QString::number(QCoreApplication::applicationPid()),
                         QString::number(QUANTAS), QString::fromUtf8(paciente)});
        p->start();
        processos.push_back(p);
    }
    std::set<std::string> numeros;
    int linhas = 0;
    for (QProcess* p : processos) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        for (const QByteArray& linha : p->readAllStandardOutput().split('\n')) {
            if (linha.isEmpty())
                continue;
            ++linhas;
            numeros.insert(linha.split(' ').value(1).toStdString());
        }
    }
    EXPECT_EQ(linhas, 2 * QUANTAS);
    EXPECT_EQ(numeros.size(), std::size_t(2 * QUANTAS));
    // All recorded, each with its number as its key: none was issued with another's.
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM receitas")).toInt(), 2 * QUANTAS);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(DISTINCT numero_chave) FROM receitas")).toInt(),
              2 * QUANTAS);
    EXPECT_EQ(sql(QStringLiteral("SELECT MAX(numero_valor) FROM receitas")).toInt(), 2 * QUANTAS);
    // Their reservations were taken over.
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM reservas")), QStringLiteral("0"));
}

TEST_F(ServidorTest, NumeroReservadoParaUmComputadorNaoEDadoAOutro) {
    auto a = no_servidor();
    auto b = no_servidor();
    struct Caso {
        const char* pedido;
        Historico* quem;
        const char* esperado;
    };
    a->registrar(receita("0010", "Ana"), {}, salvo("a.pdf"));
    const Caso casos[] = {
        {"11", a.get(), "11"},     // free: kept and reserved for a
        {"11", b.get(), "12"},     // reserved for a: the next free one
        {"11", a.get(), "11"},     // a asks again: still its own
        {"0010", b.get(), "0013"}, // issued to another page: the next, as wide
        {"", b.get(), ""},         // no number stays none
        {"A-1", b.get(), "A-1"},   // a number of one's own making, free
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.quem->reservar_numero(receita(c.pedido, "Bia")), c.esperado) << c.pedido;
    // The same page issued again keeps its number, even on another computer.
    EXPECT_EQ(b->reservar_numero(receita("0010", "Ana")), "0010");
    a->registrar(receita("A-2", "Caio"), {}, salvo("c.pdf"));
    EXPECT_EQ(b->reservar_numero(receita("A-2", "Bia")), "A-2"); // the window asks the person
    // Numbers held count for the next one.
    EXPECT_EQ(b->proximo_numero(), "14");
    EXPECT_EQ(a->maior_numero(), 13);
}

// What a local history holds for the server while it does not answer: n pages, in order.
std::vector<std::int64_t> emitir_pendentes(Historico& local, int de, int n) {
    std::vector<std::int64_t> ids;
    for (int i = de; i < de + n; ++i) {
        const QString numero = QString::number(i);
        ids.push_back(local
                          .registrar(receita(numero.toStdString(),
                                             (QStringLiteral("Paciente ") + numero).toStdString()),
                                     {}, salvo((numero + QStringLiteral(".pdf")).toStdString()),
                                     historico::Envio::Pendente)
                          .id);
    }
    return ids;
}

// The server's prescriptions, as "number:events" in the order they were recorded.
std::vector<std::string> no_servidor_em_ordem(const ServidorPostgres& pg) {
    std::vector<std::string> r;
    const QString t = pg.consultar(
        QStringLiteral("SELECT string_agg(numero || ':' || (SELECT COUNT(*) FROM eventos e "
                       "WHERE e.receita_id = r.id), ',' ORDER BY id) FROM receitas r"),
        QStringLiteral("clinica"));
    for (const QString& p : t.split(QLatin1Char(','), Qt::SkipEmptyParts))
        r.push_back(p.toStdString());
    return r;
}

TEST_F(ServidorTest, ServidorParadoNoMeioFalhaLogoEAFilaVaiDepoisUmaVezEmOrdem) {
    for (const int sinal : {SIGSTOP, SIGKILL}) {
        SCOPED_TRACE(sinal == SIGSTOP ? "SIGSTOP" : "SIGKILL");
        pg->executar_sql(QStringLiteral("DROP DATABASE IF EXISTS clinica WITH (FORCE)"));
        pg->criar_banco(QStringLiteral("clinica"));
        QFile::remove(arquivo);
        auto h = no_servidor();
        h->registrar(receita("1", "Antes"), {}, salvo("a.pdf"));
        Historico local(arquivo);
        const std::string origem_1 = sql(QStringLiteral("SELECT origem FROM receitas WHERE "
                                                        "numero = '1'"))
                                         .toStdString();

        if (sinal == SIGSTOP)
            pg->pausar();
        else
            pg->matar();
        // Every call fails (the watchdog or the connection ends it) as the server being away.
        EXPECT_THROW(h->registrar(receita("2", "Durante"), {}, salvo("b.pdf")), ErroForaDoAr);
        EXPECT_THROW(h->buscar(QStringLiteral("ana")), ErroForaDoAr);
        EXPECT_THROW(h->reservar_numero(receita("2", "Durante")), ErroForaDoAr);
        emitir_pendentes(local, 2, 3);
        // A reprint of a prescription on the server, and one of a page waiting here.
        local.registrar_evento_pendente(origem_1, {Evento::Tipo::Impresso, "Recepção", {}});
        local.registrar(receita("3", "Paciente 3"), {}, {Evento::Tipo::Impresso, "Sala 2", {}},
                        historico::Envio::Pendente);
        EXPECT_EQ(local.pendentes(), 4); // 2, 3, 4 and the reprint of 1
        const historico::ResultadoEnvio fora = local.enviar_pendentes(*h);
        EXPECT_TRUE(fora.fora_do_ar);
        EXPECT_EQ(fora.enviadas, 0);
        EXPECT_EQ(fora.restantes, 4);
        EXPECT_FALSE(fora.erro.isEmpty());

        if (sinal == SIGSTOP)
            pg->continuar();
        else
            pg->reiniciar();
        const historico::ResultadoEnvio r = local.enviar_pendentes(*h);
        EXPECT_FALSE(r.fora_do_ar) << r.erro.toStdString();
        EXPECT_EQ(r.enviadas, 3);
        EXPECT_EQ(r.restantes, 0);
        EXPECT_TRUE(r.conflitos.empty());
        EXPECT_EQ(no_servidor_em_ordem(*pg),
                  (std::vector<std::string>{"1:2", "2:1", "3:2", "4:1"}));
        // Nothing more to send, and sending again changes nothing.
        EXPECT_EQ(local.enviar_pendentes(*h).enviadas, 0);
        EXPECT_EQ(no_servidor_em_ordem(*pg).size(), 4u);
        // The same connection works again.
        EXPECT_EQ(h->buscar(QStringLiteral("paciente")).size(), 3u);
    }
}

// Only the server's process for this history's connection stops (a stuck backend): the
// watchdog cuts the call on that connection, and the next call makes a new one.
TEST_F(ServidorTest, ConexaoQueParaNoMeioDeUmaChamadaECortadaPeloVigia) {
    auto h = no_servidor();
    h->registrar(receita("1", "Ana"), {}, salvo("a.pdf"));
    const QStringList processos =
        pg->consultar(QStringLiteral("SELECT string_agg(pid::text, ',') FROM pg_stat_activity "
                                     "WHERE application_name = 'Medifolha'"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // One connection, kept from call to call.
    ASSERT_EQ(processos.size(), 1) << processos.join(' ').toStdString();
    const pid_t backend = processos[0].toInt();
    ASSERT_EQ(kill(backend, SIGSTOP), 0);
    EXPECT_THROW(h->buscar(QStringLiteral("ana")), ErroForaDoAr);
    kill(backend, SIGCONT);
    EXPECT_EQ(h->buscar(QStringLiteral("ana")).size(), 1u);
}

// A batch longer than the deadline, of quick statements, is not cut: each statement has its
// own deadline.
TEST_F(ServidorTest, LoteLongoDeSentencasRapidasNaoECortado) {
    // A deadline of about three seconds; the batch takes longer with its pauses.
    Historico h(onde(), pg->senha(), 1);
    EXPECT_NO_THROW(h.em_lote([&h] {
        for (int i = 1; i <= 10; ++i) {
            h.registrar(receita(std::to_string(i), "Ana"), {}, salvo("a.pdf"));
            std::this_thread::sleep_for(400ms);
        }
    }));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM receitas")), QStringLiteral("10"));
}

// The server committed but the local removal never happened (the program died, or the
// connection was cut just after the commit): the queue, sent again, adds nothing.
TEST_F(ServidorTest, FilaEnviadaDuasVezesNaoDuplicaNada) {
    auto h = no_servidor();
    {
        Historico local(arquivo);
        emitir_pendentes(local, 1, 3);
        local.registrar(receita("2", "Paciente 2"), {}, {Evento::Tipo::Impresso, "Sala", {}},
                        historico::Envio::Pendente);
        local.copiar_para(dir.arquivo(QStringLiteral("antes.sqlite")));
        const auto r = local.enviar_pendentes(*h);
        EXPECT_EQ(r.enviadas, 3) << r.erro.toStdString();
    }
    Historico antes(dir.arquivo(QStringLiteral("antes.sqlite")));
    EXPECT_EQ(antes.pendentes(), 3);
    const auto r = antes.enviar_pendentes(*h);
    EXPECT_EQ(r.restantes, 0) << r.erro.toStdString();
    EXPECT_TRUE(r.conflitos.empty());
    EXPECT_EQ(no_servidor_em_ordem(*pg), (std::vector<std::string>{"1:1", "2:2", "3:1"}));
}

TEST_F(ServidorTest, NumeroDadoFoiDoArEJaUsadoNoServidorEConflitoRelatado) {
    auto h = no_servidor();
    Historico local(arquivo);
    emitir_pendentes(local, 7, 2);
    // Meanwhile another computer issued 7 for another page.
    h->registrar(receita("7", "Outra Pessoa"), {}, salvo("o.pdf"));
    const auto r = local.enviar_pendentes(*h);
    EXPECT_EQ(r.enviadas, 2);
    ASSERT_EQ(r.conflitos.size(), 1u);
    const historico::Conflito& c = r.conflitos[0];
    EXPECT_EQ(c.numero, "7");
    EXPECT_EQ(c.paciente, "Paciente 7");
    EXPECT_EQ(c.outra.paciente, "Outra Pessoa");
    // The server's own page keeps its number; the one sent is kept beside it without the key.
    EXPECT_EQ(h->numero_usado("7")->paciente, "Outra Pessoa");
    EXPECT_EQ(h->ler(c.id_servidor).conteudo.paciente, "Paciente 7");
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM receitas WHERE numero = '7'")),
              QStringLiteral("2"));
}

TEST_F(ServidorTest, EnvioEmSegundoPlanoAvisaEsperaEEnviaQuandoVolta) {
    no_servidor();
    {
        Historico local(arquivo);
        emitir_pendentes(local, 1, 2);
    }
    pg->pausar();
    std::vector<std::tuple<int, bool, QString>> estados;
    {
        historico::EnvioEmSegundoPlano envio(arquivo, onde(), pg->senha(), ESPERA_MS);
        QObject::connect(
            &envio, &historico::EnvioEmSegundoPlano::estado,
            [&](int n, bool fora, const QString& erro) { estados.emplace_back(n, fora, erro); });
        envio.enviar_agora();
        ASSERT_TRUE(teste::aguardar([&] { return !estados.empty(); }, 60s));
        EXPECT_EQ(std::get<0>(estados.back()), 2);
        EXPECT_TRUE(std::get<1>(estados.back())) << std::get<2>(estados.back()).toStdString();
        EXPECT_EQ(historico::descrever_pendentes(std::get<0>(estados.back())),
                  QStringLiteral("Histórico compartilhado fora do ar — 2 receitas aguardando "
                                 "envio"));
        // Asked again while the server is still stopped, and closed in the middle of it.
        envio.enviar_agora();
    }
    pg->continuar();
    // Meanwhile another computer gave 2 to another page.
    no_servidor()->registrar(receita("2", "Outra Pessoa"), {}, salvo("o.pdf"));
    estados.clear();
    historico::EnvioEmSegundoPlano envio(arquivo, onde(), pg->senha(), ESPERA_MS);
    std::vector<historico::Conflito> conflitos;
    QObject::connect(
        &envio, &historico::EnvioEmSegundoPlano::estado,
        [&](int n, bool fora, const QString& erro) { estados.emplace_back(n, fora, erro); });
    QObject::connect(&envio, &historico::EnvioEmSegundoPlano::conflitos,
                     [&](const std::vector<historico::Conflito>& lista) { conflitos = lista; });
    envio.enviar_agora();
    ASSERT_TRUE(teste::aguardar([&] { return !estados.empty() && !conflitos.empty(); }, 60s));
    EXPECT_EQ(std::get<0>(estados.back()), 0) << std::get<2>(estados.back()).toStdString();
    EXPECT_FALSE(std::get<1>(estados.back()));
    EXPECT_EQ(no_servidor_em_ordem(*pg), (std::vector<std::string>{"2:1", "1:1", "2:1"}));
    ASSERT_EQ(conflitos.size(), 1u);
    EXPECT_EQ(conflitos[0].paciente, "Paciente 2");
    EXPECT_EQ(conflitos[0].outra.paciente, "Outra Pessoa");
}

// The history's own operations, on a file and on the server alike.
class AmbosTest : public ServidorTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            ServidorTest::SetUp();
            if (IsSkipped())
                return;
            h = no_servidor();
        } else {
            h = std::make_unique<Historico>(arquivo);
        }
    }
    std::unique_ptr<Historico> h;
};

TEST_P(AmbosTest, RegistraLeBuscaCompletaEReimprime) {
    documento::ConteudoPagina c = receita("41", "João da Silva");
    c.endereco_paciente = "Rua das Flores, 10";
    c.duas_vias = true;
    // A PNG's bytes hold NULs and bytes above 127: the column keeps them as they are.
    c.logo_bytes = std::make_shared<const std::string>(
        teste::em_formato(teste::metades(16, 8, Qt::red, Qt::transparent), "PNG").toStdString());
    const auto a = h->registrar(c, "antimicrobiano", salvo("a.pdf", "2026-12-15T10:00:00Z"));
    EXPECT_TRUE(a.nova);
    const auto b = h->registrar(c, "antimicrobiano", {Evento::Tipo::Impresso, "HP", {}});
    EXPECT_FALSE(b.nova);
    EXPECT_EQ(a.id, b.id);
    h->registrar_evento(a.id, {Evento::Tipo::Assinado, "b.pdf", {}});
    EXPECT_THROW(h->registrar_evento(999999, salvo("z.pdf")), ErroHistorico);

    const historico::Receita r = h->ler(a.id);
    EXPECT_EQ(r.conteudo.descritivo, c.descritivo);
    EXPECT_TRUE(r.conteudo.duas_vias);
    EXPECT_EQ(r.tipo_receita, "antimicrobiano");
    ASSERT_TRUE(r.conteudo.logo_bytes);
    EXPECT_EQ(*r.conteudo.logo_bytes, *c.logo_bytes); // bytes with a NUL and 0xff intact
    EXPECT_EQ(r.emitida_em,
              QDateTime::fromString(QStringLiteral("2026-12-15T10:00:00Z"), Qt::ISODate));
    ASSERT_EQ(r.eventos.size(), 3u);
    EXPECT_EQ(r.eventos[2].tipo, Evento::Tipo::Assinado);

    auto d = receita("42", "Joana Prado");
    d.data_emissao = "02/01/2027";
    h->registrar(d, {}, salvo("d.pdf", "2027-01-02T08:00:00Z"));
    const auto outra = h->registrar(receita("41", "Zé 100%", "Outro"), {}, salvo("z.pdf"));
    ASSERT_TRUE(outra.numero_ja_usado);
    EXPECT_EQ(outra.numero_ja_usado->paciente, "João da Silva");

    const auto numeros = [this](const char* termo) {
        std::vector<std::string> v;
        for (const auto& resumo : h->buscar(QString::fromUtf8(termo)))
            v.push_back(resumo.paciente);
        return v;
    };
    using V = std::vector<std::string>;
    const std::pair<const char*, V> casos[] = {
        {"joao", V{"João da Silva"}},
        {"JO", V{"Joana Prado", "João da Silva"}},
        {"41", V{"Zé 100%", "João da Silva"}}, // the second kept without the number's key
        {"02/01", V{"Joana Prado"}},
        {"100%", V{"Zé 100%"}},
        {"ilva", V{}},
    };
    for (const auto& [termo, esperado] : casos)
        EXPECT_EQ(numeros(termo), esperado) << termo;

    const auto jo = h->completar_paciente(QStringLiteral("jo"));
    ASSERT_EQ(jo.size(), 2u);
    EXPECT_EQ(jo[0].nome, "Joana Prado");
    EXPECT_EQ(jo[1].endereco, "Rua das Flores, 10");
    EXPECT_EQ(h->proximo_numero(), "43");
    EXPECT_EQ(h->numero_de_outra(receita("42", "Outra")).value().paciente, "Joana Prado");
    EXPECT_FALSE(h->numero_de_outra(d));
    EXPECT_EQ(h->ultima_do_paciente("joao da silva")->id, a.id);

    const std::vector<unsigned char> pdf = h->exportar_paciente("João da Silva");
    ASSERT_GT(pdf.size(), 4u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 4), "%PDF");
}

// A word that names a kind finds that kind's pages, and the patients whose name has it; with
// other words, each must match. Rows of an old version have no kind at all: the simple one.
TEST_P(AmbosTest, BuscaPeloTipoDeDocumento) {
    const std::pair<const char*, const char*> paginas[] = {
        {"João da Silva", ""},
        {"Ana Simples", "atestado"},
        {"Carla Dias", "antimicrobiano"},
        {"Bruno Reis", "controle_especial"},
        {"Carla Dias", "comparecimento"},
        {"Davi Luz", "exames"},
        {"Eva Cruz", "encaminhamento"},
        {"Caio Prado", "atestado"},
    };
    std::int64_t id_simples = 0;
    int n = 0;
    for (const auto& [paciente, tipo] : paginas) {
        ++n;
        documento::ConteudoPagina c = receita(std::to_string(n), paciente);
        c.tipo_receita = tipo;
        const QString quando =
            QStringLiteral("2026-12-%1T10:00:00Z").arg(n, 2, 10, QLatin1Char('0'));
        const auto r = h->registrar(c, tipo, salvo("x.pdf", quando.toLatin1().constData()));
        if (n == 1)
            id_simples = r.id;
    }
    if (!GetParam()) {
        // As a page recorded before the kinds were kept.
        teste::BancoAberto banco(arquivo);
        ASSERT_TRUE(
            banco.executar(QStringLiteral("UPDATE receitas SET tipo_receita = NULL WHERE id = %1")
                               .arg(id_simples)));
    }
    const auto achados = [this](const char* termo) {
        std::vector<std::string> v;
        for (const auto& resumo : h->buscar(QString::fromUtf8(termo)))
            v.push_back(resumo.paciente + (resumo.tipo_receita.empty() ? "" : " / ") +
                        resumo.tipo_receita);
        return v;
    };
    using V = std::vector<std::string>;
    const std::pair<const char*, V> casos[] = {
        {"atestado", V{"Caio Prado / atestado", "Ana Simples / atestado"}},
        {"ATEST", V{"Caio Prado / atestado", "Ana Simples / atestado"}},
        {"Atestado Médico", V{"Caio Prado / atestado", "Ana Simples / atestado"}},
        {"ate", V{}}, // too short to name a kind, and no name has it
        {"atestado ana", V{"Ana Simples / atestado"}},
        // The kind's pages, and the patient whose name has the word.
        {"simples", V{"Ana Simples / atestado", "João da Silva"}},
        {"simples joão", V{"João da Silva"}},
        {"declaração", V{"Carla Dias / comparecimento"}},
        {"comparecimento carla", V{"Carla Dias / comparecimento"}},
        {"carla", V{"Carla Dias / comparecimento", "Carla Dias / antimicrobiano"}},
        {"exame", V{"Davi Luz / exames"}},
        {"solicitação", V{"Davi Luz / exames"}},
        {"exames 6", V{"Davi Luz / exames"}},
        {"exames 7", V{}},
        {"encaminhamento", V{"Eva Cruz / encaminhamento"}},
        {"controle especial", V{"Bruno Reis / controle_especial"}},
        {"receituário", V{"Bruno Reis / controle_especial"}},
        {"antimicrobiano", V{"Carla Dias / antimicrobiano"}},
        {"receita", V{"Carla Dias / antimicrobiano", "João da Silva"}},
        {"atestado exame", V{}},
    };
    for (const auto& [termo, esperado] : casos)
        EXPECT_EQ(achados(termo), esperado) << termo;
    EXPECT_EQ(h->buscar_pagina(QStringLiteral("atestado"), 0, {}, true).total, 2);
}

// Words so common that their meeting is looked up as a whole (the search table's sets
// intersected), alone and beside a rare one; and beside a kind's word.
TEST_P(AmbosTest, BuscaPorPalavrasComunsJuntas) {
    h->em_lote([this] {
        for (int i = 1; i <= 1200; ++i)
            h->registrar(receita(std::to_string(i), i % 2 ? "Maria Souza" : "Maria Lima Souza"),
                         i % 100 ? "" : "atestado",
                         {Evento::Tipo::Salvo, "x.pdf",
                          QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i)});
    });
    const auto numeros = [this](const char* termo, int limite) {
        std::vector<std::string> v;
        for (const auto& resumo : h->buscar(QString::fromUtf8(termo), limite))
            v.push_back(resumo.numero);
        return v;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(numeros("maria souza", 3), (V{"1200", "1199", "1198"}));
    EXPECT_EQ(numeros("souza lima maria", 2), (V{"1200", "1198"}));
    EXPECT_EQ(numeros("maria souza 777", 5), V{"777"});
    EXPECT_EQ(h->buscar(QStringLiteral("lima souza"), 5000).size(), 600u);
    EXPECT_EQ(numeros("maria souza atestado", 3), (V{"1200", "1100", "1000"}));
    EXPECT_EQ(numeros("maria atestado", 2), (V{"1200", "1100"}));
    EXPECT_EQ(numeros("atestado lima souza 700", 5), V{"700"});
    EXPECT_EQ(numeros("atestado maria 701", 5), V{});
    EXPECT_EQ(h->buscar(QStringLiteral("atestado"), 5000).size(), 12u);
    EXPECT_EQ(h->buscar(QStringLiteral("souza simples"), 5000).size(), 1188u);
}

documento::ConteudoPagina do_tipo(const char* tipo, const char* numero, const char* paciente) {
    documento::ConteudoPagina c = receita(numero, paciente);
    c.tipo_receita = tipo;
    return c;
}

// Each sequence numbers on its own: the three prescription sheets share one, each other kind
// of document has its own; a number is another page's only within its sequence, and a search
// by number finds every kind.
TEST_P(AmbosTest, CadaSequenciaNumeraASeu) {
    h->registrar(do_tipo("", "1", "Ana"), "", salvo("1.pdf"));
    h->registrar(do_tipo("antimicrobiano", "2", "Bia"), "antimicrobiano", salvo("2.pdf"));
    h->registrar(do_tipo("controle_especial", "3", "Caio"), "controle_especial", salvo("3.pdf"));
    EXPECT_EQ(h->proximo_numero("atestado"), "1");
    for (const auto& [tipo, numero, paciente] : {std::tuple{"atestado", "1", "Davi"},
                                                 {"atestado", "2", "Eva"},
                                                 {"exames", "2", "Fábio"}}) {
        const historico::Registro r =
            h->registrar(do_tipo(tipo, numero, paciente), tipo, salvo("x.pdf"));
        EXPECT_TRUE(r.nova);
        EXPECT_FALSE(r.numero_ja_usado) << tipo << " " << numero;
    }
    const std::pair<const char*, const char*> proximos[] = {{"", "4"},
                                                            {"atestado", "3"},
                                                            {"exames", "3"},
                                                            {"comparecimento", "1"},
                                                            {"encaminhamento", "1"}};
    for (const auto& [sequencia, esperado] : proximos)
        EXPECT_EQ(h->proximo_numero(sequencia), esperado) << sequencia;
    EXPECT_EQ(h->maior_numero("atestado"), 2);
    EXPECT_EQ(h->maior_numero("comparecimento"), std::nullopt);

    // Who holds each number, in each sequence.
    const std::tuple<const char*, const char*, std::optional<std::string>> donos[] = {
        {"2", "", "Bia"},           {"2", "atestado", "Eva"}, {"2", "exames", "Fábio"},
        {"3", "", "Caio"},          {"3", "atestado", {}},    {"1", "encaminhamento", {}},
        {"0002", "atestado", "Eva"}};
    for (const auto& [numero, sequencia, paciente] : donos) {
        const std::optional<historico::Resumo> r = h->numero_usado(numero, sequencia);
        EXPECT_EQ(r ? std::optional(r->paciente) : std::nullopt, paciente)
            << sequencia << " " << numero;
    }
    // Another page with a number its own sequence holds is another's; in another sequence not.
    const std::tuple<const char*, const char*, std::optional<std::string>> outras[] = {
        {"atestado", "2", "Eva"},
        {"controle_especial", "2", "Bia"},
        {"", "2", "Bia"},
        {"comparecimento", "2", {}},
        {"atestado", "3", {}}};
    for (const auto& [tipo, numero, paciente] : outras) {
        const std::optional<historico::Resumo> r = h->numero_de_outra(do_tipo(tipo, numero, "Gil"));
        EXPECT_EQ(r ? std::optional(r->paciente) : std::nullopt, paciente) << tipo << " " << numero;
    }
    // The same page is not another.
    EXPECT_FALSE(h->numero_de_outra(do_tipo("atestado", "2", "Eva")));
    const historico::Registro dup =
        h->registrar(do_tipo("atestado", "2", "Gil"), "atestado", salvo("g.pdf"));
    ASSERT_TRUE(dup.numero_ja_usado);
    EXPECT_EQ(dup.numero_ja_usado->paciente, "Eva");

    std::vector<std::string> achados;
    for (const historico::Resumo& r : h->buscar(QStringLiteral("2")))
        achados.push_back(r.paciente);
    std::sort(achados.begin(), achados.end());
    EXPECT_EQ(achados, (std::vector<std::string>{"Bia", "Eva", "Fábio", "Gil"}));
    // A number beside a rarer word is checked on that word's pages.
    EXPECT_EQ(h->buscar(QStringLiteral("fabio 2")).size(), 1u);
    EXPECT_EQ(h->buscar(QStringLiteral("fabio 3")).size(), 0u);
}

// Reservations apart too: reserving the next atestado moves neither the prescriptions' next
// number nor another kind's.
TEST_P(AmbosTest, ReservasDeCadaSequenciaApartadas) {
    h->registrar(do_tipo("", "5", "Ana"), "", salvo("a.pdf"));
    h->registrar(do_tipo("atestado", "1", "Bia"), "atestado", salvo("b.pdf"));
    EXPECT_EQ(h->reservar_numero(do_tipo("atestado", "1", "Caio")), "2");
    h->registrar(do_tipo("atestado", "2", "Caio"), "atestado", salvo("c.pdf"));
    EXPECT_EQ(h->reservar_numero(do_tipo("atestado", "2", "Davi")), "3");
    EXPECT_EQ(h->proximo_numero(), "6");
    EXPECT_EQ(h->reservar_numero(do_tipo("controle_especial", "5", "Eva")), "6");
    EXPECT_EQ(h->proximo_numero("atestado"), "4");
    // A free number is kept, whatever the other sequences hold.
    EXPECT_EQ(h->reservar_numero(do_tipo("exames", "5", "Fábio")), "5");
    h->registrar(do_tipo("exames", "5", "Fábio"), "exames", salvo("f.pdf"));
    EXPECT_EQ(h->reservar_numero(do_tipo("exames", "0005", "Gil")), "0006");
    EXPECT_EQ(h->proximo_numero("comparecimento"), "1");
    // Given back, the atestado's 3 no longer counts; the prescriptions' 6 still does.
    h->liberar_numero("3", "atestado");
    EXPECT_EQ(h->proximo_numero("atestado"), "3");
    EXPECT_EQ(h->proximo_numero(), "7");
    EXPECT_EQ(h->reservar_numero(do_tipo("atestado", "3", "Hugo")), "3");
    // Recording takes the reservation over.
    h->registrar(do_tipo("atestado", "3", "Hugo"), "atestado", salvo("h.pdf"));
    EXPECT_EQ(h->numero_usado("3", "atestado").value().paciente, "Hugo");
    EXPECT_FALSE(h->numero_usado("3"));
}

// A page recorded under a number another page holds, recorded again: one row, its events.
TEST_P(AmbosTest, PaginaComNumeroDeOutraGravadaDuasVezesEUmaLinha) {
    for (const char* tipo : {"", "atestado"}) {
        SCOPED_TRACE(tipo);
        const auto a = h->registrar(do_tipo(tipo, "9", "Ana"), tipo, salvo("a.pdf"));
        const auto b1 = h->registrar(do_tipo(tipo, "9", "Bia"), tipo, salvo("b.pdf"));
        const auto b2 =
            h->registrar(do_tipo(tipo, "9", "Bia"), tipo, {Evento::Tipo::Impresso, "HP", {}});
        ASSERT_TRUE(b1.numero_ja_usado);
        EXPECT_TRUE(b1.nova);
        EXPECT_FALSE(b2.nova);
        EXPECT_EQ(b2.id, b1.id);
        EXPECT_NE(b1.id, a.id);
        EXPECT_EQ(h->ler(b1.id).eventos.size(), 2u);
        EXPECT_EQ(h->ler(a.id).eventos.size(), 1u);
    }
    EXPECT_EQ(h->buscar(QStringLiteral("9")).size(), 4u);
}

TEST_P(AmbosTest, ModelosDeTexto) {
    h->salvar_modelo("Amoxicilina adulto", "500 mg");
    h->salvar_modelo("Dipirona", "1 g");
    h->salvar_modelo("Dipirona", "1 g se dor"); // replaced
    EXPECT_TRUE(h->existe_modelo("Dipirona"));
    h->renomear_modelo("Dipirona", "Analgésico");
    EXPECT_THROW(h->renomear_modelo("Amoxicilina adulto", "Analgésico"), ErroHistorico);
    const auto m = h->modelos(QStringLiteral("anal"));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].texto, "1 g se dor");
    h->excluir_modelo("Analgésico");
    EXPECT_THROW(h->excluir_modelo("Analgésico"), ErroHistorico);
    EXPECT_EQ(h->modelos().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Motores, AmbosTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "PostgreSQL" : "SQLite";
                         });

} // namespace
} // namespace medifolha
