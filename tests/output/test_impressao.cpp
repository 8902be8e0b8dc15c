// The printing layer against a real, private CUPS scheduler.

#include "output/impressao.h"
#include "support/leitor_pdf.h"
#include "support/pausa.h"
#include "support/servidor_cups.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace medifolha::saida {
namespace {

using teste::ServidorCups;
using Nomes = std::vector<std::string>;

// A one-page PDF that shows `texto` in Helvetica; small enough to read by eye.
QByteArray pdf_com_texto(const QByteArray& texto) {
    const QByteArray conteudo = "BT /F1 24 Tf 72 720 Td (" + texto + ") Tj ET";
    const std::vector<QByteArray> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(conteudo.size()) + " >>\nstream\n" + conteudo +
            "\nendstream",
    };
    return teste::pdf_de_objetos(objetos);
}

// Keeps an unset variable (nullopt) apart from one set to an empty string, which a plain string
// could not do.
std::optional<std::string> ambiente(const char* nome) {
    const char* valor = std::getenv(nome);
    return valor ? std::optional<std::string>(valor) : std::nullopt;
}

QString texto_do_pdf(const QString& caminho) {
    QProcess p;
    p.start("pdftotext", {caminho, "-"}); // poppler-utils, which cups-filters depends on
    // A failure comes back as ordinary text. It lacks the expected words, so the caller's check
    // fails and prints the reason. The first condition covers both a program that could not start
    // and one still running after 30 s.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return "pdftotext failed: " + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

class ImpressaoTest : public ::testing::Test {
protected:
    // Runs once the members below are initialised, so the folder and the path are ready. It throws
    // because ASSERT_ macros cannot be used in a constructor. Leaving the body closes the file, so
    // the PDF is complete on disk before a test body starts.
    ImpressaoTest() {
        QFile f(documento);
        if (!pasta.isValid() || !f.open(QIODevice::WriteOnly) || f.write(pdf_com_texto(MARCA)) < 0)
            throw std::runtime_error("cannot write the test PDF");
    }

    static constexpr const char* MARCA = "Receita de teste 4711";
    // Declared before the service on purpose: members are built in this order and destroyed in
    // reverse, so the service is created with the private scheduler's environment in place and is
    // gone before the scheduler is.
    ServidorCups servidor;
    std::unique_ptr<ServicoImpressao> servico = criar_servico_impressao();
    QTemporaryDir pasta;
    // Must stay below pasta, whose path it uses in its initialiser.
    QString documento = pasta.filePath("print_job.pdf");
};

// --- the printer list ---------------------------------------------------------------------

TEST_F(ImpressaoTest, ListaOsNomesNaOrdemDoServicoEOPadrao) {
    // Added out of alphabetical order, so the expected list cannot be mistaken for the order of
    // creation.
    servidor.adicionar_fila_nula("zeta");
    servidor.adicionar_fila_nula("alfa");
    servidor.adicionar_fila_pdf("meio", "Sala 2 do consultório");
    servidor.definir_padrao("meio");

    const ListaImpressoras lista = servico->listar_impressoras();

    // The scheduler reports its queues sorted by name.
    EXPECT_EQ(lista.nomes, (Nomes{"alfa", "meio", "zeta"}));
    EXPECT_EQ(lista.padrao, "meio");
}

TEST_F(ImpressaoTest, PadraoDoUsuarioForaDaListaContinuaSendoOPadrao) {
    servidor.adicionar_fila_nula("alfa");
    servidor.adicionar_fila_nula("zeta");
    // The scheduler's default differs from the result expected in each case below, so a variable
    // that was ignored would show up as "zeta".
    servidor.definir_padrao("zeta");

    struct Caso {
        const char* variavel;
        const char* valor;
        const char* padrao;
    };
    const Caso casos[] = {
        {"LPDEST", "fantasma", "fantasma"},
        {"PRINTER", "outra", "outra"},
        {"LPDEST", "alfa/rascunho", "alfa"}, // an instance: its printer is the default
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.variavel) + "=" + c.valor);
        setenv(c.variavel, c.valor, 1); // the fixture restores both on exit
        const ListaImpressoras lista = servico->listar_impressoras();
        // Cleared before the next case: libcups looks at LPDEST before PRINTER, so a leftover
        // "fantasma" would hide "outra".
        unsetenv(c.variavel);

        EXPECT_EQ(lista.nomes, (Nomes{"alfa", "zeta"}));
        EXPECT_EQ(lista.padrao, c.padrao);
    }
}

