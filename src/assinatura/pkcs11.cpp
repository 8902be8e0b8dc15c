// A3 certificates: a token or smart card through its PKCS#11 module, called directly. The
// module is a library loaded by the very path the person chose: Qt's loader would try other
// names after it and report the last one tried, a path the person never typed.

#include "arquivo/erros.h"
#include "assinatura/assinatura.h"
#include "assinatura/interno.h"
#include "assinatura/textos.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <QFileInfo>

#include <array>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Cryptoki's structures are packed to one byte on Windows.
#ifdef _WIN32
#pragma pack(push, cryptoki, 1)
#endif
#include <p11-kit/pkcs11.h>
#ifdef _WIN32
#pragma pack(pop, cryptoki)
#endif

namespace medifolha::assinatura {

using interno::X509Ptr;

namespace {

// The DER prefix of a SHA-256 DigestInfo: CKM_RSA_PKCS signs what it is given, and every
// token offers it, whereas CKM_SHA256_RSA_PKCS is missing from some older cards.
constexpr std::array<unsigned char, 19> PREFIXO_SHA256 = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                          0x01, 0x05, 0x00, 0x04, 0x20};

QString hexa(CK_RV rv) {
    return QString::number(static_cast<qulonglong>(rv), 16).rightJustified(8, QLatin1Char('0'));
}

// A library loaded from exactly `caminho`, or the loader's reason why not.
struct Biblioteca {
    void* alca = nullptr;
    QString erro;

    explicit Biblioteca(const QString& caminho) {
#ifdef _WIN32
        const std::wstring nome =
            QFileInfo(caminho).absoluteFilePath().replace('/', '\\').toStdWString();
        // The module's own libraries are looked for beside it first.
        HMODULE m =
            LoadLibraryExW(nome.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (!m) {
            const DWORD codigo = GetLastError();
            const std::string texto = arquivo::texto_do_sistema_windows(codigo);
            erro = texto.empty() ? QStringLiteral("erro %1").arg(codigo)
                                 : QString::fromStdString(texto);
        }
        alca = reinterpret_cast<void*>(m);
#else
        // A bare name would be looked for along the loader's path: only a path is a path.
        const QByteArray nome = QFileInfo(caminho).absoluteFilePath().toLocal8Bit();
        dlerror();
        alca = dlopen(nome.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!alca) {
            const char* texto = dlerror();
            erro = QString::fromLocal8Bit(texto ? texto : "?");
        }
#endif
    }

    void* simbolo(const char* nome) const {
#ifdef _WIN32
        return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(alca), nome));
#else
        return dlsym(alca, nome);
#endif
    }
    // Never unloaded: a module's own threads or atexit handlers may still point into it, and
    // unloading gains nothing in a desktop program.
};

// The module, its session and login; everything is closed in reverse on destruction, once
// the last certificate read through it is let go.
struct Modulo {
    CK_FUNCTION_LIST_PTR f = nullptr;
    bool iniciado = false;
    CK_SESSION_HANDLE sessao = CK_INVALID_HANDLE;
    bool entrou = false;

    ~Modulo() {
        if (entrou)
            f->C_Logout(sessao);
        if (sessao != CK_INVALID_HANDLE)
            f->C_CloseSession(sessao);
        if (iniciado)
            f->C_Finalize(nullptr);
    }
};

std::vector<CK_OBJECT_HANDLE> buscar(Modulo& m, CK_ATTRIBUTE* modelo, CK_ULONG n) {
    std::vector<CK_OBJECT_HANDLE> achados;
    if (m.f->C_FindObjectsInit(m.sessao, modelo, n) != CKR_OK)
        return achados;
    CK_OBJECT_HANDLE lote[16];
    CK_ULONG quantos = 0;
    while (m.f->C_FindObjects(m.sessao, lote, 16, &quantos) == CKR_OK && quantos > 0)
        achados.insert(achados.end(), lote, lote + quantos);
    m.f->C_FindObjectsFinal(m.sessao);
    return achados;
}

