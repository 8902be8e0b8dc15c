#pragma once
// A certification chain of its own for the signing tests and benchmarks: a root, an
// intermediate and a doctor's certificate made with OpenSSL in a given folder, A1 files of
// them, and a SoftHSM2 token holding the doctor's key. Nothing outside that folder is used.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace medifolha::teste {

// Runs a program, throwing std::runtime_error with its output when it fails to start or
// exits with an error. Returns standard output and error together.
QByteArray executar(const QString& programa, const QStringList& argumentos);

class PkiTeste {
public:
    // Makes the keys, the certificates and the A1 files in `pasta`. Throws on failure.
    explicit PkiTeste(const QString& pasta);

    static constexpr const char* SENHA = "segredo";
    static constexpr const char* PIN = "123456";

    QString pasta() const { return pasta_; }
    QString raiz_pem() const { return pasta_ + "/raiz.pem"; }
    QString intermediaria_pem() const { return pasta_ + "/intermediaria.pem"; }
    QString medico_pem() const { return pasta_ + "/medico.pem"; }
    // The doctor's certificate with its key and chain (AES-256, OpenSSL 3's default).
    QString pfx() const { return pasta_ + "/medico.pfx"; }
    // The same, but expired, not yet valid, or without the digital-signature key usage.
    QString pfx_vencido() const { return pasta_ + "/vencido.pfx"; }
    QString pfx_futuro() const { return pasta_ + "/futuro.pfx"; }
    QString pfx_sem_assinatura() const { return pasta_ + "/sem_assinatura.pfx"; }

    // The same with a 1024-bit key; with nonRepudiation as its only signing key usage; and
    // without the intermediate and the root (as some authorities hand them out).
    QString pfx_curto() const { return pasta_ + "/curto.pfx"; }
    QString pfx_nao_repudio() const { return pasta_ + "/nao_repudio.pfx"; }
    QString pfx_sem_cadeia() const { return pasta_ + "/sem_cadeia.pfx"; }
    // Two certificates with their keys in one file: the expired one and its renewal
    // (serial 20, key of its own); and two valid ones (serials 10 and 21).
    QString pfx_renovado() const { return pasta_ + "/renovado.pfx"; }
    QString pfx_dois_validos() const { return pasta_ + "/dois_validos.pfx"; }
    // The intermediate and the root, one PEM file.
    QString cadeia_pem() const { return pasta_ + "/cadeia.pem"; }
    // A pharmacist's certificate (from the same intermediate), its key, PEM.
    QString farmaceutico_pem() const { return pasta_ + "/farmaceutico.pem"; }
    QString farmaceutico_chave_pem() const { return pasta_ + "/farmaceutico_chave.pem"; }

    // The same as pfx(), written by `openssl pkcs12 -export -legacy` (RC2 and 3DES).
    QString pfx_legado();

    // A SoftHSM2 token in the folder holding the doctor's key, certificate and the
    // intermediate's certificate (made once); SOFTHSM2_CONF is set for this process. Returns
    // the module's path.
    QString preparar_token();

    // A SoftHSM2 token as after a renewal: the expired certificate and the renewed one
    // (serial 20), each with its key, and the intermediate. Returns the module's path.
    QString preparar_token_renovado();

    // A SoftHSM2 configuration whose token folder is empty (no token), set in SOFTHSM2_CONF.
    // Returns the module's path.
    QString preparar_sem_token();

    // An NSS database (for pdfsig) in the folder that trusts the root alone. Returns the
    // directory argument for pdfsig's -nssdir.
    QString preparar_nss();

    static QString modulo_softhsm();

private:
    QString pasta_;
    QString modulo_token_;
    bool token_renovado_ = false;
};

} // namespace medifolha::teste
