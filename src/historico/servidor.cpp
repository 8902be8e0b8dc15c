#include "historico/servidor.h"

#include "historico/esquema.h"
#include "historico/vigia.h"

#include <QStringList>

#if MEDIFOLHA_SERVIDOR
#include <libpq-fe.h>
#endif

#include <chrono>
#include <vector>

namespace medifolha::historico {

namespace {

// Words of libpq's and the server's messages, in English and in Brazilian Portuguese (the
// translations of older releases and of the system's own messages, as "Conexão recusada"),
// checked in this order: the first that matches tells.
struct Sinal {
    const char* texto;
    Conexao resultado;
};
constexpr Sinal SINAIS[] = {
    // Certificates before TLS in general: their messages also say "SSL".
    {"certificate verify failed", Conexao::CertificadoInvalido},
    {"does not match host name", Conexao::CertificadoInvalido},
    {"root certificate file", Conexao::CertificadoInvalido},
    {"certificate has expired", Conexao::CertificadoInvalido},
    {"self-signed certificate", Conexao::CertificadoInvalido},
    {"self signed certificate", Conexao::CertificadoInvalido},
    {"certificado", Conexao::CertificadoInvalido},
    {"server does not support SSL", Conexao::TlsExigido},
    {"servidor não suporta SSL", Conexao::TlsExigido},
    {"no encryption", Conexao::TlsExigido},
    {"SSL off", Conexao::TlsExigido},
    {"sem criptografia", Conexao::TlsExigido},
    {"SSL desabilitado", Conexao::TlsExigido},
    {"password authentication failed", Conexao::SenhaErrada},
    {"autenticação do tipo senha falhou", Conexao::SenhaErrada},
    {"autenticação por senha falhou", Conexao::SenhaErrada},
    {"authentication failed for user", Conexao::SenhaErrada},
    {"no password supplied", Conexao::SemSenha},
    {"nenhuma senha fornecida", Conexao::SemSenha},
    {"permission denied", Conexao::SemPermissao},
    {"permissão negada", Conexao::SemPermissao},
    {"must be owner", Conexao::SemPermissao},
    {"deve ser o dono", Conexao::SemPermissao},
    {"does not have CONNECT privilege", Conexao::SemPermissao},
    {"not permitted to log in", Conexao::SemPermissao},
    {"não tem permissão para entrar", Conexao::SemPermissao},
    {"no pg_hba.conf entry", Conexao::SemPermissao},
    {"nenhuma entrada no pg_hba.conf", Conexao::SemPermissao},
    {"pg_hba.conf rejects", Conexao::SemPermissao},
    {"role \"", Conexao::SenhaErrada}, // role "x" does not exist: a wrong user name
    {"papel \"", Conexao::SenhaErrada},
    {"database \"", Conexao::SemBanco}, // database "x" does not exist
    {"banco de dados \"", Conexao::SemBanco},
    {"Connection refused", Conexao::Recusada},
    {"Conexão recusada", Conexao::Recusada},
    {"timeout expired", Conexao::SemResposta},
    {"tempo de espera esgotado", Conexao::SemResposta},
    {"tempo esgotado", Conexao::SemResposta},
    {"timed out", Conexao::SemResposta},
    {"No route to host", Conexao::SemResposta},
    {"Sem rota para o host", Conexao::SemResposta},
    {"Network is unreachable", Conexao::SemResposta},
    {"A rede está fora de alcance", Conexao::SemResposta},
    {"could not translate host name", Conexao::SemResposta},
    {"não pôde traduzir nome da máquina", Conexao::SemResposta},
    {"server closed the connection unexpectedly", Conexao::SemResposta},
    {"servidor fechou a conexão inesperadamente", Conexao::SemResposta},
    {"the database system is starting up", Conexao::SemResposta},
    {"the database system is shutting down", Conexao::SemResposta},
    {"sorry, too many clients", Conexao::SemResposta},
    {"SCRAM authentication requires libpq version 10", Conexao::ServidorAntigo},
};

// libpq's message as one line.
QString uma_linha(const QString& texto) {
    QStringList linhas;
    for (const QString& l : texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const QString t = l.trimmed(); !t.isEmpty())
            linhas << t;
    return linhas.join(QLatin1Char(' '));
}

} // namespace

const char* modo_ssl(const Servidor& s) {
    if (s.verificar_certificado)
        return "verify-full";
    return s.sem_criptografia ? "prefer" : "require";
}

QString nome_do_servidor(const Servidor& s) {
    return QStringLiteral("%1:%2/%3")
        .arg(QString::fromStdString(s.host))
        .arg(s.porta)
        .arg(QString::fromStdString(s.banco));
}

Conexao classificar_texto(const QString& mensagem) {
    for (const Sinal& s : SINAIS)
        if (mensagem.contains(QString::fromUtf8(s.texto), Qt::CaseInsensitive))
            return s.resultado;
    return Conexao::Ok;
}

QString descrever(Conexao resultado, const QString& detalhe) {
    QString texto;
    switch (resultado) {
    case Conexao::Ok:
        texto = QStringLiteral("Conexão bem-sucedida.");
        break;
    case Conexao::Recusada:
        texto = QStringLiteral("O servidor recusou a conexão: nada atende nesse endereço e porta "
                               "(confira o endereço, a porta e se o PostgreSQL está ligado).");
        break;
    case Conexao::SemResposta:
        texto = QStringLiteral("O servidor não respondeu a tempo (confira o endereço, a rede e se "
                               "o computador do servidor está ligado).");
        break;
    case Conexao::SenhaErrada:
        texto = QStringLiteral("O servidor recusou o usuário ou a senha.");
        break;
    case Conexao::SemSenha:
        texto = QStringLiteral("O servidor pede uma senha, e nenhuma foi informada nem encontrada "
                               "no arquivo de senhas do PostgreSQL.");
        break;
    case Conexao::SemBanco:
        texto = QStringLiteral("O banco de dados não existe nesse servidor.");
        break;
    case Conexao::SemPermissao:
        texto = QStringLiteral("O usuário não tem permissão para usar esse banco de dados ou criar "
                               "as tabelas do histórico nele.");
        break;
    case Conexao::TlsExigido:
        texto = QStringLiteral("Um dos lados exige conexão criptografada (TLS) e o outro não a "
                               "oferece.");
        break;
    case Conexao::CertificadoInvalido:
        texto = QStringLiteral("O certificado do servidor não pôde ser verificado: confira se o "
                               "certificado da autoridade certificadora da clínica está neste "
                               "computador (~/.postgresql/root.crt; no Windows, "
                               "%APPDATA%\\postgresql\\root.crt) e se o endereço do servidor é "
                               "um dos nomes do certificado.");
        break;
    case Conexao::ServidorAntigo:
        texto = QStringLiteral("O PostgreSQL desse servidor é antigo demais: o histórico "
                               "compartilhado precisa da versão 10 ou mais nova.");
        break;
    case Conexao::EsquemaNovo:
        texto = QStringLiteral("O histórico desse servidor é de uma versão mais nova do Medifolha; "
                               "esta versão continua usando o histórico local.");
        break;
    case Conexao::Outra:
        texto = QStringLiteral("Não foi possível usar o servidor.");
        break;
    }
    if (!detalhe.trimmed().isEmpty()) {
        texto.chop(1); // the final period, after the parentheses
        texto += QStringLiteral(" (%1).").arg(uma_linha(detalhe));
    }
    return texto;
}

#if !MEDIFOLHA_SERVIDOR

Diagnostico testar_conexao(const Servidor&, const QString&) {
    return {Conexao::Outra, QStringLiteral("Esta versão do Medifolha foi feita sem acesso a "
                                           "servidores PostgreSQL.")};
}

#else

namespace {

constexpr auto MARGEM = std::chrono::seconds(5);

struct Resultado {
    PGresult* r = nullptr;
    ~Resultado() { PQclear(r); }
};

} // namespace

Diagnostico testar_conexao(const Servidor& s, const QString& senha) {
    const QByteArray host = QByteArray::fromStdString(s.host);
    const QByteArray porta = QByteArray::number(s.porta);
    const QByteArray banco = QByteArray::fromStdString(s.banco);
    const QByteArray usuario = QByteArray::fromStdString(s.usuario);
    const QByteArray chave = senha.toUtf8();
    std::vector<const char*> nomes = {
        "host", "port", "dbname", "user", "sslmode", "connect_timeout", "application_name"};
    std::vector<const char*> valores = {host.constData(),    porta.constData(), banco.constData(),
                                        usuario.constData(), modo_ssl(s),       "5",
                                        "Medifolha"};
    if (!chave.isEmpty()) {
        nomes.push_back("password");
        valores.push_back(chave.constData());
    }
    nomes.push_back(nullptr);
    valores.push_back(nullptr);

    PGconn* c = PQconnectdbParams(nomes.data(), valores.data(), 0);
    struct Fechar {
        PGconn* c;
        ~Fechar() { PQfinish(c); }
    } fechar{c};
    if (!c)
        return {Conexao::Outra, descrever(Conexao::Outra)};
    if (PQstatus(c) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c));
        Conexao r = PQconnectionNeedsPassword(c) && chave.isEmpty() ? Conexao::SemSenha
                                                                    : classificar_texto(msg);
        if (r == Conexao::Ok)
            r = Conexao::Outra;
        return {r, descrever(r, msg)};
    }
    const int versao = PQserverVersion(c);
    const QString nome_versao = QString::fromUtf8(PQparameterStatus(c, "server_version"));
    if (versao < VERSAO_MINIMA_SERVIDOR)
        return {
            Conexao::ServidorAntigo,
            descrever(Conexao::ServidorAntigo, QStringLiteral("PostgreSQL %1").arg(nome_versao))};

    // What the history finds there; bounded as every call to a server is.
    Vigia vigia;
    vigia.armar(PQsocket(c), std::chrono::seconds(5) + MARGEM);
    Resultado r{PQexec(c, "SELECT to_regclass('versao_esquema') IS NOT NULL, "
                          "has_schema_privilege(current_schema(), 'CREATE')")};
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK || PQntuples(r.r) != 1) {
        const bool cortou = vigia.desarmar();
        const QString msg = QString::fromUtf8(PQerrorMessage(c));
        Conexao res = cortou ? Conexao::SemResposta : classificar_texto(msg);
        if (res == Conexao::Ok)
            res = Conexao::Outra;
        return {res, descrever(res, msg)};
    }
    const bool tem_tabelas = QByteArray(PQgetvalue(r.r, 0, 0)) == "t";
    const bool pode_criar = QByteArray(PQgetvalue(r.r, 0, 1)) == "t";
    int versao_esquema = 0;
    if (tem_tabelas) {
        Resultado v{PQexec(c, "SELECT versao FROM versao_esquema")};
        if (PQresultStatus(v.r) != PGRES_TUPLES_OK) {
            const bool cortou = vigia.desarmar();
            const QString msg = QString::fromUtf8(PQerrorMessage(c));
            Conexao res = cortou ? Conexao::SemResposta : classificar_texto(msg);
            if (res == Conexao::Ok)
                res = Conexao::Outra;
            return {res, descrever(res, msg)};
        }
        if (PQntuples(v.r) > 0)
            versao_esquema = QByteArray(PQgetvalue(v.r, 0, 0)).toInt();
    }
    vigia.desarmar();
    if (versao_esquema > versao_atual())
        return {Conexao::EsquemaNovo,
                descrever(Conexao::EsquemaNovo,
                          QStringLiteral("versão %1 do banco; esta versão conhece até a %2")
                              .arg(versao_esquema)
                              .arg(versao_atual()))};
    if (!tem_tabelas && !pode_criar)
        return {Conexao::SemPermissao,
                QStringLiteral("O usuário \"%1\" pode entrar, mas não pode criar as tabelas do "
                               "histórico nesse banco: crie-as uma vez com um usuário que tenha "
                               "esse direito (basta abrir o Medifolha com ele), ou dê a esse "
                               "usuário o direito de criar tabelas.")
                    .arg(QString::fromStdString(s.usuario))};
    const QString tls = PQsslInUse(c) ? QStringLiteral("conexão criptografada")
                                      : QStringLiteral("conexão sem criptografia");
    const QString tabelas = tem_tabelas ? QStringLiteral("o histórico compartilhado já está lá")
                                        : QStringLiteral("as tabelas do histórico serão criadas no "
                                                         "primeiro uso");
    return {Conexao::Ok, QStringLiteral("Conexão bem-sucedida com %1 (PostgreSQL %2, %3): %4.")
                             .arg(nome_do_servidor(s), nome_versao, tls, tabelas)};
}

#endif

} // namespace medifolha::historico