TEST_F(ImpressaoTest, PadraoEInstanciasDoUsuarioNoLpoptions) {
    servidor.adicionar_fila_nula("alfa");
    servidor.adicionar_fila_nula("zeta");
    servidor.criar_instancia("alfa", "rascunho");
    servidor.definir_padrao_do_usuario("zeta"); // the scheduler itself has no default

    // A fresh thread: libcups reads this fixture's HOME there, whatever ran before.
    const ListaImpressoras lista =
        std::async(std::launch::async, [&] { return servico->listar_impressoras(); }).get();

    // The instance alfa/rascunho adds no third name; the list holds queues only.
    EXPECT_EQ(lista.nomes, (Nomes{"alfa", "zeta"}));
    EXPECT_EQ(lista.padrao, "zeta");
}

TEST_F(ImpressaoTest, SemImpressorasNemPadraoListaVazia) {
    const ListaImpressoras lista = servico->listar_impressoras();
    EXPECT_TRUE(lista.nomes.empty());
    // The value is read only when the check fails, which is exactly when there is one to read.
    EXPECT_FALSE(lista.padrao.has_value()) << *lista.padrao;
}

TEST_F(ImpressaoTest, ServicoParadoDaListaVaziaSemExcecao) {
    // A queue and a default exist before the stop, so the empty result comes from the stopped
    // scheduler and not from an empty setup.
    servidor.adicionar_fila_nula("alfa");
    servidor.definir_padrao("alfa");
    servidor.parar();

    ListaImpressoras lista;
    ASSERT_NO_THROW(lista = servico->listar_impressoras());
    EXPECT_TRUE(lista.nomes.empty());
    EXPECT_FALSE(lista.padrao.has_value()) << *lista.padrao;
}

TEST_F(ImpressaoTest, ServicoParadoDizPorqueAListaEstaVazia) {
    servidor.parar();
    const ListaImpressoras lista = servico->listar_impressoras();
    EXPECT_EQ(lista.falha, "o serviço de impressão não está disponível");
}

// A scheduler that accepts the connection and never answers (a stopped process, a host gone
// away): each call gives up after the wait it was given, says so, and works again once the
// scheduler answers.
TEST_F(ImpressaoTest, AgendadorQueNaoRespondeFalhaDentroDaEspera) {
    servidor.adicionar_fila_nula("null");
    servidor.definir_padrao("null");
    servico->definir_espera(std::chrono::milliseconds(1000));
    ListaImpressoras lista;
    ResultadoEnvio envio;
    {
        teste::Pausa pausa(servidor.pid());
        // Far above the wait given, far below what an unbounded call takes.
        const teste::Vigia vigia(servidor.pid(), std::chrono::seconds(20));
        lista = servico->listar_impressoras();
        envio = servico->enviar_pdf(documento.toStdString(), "null");
        ASSERT_FALSE(vigia.disparou()) << "a call waited on the stopped scheduler without a bound";
    }
    EXPECT_TRUE(lista.nomes.empty());
    EXPECT_FALSE(lista.padrao.has_value());
    EXPECT_NE(lista.falha.find("o serviço de impressão não respondeu em 1 s"), std::string::npos)
        << lista.falha;
    EXPECT_FALSE(envio.aceito);
    EXPECT_NE(envio.descricao.find("o serviço de impressão não respondeu em 1 s"),
              std::string::npos)
        << envio.descricao;

    // Resumed: both calls work again. A scheduler just woken, on a machine busy with other
    // tests, may take more than the short wait to catch up; that is not what is checked here.
    servico->definir_espera(std::chrono::seconds(30));
    const ListaImpressoras depois = servico->listar_impressoras();
    EXPECT_EQ(depois.nomes, Nomes{"null"});
    EXPECT_EQ(depois.falha, "");
    const ResultadoEnvio aceito = servico->enviar_pdf(documento.toStdString(), "null");
    EXPECT_TRUE(aceito.aceito) << aceito.descricao;
}

// --- submitting -------------------------------------------------------------------------------

