#include "support/servidor_postgres.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace medifolha::teste {

namespace {

using namespace std::chrono_literals;

const char* const BINARIOS = "/usr/lib/postgresql/15/bin";
constexpr auto LIMITE_INITDB = 120s;
constexpr auto LIMITE_PRONTO = 30s;
constexpr auto LIMITE_PARADA = 15s;
constexpr auto LIMITE_OPENSSL = 30s;
constexpr auto INTERVALO = 10ms;
constexpr int TENTATIVAS_PORTA = 5;

std::runtime_error erro(const QString& texto) {
    return std::runtime_error(texto.toStdString());
}

QString programa(const char* nome) {
    return QString::fromLatin1(BINARIOS) + QLatin1Char('/') + QLatin1String(nome);
}

void gravar(const QString& caminho, const QByteArray& conteudo) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(conteudo) != conteudo.size())
        throw erro("cannot write " + caminho);
}

QString ler_texto(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString openssl() {
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

// For the test CA and the server's requests; the server's extensions go in a file of their own.
const char* const CONFIG_OPENSSL = "[req]\n"
                                   "distinguished_name = nome\n"
                                   "prompt = no\n"
                                   "[nome]\n"
                                   "CN = Medifolha teste CA\n"
                                   "[ca]\n"
                                   "basicConstraints = critical, CA:TRUE\n"
                                   "keyUsage = critical, keyCertSign, cRLSign\n"
                                   "subjectKeyIdentifier = hash\n";

// A loopback port nobody listens on just now.
int porta_livre() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw erro("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    ::close(s);
    if (!ok)
        throw erro("no free loopback port");
    return ntohs(a.sin_port);
}

// Starts `argv` as the given user with stdout and stderr on `saida`. After fork, only
// async-signal-safe calls.
pid_t lancar(const std::vector<QByteArray>& args, const QByteArray& saida, uid_t uid, gid_t gid) {
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    const pid_t pai = getpid();
    const bool trocar = geteuid() == 0;
    const pid_t filho = fork();
    if (filho < 0)
        throw erro("fork failed");
    if (filho == 0) {
        if (trocar && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        // Dies with the test even if the test is killed before its destructors run (set
        // after changing user, which clears it).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != pai)
            _exit(127);
        sigset_t nenhum;
        sigemptyset(&nenhum);
        sigprocmask(SIG_SETMASK, &nenhum, nullptr);
        const int nulo = open("/dev/null", O_RDONLY);
        if (nulo >= 0)
            dup2(nulo, STDIN_FILENO);
        const int log = open(saida.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return filho;
}

// Reaps `pid` within `limite`; true when it ended. On false it is still running.
bool aguardar_fim(pid_t pid, std::chrono::milliseconds limite, int* estado = nullptr) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (true) {
        int e = 0;
        const pid_t r = waitpid(pid, &e, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (estado)
                *estado = e;
            return true;
        }
        if (std::chrono::steady_clock::now() >= fim)
            return false;
        std::this_thread::sleep_for(INTERVALO);
    }
}

// Runs a program to its end as uid/gid, its output in `log`; throws with `nome` when it runs past
// `limite` (killed) or fails (with what it wrote).
void rodar_ate_o_fim(const std::vector<QByteArray>& args, const QByteArray& log,
                     std::chrono::milliseconds limite, uid_t uid, gid_t gid, const char* nome) {
    const pid_t pid = lancar(args, log, uid, gid);
    int estado = 0;
    if (!aguardar_fim(pid, limite, &estado)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw erro(QStringLiteral("%1 did not finish").arg(QLatin1String(nome)));
    }
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
        throw erro(QStringLiteral("%1 failed: ").arg(QLatin1String(nome)) +
                   ler_texto(QFile::decodeName(log)));
}

} // namespace

QString ServidorPostgres::falta(Tls tls) {
    for (const char* nome : {"initdb", "postgres"})
        if (access(programa(nome).toLocal8Bit().constData(), X_OK) != 0)
            return programa(nome) + QStringLiteral(" not found (package postgresql)");
    if (tls == Tls::Sim && openssl().isEmpty())
        return QStringLiteral("openssl not found (package openssl)");
    return {};
}

ServidorPostgres::ServidorPostgres(Tls tls) : tls_(tls == Tls::Sim) {
    if (const QString f = falta(tls); !f.isEmpty())
        throw erro(f);
    QByteArray modelo = "/tmp/medifolha-pg-XXXXXX"; // short: the socket path must fit 107 bytes
    if (!mkdtemp(modelo.data()))
        throw erro("cannot create a temporary folder under /tmp");
    diretorio_ = QString::fromLocal8Bit(modelo);
    senha_ = QString::number(QRandomGenerator::system()->generate64(), 36) +
             QString::number(QRandomGenerator::system()->generate64(), 36);
    try {
        apontar_ambiente();
        preparar_diretorio();
        if (tls_)
            preparar_ca();
        for (int tentativa = 0;; ++tentativa) {
            porta_ = porta_livre();
            iniciar();
            try {
                aguardar_pronto();
                break;
            } catch (const std::runtime_error&) {
                // Another program took the port between the probe and the server's bind.
                if (pid_ > 0 || tentativa + 1 >= TENTATIVAS_PORTA ||
                    !log().contains(QStringLiteral("could not bind")))
                    throw;
            }
        }
    } catch (...) {
        parar();
        restaurar_ambiente();
        QDir(diretorio_).removeRecursively();
        throw;
    }
}

ServidorPostgres::~ServidorPostgres() {
    parar();
    restaurar_ambiente();
    QDir(diretorio_).removeRecursively();
}

void ServidorPostgres::apontar_ambiente() {
    for (Variavel& v : variaveis_) {
        if (const char* valor = std::getenv(v.nome))
            v.anterior = valor;
        unsetenv(v.nome);
    }
    // Never the user's own ~/.pgpass: a file of this folder, absent until a test writes it.
    setenv("PGPASSFILE", QFile::encodeName(arquivo_senhas()).constData(), 1);
    // Nor its ~/.postgresql (root.crt, root.crl, postgresql.crt and .key): files nobody makes.
    const std::pair<const char*, const char*> ausentes[] = {{"PGSSLROOTCERT", "/sem-root.crt"},
                                                            {"PGSSLCRL", "/sem-root.crl"},
                                                            {"PGSSLCERT", "/sem-cliente.crt"},
                                                            {"PGSSLKEY", "/sem-cliente.key"}};
    for (const auto& [nome, arquivo] : ausentes)
        setenv(nome, QFile::encodeName(diretorio_ + QLatin1String(arquivo)).constData(), 1);
}

void ServidorPostgres::restaurar_ambiente() {
    for (const Variavel& v : variaveis_) {
        if (v.anterior)
            setenv(v.nome, v.anterior->c_str(), 1);
        else
            unsetenv(v.nome);
    }
}

void ServidorPostgres::gravar_senhas(const QStringList& linhas) const {
    gravar(arquivo_senhas(), (linhas.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // libpq ignores a password file others can read.
    QFile::setPermissions(arquivo_senhas(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString ServidorPostgres::log() const {
    return ler_texto(diretorio_ + QStringLiteral("/log"));
}

void ServidorPostgres::preparar_diretorio() {
    uid_ = geteuid();
    gid_ = getegid();
    if (uid_ == 0) {
        const passwd* p = getpwnam("postgres");
        if (!p)
            p = getpwnam("nobody");
        if (!p)
            throw erro("neither a postgres nor a nobody user to run the server as");
        uid_ = p->pw_uid;
        gid_ = p->pw_gid;
    }
    const QByteArray dir = QFile::encodeName(diretorio_);
    if (chown(dir.constData(), uid_, gid_) != 0)
        throw erro("cannot chown " + diretorio_);
    const QString arquivo_senha = diretorio_ + QStringLiteral("/senha");
    gravar(arquivo_senha, senha_.toUtf8() + '\n');
    if (chown(QFile::encodeName(arquivo_senha).constData(), uid_, gid_) != 0)
        throw erro("cannot chown " + arquivo_senha);

    const QByteArray log = QFile::encodeName(diretorio_ + QStringLiteral("/initdb.log"));
    const std::vector<QByteArray> args = {QFile::encodeName(programa("initdb")),
                                          "-D",
                                          QFile::encodeName(diretorio_ + QStringLiteral("/dados")),
                                          "-U",
                                          usuario().toUtf8(),
                                          "--pwfile=" + QFile::encodeName(arquivo_senha),
                                          "-A",
                                          "scram-sha-256",
                                          "--locale=C",
                                          "-E",
                                          "UTF8",
                                          "--no-sync",
                                          "--no-instructions"};
    rodar_ate_o_fim(args, log, LIMITE_INITDB, uid_, gid_, "initdb");
}

void ServidorPostgres::rodar_openssl(const std::vector<QByteArray>& args) const {
    std::vector<QByteArray> tudo = {QFile::encodeName(openssl())};
    tudo.insert(tudo.end(), args.begin(), args.end());
    const QByteArray log = QFile::encodeName(diretorio_ + QStringLiteral("/openssl.log"));
    // As the server's user: what it writes is the server's.
    rodar_ate_o_fim(tudo, log, LIMITE_OPENSSL, uid_, gid_, "openssl");
}

void ServidorPostgres::preparar_ca() {
    const QString d = diretorio_ + QLatin1Char('/');
    gravar(d + QStringLiteral("openssl.cnf"), CONFIG_OPENSSL);
    rodar_openssl({"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   QFile::encodeName(d + QStringLiteral("ca.key")), "-out", QFile::encodeName(ca()),
                   "-days", "2", "-config", QFile::encodeName(d + QStringLiteral("openssl.cnf")),
                   "-extensions", "ca"});
    if (chmod(QFile::encodeName(d + QStringLiteral("ca.key")).constData(), 0600) != 0)
        throw erro("cannot chmod the CA's key");
    certificar(QStringLiteral("DNS:localhost,IP:127.0.0.1"));
}

void ServidorPostgres::certificar(const QString& nomes) {
    const QString d = diretorio_ + QLatin1Char('/');
    gravar(d + QStringLiteral("servidor.ext"), ("basicConstraints = CA:FALSE\n"
                                                "keyUsage = critical, digitalSignature\n"
                                                "extendedKeyUsage = serverAuth\n"
                                                "authorityKeyIdentifier = keyid\n"
                                                "subjectAltName = " +
                                                nomes + QLatin1Char('\n'))
                                                   .toUtf8());
    const QByteArray chave = QFile::encodeName(d + QStringLiteral("servidor.key"));
    rodar_openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", chave, "-out",
                   QFile::encodeName(d + QStringLiteral("servidor.csr")), "-subj",
                   "/CN=Medifolha teste servidor", "-config",
                   QFile::encodeName(d + QStringLiteral("openssl.cnf"))});
    // The server refuses a key others may read.
    if (chmod(chave.constData(), 0600) != 0)
        throw erro("cannot chmod the server's key");
    rodar_openssl({"x509", "-req", "-in", QFile::encodeName(d + QStringLiteral("servidor.csr")),
                   "-CA", QFile::encodeName(ca()), "-CAkey",
                   QFile::encodeName(d + QStringLiteral("ca.key")), "-set_serial",
                   QByteArray::number(QRandomGenerator::system()->bounded(1, 1 << 30)), "-days",
                   "2", "-extfile", QFile::encodeName(d + QStringLiteral("servidor.ext")), "-out",
                   QFile::encodeName(d + QStringLiteral("servidor.crt"))});
}

void ServidorPostgres::iniciar() {
    std::vector<QByteArray> args = {
        QFile::encodeName(programa("postgres")),
        "-D",
        QFile::encodeName(diretorio_ + QStringLiteral("/dados")),
        "-p",
        QByteArray::number(porta_),
        "-k",
        QFile::encodeName(diretorio_),
        "-c",
        "listen_addresses=127.0.0.1",
        "-c",
        "fsync=off",
        // Not synchronous_commit=off: a commit reported must survive the server being killed.
        "-c",
        "full_page_writes=off",
        "-c",
        "lc_messages=C",
        "-c",
        "max_connections=60",
        "-c",
        "logging_collector=off",
    };
    if (tls_)
        for (const QByteArray& a : std::vector<QByteArray>{
                 "ssl=on",
                 "ssl_cert_file=" + QFile::encodeName(diretorio_ + QStringLiteral("/servidor.crt")),
                 "ssl_key_file=" + QFile::encodeName(diretorio_ + QStringLiteral("/servidor.key"))})
            args.insert(args.end(), {"-c", a});
    pid_ = lancar(args, QFile::encodeName(diretorio_ + QStringLiteral("/log")), uid_, gid_);
}

std::string ServidorPostgres::conninfo(const QString& banco) const {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 connect_timeout=5 "
                          "sslmode=disable")
        .arg(host())
        .arg(porta_)
        .arg(banco, usuario(), senha_)
        .toStdString();
}

void ServidorPostgres::aguardar_pronto() {
    const std::string info = conninfo(QStringLiteral("postgres"));
    const auto limite = std::chrono::steady_clock::now() + LIMITE_PRONTO;
    while (std::chrono::steady_clock::now() < limite) {
        int estado = 0;
        if (waitpid(pid_, &estado, WNOHANG) == pid_) {
            pid_ = -1;
            throw erro("postgres ended at start-up: " + log());
        }
        if (PQping(info.c_str()) == PQPING_OK)
            return;
        std::this_thread::sleep_for(INTERVALO);
    }
    throw erro(QStringLiteral("postgres did not answer on port %1: ").arg(porta_) + log());
}

namespace {
// Runs `sql` on a new connection; the result's first value, or throws.
QString rodar(const std::string& info, const QString& sql, bool ler) {
    PGconn* c = PQconnectdb(info.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString texto = QString::fromUtf8(PQerrorMessage(c));
        PQfinish(c);
        throw erro("cannot connect: " + texto);
    }
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(r);
    QString valor;
    QString texto;
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok)
        texto = QString::fromUtf8(PQresultErrorMessage(r));
    else if (ler && st == PGRES_TUPLES_OK && PQntuples(r) > 0)
        valor = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw erro(sql + ": " + texto);
    return valor;
}
} // namespace

void ServidorPostgres::executar_sql(const QString& sql, const QString& banco) const {
    rodar(conninfo(banco), sql, false);
}

QString ServidorPostgres::consultar(const QString& sql, const QString& banco) const {
    return rodar(conninfo(banco), sql, true);
}

void ServidorPostgres::criar_banco(const QString& nome, const QString& dono) const {
    // Names come from the tests themselves; quoted as identifiers all the same.
    QString sql = QStringLiteral("CREATE DATABASE \"%1\"").arg(nome);
    if (!dono.isEmpty())
        sql += QStringLiteral(" OWNER \"%1\"").arg(dono);
    executar_sql(sql);
}

void ServidorPostgres::criar_usuario(const QString& nome, const QString& senha) const {
    QString s = senha;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    executar_sql(QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2'").arg(nome, s));
}

std::vector<pid_t> ServidorPostgres::filhos() const {
    std::vector<pid_t> lista;
    if (pid_ <= 0)
        return lista;
    const QStringList entradas = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& e : entradas) {
        bool numero = false;
        const pid_t p = e.toInt(&numero);
        if (!numero)
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after the last ')'.
        const QString stat = ler_texto(QStringLiteral("/proc/%1/stat").arg(p));
        const qsizetype fecha = stat.lastIndexOf(QLatin1Char(')'));
        if (fecha < 0)
            continue;
        const QStringList campos = stat.mid(fecha + 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (campos.size() > 1 && campos[1].toInt() == pid_ && campos[0] != QStringLiteral("Z"))
            lista.push_back(p);
    }
    return lista;
}

void ServidorPostgres::sinalizar_todos(int sinal) const {
    if (pid_ <= 0)
        return;
    const std::vector<pid_t> lista = filhos();
    kill(pid_, sinal);
    for (const pid_t p : lista)
        kill(p, sinal);
}

void ServidorPostgres::pausar() {
    // The postmaster first, so that it starts no process after the list is read.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGSTOP);
    sinalizar_todos(SIGSTOP);
}

void ServidorPostgres::continuar() {
    sinalizar_todos(SIGCONT);
}

void ServidorPostgres::matar() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGSTOP);
    const std::vector<pid_t> lista = filhos();
    kill(pid_, SIGKILL);
    for (const pid_t p : lista)
        kill(p, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // The children, now someone else's, are gone once their /proc entry is or they are zombies.
    const auto limite = std::chrono::steady_clock::now() + LIMITE_PARADA;
    for (const pid_t p : lista) {
        while (std::chrono::steady_clock::now() < limite) {
            const QString stat = ler_texto(QStringLiteral("/proc/%1/stat").arg(p));
            const qsizetype fecha = stat.lastIndexOf(QLatin1Char(')'));
            if (stat.isEmpty() || (fecha >= 0 && stat.mid(fecha + 2, 1) == QStringLiteral("Z")))
                break;
            std::this_thread::sleep_for(INTERVALO);
        }
    }
    // Every process of the server is dead: its lock files would only make the next start
    // look for a process that an unreaped zombie's number still names.
    QFile::remove(diretorio_ + QStringLiteral("/dados/postmaster.pid"));
    QFile::remove(diretorio_ + QStringLiteral("/.s.PGSQL.%1.lock").arg(porta_));
}

void ServidorPostgres::parar() {
    if (pid_ <= 0)
        return;
    sinalizar_todos(SIGCONT);
    kill(pid_, SIGINT); // fast shutdown: the sessions are ended, the data written
    if (aguardar_fim(pid_, LIMITE_PARADA)) {
        pid_ = -1;
        return;
    }
    matar();
}

void ServidorPostgres::reiniciar() {
    parar();
    iniciar();
    aguardar_pronto();
}

} // namespace medifolha::teste
