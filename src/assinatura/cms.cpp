// The CMS SignedData of an ICP-Brasil basic-reference (AD-RB) signature, built here rather
// than by CMS_sign: that one always adds a signingTime attribute, which the policy's
// validator refuses. The leaves (object identifiers, names, serial numbers, certificates,
// the ESS signing-certificate reference) are OpenSSL's own encodings; the sequences and sets
// around them are written below, and the result is read back with OpenSSL before it is used.

#include "assinatura/assinatura.h"
#include "assinatura/interno.h"
#include "assinatura/politica.h"
#include "assinatura/textos.h"

#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/objects.h>

#include <algorithm>

namespace medifolha::assinatura {

namespace {

// Object identifiers used only here.
constexpr const char* OID_DATA = "1.2.840.113549.1.7.1";
constexpr const char* OID_SIGNED_DATA = "1.2.840.113549.1.7.2";
constexpr const char* OID_CONTENT_TYPE = "1.2.840.113549.1.9.3";
constexpr const char* OID_MESSAGE_DIGEST = "1.2.840.113549.1.9.4";
constexpr const char* OID_SIGNING_CERTIFICATE_V2 = "1.2.840.113549.1.9.16.2.47";
constexpr const char* OID_SIG_POLICY_ID = "1.2.840.113549.1.9.16.2.15";
constexpr const char* OID_SPQ_ETS_URI = "1.2.840.113549.1.9.16.5.1";
constexpr const char* OID_SHA256 = "2.16.840.1.101.3.4.2.1";
constexpr const char* OID_SHA256_RSA = "1.2.840.113549.1.1.11";

// Tags of the few DER types written here.
constexpr unsigned char OCTET_STRING = 0x04;
constexpr unsigned char NULO = 0x05;
constexpr unsigned char IA5_STRING = 0x16;
constexpr unsigned char SEQUENCE = 0x30;
constexpr unsigned char SET = 0x31;
constexpr unsigned char CONTEXTO_0 = 0xa0; // [0], constructed

QByteArray tlv(unsigned char tag, QByteArrayView conteudo) {
    QByteArray saida(1, static_cast<char>(tag));
    const auto n = static_cast<quint64>(conteudo.size());
    if (n < 0x80) {
        saida.append(static_cast<char>(n));
    } else {
        QByteArray bytes;
        for (quint64 resto = n; resto > 0; resto >>= 8)
            bytes.prepend(static_cast<char>(resto & 0xff));
        saida.append(static_cast<char>(0x80 | bytes.size()));
        saida.append(bytes);
    }
    saida.append(conteudo);
    return saida;
}

QByteArray juntar(std::initializer_list<QByteArrayView> partes) {
    QByteArray saida;
    for (QByteArrayView p : partes)
        saida.append(p);
    return saida;
}

QByteArray seq(std::initializer_list<QByteArrayView> partes) {
    return tlv(SEQUENCE, juntar(partes));
}

// A SET OF in DER: the members sorted as octet strings.
QByteArray conjunto(std::vector<QByteArray> membros, unsigned char tag = SET) {
    std::sort(membros.begin(), membros.end());
    QByteArray conteudo;
    for (const QByteArray& m : membros)
        conteudo.append(m);
    return tlv(tag, conteudo);
}

// Any OpenSSL i2d function's encoding.
template <typename T, typename F> QByteArray der_de(T* objeto, F i2d) {
    const int n = i2d(objeto, nullptr);
    if (n <= 0)
        return {};
    QByteArray saida(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(saida.data());
    i2d(objeto, &p);
    return saida;
}

QByteArray oid(const char* texto) {
    ASN1_OBJECT* o = OBJ_txt2obj(texto, 1);
    QByteArray saida = der_de(o, i2d_ASN1_OBJECT);
    ASN1_OBJECT_free(o);
    return saida;
}

QByteArray inteiro(long valor) {
    ASN1_INTEGER* i = ASN1_INTEGER_new();
    ASN1_INTEGER_set(i, valor);
    QByteArray saida = der_de(i, i2d_ASN1_INTEGER);
    ASN1_INTEGER_free(i);
    return saida;
}

QByteArray atributo(const char* tipo, QByteArrayView valor) {
    return seq({oid(tipo), tlv(SET, valor)});
}

// RFC 5754: SHA-2 identifiers are written with their parameters absent (not NULL).
QByteArray algoritmo_sha256() {
    return seq({oid(OID_SHA256)});
}

QByteArray politica_de_assinatura() {
    const QByteArray resumo = QByteArray::fromHex(politica::RESUMO_HEX);
    return seq({oid(politica::OID), seq({algoritmo_sha256(), tlv(OCTET_STRING, resumo)}),
                seq({seq({oid(OID_SPQ_ETS_URI), tlv(IA5_STRING, politica::URI)})})});
}

} // namespace

Resultado<QByteArray> montar_cms(Signatario& signatario, QByteArrayView resumo) {
    X509* certificado = signatario.certificado();

    // signingCertificateV2: SHA-256 of the signer's certificate alone, with issuer and serial.
    ESS_SIGNING_CERT_V2* ess =
        OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), certificado, nullptr, 1);
    const QByteArray referencia = ess ? der_de(ess, i2d_ESS_SIGNING_CERT_V2) : QByteArray();
    ESS_SIGNING_CERT_V2_free(ess);
    if (referencia.isEmpty())
        return Erro{Falha::AssinaturaRecusada,
                    interno::erros_openssl(QStringLiteral("signingCertificateV2"))};

