#include "arquivo/arquivo.h"
#include "assinatura/assinatura.h"
#include "assinatura/interno.h"
#include "assinatura/textos.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

#include <QDate>

#include <algorithm>

namespace medifolha::assinatura {

using interno::ChavePtr;
using interno::X509Ptr;

// A .pfx is a few kilobytes; anything far larger is not one.
constexpr qint64 LIMITE_PFX = 1024 * 1024;

Signatario::Signatario(X509* certificado, std::vector<X509*> cadeia)
    : certificado_(certificado), cadeia_(std::move(cadeia)) {}

Signatario::~Signatario() {
    for (X509* c : cadeia_)
        X509_free(c);
    X509_free(certificado_);
}

int Signatario::tamanho_assinatura() const {
    EVP_PKEY* publica = X509_get0_pubkey(certificado_);
    return publica ? EVP_PKEY_get_size(publica) : 0;
}

bool Signatario::cadeia_completa() const {
    X509* topo = cadeia_.empty() ? certificado_ : cadeia_.back();
    if (X509_check_issued(topo, topo) == X509_V_OK)
        return true;
    // The root itself need not travel: every validator holds its own copy. ICP-Brasil's roots
    // are all "Autoridade Certificadora Raiz Brasileira vN", and a token or a .pfx usually
    // stops just under one.
    const QString emissor = emissor_de(topo);
    return emissor.contains(QLatin1String("Raiz"), Qt::CaseInsensitive) ||
           emissor.contains(QLatin1String("Root"), Qt::CaseInsensitive);
}

int Signatario::completar_cadeia(std::vector<X509*> certificados) {
    X509* topo = cadeia_.empty() ? certificado_ : cadeia_.back();
    const std::vector<X509*> novos = interno::ordenar_cadeia(topo, certificados);
    cadeia_.insert(cadeia_.end(), novos.begin(), novos.end());
    for (X509* c : certificados)
        X509_free(c);
    return static_cast<int>(novos.size());
}

QString Signatario::titular() const {
    return interno::titular(certificado_);
}

QString Signatario::emissor() const {
    return emissor_de(certificado_);
}

QString Signatario::emissor_de(X509* certificado) {
    return interno::nome_comum(X509_get_issuer_name(certificado));
}

namespace {

QDateTime momento_de(const ASN1_TIME* t) {
    struct tm partes {};
    if (!ASN1_TIME_to_tm(t, &partes))
        return {};
    return QDateTime(QDate(partes.tm_year + 1900, partes.tm_mon + 1, partes.tm_mday),
                     QTime(partes.tm_hour, partes.tm_min, partes.tm_sec), Qt::UTC);
}

} // namespace

QDateTime Signatario::valido_de() const {
    return momento_de(X509_get0_notBefore(certificado_));
}

QDateTime Signatario::valido_ate() const {
    return momento_de(X509_get0_notAfter(certificado_));
}

QString Signatario::identificador() const {
    char* emissor = X509_NAME_oneline(X509_get_issuer_name(certificado_), nullptr, 0);
    BIGNUM* serie = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificado_), nullptr);
    char* hexa = serie ? BN_bn2hex(serie) : nullptr;
    const QString texto = QString::fromUtf8(emissor ? emissor : "?") + QLatin1Char('#') +
                          QString::fromLatin1(hexa ? hexa : "?");
    OPENSSL_free(hexa);
    BN_free(serie);
    OPENSSL_free(emissor);
    return texto;
}