QByteArray atributo(Modulo& m, CK_OBJECT_HANDLE objeto, CK_ATTRIBUTE_TYPE tipo) {
    CK_ATTRIBUTE a = {tipo, nullptr, 0};
    if (m.f->C_GetAttributeValue(m.sessao, objeto, &a, 1) != CKR_OK ||
        a.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    QByteArray valor(static_cast<qsizetype>(a.ulValueLen), '\0');
    a.pValue = valor.data();
    if (m.f->C_GetAttributeValue(m.sessao, objeto, &a, 1) != CKR_OK)
        return {};
    valor.resize(static_cast<qsizetype>(a.ulValueLen));
    return valor;
}

class SignatarioA3 final : public Signatario {
public:
    SignatarioA3(X509* certificado, std::vector<X509*> cadeia, std::shared_ptr<Modulo> modulo,
                 CK_OBJECT_HANDLE chave, bool sempre_autenticar, QByteArray pin)
        : Signatario(certificado, std::move(cadeia)), modulo_(std::move(modulo)), chave_(chave),
          sempre_autenticar_(sempre_autenticar), pin_(std::move(pin)) {}

    ~SignatarioA3() override { OPENSSL_cleanse(pin_.data(), static_cast<size_t>(pin_.size())); }

    Resultado<QByteArray> assinar(QByteArrayView dados) override {
        QByteArray entrada(reinterpret_cast<const char*>(PREFIXO_SHA256.data()),
                           PREFIXO_SHA256.size());
        entrada.resize(entrada.size() + 32);
        unsigned int n = 0;
        if (EVP_Digest(dados.data(), static_cast<size_t>(dados.size()),
                       reinterpret_cast<unsigned char*>(entrada.data()) + PREFIXO_SHA256.size(), &n,
                       EVP_sha256(), nullptr) != 1)
            return recusada(interno::erros_openssl());

        CK_FUNCTION_LIST_PTR f = modulo_->f;
        CK_MECHANISM mecanismo = {CKM_RSA_PKCS, nullptr, 0};
        CK_RV rv = f->C_SignInit(modulo_->sessao, &mecanismo, chave_);
        if (rv == CKR_OK && sempre_autenticar_) {
            rv = f->C_Login(modulo_->sessao, CKU_CONTEXT_SPECIFIC,
                            reinterpret_cast<CK_UTF8CHAR_PTR>(pin_.data()),
                            static_cast<CK_ULONG>(pin_.size()));
            if (rv == CKR_PIN_INCORRECT)
                return Erro{Falha::PinIncorreto, textos::PIN_INCORRETO};
        }
        if (rv != CKR_OK)
            return recusada(QStringLiteral("C_SignInit 0x") + hexa(rv));
        CK_ULONG tamanho = static_cast<CK_ULONG>(tamanho_assinatura());
        QByteArray assinatura(static_cast<qsizetype>(tamanho), '\0');
        rv = f->C_Sign(modulo_->sessao, reinterpret_cast<CK_BYTE_PTR>(entrada.data()),
                       static_cast<CK_ULONG>(entrada.size()),
                       reinterpret_cast<CK_BYTE_PTR>(assinatura.data()), &tamanho);
        if (rv != CKR_OK)
            return recusada(QStringLiteral("C_Sign 0x") + hexa(rv));
        assinatura.resize(static_cast<qsizetype>(tamanho));
        return assinatura;
    }

private:
    static Erro recusada(const QString& motivo) {
        return Erro{Falha::AssinaturaRecusada, textos::ASSINATURA_RECUSADA.arg(motivo)};
    }

    std::shared_ptr<Modulo> modulo_;
    CK_OBJECT_HANDLE chave_;
    bool sempre_autenticar_;
    // Kept only while this signer lives, for cards that ask for it again at each signature.
    QByteArray pin_;
};

Erro falhou(const QString& modulo, const QString& etapa, CK_RV rv) {
    return Erro{Falha::ModuloInvalido, textos::MODULO_FALHOU.arg(modulo, etapa, hexa(rv))};
}

} // namespace