    const QByteArray atributos = conjunto({
        atributo(OID_CONTENT_TYPE, oid(OID_DATA)),
        atributo(OID_MESSAGE_DIGEST, tlv(OCTET_STRING, resumo)),
        atributo(OID_SIGNING_CERTIFICATE_V2, referencia),
        atributo(OID_SIG_POLICY_ID, politica_de_assinatura()),
    });

    Resultado<QByteArray> assinatura = signatario.assinar(atributos);
    if (!assinatura.ok())
        return assinatura.erro();
    // A token that answers with anything else must not produce a file that looks signed.
    if (!interno::confere(certificado, atributos, assinatura.valor()))
        return Erro{Falha::AssinaturaRecusada,
                    textos::ASSINATURA_RECUSADA.arg(textos::ASSINATURA_NAO_CONFERE)};

    // In the SignerInfo the same set is [0] IMPLICIT: only its tag changes.
    QByteArray atributos_implicitos = atributos;
    atributos_implicitos[0] = static_cast<char>(CONTEXTO_0);

    const QByteArray emissor_e_serie =
        seq({der_de(X509_get_issuer_name(certificado), i2d_X509_NAME),
             der_de(X509_get0_serialNumber(certificado), i2d_ASN1_INTEGER)});
    const QByteArray signer_info =
        seq({inteiro(1), emissor_e_serie, algoritmo_sha256(), atributos_implicitos,
             seq({oid(OID_SHA256_RSA), tlv(NULO, {})}), tlv(OCTET_STRING, assinatura.valor())});

    std::vector<QByteArray> certificados = {der_de(certificado, i2d_X509)};
    for (X509* c : signatario.cadeia())
        certificados.push_back(der_de(c, i2d_X509));

    const QByteArray signed_data =
        seq({inteiro(1), tlv(SET, algoritmo_sha256()), seq({oid(OID_DATA)}),
             conjunto(std::move(certificados), CONTEXTO_0), tlv(SET, signer_info)});
    QByteArray cms = seq({oid(OID_SIGNED_DATA), tlv(CONTEXTO_0, signed_data)});

    // What was written must read back as CMS.
    const auto* p = reinterpret_cast<const unsigned char*>(cms.constData());
    CMS_ContentInfo* lido = d2i_CMS_ContentInfo(nullptr, &p, cms.size());
    const bool legivel =
        lido && p == reinterpret_cast<const unsigned char*>(cms.constData()) + cms.size();
    CMS_ContentInfo_free(lido);
    if (!legivel)
        return Erro{Falha::AssinaturaRecusada,
                    interno::erros_openssl(QStringLiteral("CMS ilegível"))};
    return cms;
}

} // namespace medifolha::assinatura