namespace interno {

QString erros_openssl(const QString& padrao) {
    QString texto;
    unsigned long codigo;
    while ((codigo = ERR_get_error()) != 0) {
        char linha[256];
        ERR_error_string_n(codigo, linha, sizeof linha);
        if (!texto.isEmpty())
            texto += QStringLiteral("; ");
        texto += QString::fromUtf8(linha);
    }
    return texto.isEmpty() ? padrao : texto;
}

QString titular(X509* certificado) {
    return nome_comum(X509_get_subject_name(certificado));
}

QString nome_comum(const X509_NAME* nome) {
    const int i = X509_NAME_get_index_by_NID(nome, NID_commonName, -1);
    if (i >= 0) {
        unsigned char* utf8 = nullptr;
        const int n =
            ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, i)));
        if (n >= 0) {
            QString texto = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
            OPENSSL_free(utf8);
            return texto;
        }
    }
    char* linha = X509_NAME_oneline(nome, nullptr, 0);
    QString texto = QString::fromUtf8(linha ? linha : "?");
    OPENSSL_free(linha);
    return texto;
}

std::vector<X509*> ordenar_cadeia(X509* certificado, std::vector<X509*>& candidatos) {
    std::vector<X509*> cadeia;
    X509* atual = certificado;
    while (X509_check_issued(atual, atual) != X509_V_OK) {
        auto emissor = std::find_if(candidatos.begin(), candidatos.end(), [&](X509* c) {
            return X509_check_issued(c, atual) == X509_V_OK;
        });
        if (emissor == candidatos.end())
            break;
        atual = *emissor;
        cadeia.push_back(atual);
        candidatos.erase(emissor);
    }
    return cadeia;
}

std::vector<X509*> copias(const std::vector<X509*>& certificados) {
    for (X509* c : certificados)
        X509_up_ref(c);
    return certificados;
}

Resultado<Signatarios> so_validos(Signatarios candidatos, const QDateTime& agora,
                                  const Erro& sem_nenhum) {
    if (candidatos.empty())
        return sem_nenhum;
    // Newest first: of two valid ones the renewal comes before; of none, the latest to expire
    // is the one worth naming.
    std::stable_sort(candidatos.begin(), candidatos.end(), [](const auto& a, const auto& b) {
        return ASN1_TIME_compare(X509_get0_notAfter(a->certificado()),
                                 X509_get0_notAfter(b->certificado())) > 0;
    });
    std::optional<Erro> primeiro_erro;
    Signatarios validos;
    for (auto& c : candidatos) {
        if (auto erro = verificar_certificado(c->certificado(), agora)) {
            if (!primeiro_erro)
                primeiro_erro = std::move(erro);
        } else {
            validos.push_back(std::move(c));
        }
    }
    if (validos.empty())
        return *primeiro_erro;
    return validos;
}

bool chave_rsa(X509* certificado) {
    EVP_PKEY* publica = X509_get0_pubkey(certificado);
    return publica && EVP_PKEY_is_a(publica, "RSA");
}

bool confere(X509* certificado, QByteArrayView dados, QByteArrayView assinatura) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok = md &&
                    EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr,
                                         X509_get0_pubkey(certificado)) == 1 &&
                    EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(assinatura.data()),
                                     static_cast<size_t>(assinatura.size()),
                                     reinterpret_cast<const unsigned char*>(dados.data()),
                                     static_cast<size_t>(dados.size())) == 1;
    EVP_MD_CTX_free(md);
    ERR_clear_error();
    return ok;
}

} // namespace interno

namespace {

QString data_de(const ASN1_TIME* t) {
    struct tm partes {};
    if (!ASN1_TIME_to_tm(t, &partes))
        return QStringLiteral("?");
    return QDate(partes.tm_year + 1900, partes.tm_mon + 1, partes.tm_mday)
        .toString(QStringLiteral("dd/MM/yyyy"));
}

// Files made before OpenSSL 3 (and by many certification authorities still) encrypt with RC2
// or 3DES, which only the legacy provider offers. Loading it by name stops the default one
// from loading by itself, so both are loaded. They are let go at exit, before OpenSSL's own
// clean-up, which frees a provider only when nobody holds it.
struct Provedores {
    OSSL_PROVIDER* legado = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* padrao = OSSL_PROVIDER_load(nullptr, "default");
    Provedores() { ERR_clear_error(); }
    ~Provedores() {
        if (padrao)
            OSSL_PROVIDER_unload(padrao);
        if (legado)
            OSSL_PROVIDER_unload(legado);
    }
    Provedores(const Provedores&) = delete;
    Provedores& operator=(const Provedores&) = delete;
};

void carregar_provedores() {
    static const Provedores provedores;
}

class SignatarioA1 final : public Signatario {
public:
    SignatarioA1(X509* certificado, std::vector<X509*> cadeia, ChavePtr chave)
        : Signatario(certificado, std::move(cadeia)), chave_(std::move(chave)) {}

