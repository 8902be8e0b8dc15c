#include "support/servidor_cups.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cups/cups.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace medifolha::teste {

namespace {

using namespace std::chrono_literals;

const char* const CUPSD = "/usr/sbin/cupsd";
const char* const PPD_PDF = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
constexpr auto LIMITE_PRONTO = 15s;
constexpr auto LIMITE_PARADA = 10s;
constexpr auto LIMITE_COMANDO_MS = 30000;
constexpr auto INTERVALO = 5ms;

std::runtime_error erro(const QString& texto) {
    return std::runtime_error(texto.toStdString());
}

// The CUPS tools live in sbin, which is not on every PATH.
QString localizar(const QString& nome) {
    QString caminho = QStandardPaths::findExecutable(nome);
    if (caminho.isEmpty())
        caminho = QStandardPaths::findExecutable(nome, {"/usr/sbin", "/usr/bin", "/sbin"});
    if (caminho.isEmpty())
        throw erro(nome + " not found (packages cups-client, cups-daemon)");
    return caminho;
}

void gravar(const QString& caminho, const QString& conteudo) {
    QFile f(caminho);
    const QByteArray bytes = conteudo.toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw erro("cannot write " + caminho);
}

QString ler_texto(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

ServidorCups::ServidorCups(const QString& cupsd) {
    QString programa = cupsd;
    if (programa.isEmpty())
        programa = qEnvironmentVariable("MEDIFOLHA_CUPSD", QString::fromLatin1(CUPSD));
    cupsd_ = QFile::encodeName(programa);
    QByteArray modelo = "/tmp/medifolha-cups-XXXXXX"; // short: the socket path must fit 107 bytes
    if (!mkdtemp(modelo.data()))
        throw erro("cannot create a temporary folder under /tmp");
    diretorio_ = QString::fromLocal8Bit(modelo);
    try {
        // First of all, so that nothing below can reach the system's scheduler.
        apontar_ambiente();
        preparar_diretorio(true);
        iniciar();
        if (!aguardar_pronto()) {
            const QString log = ler_texto(diretorio_ + "/log/error_log");
            if (!log.contains("Unknown directive PeerCred"))
                throw erro("cupsd ended at start-up: " + log);
            // An older cupsd stops at a directive it does not know; everything but that
            // directive still works with it.
            pulado_ = "cupsd (" + programa +
                      ") does not know the PeerCred directive, so it trusts root on its local "
                      "socket: queues that ask for a password are not tested";
            std::fprintf(stderr, "ServidorCups: %s\n", pulado_.toLocal8Bit().constData());
            preparar_diretorio(false);
            iniciar();
            if (!aguardar_pronto())
                throw erro("cupsd ended at start-up: " + ler_texto(diretorio_ + "/log/error_log"));
        }
    } catch (...) {
        parar();
        restaurar_ambiente();
        QDir(diretorio_).removeRecursively();
        throw;
    }
}

ServidorCups::~ServidorCups() {
    parar();
    restaurar_ambiente();
    QDir(diretorio_).removeRecursively();
}

void ServidorCups::apontar_ambiente() {
    for (Variavel& v : variaveis_)
        if (const char* valor = std::getenv(v.nome))
            v.anterior = valor;
    const QByteArray soq = soquete().toLocal8Bit();
    const QByteArray home = (diretorio_ + "/home").toLocal8Bit();
    setenv("CUPS_SERVER", soq.constData(), 1);
    setenv("HOME", home.constData(), 1);
    // They would override the scheduler's default printer.
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    cupsSetServer(soq.constData());
}

void ServidorCups::restaurar_ambiente() {
    for (const Variavel& v : variaveis_) {
        if (v.anterior)
            setenv(v.nome, v.anterior->c_str(), 1);
        else
            unsetenv(v.nome);
    }
    // libcups keeps pointing at the private socket, now silent: a stray call after the test
    // fails instead of reaching the system's scheduler.
}

void ServidorCups::preparar_diretorio(bool peercred) {
    // Filters and backends run as lp and must reach the files under it.
    if (chmod(QFile::encodeName(diretorio_).constData(), 0755) != 0)
        throw erro("cannot chmod " + diretorio_);
    QDir d(diretorio_);
    for (const char* sub : {"etc/ssl", "spool/tmp", "cache", "state", "log", "run", "out", "home"})
        if (!d.mkpath(sub))
            throw erro("cannot create " + d.filePath(sub));

    const QString& D = diretorio_;
    gravar(D + "/etc/cups-files.conf",
           "ServerRoot " + D + "/etc\n" + "RequestRoot " + D + "/spool\n" + "TempDir " + D +
               "/spool/tmp\n" + "CacheDir " + D + "/cache\n" + "StateDir " + D + "/state\n" +
               "ServerKeychain " + D + "/etc/ssl\n" + "ErrorLog " + D + "/log/error_log\n" +
               "AccessLog " + D + "/log/access_log\n" + "PageLog " + D + "/log/page_log\n" +
               "Printcap " + D + "/run/printcap\n" +
               "User lp\n"
               "Group lp\n"
               "SystemGroup root lpadmin\n"
               "FileDevice Yes\n" +
               // Root on the local socket would otherwise be authenticated by its
               // credentials, never asked for a password.
               (peercred ? "PeerCred Off\n" : ""));
    gravar(D + "/etc/cupsd.conf", "LogLevel warn\n"
                                  "Listen " +
                                      soquete() +
                                      "\n"
                                      "Browsing No\n"
                                      "BrowseLocalProtocols none\n"
                                      "DefaultShared No\n"
                                      "WebInterface No\n"
                                      "DefaultAuthType None\n"
                                      "<Location />\n"
                                      "  Order allow,deny\n"
                                      "  Allow all\n"
                                      "</Location>\n"
                                      "<Policy default>\n"
                                      "  JobPrivateAccess default\n"
                                      "  JobPrivateValues default\n"
                                      "  SubscriptionPrivateAccess default\n"
                                      "  SubscriptionPrivateValues default\n"
                                      "  <Limit All>\n"
                                      "    Order deny,allow\n"
                                      "  </Limit>\n"
                                      "</Policy>\n"
                                      // Printing asks for a user name and password.
                                      "<Policy senha>\n"
                                      "  JobPrivateAccess default\n"
                                      "  JobPrivateValues default\n"
                                      "  SubscriptionPrivateAccess default\n"
                                      "  SubscriptionPrivateValues default\n"
                                      "  <Limit Print-Job Create-Job Send-Document "
                                      "Validate-Job>\n"
                                      "    AuthType Basic\n"
                                      "    Require valid-user\n"
                                      "    Order deny,allow\n"
                                      "  </Limit>\n"
                                      "  <Limit All>\n"
                                      "    Order deny,allow\n"
                                      "  </Limit>\n"
                                      "</Policy>\n");
}

void ServidorCups::iniciar() {
    if (access(cupsd_.constData(), X_OK) != 0)
        throw erro(QFile::decodeName(cupsd_) + " not found (package cups-daemon)");
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    QByteArray conf = QFile::encodeName(diretorio_ + "/etc/cupsd.conf");
    QByteArray arquivos = QFile::encodeName(diretorio_ + "/etc/cups-files.conf");
    char f[] = "-f", c[] = "-c", s[] = "-s";
    char* argv[] = {cupsd_.data(), f, c, conf.data(), s, arquivos.data(), nullptr};
    const pid_t pai = getpid();

    const pid_t filho = fork();
    if (filho < 0)
        throw erro("fork failed");
    if (filho == 0) {
        // Dies with the test even if the test is killed before its destructors run.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != pai)
            _exit(127);
        sigset_t nenhum;
        sigemptyset(&nenhum);
        sigprocmask(SIG_SETMASK, &nenhum, nullptr);
        const int nulo = open("/dev/null", O_RDONLY);
        if (nulo >= 0)
            dup2(nulo, STDIN_FILENO);
        execv(argv[0], argv);
        _exit(127);
    }
    pid_ = filho;
}

bool ServidorCups::aguardar_pronto() {
    const QString lpstat = localizar("lpstat");
    const auto limite = std::chrono::steady_clock::now() + LIMITE_PRONTO;
    while (std::chrono::steady_clock::now() < limite) {
        int estado = 0;
        if (waitpid(pid_, &estado, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // lpstat exits with 0 either way; only its words tell.
        if (executar(lpstat, {"-h", soquete(), "-r"}).contains("is running"))
            return true;
        std::this_thread::sleep_for(INTERVALO);
    }
    throw erro("cupsd did not answer on " + soquete());
}

QString ServidorCups::executar(const QString& programa, const QStringList& argumentos) const {
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForFinished(LIMITE_COMANDO_MS)) {
        p.kill();
        p.waitForFinished();
        throw erro(programa + " " + argumentos.join(' ') + ": did not finish");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw erro(programa + " " + argumentos.join(' ') + ": " +
                   QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

void ServidorCups::adicionar_fila_nula(const QString& nome, const QString& descricao) {
    // -E after -p: enable and accept (before it, -E would ask for encryption).
    QStringList args = {"-h", soquete(), "-p", nome, "-E", "-v", "file:/dev/null"};
    if (!descricao.isEmpty())
        args << "-D" << descricao;
    executar(localizar("lpadmin"), args);
}

void ServidorCups::adicionar_fila_pdf(const QString& nome, const QString& descricao) {
    if (!QFile::exists(PPD_PDF))
        throw erro(QString(PPD_PDF) + " not found (package cups-filters)");
    QStringList args = {"-h", soquete(), "-p", nome, "-E", "-v", "file://" + arquivo_pdf(nome),
                        "-P", PPD_PDF};
    if (!descricao.isEmpty())
        args << "-D" << descricao;
    executar(localizar("lpadmin"), args);
}

void ServidorCups::adicionar_fila_com_senha(const QString& nome) {
    executar(localizar("lpadmin"), {"-h", soquete(), "-p", nome, "-E", "-v", "file:/dev/null", "-o",
                                    "printer-op-policy=senha"});
}

QString ServidorCups::arquivo_pdf(const QString& nome) const {
    return diretorio_ + "/out/" + nome + ".pdf";
}

void ServidorCups::definir_padrao(const QString& nome) {
    executar(localizar("lpadmin"), {"-h", soquete(), "-d", nome});
}

void ServidorCups::definir_opcoes(const QString& nome, const QStringList& opcoes) {
    QStringList args = {"-h", soquete(), "-p", nome};
    for (const QString& opcao : opcoes)
        args << "-o" << opcao;
    executar(localizar("lpadmin"), args);
}

void ServidorCups::definir_padrao_do_usuario(const QString& destino) {
    executar(localizar("lpoptions"), {"-h", soquete(), "-d", destino});
}

void ServidorCups::criar_instancia(const QString& impressora, const QString& instancia) {
    executar(localizar("lpoptions"),
             {"-h", soquete(), "-p", impressora + "/" + instancia, "-o", "copies=2"});
}

void ServidorCups::rejeitar(const QString& nome) {
    executar(localizar("cupsreject"), {"-h", soquete(), nome});
}

void ServidorCups::remover_fila(const QString& nome) {
    executar(localizar("lpadmin"), {"-h", soquete(), "-x", nome});
}

bool ServidorCups::aguardar_trabalhos(const QString& fila, std::chrono::milliseconds limite) {
    const QByteArray nome = fila.toUtf8();
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fim) {
        cups_job_t* trabalhos = nullptr;
        const int n =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabalhos, nome.constData(), 0, CUPS_WHICHJOBS_ALL);
        bool terminaram = n > 0;
        bool concluidos = true;
        for (int i = 0; i < n; ++i) {
            terminaram = terminaram && trabalhos[i].state >= IPP_JSTATE_CANCELED;
            concluidos = concluidos && trabalhos[i].state == IPP_JSTATE_COMPLETED;
        }
        cupsFreeJobs(n, trabalhos);
        if (terminaram)
            return concluidos;
        std::this_thread::sleep_for(INTERVALO);
    }
    return false;
}

void ServidorCups::parar() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // We are its parent: it is gone once waitpid reaps it.
    const auto limite = std::chrono::steady_clock::now() + LIMITE_PARADA;
    while (std::chrono::steady_clock::now() < limite) {
        const pid_t r = waitpid(pid_, nullptr, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(INTERVALO);
    }
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace medifolha::teste
