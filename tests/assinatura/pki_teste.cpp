#include "assinatura/pki_teste.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <stdexcept>
#include <vector>

namespace medifolha::teste {

namespace {

struct Liberar {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(X509* c) const { X509_free(c); }
};
using Chave = std::unique_ptr<EVP_PKEY, Liberar>;
using Certificado = std::unique_ptr<X509, Liberar>;

[[noreturn]] void falhar(const QString& o_que) {
    throw std::runtime_error(o_que.toStdString());
}

void estender(X509* c, X509* emissor, int nid, const char* valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, emissor, c, nullptr, nullptr, 0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!e || !X509_add_ext(c, e, -1))
        falhar(QStringLiteral("extensão %1").arg(valor));
    X509_EXTENSION_free(e);
}

struct Perfil {
    const char* nome;
    long serie;
    long inicio_s; // relative to now
    long fim_s;
    bool ac;
    const char* uso; // keyUsage
};

// `emissor` null: self-signed.
Certificado emitir(const Perfil& p, EVP_PKEY* chave, X509* emissor, EVP_PKEY* chave_emissor) {
    Certificado c(X509_new());
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), p.serie);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), p.inicio_s);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), p.fim_s);
    X509_set_pubkey(c.get(), chave);
    X509_NAME* nome = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("ICP-Brasil de Teste"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(p.nome), -1, -1, 0);
    X509* quem_emite = emissor ? emissor : c.get();
    X509_set_issuer_name(c.get(), X509_get_subject_name(quem_emite));
    estender(c.get(), quem_emite, NID_basic_constraints,
             p.ac ? "critical,CA:TRUE" : "critical,CA:FALSE");
    estender(c.get(), quem_emite, NID_key_usage, p.uso);
    estender(c.get(), quem_emite, NID_subject_key_identifier, "hash");
    estender(c.get(), quem_emite, NID_authority_key_identifier, "keyid:always");
    if (!p.ac)
        estender(c.get(), quem_emite, NID_ext_key_usage, "clientAuth,emailProtection");
    if (!X509_sign(c.get(), emissor ? chave_emissor : chave, EVP_sha256()))
        falhar(QStringLiteral("assinar %1").arg(p.nome));
    return c;
}

void gravar(const QString& caminho, const QByteArray& dados) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(dados) != dados.size())
        falhar(QStringLiteral("gravar %1").arg(caminho));
}

QByteArray pem(X509* c) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, c);
    char* dados = nullptr;
    const long n = BIO_get_mem_data(b, &dados);
    QByteArray saida(dados, n);
    BIO_free(b);
    return saida;
}

QByteArray der(X509* c) {
    const int n = i2d_X509(c, nullptr);
    QByteArray saida(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(saida.data());
    i2d_X509(c, &p);
    return saida;
}

QByteArray pkcs8(EVP_PKEY* k) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
    char* dados = nullptr;
    const long n = BIO_get_mem_data(b, &dados);
    QByteArray saida(dados, n);
    BIO_free(b);
    return saida;
}

