#pragma once
// What the files of this folder share: OpenSSL ownership and error text, the chain order.

#include "assinatura/assinatura.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QString>

#include <memory>
#include <vector>

namespace medifolha::assinatura::interno {

struct LiberaX509 {
    void operator()(X509* c) const { X509_free(c); }
};
struct LiberaChave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, LiberaX509>;
using ChavePtr = std::unique_ptr<EVP_PKEY, LiberaChave>;

// OpenSSL's pending errors as one line (and the queue emptied); `padrao` when there are none.
QString erros_openssl(const QString& padrao = QString());

// The holder's name as the certificate's subject gives it (its common name).
QString titular(X509* certificado);
// A name's common name, or the whole name when it has none.
QString nome_comum(const X509_NAME* nome);

// From `candidatos`, the issuers of `certificado` in order, nearest first, up to a
// self-signed root or the first missing link. Those returned are taken out of `candidatos`.
std::vector<X509*> ordenar_cadeia(X509* certificado, std::vector<X509*>& candidatos);

// Whether the certificate's public key is RSA.
bool chave_rsa(X509* certificado);

// Of `candidatos`, those valid at `agora` (verificar_certificado), the newest first. None
// valid: why the newest is not; no candidate at all: `sem_nenhum`.
Resultado<Signatarios> so_validos(Signatarios candidatos, const QDateTime& agora,
                                  const Erro& sem_nenhum);

// Copies (a reference more) of `certificados`, for one more owner.
std::vector<X509*> copias(const std::vector<X509*>& certificados);

// Verifies an RSA PKCS#1 v1.5 / SHA-256 signature over `dados` with the certificate's key.
bool confere(X509* certificado, QByteArrayView dados, QByteArrayView assinatura);

} // namespace medifolha::assinatura::interno
