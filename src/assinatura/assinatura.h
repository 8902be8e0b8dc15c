#pragma once
// Signed prescriptions: a PAdES signature under the ICP-Brasil basic-reference policy, made
// offline with the prescriber's own certificate (an A1 file or an A3 token). No widgets.
//
// Every failure a person can act on comes back as a value (Erro) with a Portuguese message;
// nothing here throws but for lack of memory.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

typedef struct x509_st X509;

namespace medifolha::assinatura {

enum class Falha {
    SenhaIncorreta,       // A1: the file's password
    PinIncorreto,         // A3: the token's PIN
    PinBloqueado,         // A3: too many wrong PINs
    CertificadoVencido,   // notAfter in the past
    CertificadoFuturo,    // notBefore in the future
    SemAssinaturaDigital, // key usage with neither digitalSignature nor nonRepudiation
    ChaveCurta,           // an RSA key under ICP-Brasil's 2048 bits
    TokenAusente,         // the module loaded, but no token or card is present
    ModuloInvalido,       // the PKCS#11 module could not be loaded or started
    ArquivoInvalido,      // the A1 file is missing, unreadable or not PKCS#12
    SemCertificado,       // no certificate with its private key
    ChaveNaoSuportada,    // a key other than RSA
    AssinaturaRecusada,   // the key or token refused or gave a signature that does not verify
    PdfInvalido,          // the page could not be read or updated
    Gravacao,             // the signed file could not be written
    CadeiaInvalida,       // a certification authority's file that does not complete the chain
};

struct Erro {
    Falha falha;
    QString mensagem; // Portuguese, shown to the person as it is
};

// A value or the reason there is none.
template <typename T> class Resultado {
public:
    Resultado(T valor) : valor_(std::move(valor)) {}
    Resultado(Erro erro) : erro_(std::move(erro)) {}
    bool ok() const { return valor_.has_value(); }
    T& valor() { return *valor_; }
    const T& valor() const { return *valor_; }
    const Erro& erro() const { return *erro_; }

private:
    std::optional<T> valor_;
    std::optional<Erro> erro_;
};

// A certificate with the private key that signs for it. The certificates stay owned by the
// signer; the key (file or token session) is released when the signer is destroyed.
class Signatario {
public:
    virtual ~Signatario();
    Signatario(const Signatario&) = delete;
    Signatario& operator=(const Signatario&) = delete;

    X509* certificado() const { return certificado_; }
    // The issuers above the signer's certificate, nearest first, as far as they are known.
    const std::vector<X509*>& cadeia() const { return cadeia_; }
    // Whether that chain reaches a self-signed root or stops just under one (a root, named
    // so, that validators hold themselves): without it a pharmacy's validator may not find
    // the issuer.
    bool cadeia_completa() const;
    // The issuers among `certificados` that continue the chain are taken (owned from then
    // on; the rest are freed). Returns how many were taken.
    int completar_cadeia(std::vector<X509*> certificados);

    // What a person recognises a certificate by.
    QString titular() const;
    QString emissor() const;
    // The issuer's name of any certificate (its common name).
    static QString emissor_de(X509* certificado);
    QDateTime valido_de() const;
    QDateTime valido_ate() const;
    // Issuer and serial number, the pair that names one certificate for good (a renewal gets
    // a new serial).
    QString identificador() const;
    // Size in bytes of a signature (the RSA modulus).
    int tamanho_assinatura() const;

    // RSA PKCS#1 v1.5 signature of SHA-256(`dados`).
    virtual Resultado<QByteArray> assinar(QByteArrayView dados) = 0;

protected:
    Signatario(X509* certificado, std::vector<X509*> cadeia);

private:
    X509* certificado_;
    std::vector<X509*> cadeia_;
};

using Signatarios = std::vector<std::unique_ptr<Signatario>>;

// A1: a PKCS#12 file (.pfx, .p12) and its password. Older files encrypted with RC2 or 3DES
// open too. Every certificate the file holds with its private key is checked at `agora`
// (verificar_certificado) and the valid ones are returned, newest first; the file's other
// certificates complete their chains. None valid: why the newest one is not.
Resultado<Signatarios> abrir_certificados_a1(const QString& caminho, const QByteArray& senha,
                                             const QDateTime& agora);

// A3: the same for a token or smart card through its PKCS#11 module (a library path, named in
// every message as given) and the PIN. The first token holding a certificate is used; all
// its certificates with a private key are considered, a renewal beside the expired one
// included.
Resultado<Signatarios> abrir_certificados_a3(const QString& modulo, const QByteArray& pin,
                                             const QDateTime& agora);

// The newest valid certificate of abrir_certificados_a1 and _a3, now.
Resultado<std::unique_ptr<Signatario>> abrir_a1(const QString& caminho, const QByteArray& senha);
Resultado<std::unique_ptr<Signatario>> abrir_a3(const QString& modulo, const QByteArray& pin);

// Whether the certificate may sign at the moment `agora` for ICP-Brasil: within its validity,
// a key usage allowing digital signature or non-repudiation, an RSA key of at least
// TAMANHO_MINIMO_CHAVE bits.
std::optional<Erro> verificar_certificado(X509* certificado, const QDateTime& agora);
inline constexpr int TAMANHO_MINIMO_CHAVE = 2048;

// Continues the signer's chain with the certificates of a certification authority's file
// (PEM or DER, one certificate or several, or a .p7b bundle). Nothing fits: CadeiaInvalida.
std::optional<Erro> completar_cadeia(Signatario& signatario, const QString& arquivo);

// The CMS SignedData (DER) of a detached signature over content whose SHA-256 is `resumo`
// (32 bytes): the four signed attributes of the ICP-Brasil basic-reference policy and the
// certificate with its chain.
Resultado<QByteArray> montar_cms(Signatario& signatario, QByteArrayView resumo);

// Who prescribes, as the health-document keys of the PDF's Info dictionary carry it.
struct Prescritor {
    QString crm;
    QString uf;
    QString especialidade;
};

// How the signature dictionary names its format. CadesEtsi is what PDF readers verify;
// PbadPades is the Brazilian norm's own name, which common readers do not know.
enum class Formato { CadesEtsi, PbadPades };

struct Opcoes {
    Formato formato = Formato::CadesEtsi;
    // The signing time written in /M (the CMS carries none). Invalid: now.
    QDateTime momento;
    // The Info dictionary's key that says what the document is (its ICP-Brasil object
    // identifier; the window gives its kind's, document/tipos.h). By default a prescription of
    // medicines.
    QByteArray tipo_documento = "2.16.76.1.12.1.1";
};

// Signs a finished page (the composer's PDF bytes): the Info dictionary gets the
// document-type key (Opcoes::tipo_documento) and the prescriber's keys, then one incremental
// revision adds the signature field (and the empty one the pharmacist signs when dispensing), its
// signature dictionary with a DocMDP reference (no changes allowed but form filling and
// signing) and the CMS. Returns the whole signed file.
Resultado<QByteArray> assinar_pdf(QByteArrayView pagina, const Prescritor& prescritor,
                                  Signatario& signatario, const Opcoes& opcoes = {});

// assinar_pdf, then the file written at `caminho` atomically: on any failure nothing is
// written and whatever was there stays. The signed file is never rewritten afterwards.
std::optional<Erro> salvar_pdf_assinado(const QString& caminho, QByteArrayView pagina,
                                        const Prescritor& prescritor, Signatario& signatario,
                                        const Opcoes& opcoes = {});

} // namespace medifolha::assinatura