    Resultado<QByteArray> assinar(QByteArrayView dados) override {
        QByteArray assinatura(EVP_PKEY_get_size(chave_.get()), '\0');
        size_t tamanho = static_cast<size_t>(assinatura.size());
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        const bool ok =
            md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, chave_.get()) == 1 &&
            EVP_DigestSign(md, reinterpret_cast<unsigned char*>(assinatura.data()), &tamanho,
                           reinterpret_cast<const unsigned char*>(dados.data()),
                           static_cast<size_t>(dados.size())) == 1;
        EVP_MD_CTX_free(md);
        if (!ok)
            return Erro{Falha::AssinaturaRecusada,
                        textos::ASSINATURA_RECUSADA.arg(interno::erros_openssl())};
        assinatura.resize(static_cast<qsizetype>(tamanho));
        return assinatura;
    }

private:
    ChavePtr chave_;
};

} // namespace

std::optional<Erro> verificar_certificado(X509* certificado, const QDateTime& agora) {
    const QString nome = interno::titular(certificado);
    time_t instante = static_cast<time_t>(agora.toSecsSinceEpoch());
    if (X509_cmp_time(X509_get0_notAfter(certificado), &instante) < 0)
        return Erro{Falha::CertificadoVencido,
                    textos::VENCIDO.arg(nome, data_de(X509_get0_notAfter(certificado)))};
    if (X509_cmp_time(X509_get0_notBefore(certificado), &instante) > 0)
        return Erro{Falha::CertificadoFuturo,
                    textos::FUTURO.arg(nome, data_de(X509_get0_notBefore(certificado)))};
    // Without the extension every use is allowed; ICP-Brasil certificates always carry it, and
    // their signing certificates may have either bit (nonRepudiation alone is common on A3).
    if ((X509_get_extension_flags(certificado) & EXFLAG_KUSAGE) &&
        !(X509_get_key_usage(certificado) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return Erro{Falha::SemAssinaturaDigital, textos::SEM_ASSINATURA_DIGITAL.arg(nome)};
    if (!interno::chave_rsa(certificado))
        return Erro{Falha::ChaveNaoSuportada, textos::CHAVE_NAO_SUPORTADA.arg(nome)};
    const int bits = EVP_PKEY_get_bits(X509_get0_pubkey(certificado));
    if (bits < TAMANHO_MINIMO_CHAVE)
        return Erro{Falha::ChaveCurta, textos::CHAVE_CURTA.arg(bits).arg(TAMANHO_MINIMO_CHAVE)};
    return std::nullopt;
}

namespace {

// What a PKCS#12 file holds, read bag by bag: PKCS12_parse gives one key and its certificate
// only, and a file may carry a renewal beside the expired one.
struct Bolsas {
    std::vector<ChavePtr> chaves;
    std::vector<X509*> certificados; // owned

    Bolsas() = default;
    Bolsas(const Bolsas&) = delete;
    Bolsas& operator=(const Bolsas&) = delete;
    ~Bolsas() {
        for (X509* c : certificados)
            X509_free(c);
    }

    void ler(const STACK_OF(PKCS12_SAFEBAG) * bolsas, const char* senha, int tamanho) {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bolsas); ++i) {
            const PKCS12_SAFEBAG* bolsa = sk_PKCS12_SAFEBAG_value(bolsas, i);
            switch (PKCS12_SAFEBAG_get_nid(bolsa)) {
            case NID_keyBag:
                if (EVP_PKEY* k = EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bolsa)))
                    chaves.emplace_back(k);
                break;
            case NID_pkcs8ShroudedKeyBag:
                if (PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bolsa, senha, tamanho)) {
                    if (EVP_PKEY* k = EVP_PKCS82PKEY(p8))
                        chaves.emplace_back(k);
                    PKCS8_PRIV_KEY_INFO_free(p8);
                }
                break;
            case NID_certBag:
                if (PKCS12_SAFEBAG_get_bag_nid(bolsa) == NID_x509Certificate)
                    if (X509* c = PKCS12_SAFEBAG_get1_cert(bolsa))
                        certificados.push_back(c);
                break;
            case NID_safeContentsBag:
                ler(PKCS12_SAFEBAG_get0_safes(bolsa), senha, tamanho);
                break;
            default:
                break;
            }
        }
    }

    // False when an encrypted part does not open with the password.
    bool ler(PKCS12* p12, const char* senha, int tamanho) {
        STACK_OF(PKCS7)* partes = PKCS12_unpack_authsafes(p12);
        if (!partes)
            return false;
        bool ok = true;
        for (int i = 0; ok && i < sk_PKCS7_num(partes); ++i) {
            PKCS7* parte = sk_PKCS7_value(partes, i);
            STACK_OF(PKCS12_SAFEBAG)* bolsas = nullptr;
            switch (OBJ_obj2nid(parte->type)) {
            case NID_pkcs7_data:
                bolsas = PKCS12_unpack_p7data(parte);
                break;
            case NID_pkcs7_encrypted:
                bolsas = PKCS12_unpack_p7encdata(parte, senha, tamanho);
                break;
            default:
                continue;
            }
            if (!bolsas) {
                ok = false;
                break;
            }
            ler(bolsas, senha, tamanho);
            sk_PKCS12_SAFEBAG_pop_free(bolsas, PKCS12_SAFEBAG_free);
        }
        sk_PKCS7_pop_free(partes, PKCS7_free);
        return ok;
    }
};

} // namespace

