#pragma once
// A private, real PostgreSQL server for the shared history's tests. Its data, its Unix socket
// and its log live in a temporary folder under /tmp; it listens on 127.0.0.1 at a free port of
// its own, asks for a password (SCRAM) from everyone, and never reaches the system's server,
// its files or the user's ~/.pgpass (PGPASSFILE points into the folder while it lives).
// Everything is undone on destruction, whether the test passed or not.
//
// Root cannot run PostgreSQL: as root, the server runs as the "postgres" user when it exists,
// "nobody" otherwise, with the folder owned by it.
//
// The server dies with the thread that started it (so that a test killed before its
// destructors run leaves nothing behind): start it on a thread that outlives it.
//
// With TLS, a test CA and the server's certificate are made in the folder (the openssl
// program), the key readable by the server's user alone. libpq never reads the user's own
// ~/.postgresql either: PGSSLROOTCERT, PGSSLCERT, PGSSLKEY and PGSSLCRL name files of the folder
// that do not exist, until a test points PGSSLROOTCERT at ca() itself.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace medifolha::teste {

enum class Tls { Nao, Sim };

class ServidorPostgres {
public:
    // Creates the cluster, starts the server and waits (bounded) until it answers; throws
    // std::runtime_error otherwise. With Tls::Sim the server offers TLS (ssl=on) with a
    // certificate for "localhost" and 127.0.0.1 signed by ca().
    explicit ServidorPostgres(Tls tls = Tls::Nao);
    ~ServidorPostgres();
    ServidorPostgres(const ServidorPostgres&) = delete;
    ServidorPostgres& operator=(const ServidorPostgres&) = delete;

    // Empty when the server's programs (and for TLS the openssl program) are installed;
    // otherwise what is missing (for GTEST_SKIP).
    static QString falta(Tls tls = Tls::Nao);

    QString diretorio() const { return diretorio_; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int porta() const { return porta_; }
    // The superuser and its password.
    QString usuario() const { return QStringLiteral("medifolha"); }
    QString senha() const { return senha_; }
    // The password file libpq reads while the server lives (empty until written).
    QString arquivo_senhas() const { return diretorio_ + QStringLiteral("/pgpass"); }
    // Writes the password file: one "host:port:database:user:password" line each.
    void gravar_senhas(const QStringList& linhas) const;
    QString log() const;

    // The test CA's certificate (PEM), in the folder; empty without TLS.
    QString ca() const { return tls_ ? diretorio_ + QStringLiteral("/ca.crt") : QString(); }
    // A new certificate for the server, signed by ca(), for these subjectAltName entries
    // ("DNS:localhost,IP:127.0.0.1"); the server reads it when started again (reiniciar()).
    void certificar(const QString& nomes);

    // Runs statements as the superuser in `banco`, one transaction each; throws
    // std::runtime_error with the server's words on failure.
    void executar_sql(const QString& sql, const QString& banco = QStringLiteral("postgres")) const;
    // The first column of the first row, as text (empty when there is no row).
    QString consultar(const QString& sql, const QString& banco = QStringLiteral("postgres")) const;
    void criar_banco(const QString& nome, const QString& dono = {}) const;
    // A role that can log in, without any other right.
    void criar_usuario(const QString& nome, const QString& senha) const;

    // Stops the server (fast shutdown); reiniciar() starts it again on the same folder and port.
    void parar();
    void reiniciar();
    // SIGSTOP / SIGCONT to the postmaster and every process it started: the server stops
    // answering but its sockets stay open, as a hung machine's would.
    void pausar();
    void continuar();
    // SIGKILL to the postmaster and its children, as a power cut of the server would.
    void matar();
    bool em_execucao() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    void preparar_diretorio();
    void preparar_ca();
    void rodar_openssl(const std::vector<QByteArray>& args) const;
    void iniciar();
    void aguardar_pronto();
    std::vector<pid_t> filhos() const;
    void sinalizar_todos(int sinal) const;
    void apontar_ambiente();
    void restaurar_ambiente();
    std::string conninfo(const QString& banco) const;

    QString diretorio_;
    QString senha_;
    int porta_ = 0;
    pid_t pid_ = -1;
    bool tls_ = false;
    uid_t uid_ = 0; // who runs the server (root's stand-in, or ourselves)
    gid_t gid_ = 0;
    struct Variavel {
        const char* nome;
        std::optional<std::string> anterior;
    };
    Variavel variaveis_[14] = {{"PGPASSFILE", {}},    {"PGHOST", {}},     {"PGPORT", {}},
                               {"PGUSER", {}},        {"PGDATABASE", {}}, {"PGPASSWORD", {}},
                               {"PGSSLMODE", {}},     {"PGSERVICE", {}},  {"PGSERVICEFILE", {}},
                               {"PGSSLROOTCERT", {}}, {"PGSSLCERT", {}},  {"PGSSLKEY", {}},
                               {"PGSSLCRL", {}},      {"PGSSLCRLDIR", {}}};
};

} // namespace medifolha::teste