TEST_F(ImpressaoTest, PdfEnviadoChegaInteiroAImpressora) {
    // The description with blanks is what the user sees; the queue name stays simple.
    servidor.adicionar_fila_pdf("pdffile", "Impressora da Recepção 2º andar");

    const ResultadoEnvio r = servico->enviar_pdf(documento.toStdString(), "pdffile");

    ASSERT_TRUE(r.aceito) << r.descricao;
    // An accepted job is only queued, so the output file is looked for after the queue has
    // finished with it.
    ASSERT_TRUE(servidor.aguardar_trabalhos("pdffile"));
    ASSERT_TRUE(QFile::exists(servidor.arquivo_pdf("pdffile")));
    EXPECT_TRUE(texto_do_pdf(servidor.arquivo_pdf("pdffile")).contains(MARCA))
        << texto_do_pdf(servidor.arquivo_pdf("pdffile")).toStdString();
}

// The queue's paper is Letter (the generic PDF printer's default), or it is set to fit pages to
// its paper: the A4 page still arrives on A4 at its true size, under the job's name.
TEST_F(ImpressaoTest, FilaComPapelCartaRecebeA4Em100PorCento) {
    struct Caso {
        const char* fila;
        QStringList opcoes; // the queue's own defaults
    };
    const Caso casos[] = {
        {"carta", {}},
        {"ajusta", {"fit-to-page-default=true", "print-scaling-default=fit", "scaling-default=50"}},
    };
    for (const Caso& c : casos) {
        servidor.adicionar_fila_pdf(c.fila);
        if (!c.opcoes.isEmpty())
            servidor.definir_opcoes(c.fila, c.opcoes);
        Trabalho trabalho;
        trabalho.arquivo = documento.toStdString();
        trabalho.nome = "Medifolha — receita Nº 12";
        const ResultadoEnvio r = servico->enviar(trabalho, c.fila);
        ASSERT_TRUE(r.aceito) << r.descricao;
        ASSERT_TRUE(servidor.aguardar_trabalhos(c.fila)) << c.fila;

        QProcess info;
        info.start("pdfinfo", {servidor.arquivo_pdf(c.fila)});
        ASSERT_TRUE(info.waitForFinished(30000));
        const QString saida = QString::fromUtf8(info.readAllStandardOutput());
        EXPECT_TRUE(saida.contains(QRegularExpression("Page size: +595(\\.\\d+)? x 841\\.9|"
                                                      "Page size: +595(\\.\\d+)? x 842")))
            << c.fila << ": " << saida.toStdString();
        // The text drawn at 72 pt from the left edge is still there: nothing was scaled.
        QProcess caixas;
        caixas.start("pdftotext", {"-bbox", servidor.arquivo_pdf(c.fila), "-"});
        ASSERT_TRUE(caixas.waitForFinished(30000));
        const QString html = QString::fromUtf8(caixas.readAllStandardOutput());
        const QRegularExpressionMatch m =
            QRegularExpression("xMin=\"([0-9.]+)\"[^>]*>Receita<").match(html);
        ASSERT_TRUE(m.hasMatch()) << html.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), 72.0, 1.0) << c.fila;

        cups_job_t* trabalhos = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabalhos, c.fila, 0, CUPS_WHICHJOBS_ALL);
        ASSERT_EQ(n, 1);
        EXPECT_STREQ(trabalhos[0].title, "Medifolha — receita Nº 12");
        cupsFreeJobs(n, trabalhos);
    }
}

TEST_F(ImpressaoTest, FilaQueDescartaAceitaOTrabalho) {
    servidor.adicionar_fila_nula("null");

    const ResultadoEnvio r = servico->enviar_pdf(documento.toStdString(), "null");

    ASSERT_TRUE(r.aceito) << r.descricao;
    EXPECT_TRUE(servidor.aguardar_trabalhos("null"));
}

// One failure case. The rows are built before any fixture exists, so they carry a function to run
// later rather than a prepared server.
struct Falha {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters
    // and digits.
    const char* nome;
    // Returns void because a row may use ASSERT_ macros, which need that return type.
    std::function<void(ServidorCups&, ServicoImpressao&)> preparar;
    const char* impressora;
    bool documento_existe;
    std::vector<std::string> trechos; // what the description must hold
};

// Found by googletest through the type's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const Falha& f, std::ostream* saida) {
    *saida << f.nome;
}

class FalhaDeEnvioTest : public ImpressaoTest, public ::testing::WithParamInterface<Falha> {};