Resultado<Signatarios> abrir_certificados_a3(const QString& caminho, const QByteArray& pin,
                                             const QDateTime& agora) {
    if (!QFileInfo(caminho).isFile())
        return Erro{Falha::ModuloInvalido, textos::MODULO_AUSENTE.arg(caminho)};
    const Biblioteca biblioteca(caminho);
    if (!biblioteca.alca)
        return Erro{Falha::ModuloInvalido,
                    textos::MODULO_NAO_CARREGA.arg(caminho, biblioteca.erro)};
    auto m = std::make_shared<Modulo>();
    auto obter = reinterpret_cast<CK_C_GetFunctionList>(biblioteca.simbolo("C_GetFunctionList"));
    if (!obter || obter(&m->f) != CKR_OK || !m->f)
        return Erro{Falha::ModuloInvalido, textos::MODULO_NAO_E_PKCS11.arg(caminho)};

    CK_C_INITIALIZE_ARGS argumentos = {};
    argumentos.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = m->f->C_Initialize(&argumentos);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
        return falhou(caminho, textos::ETAPA_INICIAR, rv);
    m->iniciado = rv == CKR_OK;

    CK_ULONG quantos = 0;
    rv = m->f->C_GetSlotList(CK_TRUE, nullptr, &quantos);
    if (rv != CKR_OK)
        return falhou(caminho, textos::ETAPA_LISTAR, rv);
    std::vector<CK_SLOT_ID> leitores(quantos);
    if (quantos > 0 && (rv = m->f->C_GetSlotList(CK_TRUE, leitores.data(), &quantos)) != CKR_OK)
        return falhou(caminho, textos::ETAPA_LISTAR, rv);
    leitores.resize(quantos);
    if (leitores.empty())
        return Erro{Falha::TokenAusente, textos::TOKEN_AUSENTE};

    // The first token holding a certificate: tokens hold one person's certificates, and a
    // reader with two cards in it is rare enough to ask for removing one.
    CK_OBJECT_CLASS classe_cert = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE tipo_x509 = CKC_X_509;
    CK_ATTRIBUTE modelo_cert[] = {{CKA_CLASS, &classe_cert, sizeof classe_cert},
                                  {CKA_CERTIFICATE_TYPE, &tipo_x509, sizeof tipo_x509}};
    std::vector<CK_OBJECT_HANDLE> certificados;
    bool algum_token = false;
    CK_RV falha_sessao = CKR_OK;
    for (CK_SLOT_ID leitor : leitores) {
        // A blank card (or SoftHSM's spare slot) is no token to sign with.
        CK_TOKEN_INFO token = {};
        if (m->f->C_GetTokenInfo(leitor, &token) != CKR_OK ||
            !(token.flags & CKF_TOKEN_INITIALIZED))
            continue;
        algum_token = true;
        rv = m->f->C_OpenSession(leitor, CKF_SERIAL_SESSION, nullptr, nullptr, &m->sessao);
        if (rv != CKR_OK) {
            falha_sessao = rv;
            m->sessao = CK_INVALID_HANDLE;
            continue;
        }
        certificados = buscar(*m, modelo_cert, 2);
        if (!certificados.empty())
            break;
        m->f->C_CloseSession(m->sessao);
        m->sessao = CK_INVALID_HANDLE;
    }
    if (!algum_token)
        return Erro{Falha::TokenAusente, textos::TOKEN_AUSENTE};
    if (certificados.empty() && falha_sessao != CKR_OK)
        return falhou(caminho, textos::ETAPA_SESSAO, falha_sessao);
    if (certificados.empty())
        return Erro{Falha::SemCertificado, textos::SEM_CERTIFICADO_A3};

    rv = m->f->C_Login(m->sessao, CKU_USER,
                       reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.constData())),
                       static_cast<CK_ULONG>(pin.size()));
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE)
        return Erro{Falha::PinIncorreto, textos::PIN_INCORRETO};
    if (rv == CKR_PIN_LOCKED)
        return Erro{Falha::PinBloqueado, textos::PIN_BLOQUEADO};
    if (rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_DEVICE_REMOVED)
        return Erro{Falha::TokenAusente, textos::TOKEN_AUSENTE};
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN)
        return falhou(caminho, textos::ETAPA_ENTRAR, rv);
    m->entrou = rv == CKR_OK;

    // A certificate signs when a private key shares its CKA_ID; every such pair is a
    // candidate, and all the token's certificates serve as chains.
    struct Par {
        X509Ptr certificado;
        CK_OBJECT_HANDLE chave;
    };
    std::vector<Par> pares;
    std::vector<X509*> todos;
    CK_OBJECT_CLASS classe_chave = CKO_PRIVATE_KEY;
    for (CK_OBJECT_HANDLE objeto : certificados) {
        const QByteArray der = atributo(*m, objeto, CKA_VALUE);
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        X509Ptr c(d2i_X509(nullptr, &p, der.size()));
        if (!c)
            continue;
        X509_up_ref(c.get());
        todos.push_back(c.get());
        const QByteArray id = atributo(*m, objeto, CKA_ID);
        if (id.isEmpty())
            continue;
        CK_ATTRIBUTE modelo_chave[] = {
            {CKA_CLASS, &classe_chave, sizeof classe_chave},
            {CKA_ID, const_cast<char*>(id.constData()), static_cast<CK_ULONG>(id.size())}};
        const std::vector<CK_OBJECT_HANDLE> chaves = buscar(*m, modelo_chave, 2);
        if (!chaves.empty())
            pares.push_back({std::move(c), chaves.front()});
    }
    ERR_clear_error();

    Signatarios candidatos;
    for (Par& par : pares) {
        CK_BBOOL sempre = CK_FALSE;
        CK_ATTRIBUTE pergunta = {CKA_ALWAYS_AUTHENTICATE, &sempre, sizeof sempre};
        if (m->f->C_GetAttributeValue(m->sessao, par.chave, &pergunta, 1) != CKR_OK)
            sempre = CK_FALSE;
        auto s = std::unique_ptr<Signatario>(
            new SignatarioA3(par.certificado.release(), {}, m, par.chave, sempre == CK_TRUE,
                             sempre == CK_TRUE ? pin : QByteArray()));
        s->completar_cadeia(interno::copias(todos));
        candidatos.push_back(std::move(s));
    }
    for (X509* c : todos)
        X509_free(c);
    return interno::so_validos(std::move(candidatos), agora,
                               Erro{Falha::SemCertificado, textos::SEM_CERTIFICADO_A3});
}

Resultado<std::unique_ptr<Signatario>> abrir_a3(const QString& caminho, const QByteArray& pin) {
    auto r = abrir_certificados_a3(caminho, pin, QDateTime::currentDateTimeUtc());
    if (!r.ok())
        return r.erro();
    return std::move(r.valor().front());
}

} // namespace medifolha::assinatura
