#include "arquivo/arquivo.h"
#include "assinatura/assinatura.h"
#include "assinatura/interno.h"
#include "assinatura/textos.h"

#include <openssl/err.h>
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
    const X509_NAME* nome = X509_get_subject_name(certificado);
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
    // Without the extension every use is allowed; ICP-Brasil certificates always carry it.
    if ((X509_get_extension_flags(certificado) & EXFLAG_KUSAGE) &&
        !(X509_get_key_usage(certificado) & KU_DIGITAL_SIGNATURE))
        return Erro{Falha::SemAssinaturaDigital, textos::SEM_ASSINATURA_DIGITAL.arg(nome)};
    if (!interno::chave_rsa(certificado))
        return Erro{Falha::ChaveNaoSuportada, textos::CHAVE_NAO_SUPORTADA.arg(nome)};
    return std::nullopt;
}

Resultado<std::unique_ptr<Signatario>> abrir_a1(const QString& caminho, const QByteArray& senha) {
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
    if (PKCS12_mac_present(p12) && !PKCS12_verify_mac(p12, senha_c, senha.size())) {
        // An empty password may have been written as no password at all.
        if (!senha.isEmpty() || !PKCS12_verify_mac(p12, nullptr, 0)) {
            PKCS12_free(p12);
            ERR_clear_error();
            return Erro{Falha::SenhaIncorreta, textos::SENHA_INCORRETA};
        }
        senha_c = nullptr;
    }
    EVP_PKEY* chave_c = nullptr;
    X509* certificado_c = nullptr;
    STACK_OF(X509)* outros = nullptr;
    const int lido_ok = PKCS12_parse(p12, senha_c, &chave_c, &certificado_c, &outros);
    PKCS12_free(p12);
    ChavePtr chave(chave_c);
    X509Ptr certificado(certificado_c);
    std::vector<X509*> candidatos;
    for (int i = 0; outros && i < sk_X509_num(outros); ++i)
        candidatos.push_back(sk_X509_value(outros, i));
    sk_X509_free(outros);
    auto liberar = [&] {
        for (X509* c : candidatos)
            X509_free(c);
    };
    if (!lido_ok) {
        liberar();
        return Erro{Falha::ArquivoInvalido, textos::ARQUIVO_NAO_PKCS12.arg(caminho) +
                                                QStringLiteral(" (") + interno::erros_openssl() +
                                                QStringLiteral(")")};
    }
    if (!chave || !certificado || X509_check_private_key(certificado.get(), chave.get()) != 1) {
        liberar();
        ERR_clear_error();
        return Erro{Falha::SemCertificado, textos::SEM_CERTIFICADO_A1.arg(caminho)};
    }
    if (auto erro = verificar_certificado(certificado.get(), QDateTime::currentDateTimeUtc())) {
        liberar();
        return *erro;
    }
    std::vector<X509*> cadeia = interno::ordenar_cadeia(certificado.get(), candidatos);
    liberar();
    return std::unique_ptr<Signatario>(
        new SignatarioA1(certificado.release(), std::move(cadeia), std::move(chave)));
}

} // namespace medifolha::assinatura