Resultado<Signatarios> abrir_certificados_a1(const QString& caminho, const QByteArray& senha,
                                             const QDateTime& agora) {
    carregar_provedores();
    const arquivo::Leitura lido = arquivo::ler(caminho, LIMITE_PFX);
    switch (lido.estado) {
    case arquivo::Leitura::Estado::Lido:
        break;
    case arquivo::Leitura::Estado::Erro:
        return Erro{Falha::ArquivoInvalido, textos::ARQUIVO_AUSENTE.arg(caminho, lido.motivo)};
    case arquivo::Leitura::Estado::Ausente:
        return Erro{Falha::ArquivoInvalido,
                    textos::ARQUIVO_AUSENTE.arg(caminho, QStringLiteral("não existe"))};
    case arquivo::Leitura::Estado::NaoArquivo:
    case arquivo::Leitura::Estado::Grande:
        return Erro{Falha::ArquivoInvalido, textos::ARQUIVO_NAO_PKCS12.arg(caminho)};
    }

    const auto* p = reinterpret_cast<const unsigned char*>(lido.bytes.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, lido.bytes.size());
    if (!p12) {
        ERR_clear_error();
        return Erro{Falha::ArquivoInvalido, textos::ARQUIVO_NAO_PKCS12.arg(caminho)};
    }
    // The terminating zero is there: QByteArray keeps one after its data.
    const char* senha_c = senha.constData();
    int tamanho = static_cast<int>(senha.size());
    if (PKCS12_mac_present(p12) && !PKCS12_verify_mac(p12, senha_c, tamanho)) {
        // An empty password may have been written as no password at all.
        if (!senha.isEmpty() || !PKCS12_verify_mac(p12, nullptr, 0)) {
            PKCS12_free(p12);
            ERR_clear_error();
            return Erro{Falha::SenhaIncorreta, textos::SENHA_INCORRETA};
        }
        senha_c = nullptr;
        tamanho = 0;
    }
    Bolsas conteudo;
    const bool lido_ok = conteudo.ler(p12, senha_c, tamanho);
    PKCS12_free(p12);
    if (!lido_ok)
        return Erro{Falha::ArquivoInvalido, textos::ARQUIVO_NAO_PKCS12.arg(caminho) +
                                                QStringLiteral(" (") + interno::erros_openssl() +
                                                QStringLiteral(")")};
    ERR_clear_error();

    // Each key with the certificate it belongs to; the file's other certificates are chains.
    Signatarios candidatos;
    std::vector<bool> de_chave(conteudo.certificados.size(), false);
    for (ChavePtr& chave : conteudo.chaves) {
        for (std::size_t i = 0; i < conteudo.certificados.size(); ++i) {
            X509* c = conteudo.certificados[i];
            if (de_chave[i] || X509_check_private_key(c, chave.get()) != 1)
                continue;
            de_chave[i] = true;
            X509_up_ref(c);
            EVP_PKEY_up_ref(chave.get());
            candidatos.emplace_back(new SignatarioA1(c, {}, ChavePtr(chave.get())));
        }
    }
    ERR_clear_error();
    for (auto& s : candidatos)
        s->completar_cadeia(interno::copias(conteudo.certificados));
    return interno::so_validos(
        std::move(candidatos), agora,
        Erro{Falha::SemCertificado, textos::SEM_CERTIFICADO_A1.arg(caminho)});
}