TEST_P(FalhaDeEnvioTest, DescreveONumeroEOMotivo) {
    const Falha& f = GetParam();
    f.preparar(servidor, *servico);
    const std::string caminho = f.documento_existe ? documento.toStdString()
                                                   : pasta.filePath("nao_existe.pdf").toStdString();

    const ResultadoEnvio r = servico->enviar_pdf(caminho, f.impressora);

    EXPECT_FALSE(r.aceito);
    for (const std::string& trecho : f.trechos)
        EXPECT_NE(r.descricao.find(trecho), std::string::npos)
            << "\"" << trecho << "\" not in \"" << r.descricao << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FalhaDeEnvioTest,
    ::testing::Values(
        Falha{"FilaRecusando",
              [](ServidorCups& s, ServicoImpressao&) {
                  s.adicionar_fila_nula("recusa");
                  s.rejeitar("recusa");
              },
              "recusa",
              true,
              {"erro 1286 (0x0506): ", "a impressora “recusa” não está aceitando trabalhos"}},
        Falha{"ImpressoraRemovidaDepoisDeListada",
              [](ServidorCups& s, ServicoImpressao& servico) {
                  s.adicionar_fila_nula("sumiu");
                  // Listing first makes sure the service has seen the queue before it goes, so the
                  // error must come from the submission itself.
                  ASSERT_EQ(servico.listar_impressoras().nomes, Nomes{"sumiu"});
                  s.remover_fila("sumiu");
              },
              "sumiu",
              true,
              {"erro 1030 (0x0406): ", "a impressora “sumiu” não existe"}},
        Falha{"ServicoParado",
              [](ServidorCups& s, ServicoImpressao&) {
                  s.adicionar_fila_nula("null");
                  s.parar();
              },
              "null",
              true,
              {"erro 1282 (0x0502): ", "o serviço de impressão não está disponível"}},
        Falha{"DocumentoAusente",
              [](ServidorCups& s, ServicoImpressao&) { s.adicionar_fila_nula("null"); },
              "null",
              false,
              {"erro 1042 (0x0412): ", "não foi possível ler o documento a imprimir ("}}),
    [](const ::testing::TestParamInfo<Falha>& info) { return std::string(info.param.nome); });

// --- a queue that asks for a password ------------------------------------------------------

// libcups's own way of getting a password is to ask on the process's terminal and wait there.
// The call runs in a child process whose controlling terminal is a pseudo-terminal held by the
// test: a prompt shows up there, and a wait for a typed answer is cut by the test's deadline.
TEST_F(ImpressaoTest, FilaQuePedeSenhaFalhaSemPerguntarNoTerminal) {
    if (!servidor.pede_senha_a_todos())
        GTEST_SKIP() << servidor.pulado().toStdString();
    servidor.adicionar_fila_com_senha("secreta");
    const int mestre = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(mestre, 0);
    ASSERT_EQ(grantpt(mestre), 0);
    ASSERT_EQ(unlockpt(mestre), 0);
    const std::string escravo = ptsname(mestre);
    int resposta[2];
    ASSERT_EQ(pipe2(resposta, O_CLOEXEC), 0);
    const std::string caminho = documento.toStdString();

    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        // A new session, and the terminal opened in it becomes its controlling terminal.
        setsid();
        const int tty = open(escravo.c_str(), O_RDWR);
        if (tty < 0)
            _exit(2);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        const ResultadoEnvio r = criar_servico_impressao()->enviar_pdf(caminho, "secreta");
        const std::string texto = (r.aceito ? "1" : "0") + r.descricao;
        (void)!write(resposta[1], texto.data(), texto.size());
        _exit(0);
    }
    close(resposta[1]);

    std::string terminal, recebido;
    bool terminou = false;
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!terminou && std::chrono::steady_clock::now() < prazo) {
        pollfd fds[2] = {{resposta[0], POLLIN, 0}, {mestre, POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0)
            continue;
        char bloco[512];
        if (fds[1].revents & POLLIN) {
            const ssize_t n = read(mestre, bloco, sizeof bloco);
            if (n > 0)
                terminal.append(bloco, static_cast<std::size_t>(n));
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(resposta[0], bloco, sizeof bloco);
            if (n > 0)
                recebido.append(bloco, static_cast<std::size_t>(n));
            else
                terminou = true;
        }
    }
    if (!terminou)
        kill(filho, SIGKILL);
    int estado = 0;
    waitpid(filho, &estado, 0);
    close(resposta[0]);
    close(mestre);

    ASSERT_TRUE(terminou) << "the print call waited for a password on the terminal: \"" << terminal
                          << "\"";
    EXPECT_EQ(terminal.find("assword"), std::string::npos) << terminal;
    ASSERT_FALSE(recebido.empty());
    EXPECT_EQ(recebido[0], '0');
    EXPECT_NE(recebido.find("a impressora pede usuário e senha"), std::string::npos) << recebido;
}

