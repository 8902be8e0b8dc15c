// The private PostgreSQL server the shared history's tests run against: it answers only with
// its password, keeps what was committed across a stop and a kill, and stops answering while
// paused.

#include "support/servidor_postgres.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <QString>

#include <string>

using medifolha::teste::ServidorPostgres;

namespace {

#define EXIGIR_SERVIDOR()                                                                          \
    do {                                                                                           \
        if (const QString falta = ServidorPostgres::falta(); !falta.isEmpty())                     \
            GTEST_SKIP() << falta.toStdString();                                                   \
    } while (0)

std::string conninfo(const ServidorPostgres& s, const QString& senha) {
    return QStringLiteral("host=%1 port=%2 dbname=postgres user=%3 password=%4 connect_timeout=2 "
                          "sslmode=disable")
        .arg(s.host())
        .arg(s.porta())
        .arg(s.usuario(), senha)
        .toStdString();
}

ConnStatusType conectar(const std::string& info) {
    PGconn* c = PQconnectdb(info.c_str());
    const ConnStatusType st = PQstatus(c);
    PQfinish(c);
    return st;
}

TEST(ServidorPostgres, SoAceitaASenhaEGuardaOQueFoiConfirmadoAoParar) {
    EXIGIR_SERVIDOR();
    ServidorPostgres s;
    EXPECT_EQ(conectar(conninfo(s, s.senha())), CONNECTION_OK);
    EXPECT_EQ(conectar(conninfo(s, s.senha() + "x")), CONNECTION_BAD);

    s.executar_sql("CREATE TABLE t (v INTEGER)");
    s.executar_sql("INSERT INTO t VALUES (7)");
    s.parar();
    EXPECT_FALSE(s.em_execucao());
    EXPECT_EQ(conectar(conninfo(s, s.senha())), CONNECTION_BAD);
    s.reiniciar();
    EXPECT_EQ(s.consultar("SELECT v FROM t"), "7");

    // A kill loses nothing committed either (fsync is off, but the machine stays up).
    s.executar_sql("INSERT INTO t VALUES (8)");
    s.matar();
    s.reiniciar();
    EXPECT_EQ(s.consultar("SELECT SUM(v) FROM t"), "15");
}

TEST(ServidorPostgres, PausadoNaoRespondeEDepoisVolta) {
    EXIGIR_SERVIDOR();
    ServidorPostgres s;
    s.pausar();
    // The kernel still takes the connection; the server never answers it.
    EXPECT_EQ(PQping(conninfo(s, s.senha()).c_str()), PQPING_NO_RESPONSE);
    s.continuar();
    EXPECT_EQ(PQping(conninfo(s, s.senha()).c_str()), PQPING_OK);
}

// With TLS the server encrypts, and its certificate checks out against the test CA for its
// address; without it, it refuses to.
TEST(ServidorPostgres, ComTlsOCertificadoConfereComACaDoTeste) {
    if (const QString falta = ServidorPostgres::falta(medifolha::teste::Tls::Sim); !falta.isEmpty())
        GTEST_SKIP() << falta.toStdString();
    const auto cifrada = [](const ServidorPostgres& s, const char* modo) {
        const std::string info = conninfo(s, s.senha()) + " sslmode=" + modo + " sslrootcert='" +
                                 s.ca().toStdString() + "'";
        PGconn* c = PQconnectdb(info.c_str());
        QString r = QString::fromUtf8(PQerrorMessage(c));
        if (PQstatus(c) == CONNECTION_OK) {
            PGresult* res = PQexec(c, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
            r = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1
                    ? QString::fromUtf8(PQgetvalue(res, 0, 0))
                    : QString::fromUtf8(PQresultErrorMessage(res));
            PQclear(res);
        }
        PQfinish(c);
        return r.toStdString();
    };
    ServidorPostgres com(medifolha::teste::Tls::Sim);
    EXPECT_EQ(cifrada(com, "verify-full"), "t");
    ServidorPostgres sem;
    EXPECT_TRUE(sem.ca().isEmpty());
    EXPECT_NE(cifrada(sem, "require").find("does not support SSL"), std::string::npos);
}

} // namespace