void gravar_pfx(const QString& caminho, EVP_PKEY* chave, X509* c, X509* intermediaria, X509* raiz) {
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    sk_X509_push(cadeia, intermediaria);
    sk_X509_push(cadeia, raiz);
    PKCS12* p12 = PKCS12_create(PkiTeste::SENHA, "medico", chave, c, cadeia, 0, 0, 0, 0, 0);
    sk_X509_free(cadeia);
    if (!p12)
        falhar(QStringLiteral("PKCS12_create"));
    const int n = i2d_PKCS12(p12, nullptr);
    QByteArray dados(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(dados.data());
    i2d_PKCS12(p12, &p);
    PKCS12_free(p12);
    gravar(caminho, dados);
}

// Several keys, each with its certificate, and the chain, in one file (PKCS12_create takes
// one key): the keys shrouded, the whole under the password's MAC.
void gravar_pfx_varios(const QString& caminho,
                       const std::vector<std::pair<EVP_PKEY*, X509*>>& pares,
                       const std::vector<X509*>& cadeia) {
    STACK_OF(PKCS12_SAFEBAG)* certificados = nullptr;
    STACK_OF(PKCS12_SAFEBAG)* chaves = nullptr;
    unsigned char id = 1;
    for (const auto& [chave, c] : pares) {
        PKCS12_SAFEBAG* b = PKCS12_add_cert(&certificados, c);
        PKCS12_SAFEBAG* k = PKCS12_add_key(&chaves, chave, 0, PKCS12_DEFAULT_ITER, NID_aes_256_cbc,
                                           PkiTeste::SENHA);
        if (!b || !k || !PKCS12_add_localkeyid(b, &id, 1) || !PKCS12_add_localkeyid(k, &id, 1))
            falhar(QStringLiteral("PKCS12_add_key"));
        ++id;
    }
    for (X509* c : cadeia)
        if (!PKCS12_add_cert(&certificados, c))
            falhar(QStringLiteral("PKCS12_add_cert"));
    STACK_OF(PKCS7)* partes = nullptr;
    if (!PKCS12_add_safe(&partes, certificados, -1, 0, nullptr) ||
        !PKCS12_add_safe(&partes, chaves, -1, 0, nullptr))
        falhar(QStringLiteral("PKCS12_add_safe"));
    sk_PKCS12_SAFEBAG_pop_free(certificados, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(chaves, PKCS12_SAFEBAG_free);
    PKCS12* p12 = PKCS12_add_safes(partes, 0);
    sk_PKCS7_pop_free(partes, PKCS7_free);
    if (!p12 ||
        !PKCS12_set_mac(p12, PkiTeste::SENHA, -1, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha256()))
        falhar(QStringLiteral("PKCS12_set_mac"));
    const int n = i2d_PKCS12(p12, nullptr);
    QByteArray dados(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(dados.data());
    i2d_PKCS12(p12, &p);
    PKCS12_free(p12);
    gravar(caminho, dados);
}

constexpr long DIA = 24 * 3600;

} // namespace

QByteArray executar(const QString& programa, const QStringList& argumentos) {
    QProcess processo;
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start(programa, argumentos);
    if (!processo.waitForStarted(30000))
        falhar(QStringLiteral("%1 não iniciou: %2").arg(programa, processo.errorString()));
    processo.closeWriteChannel();
    processo.waitForFinished(120000);
    const QByteArray saida = processo.readAll();
    if (processo.exitStatus() != QProcess::NormalExit || processo.exitCode() != 0)
        falhar(QStringLiteral("%1 %2 falhou: %3")
                   .arg(programa, argumentos.join(' '), QString::fromUtf8(saida)));
    return saida;
}

PkiTeste::PkiTeste(const QString& pasta) : pasta_(pasta) {
    Chave raiz_chave(EVP_RSA_gen(2048));
    Chave inter_chave(EVP_RSA_gen(2048));
    Chave medico_chave(EVP_RSA_gen(2048));
    if (!raiz_chave || !inter_chave || !medico_chave)
        falhar(QStringLiteral("chaves RSA"));
    const Certificado raiz =
        emitir({"AC Raiz de Teste", 1, -DIA, 3650 * DIA, true, "critical,keyCertSign,cRLSign"},
               raiz_chave.get(), nullptr, nullptr);
    const Certificado inter = emitir(
        {"AC Intermediaria de Teste", 2, -DIA, 1825 * DIA, true, "critical,keyCertSign,cRLSign"},
        inter_chave.get(), raiz.get(), raiz_chave.get());
    constexpr const char* USO_MEDICO = "critical,digitalSignature,nonRepudiation,keyEncipherment";
    const char* nome = "FULANA DE TAL:12345678909";
    const Certificado medico = emitir({nome, 10, -DIA, 365 * DIA, false, USO_MEDICO},
                                      medico_chave.get(), inter.get(), inter_chave.get());
    const Certificado vencido = emitir({nome, 11, -400 * DIA, -DIA, false, USO_MEDICO},
                                       medico_chave.get(), inter.get(), inter_chave.get());
    const Certificado futuro = emitir({nome, 12, 30 * DIA, 365 * DIA, false, USO_MEDICO},
                                      medico_chave.get(), inter.get(), inter_chave.get());
    const Certificado sem = emitir({nome, 13, -DIA, 365 * DIA, false, "critical,keyEncipherment"},
                                   medico_chave.get(), inter.get(), inter_chave.get());

    Chave curta_chave(EVP_RSA_gen(1024));
    Chave renovada_chave(EVP_RSA_gen(2048));
    Chave farmaceutico_chave(EVP_RSA_gen(2048));
    if (!curta_chave || !renovada_chave || !farmaceutico_chave)
        falhar(QStringLiteral("chaves RSA"));
    const Certificado curto = emitir({nome, 14, -DIA, 365 * DIA, false, USO_MEDICO},
                                     curta_chave.get(), inter.get(), inter_chave.get());
    const Certificado nao_repudio =
        emitir({nome, 15, -DIA, 365 * DIA, false, "critical,nonRepudiation"}, medico_chave.get(),
               inter.get(), inter_chave.get());
    const Certificado renovado = emitir({nome, 20, -2 * DIA, 730 * DIA, false, USO_MEDICO},
                                        renovada_chave.get(), inter.get(), inter_chave.get());
    const Certificado outro_valido = emitir({nome, 21, -DIA, 200 * DIA, false, USO_MEDICO},
                                            renovada_chave.get(), inter.get(), inter_chave.get());
    const Certificado farmaceutico =
        emitir({"BELTRANO FARMACEUTICO:98765432100", 30, -DIA, 365 * DIA, false, USO_MEDICO},
               farmaceutico_chave.get(), inter.get(), inter_chave.get());

    gravar(raiz_pem(), pem(raiz.get()));
    gravar(intermediaria_pem(), pem(inter.get()));
    gravar(medico_pem(), pem(medico.get()));
    gravar(pasta_ + "/cadeia.pem", pem(inter.get()) + pem(raiz.get()));
    gravar(pasta_ + "/medico.der", der(medico.get()));
    gravar(pasta_ + "/intermediaria.der", der(inter.get()));
    gravar(pasta_ + "/medico_chave.pem", pkcs8(medico_chave.get()));
    gravar_pfx(this->pfx(), medico_chave.get(), medico.get(), inter.get(), raiz.get());
    gravar_pfx(pfx_vencido(), medico_chave.get(), vencido.get(), inter.get(), raiz.get());
    gravar_pfx(pfx_futuro(), medico_chave.get(), futuro.get(), inter.get(), raiz.get());
    gravar_pfx(pfx_sem_assinatura(), medico_chave.get(), sem.get(), inter.get(), raiz.get());
    gravar_pfx(pfx_curto(), curta_chave.get(), curto.get(), inter.get(), raiz.get());
    gravar_pfx(pfx_nao_repudio(), medico_chave.get(), nao_repudio.get(), inter.get(), raiz.get());
    PKCS12* so_medico = PKCS12_create(PkiTeste::SENHA, "medico", medico_chave.get(), medico.get(),
                                      nullptr, 0, 0, 0, 0, 0);
    if (!so_medico)
        falhar(QStringLiteral("PKCS12_create"));
    {
        const int n = i2d_PKCS12(so_medico, nullptr);
        QByteArray dados(n, '\0');
        auto* p = reinterpret_cast<unsigned char*>(dados.data());
        i2d_PKCS12(so_medico, &p);
        PKCS12_free(so_medico);
        gravar(pfx_sem_cadeia(), dados);
    }
    gravar_pfx_varios(pfx_renovado(),
                      {{medico_chave.get(), vencido.get()}, {renovada_chave.get(), renovado.get()}},
                      {inter.get(), raiz.get()});
    gravar_pfx_varios(
        pfx_dois_validos(),
        {{medico_chave.get(), medico.get()}, {renovada_chave.get(), outro_valido.get()}},
        {inter.get(), raiz.get()});
    gravar(pasta_ + "/vencido.der", der(vencido.get()));
    gravar(pasta_ + "/renovado.der", der(renovado.get()));
    gravar(pasta_ + "/renovada_chave.pem", pkcs8(renovada_chave.get()));
    gravar(farmaceutico_pem(), pem(farmaceutico.get()));
    gravar(farmaceutico_chave_pem(), pkcs8(farmaceutico_chave.get()));
}

QString PkiTeste::pfx_legado() {
    const QString caminho = pasta_ + "/legado.pfx";
    executar("openssl", {"pkcs12", "-export", "-legacy", "-in", medico_pem(), "-inkey",
                         pasta_ + "/medico_chave.pem", "-certfile", pasta_ + "/cadeia.pem",
                         "-passout", QStringLiteral("pass:") + SENHA, "-out", caminho});
    return caminho;
}

QString PkiTeste::modulo_softhsm() {
    for (const char* c :
         {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
          "/usr/local/lib/softhsm/libsofthsm2.so"})
        if (QFileInfo::exists(c))
            return c;
    falhar(QStringLiteral("libsofthsm2.so não encontrada (pacote softhsm2)"));
}

namespace {

QString configurar_softhsm(const QString& pasta, const QString& nome) {
    const QString tokens = pasta + "/" + nome;
    QDir().mkpath(tokens);
    const QString conf = pasta + "/" + nome + ".conf";
    gravar(conf, QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\n"
                                "log.level = ERROR\n")
                     .arg(tokens)
                     .toUtf8());
    qputenv("SOFTHSM2_CONF", conf.toUtf8());
    return PkiTeste::modulo_softhsm();
}

} // namespace

QString PkiTeste::preparar_token() {
    const QString modulo = configurar_softhsm(pasta_, "tokens");
    if (!modulo_token_.isEmpty())
        return modulo_token_;
    executar("softhsm2-util",
             {"--init-token", "--free", "--label", "medico", "--pin", PIN, "--so-pin", "87654321"});
    executar("softhsm2-util", {"--import", pasta_ + "/medico_chave.pem", "--token", "medico",
                               "--label", "medico", "--id", "01", "--pin", PIN});
    for (const auto& [arquivo, id] : {std::pair<QString, QString>{"medico.der", "01"},
                                      std::pair<QString, QString>{"intermediaria.der", "02"}})
        executar("pkcs11-tool", {"--module", modulo, "--token-label", "medico", "--login", "--pin",
                                 PIN, "--write-object", pasta_ + "/" + arquivo, "--type", "cert",
                                 "--id", id, "--label", arquivo});
    modulo_token_ = modulo;
    return modulo;
}

QString PkiTeste::preparar_token_renovado() {
    const QString modulo = configurar_softhsm(pasta_, "renovado");
    if (token_renovado_)
        return modulo;
    executar("softhsm2-util", {"--init-token", "--free", "--label", "renovado", "--pin", PIN,
                               "--so-pin", "87654321"});
    // The expired certificate first, as the token had it before the renewal.
    for (const auto& [chave, id] : {std::pair<QString, QString>{"medico_chave.pem", "01"},
                                    std::pair<QString, QString>{"renovada_chave.pem", "03"}})
        executar("softhsm2-util", {"--import", pasta_ + "/" + chave, "--token", "renovado",
                                   "--label", chave, "--id", id, "--pin", PIN});
    for (const auto& [arquivo, id] : {std::pair<QString, QString>{"vencido.der", "01"},
                                      std::pair<QString, QString>{"intermediaria.der", "02"},
                                      std::pair<QString, QString>{"renovado.der", "03"}})
        executar("pkcs11-tool", {"--module", modulo, "--token-label", "renovado", "--login",
                                 "--pin", PIN, "--write-object", pasta_ + "/" + arquivo, "--type",
                                 "cert", "--id", id, "--label", arquivo});
    token_renovado_ = true;
    return modulo;
}

QString PkiTeste::preparar_sem_token() {
    return configurar_softhsm(pasta_, "vazio");
}

QString PkiTeste::preparar_nss() {
    const QString nss = pasta_ + "/nss";
    QDir().mkpath(nss);
    executar("certutil", {"-N", "-d", "sql:" + nss, "--empty-password"});
    executar("certutil",
             {"-A", "-d", "sql:" + nss, "-n", "raiz", "-t", "CT,C,C", "-i", raiz_pem()});
    return "sql:" + nss;
}

} // namespace medifolha::teste