Resultado<std::unique_ptr<Signatario>> abrir_a1(const QString& caminho, const QByteArray& senha) {
    auto r = abrir_certificados_a1(caminho, senha, QDateTime::currentDateTimeUtc());
    if (!r.ok())
        return r.erro();
    return std::move(r.valor().front());
}

std::optional<Erro> completar_cadeia(Signatario& signatario, const QString& caminho) {
    const arquivo::Leitura lido = arquivo::ler(caminho, LIMITE_PFX);
    if (lido.estado != arquivo::Leitura::Estado::Lido)
        return Erro{
            Falha::CadeiaInvalida,
            textos::ARQUIVO_AUSENTE.arg(caminho, lido.estado == arquivo::Leitura::Estado::Ausente
                                                     ? QStringLiteral("não existe")
                                                     : lido.motivo)};
    std::vector<X509*> certificados;
    BIO* bio = BIO_new_mem_buf(lido.bytes.constData(), static_cast<int>(lido.bytes.size()));
    while (X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        certificados.push_back(c);
    BIO_free(bio);
    if (certificados.empty()) {
        const auto* p = reinterpret_cast<const unsigned char*>(lido.bytes.constData());
        if (X509* c = d2i_X509(nullptr, &p, lido.bytes.size()))
            certificados.push_back(c);
    }
    if (certificados.empty()) {
        // The authorities publish their chains as .p7b, in DER or in PEM.
        const auto* p = reinterpret_cast<const unsigned char*>(lido.bytes.constData());
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, lido.bytes.size());
        if (!p7) {
            BIO* b = BIO_new_mem_buf(lido.bytes.constData(), static_cast<int>(lido.bytes.size()));
            p7 = PEM_read_bio_PKCS7(b, nullptr, nullptr, nullptr);
            BIO_free(b);
        }
        if (p7 && OBJ_obj2nid(p7->type) == NID_pkcs7_signed && p7->d.sign) {
            STACK_OF(X509)* dentro = p7->d.sign->cert;
            for (int i = 0; dentro && i < sk_X509_num(dentro); ++i) {
                X509* c = sk_X509_value(dentro, i);
                X509_up_ref(c);
                certificados.push_back(c);
            }
        }
        PKCS7_free(p7);
    }
    ERR_clear_error();
    if (certificados.empty())
        return Erro{Falha::CadeiaInvalida, textos::AC_ILEGIVEL.arg(caminho)};
    if (signatario.completar_cadeia(std::move(certificados)) == 0)
        return Erro{Falha::CadeiaInvalida,
                    textos::AC_NAO_EMITIU.arg(caminho, signatario.titular(), signatario.emissor())};
    return std::nullopt;
}

} // namespace medifolha::assinatura
