#pragma once
// Where the shared history lives when it is on a PostgreSQL server, and the check behind
// "Testar conexão". The password is never kept here: it is given to each call, or libpq finds
// it in its own password file (PGPASSFILE, ~/.pgpass, %APPDATA%\postgresql\pgpass.conf).

#include <QString>

#include <string>

// 1 when this build reaches a PostgreSQL server (libpq found at build time).
#ifndef MEDIFOLHA_SERVIDOR
#define MEDIFOLHA_SERVIDOR 0
#endif

namespace medifolha::historico {

struct Servidor {
    std::string host; // name or address
    int porta = 5432;
    std::string banco; // database name
    std::string usuario;
    bool verificar_certificado = false; // sslmode=verify-full; otherwise sslmode=require
    // Plain text allowed (sslmode=prefer): only when the person turned it on, in so many words.
    bool sem_criptografia = false;
};

// libpq's sslmode for these settings: encrypted unless plain text was allowed.
const char* modo_ssl(const Servidor& s);

enum class Conexao {
    Ok,
    Recusada,            // nothing listens at that address and port
    SemResposta,         // the machine or the server does not answer in time
    SenhaErrada,         // the server refused the user or the password
    SemSenha,            // the server asks for a password and none was given or found
    SemBanco,            // no database of that name
    SemPermissao,        // the user may not connect, or may not create the history's tables
    TlsExigido,          // the server or this side demands TLS and the other cannot
    CertificadoInvalido, // verify-full: the certificate does not check out
    ServidorAntigo,      // a PostgreSQL too old for the history's SQL
    EsquemaNovo,         // the history there is of a newer version of the program
    Outra,
};

struct Diagnostico {
    Conexao resultado = Conexao::Outra;
    // One Portuguese sentence; the system's own text, when there is one, in parentheses.
    QString texto;
};

// The oldest server the history's SQL runs on (identity columns: PostgreSQL 10).
inline constexpr int VERSAO_MINIMA_SERVIDOR = 100000;

// Whether this build can reach a server at all.
constexpr bool servidor_disponivel() {
    return MEDIFOLHA_SERVIDOR != 0;
}

// Connects (bounded by connect_timeout), checks the server's version and the history's schema
// version there, and closes. The password: `senha`, or when empty libpq's password file.
Diagnostico testar_conexao(const Servidor& s, const QString& senha);

// What a failure's text (libpq's or the server's, in English or in Brazilian Portuguese) says
// happened. Ok when it names nothing known.
Conexao classificar_texto(const QString& mensagem);
// The sentence for a result; `detalhe` (the system's text) goes in parentheses when not empty.
QString descrever(Conexao resultado, const QString& detalhe = {});
// "host:porta/banco" for messages.
QString nome_do_servidor(const Servidor& s);

} // namespace medifolha::historico