// --- the fixture itself: every printing test relies on it leaving nothing behind ----------

TEST(ServidorCupsTest, AoTerminarNadaFicaRodandoEOAmbienteVolta) {
    // Known values set beforehand show that the fixture puts back what was there, rather than just
    // clearing the variables.
    setenv("CUPS_SERVER", "/tmp/antes.sock", 1);
    setenv("LPDEST", "antes", 1);
    const auto home = ambiente("HOME");
    pid_t pid = 0;
    QString diretorio;
    {
        // The inner block ends the fixture's life while the test goes on; pid and directory are
        // copied out to be checked afterwards.
        ServidorCups servidor;
        pid = servidor.pid();
        diretorio = servidor.diretorio();
        EXPECT_EQ(ambiente("CUPS_SERVER"), servidor.soquete().toStdString());
        EXPECT_EQ(ambiente("HOME"), (diretorio + "/home").toStdString());
        EXPECT_EQ(ambiente("LPDEST"), std::nullopt);
        // Must stop the test here: with 0 or a negative pid, kill addresses process groups instead
        // of one process.
        ASSERT_GT(pid, 0);
        // Signal 0 delivers nothing and only tells whether the process exists.
        EXPECT_EQ(kill(pid, 0), 0);
    }
    EXPECT_EQ(kill(pid, 0), -1); // reaped, not a zombie
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(QDir(diretorio).exists());
    EXPECT_EQ(ambiente("CUPS_SERVER"), "/tmp/antes.sock");
    EXPECT_EQ(ambiente("LPDEST"), "antes");
    EXPECT_EQ(ambiente("HOME"), home);
    // Removed so that tests run later in this process do not inherit them.
    unsetenv("CUPS_SERVER");
    unsetenv("LPDEST");
}

// A cupsd from before the PeerCred directive stops at start-up on it, as Debian 12's did until
// its latest security update: the fixture starts it without the directive, prints as ever, and
// says what it left out.
TEST(ServidorCupsTest, CupsdSemPeerCredAindaImprimeEDizOQueFicouDeFora) {
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString antigo = pasta.filePath("cupsd-antigo");
    {
        QFile f(antigo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "for a; do [ \"$anterior\" = -s ] && arquivos=$a; anterior=$a; done\n"
                "if linha=$(grep -n '^PeerCred' \"$arquivos\"); then\n"
                "    log=$(sed -n 's/^ErrorLog //p' \"$arquivos\")\n"
                "    echo \"E [01/Jan/2026:00:00:00 +0000] Unknown directive PeerCred on line "
                "${linha%%:*} of $arquivos.\" >>\"$log\"\n"
                "    exit 1\n"
                "fi\n"
                "exec /usr/sbin/cupsd \"$@\"\n");
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther));
    }
    ServidorCups servidor(antigo);
    EXPECT_FALSE(servidor.pede_senha_a_todos());
    EXPECT_TRUE(servidor.pulado().contains("PeerCred")) << servidor.pulado().toStdString();
    EXPECT_TRUE(servidor.pulado().contains("password")) << servidor.pulado().toStdString();

    servidor.adicionar_fila_nula("null");
    const ListaImpressoras lista = criar_servico_impressao()->listar_impressoras();
    EXPECT_EQ(lista.nomes, (Nomes{"null"}));
    const QString documento = pasta.filePath("print_job.pdf");
    {
        QFile f(documento);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdf_com_texto("sem PeerCred"));
    }
    EXPECT_TRUE(criar_servico_impressao()->enviar_pdf(documento.toStdString(), "null").aceito);
    EXPECT_TRUE(servidor.aguardar_trabalhos("null"));
}

} // namespace
} // namespace medifolha::saida
