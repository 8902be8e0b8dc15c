// Signed prescriptions read back by other programs than this one: Poppler's pdfsig with an NSS
// database that trusts only the tests' own root, OpenSSL's command line, and a checker in
// Python (pikepdf, asn1crypto). The certificates, the A1 files and the SoftHSM2 token are made
// by the tests in a temporary folder.

#include "assinatura/assinatura.h"
#include "assinatura/pki_teste.h"
#include "assinatura/politica.h"
#include "document/conteudo_teste.h"
#include "document/pagina.h"
#include "document/tipo_documentos.h"
#include "document/tipos.h"

#include <openssl/pem.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace medifolha::assinatura;
using medifolha::teste::executar;
using medifolha::teste::PkiTeste;

const Prescritor PRESCRITOR{"123456", "SP", "Clínica Médica"};
const QDateTime MOMENTO = QDateTime(QDate(2026, 12, 15), QTime(21, 30), Qt::UTC);

QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void gravar(const QString& caminho, const QByteArray& dados) {
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(dados), dados.size());
}

// A program's output (standard output and error), whatever its exit code.
QString saida_de(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, argumentos);
    if (!p.waitForStarted(30000))
        return QStringLiteral("%1 não iniciou").arg(programa);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAll());
}

// The signed ranges and the CMS, read from the file's ByteRange.
struct Partes {
    QByteArray assinado;
    QByteArray cms;
};

Partes partes_de(const QByteArray& pdf) {
    const auto m = QRegularExpression(R"(/ByteRange\s*\[\s*0\s+(\d+)\s+(\d+)\s+(\d+)\s*\])")
                       .match(QString::fromLatin1(pdf));
    if (!m.hasMatch())
        return {};
    const qsizetype a = m.captured(1).toLongLong(), b = m.captured(2).toLongLong(),
                    c = m.captured(3).toLongLong();
    Partes p;
    p.assinado = pdf.left(a) + pdf.mid(b, c);
    p.cms = QByteArray::fromHex(pdf.mid(a + 1, b - a - 2));
    while (p.cms.endsWith('\0'))
        p.cms.chop(1);
    return p;
}

class Assinatura : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pasta_ = new QTemporaryDir;
        pki_ = new PkiTeste(pasta_->path());
        const std::vector<unsigned char> bytes =
            medifolha::documento::compor_pagina(medifolha::teste::pagina_completa());
        pagina_ = new QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
    }
    static void TearDownTestSuite() {
        delete pagina_;
        delete pki_;
        delete pasta_;
    }

    static QString caminho(const QString& nome) { return pasta_->filePath(nome); }

    static std::unique_ptr<Signatario> a1(const QString& pfx) {
        auto r = abrir_a1(pfx, PkiTeste::SENHA);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erro().mensagem.toStdString());
        return r.ok() ? std::move(r.valor()) : nullptr;
    }

    // Signs the page and writes it at `nome`; returns the path.
    static QString assinar(Signatario& s, const QString& nome,
                           Formato formato = Formato::CadesEtsi) {
        const QString destino = caminho(nome);
        const auto erro = salvar_pdf_assinado(destino, *pagina_, PRESCRITOR, s, {formato, MOMENTO});
        EXPECT_FALSE(erro.has_value()) << erro->mensagem.toStdString();
        return destino;
    }

    static QString pdfsig(const QString& arquivo) {
        if (nss_.isEmpty())
            nss_ = pki_->preparar_nss();
        return saida_de("pdfsig", {"-nssdir", nss_, arquivo});
    }

    static void esperar_valido(const QString& saida) {
        EXPECT_TRUE(saida.contains("Signature Validation: Signature is Valid."))
            << saida.toStdString();
        EXPECT_TRUE(saida.contains("Certificate Validation: Certificate is Trusted."))
            << saida.toStdString();
        EXPECT_TRUE(saida.contains("Total document signed")) << saida.toStdString();
        // One signature, and the pharmacist's field waiting for the dispensing.
        EXPECT_EQ(saida.count("Signature Validation:"), 1) << saida.toStdString();
        EXPECT_TRUE(saida.contains("Signature Field Name: AssinaturaFarmaceutico\n"
                                   "  The signature form field is not signed."))
            << saida.toStdString();
    }

    static inline QTemporaryDir* pasta_ = nullptr;
    static inline PkiTeste* pki_ = nullptr;
    static inline QByteArray* pagina_ = nullptr;
    static inline QString nss_;
};

TEST_F(Assinatura, A1ValidoEConfiavelParaOPdfsig) {
    auto s = a1(pki_->pfx());
    ASSERT_TRUE(s);
    const QString arquivo = assinar(*s, "a1.pdf");
    const QString saida = pdfsig(arquivo);
    esperar_valido(saida);
    EXPECT_TRUE(saida.contains("Signature Field Name: AssinaturaEmitente")) << saida.toStdString();
    EXPECT_TRUE(saida.contains("Signature Type: ETSI.CAdES.detached")) << saida.toStdString();
}

// The kinds of document that are signed, each composed as the window does and signed with its
// registry's key: valid for pdfsig, and the Info dictionary says which document it is (and not
// a prescription). The attendance declaration is never signed.
TEST_F(Assinatura, DocumentosAssinadosLevamAChaveDoSeuTipo) {
    using namespace medifolha::documento;
    auto s = a1(pki_->pfx());
    ASSERT_TRUE(s);
    const struct {
        std::string_view tipo;
        const char* oid;
    } casos[] = {{TIPO_ATESTADO, "2.16.76.1.12.1.2"},
                 {TIPO_EXAMES, "2.16.76.1.12.1.3"},
                 {TIPO_ENCAMINHAMENTO, "2.16.76.1.12.1.11"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.oid);
        const TipoDocumento& tipo = tipo_de_documento(c.tipo);
        ASSERT_EQ(tipo.valor, c.tipo);
        EXPECT_EQ(tipo.oid_documento, c.oid);
        EXPECT_TRUE(tipo.pode_assinar(std::chrono::year_month_day{
            std::chrono::year{2030}, std::chrono::month{1}, std::chrono::day{2}}));
        ConteudoPagina conteudo = medifolha::teste::pagina_completa();
        conteudo.tipo_receita = std::string(c.tipo);
        conteudo.dias_afastamento = "2";
        conteudo.inicio_afastamento = "05/03/2024";
        conteudo.indicacao_clinica = "Rotina";
        conteudo.encaminhado_a = "Cardiologia";
        const std::vector<unsigned char> bytes = compor_pagina(conteudo);
        const QByteArray pagina(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<qsizetype>(bytes.size()));
        const QString destino = caminho(QStringLiteral("%1.pdf").arg(c.oid));
        Opcoes opcoes{Formato::CadesEtsi, MOMENTO};
        opcoes.tipo_documento = QByteArray(tipo.oid_documento.data(),
                                           static_cast<qsizetype>(tipo.oid_documento.size()));
        const auto erro = salvar_pdf_assinado(destino, pagina, PRESCRITOR, *s, opcoes);
        ASSERT_FALSE(erro.has_value()) << erro->mensagem.toStdString();
        esperar_valido(pdfsig(destino));
        // Poppler's reading of the Info dictionary: the kind's key, and no other kind's.
        const QString info = saida_de("pdfinfo", {"-custom", destino});
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^%1:").arg(QRegularExpression::escape(c.oid)),
                               QRegularExpression::MultilineOption)
                .match(info)
                .hasMatch())
            << info.toStdString();
        EXPECT_FALSE(info.contains(QStringLiteral("2.16.76.1.12.1.1:"))) << info.toStdString();
    }
    const TipoDocumento& comparecimento = tipo_de_documento(TIPO_COMPARECIMENTO);
    EXPECT_FALSE(comparecimento.assinavel);
    EXPECT_FALSE(comparecimento.pode_assinar(std::chrono::year_month_day{
        std::chrono::year{2026}, std::chrono::month{1}, std::chrono::day{2}}));
}

TEST_F(Assinatura, CmsTemExatamenteOsQuatroAtributosEConfereNoOpenssl) {
    auto s = a1(pki_->pfx());
    ASSERT_TRUE(s);
    const Partes p = partes_de(ler(assinar(*s, "cms.pdf")));
    ASSERT_FALSE(p.cms.isEmpty());
    gravar(caminho("assinatura.der"), p.cms);
    gravar(caminho("conteudo.bin"), p.assinado);

    const QString impresso =
        QString::fromUtf8(executar("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in",
                                               caminho("assinatura.der")}));
    const qsizetype inicio = impresso.indexOf("signedAttrs:");
    const qsizetype fim = impresso.indexOf("signatureAlgorithm:", inicio);
    ASSERT_GT(inicio, 0) << impresso.toStdString();
    QStringList tipos;
    for (const auto& m :
         QRegularExpression(R"(object: ([^\n]+))").globalMatch(impresso.mid(inicio, fim - inicio)))
        tipos << m.captured(1).trimmed();
    tipos.sort();
    EXPECT_EQ(tipos.join(" | ").toStdString(),
              "contentType (1.2.840.113549.1.9.3) | "
              "id-smime-aa-ets-sigPolicyId (1.2.840.113549.1.9.16.2.15) | "
              "id-smime-aa-signingCertificateV2 (1.2.840.113549.1.9.16.2.47) | "
              "messageDigest (1.2.840.113549.1.9.4)");
    EXPECT_FALSE(impresso.contains("signingTime"));

    // The whole chain travels in the signature, and the signature verifies over the ranges.
    EXPECT_EQ(impresso.count("cert_info:"), 3) << impresso.toStdString();
    const QString verificado = saida_de(
        "openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", caminho("assinatura.der"),
                    "-content", caminho("conteudo.bin"), "-CAfile", pki_->raiz_pem(), "-purpose",
                    "any", "-out", caminho("saida.bin")});
    EXPECT_TRUE(verificado.contains("Verification successful")) << verificado.toStdString();
}

TEST_F(Assinatura, ConferidorIndependenteLeEstruturaPoliticaEInfo) {
    auto s = a1(pki_->pfx());
    ASSERT_TRUE(s);
    const struct {
        Formato formato;
        const char* nome;
    } casos[] = {{Formato::CadesEtsi, "etsi"}, {Formato::PbadPades, "pbad"}};
    for (const auto& c : casos) {
        const QString arquivo =
            assinar(*s, QStringLiteral("conferir_%1.pdf").arg(c.nome), c.formato);
        const QString saida =
            saida_de(QStringLiteral(MEDIFOLHA_PYTHON3),
                     {QStringLiteral(MEDIFOLHA_CONFERIDOR), arquivo, PRESCRITOR.crm, PRESCRITOR.uf,
                      PRESCRITOR.especialidade, politica::RESUMO_HEX, c.nome});
        EXPECT_EQ(saida.trimmed().toStdString(), "OK") << c.nome << ": " << saida.toStdString();
    }
}

// Every signature's signed bytes and CMS, in the file's order.
std::vector<Partes> todas_as_partes(const QByteArray& pdf) {
    std::vector<Partes> todas;
    for (const auto& m : QRegularExpression(R"(/ByteRange\s*\[\s*0\s+(\d+)\s+(\d+)\s+(\d+)\s*\])")
                             .globalMatch(QString::fromLatin1(pdf))) {
        const qsizetype a = m.captured(1).toLongLong(), b = m.captured(2).toLongLong(),
                        c = m.captured(3).toLongLong();
        Partes p;
        p.assinado = pdf.left(a) + pdf.mid(b, c);
        p.cms = QByteArray::fromHex(pdf.mid(a + 1, b - a - 2));
        while (p.cms.endsWith('\0'))
            p.cms.chop(1);
        todas.push_back(p);
    }
    return todas;
}

TEST_F(Assinatura, DispensacaoDoFarmaceuticoNaoQuebraAAssinaturaDoEmitente) {
    auto s = a1(pki_->pfx());
    ASSERT_TRUE(s);
    const QString prescrita = assinar(*s, "prescrita.pdf");
    const auto dispensar = [&](const QString& saida, const QStringList& mais) {
        return saida_de(QStringLiteral(MEDIFOLHA_PYTHON3),
                        QStringList{QStringLiteral(MEDIFOLHA_DISPENSADOR), prescrita, saida,
                                    pki_->farmaceutico_pem(), pki_->farmaceutico_chave_pem(),
                                    pki_->cadeia_pem(), "54321", "RJ"} +
                            mais);
    };
    const QString dispensada = caminho("dispensada.pdf");
    dispensar(dispensada, {});

    // Poppler: both valid and trusted, the prescriber's over its own revision.
    const QString saida = pdfsig(dispensada);
    EXPECT_EQ(saida.count("Signature #"), 2) << saida.toStdString();
    EXPECT_EQ(saida.count("Signature Validation: Signature is Valid."), 2) << saida.toStdString();
    EXPECT_EQ(saida.count("Certificate Validation: Certificate is Trusted."), 2)
        << saida.toStdString();
    EXPECT_TRUE(saida.contains("Signer Certificate Common Name: BELTRANO FARMACEUTICO"))
        << saida.toStdString();

    // OpenSSL: each CMS over its ranges.
    const std::vector<Partes> partes = todas_as_partes(ler(dispensada));
    ASSERT_EQ(partes.size(), 2u);
    for (std::size_t i = 0; i < partes.size(); ++i) {
        gravar(caminho("d.der"), partes[i].cms);
        gravar(caminho("d.bin"), partes[i].assinado);
        const QString verificado =
            saida_de("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in",
                                 caminho("d.der"), "-content", caminho("d.bin"), "-CAfile",
                                 pki_->raiz_pem(), "-purpose", "any", "-out", caminho("d.out")});
        EXPECT_TRUE(verificado.contains("Verification successful"))
            << i << ": " << verificado.toStdString();
    }

    // The checker: the prescriber's revision as signed, the pharmacy's changes within DocMDP
    // P 2 and the pharmacist's keys filled.
    const auto conferir = [&](const QString& arquivo) {
        return saida_de(QStringLiteral(MEDIFOLHA_PYTHON3),
                        {QStringLiteral(MEDIFOLHA_CONFERIDOR), arquivo, PRESCRITOR.crm,
                         PRESCRITOR.uf, PRESCRITOR.especialidade, politica::RESUMO_HEX, "etsi",
                         "54321/RJ"})
            .trimmed();
    };
    EXPECT_EQ(conferir(dispensada).toStdString(), "OK");

    // What a dispensing must not do, although Poppler, which does not look at what changed,
    // calls both signatures valid: rewrite the prescriber's CRM, or sign in a field of its own
    // (a widget annotation created, which P 2 does not allow and the prescription's waiting
    // field spares).
    const struct {
        const char* opcao;
        const char* trecho;
    } casos[] = {
        {"--mudar-crm", "Info /2.16.76.1.4.2.2.1 alterada pela farmácia"},
        {"--campo-novo", "só o P 3 permite"},
    };
    for (const auto& c : casos) {
        const QString arquivo = caminho(QStringLiteral("fora_do_p2%1.pdf").arg(c.opcao));
        dispensar(arquivo, {c.opcao});
        EXPECT_EQ(pdfsig(arquivo).count("Signature is Valid."), 2) << c.opcao;
        const QString conferido = conferir(arquivo);
        EXPECT_TRUE(conferido.contains(QString::fromUtf8(c.trecho)))
            << c.opcao << ": " << conferido.toStdString();
    }
}

TEST_F(Assinatura, UmByteAlteradoInvalidaAAssinatura) {
    auto s = a1(pki_->pfx());
    ASSERT_TRUE(s);
    const QByteArray original = ler(assinar(*s, "original.pdf"));
    const auto m = QRegularExpression(R"(/ByteRange\s*\[\s*0\s+\d+\s+(\d+))")
                       .match(QString::fromLatin1(original));
    ASSERT_TRUE(m.hasMatch());
    const qsizetype fim_contents = m.captured(1).toLongLong();
    // Changes that keep the file readable, so that what pdfsig reports is the signature: a
    // digit in the header, in the Info dictionary's CRM, in /M and in DocMDP's /P becomes
    // another digit; a line feed after /Contents and the file's last byte become a space.
    const struct {
        const char* onde;
        qsizetype posicao;
        char novo;
    } casos[] = {
        {"cabeçalho", original.indexOf("%PDF-1.") + 7, '4'},
        {"Info (CRM)", original.indexOf("(123456)") + 1, '9'},
        {"/M", original.indexOf("/M(D:") + 6, '1'},
        {"DocMDP /P", original.indexOf("/P 2") + 3, '1'},
        {"depois de /Contents", fim_contents + 2, ' '},
        {"último byte", original.size() - 1, ' '},
    };
    for (const auto& c : casos) {
        ASSERT_GT(c.posicao, 0) << c.onde;
        QByteArray alterado = original;
        alterado[c.posicao] = c.novo;
        ASSERT_NE(alterado, original) << c.onde;
        const QString arquivo = caminho("alterado.pdf");
        gravar(arquivo, alterado);
        const QString saida = pdfsig(arquivo);
        EXPECT_TRUE(saida.contains("Signature #1")) << c.onde << ": " << saida.toStdString();
        EXPECT_FALSE(saida.contains("Signature is Valid."))
            << c.onde << ": " << saida.toStdString();
    }
}

TEST_F(Assinatura, A1LegadoComRc2AbreEAssina) {
    const QString legado = pki_->pfx_legado();
    const QString info =
        saida_de("openssl", {"pkcs12", "-info", "-noout", "-legacy", "-in", legado, "-passin",
                             QStringLiteral("pass:") + PkiTeste::SENHA});
    ASSERT_TRUE(info.contains("RC2")) << info.toStdString();
    auto s = a1(legado);
    ASSERT_TRUE(s);
    esperar_valido(pdfsig(assinar(*s, "legado.pdf")));
}

TEST_F(Assinatura, ErrosDoA1VoltamComoValoresEmPortugues) {
    gravar(caminho("texto.pfx"), "isto não é um certificado\n");
    const struct {
        QString arquivo;
        QByteArray senha;
        Falha falha;
        const char* trecho;
    } casos[] = {
        {pki_->pfx(), "errada", Falha::SenhaIncorreta, "senha do certificado está incorreta"},
        {pki_->pfx(), "", Falha::SenhaIncorreta, "senha do certificado está incorreta"},
        {pki_->pfx_vencido(), PkiTeste::SENHA, Falha::CertificadoVencido, "venceu em"},
        {pki_->pfx_futuro(), PkiTeste::SENHA, Falha::CertificadoFuturo, "só é válido a partir de"},
        {pki_->pfx_sem_assinatura(), PkiTeste::SENHA, Falha::SemAssinaturaDigital,
         "não permite assinatura digital"},
        {pki_->pfx_curto(), PkiTeste::SENHA, Falha::ChaveCurta,
         "A chave deste certificado tem 1024 bits; a ICP-Brasil exige pelo menos 2048."},
        {caminho("nao_existe.pfx"), PkiTeste::SENHA, Falha::ArquivoInvalido, "não existe"},
        {caminho("texto.pfx"), PkiTeste::SENHA, Falha::ArquivoInvalido, "não é um certificado A1"},
    };
    for (const auto& c : casos) {
        const auto r = abrir_a1(c.arquivo, c.senha);
        ASSERT_FALSE(r.ok()) << c.trecho;
        EXPECT_EQ(r.erro().falha, c.falha) << r.erro().mensagem.toStdString();
        EXPECT_TRUE(r.erro().mensagem.contains(QString::fromUtf8(c.trecho)))
            << r.erro().mensagem.toStdString();
    }
}

TEST_F(Assinatura, NaoRepudioSemAssinaturaDigitalAssina) {
    auto s = a1(pki_->pfx_nao_repudio());
    ASSERT_TRUE(s);
    esperar_valido(pdfsig(assinar(*s, "nao_repudio.pdf")));
}

// The serial numbers of what abrir_certificados_* returned, in order.
QStringList series(const Signatarios& s) {
    QStringList saida;
    for (const auto& c : s)
        saida << c->identificador().section('#', -1);
    return saida;
}

TEST_F(Assinatura, VariosCertificadosNoArquivoOuNoTokenSoOsValidos) {
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    // The renewal beside the expired one; two valid ones, the longer-lived first.
    const auto renovado = abrir_certificados_a1(pki_->pfx_renovado(), PkiTeste::SENHA, agora);
    ASSERT_TRUE(renovado.ok()) << renovado.erro().mensagem.toStdString();
    EXPECT_EQ(series(renovado.valor()), QStringList{"14"});
    EXPECT_TRUE(renovado.valor()[0]->cadeia_completa());
    const auto dois = abrir_certificados_a1(pki_->pfx_dois_validos(), PkiTeste::SENHA, agora);
    ASSERT_TRUE(dois.ok()) << dois.erro().mensagem.toStdString();
    EXPECT_EQ(series(dois.valor()), (QStringList{"0A", "15"}));
    EXPECT_EQ(dois.valor()[0]->titular(), "FULANA DE TAL:12345678909");
    EXPECT_EQ(dois.valor()[0]->emissor(), "AC Intermediaria de Teste");
    EXPECT_NE(dois.valor()[0]->identificador(), dois.valor()[1]->identificador());
    // Once the renewal has expired as well, the newest of the two is the one named.
    const auto depois =
        abrir_certificados_a1(pki_->pfx_renovado(), PkiTeste::SENHA, agora.addDays(800));
    ASSERT_FALSE(depois.ok());
    EXPECT_EQ(depois.erro().falha, Falha::CertificadoVencido);
    EXPECT_TRUE(depois.erro().mensagem.contains(agora.addDays(730).toString("yyyy")))
        << depois.erro().mensagem.toStdString();

    // The same on a token, where the expired certificate comes first.
    const auto token = abrir_certificados_a3(pki_->preparar_token_renovado(), PkiTeste::PIN, agora);
    ASSERT_TRUE(token.ok()) << token.erro().mensagem.toStdString();
    EXPECT_EQ(series(token.valor()), QStringList{"14"});
    ASSERT_EQ(token.valor()[0]->cadeia().size(), 1u);
    // Up to the root, which validators hold themselves.
    EXPECT_TRUE(token.valor()[0]->cadeia_completa());
    esperar_valido(pdfsig(assinar(*token.valor()[0], "token_renovado.pdf")));
}

TEST_F(Assinatura, CadeiaIncompletaCompletadaComOArquivoDaAc) {
    gravar(caminho("lixo.crt"), "não é um certificado");
    const struct {
        QString arquivo;
        const char* trecho; // empty: the chain is completed
    } casos[] = {
        {caminho("lixo.crt"), "não contém certificados legíveis"},
        {pki_->medico_pem(), "não contém o certificado de quem emitiu o de FULANA"},
        {caminho("nao_existe.crt"), "não existe"},
        {pki_->cadeia_pem(), ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo.toStdString());
        auto s = a1(pki_->pfx_sem_cadeia());
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->cadeia_completa());
        const auto erro = completar_cadeia(*s, c.arquivo);
        if (*c.trecho) {
            ASSERT_TRUE(erro.has_value());
            EXPECT_EQ(erro->falha, Falha::CadeiaInvalida);
            EXPECT_TRUE(erro->mensagem.contains(QString::fromUtf8(c.trecho)))
                << erro->mensagem.toStdString();
            EXPECT_FALSE(s->cadeia_completa());
            // Signed as it is, the issuer is unknown to a validator that trusts only the root.
            EXPECT_FALSE(pdfsig(assinar(*s, "sem_cadeia.pdf")).contains("Certificate is Trusted"));
        } else {
            EXPECT_FALSE(erro.has_value()) << erro->mensagem.toStdString();
            EXPECT_TRUE(s->cadeia_completa());
            EXPECT_EQ(s->cadeia().size(), 2u);
            esperar_valido(pdfsig(assinar(*s, "cadeia_completada.pdf")));
        }
    }
}

TEST_F(Assinatura, A3NoSoftHsmValidoEConfiavelParaOPdfsig) {
    const QString modulo = pki_->preparar_token();
    auto r = abrir_a3(modulo, PkiTeste::PIN);
    ASSERT_TRUE(r.ok()) << r.erro().mensagem.toStdString();
    // The intermediate came from the token; the root is not on it.
    ASSERT_EQ(r.valor()->cadeia().size(), 1u);
    esperar_valido(pdfsig(assinar(*r.valor(), "a3.pdf")));
}

TEST_F(Assinatura, A3PinIncorreto) {
    const QString modulo = pki_->preparar_token();
    const auto r = abrir_a3(modulo, "000000");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro().falha, Falha::PinIncorreto);
    EXPECT_TRUE(r.erro().mensagem.contains("PIN")) << r.erro().mensagem.toStdString();
}

TEST_F(Assinatura, A3SemTokenOuComModuloQueNaoCarrega) {
    const auto sem_token = abrir_a3(pki_->preparar_sem_token(), PkiTeste::PIN);
    ASSERT_FALSE(sem_token.ok());
    EXPECT_EQ(sem_token.erro().falha, Falha::TokenAusente);
    EXPECT_TRUE(sem_token.erro().mensagem.contains("Nenhum token ou cartão"));

    gravar(caminho("falso.so"), "não é uma biblioteca");
    // A real library that is not a PKCS#11 module.
    const QString zlib = QFile::exists("/lib/x86_64-linux-gnu/libz.so.1")
                             ? QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1")
                             : QStringLiteral("/usr/lib/x86_64-linux-gnu/libz.so.1");
    for (const QString& modulo : {caminho("nao_existe.so"), caminho("falso.so"), zlib}) {
        const auto r = abrir_a3(modulo, PkiTeste::PIN);
        ASSERT_FALSE(r.ok()) << modulo.toStdString();
        EXPECT_EQ(r.erro().falha, Falha::ModuloInvalido) << r.erro().mensagem.toStdString();
        EXPECT_TRUE(r.erro().mensagem.contains("PKCS#11")) << r.erro().mensagem.toStdString();
    }
}

TEST_F(Assinatura, ModuloQueFalhaNomeiaOCaminhoEscolhidoEmPortugues) {
    // A name Qt's loader would have turned into others ("liblibtoken.so", a hardware-capability
    // folder) before giving up with the last one in English.
    QDir().mkpath(caminho("token"));
    gravar(caminho("token/libtoken.so"), "não é uma biblioteca");
    const struct {
        QString modulo;
        const char* trecho;
    } casos[] = {
        {caminho("token/libtoken.so"), "não pôde ser carregado"},
        {caminho("token/libtoken"), "não existe"},
        {caminho("token/sumido.so"), "não existe"},
    };
    for (const auto& c : casos) {
        const auto r = abrir_a3(c.modulo, PkiTeste::PIN);
        ASSERT_FALSE(r.ok());
        const QString& m = r.erro().mensagem;
        EXPECT_TRUE(m.startsWith("O módulo PKCS#11 \"" + c.modulo + "\" ")) << m.toStdString();
        EXPECT_TRUE(m.contains(QString::fromUtf8(c.trecho))) << m.toStdString();
        EXPECT_FALSE(m.contains("liblibtoken")) << m.toStdString();
        EXPECT_FALSE(m.contains("Cannot load")) << m.toStdString();
    }
}

TEST_F(Assinatura, DuasViasNaoSaoAssinadas) {
    auto s = a1(pki_->pfx());
    ASSERT_TRUE(s);
    auto conteudo = medifolha::teste::pagina_completa();
    conteudo.duas_vias = true;
    const std::vector<unsigned char> bytes = medifolha::documento::compor_pagina(conteudo);
    const auto r = assinar_pdf(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size())),
                               PRESCRITOR, *s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erro().falha, Falha::PdfInvalido);
    EXPECT_TRUE(r.erro().mensagem.contains("uma só via")) << r.erro().mensagem.toStdString();
}

// A signer whose key refuses to sign, as a token pulled out mid-way does.
class Recusa final : public Signatario {
public:
    explicit Recusa(X509* c) : Signatario(c, {}) {}
    Resultado<QByteArray> assinar(QByteArrayView) override {
        return Erro{Falha::AssinaturaRecusada, QStringLiteral("recusada")};
    }
};

TEST_F(Assinatura, ArquivoGravadoInteiroUmaVezENadaQuandoFalha) {
    auto s = a1(pki_->pfx());
    ASSERT_TRUE(s);
    const QString destino = assinar(*s, "gravado.pdf");
    const auto esperado = assinar_pdf(*pagina_, PRESCRITOR, *s, {Formato::CadesEtsi, MOMENTO});
    ASSERT_TRUE(esperado.ok());
    EXPECT_EQ(ler(destino), esperado.valor());

    FILE* f = fopen(pki_->medico_pem().toLocal8Bit().constData(), "r");
    ASSERT_TRUE(f);
    X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    Recusa recusa(c);
    const QStringList antes = QDir(pasta_->path()).entryList(QDir::Files);
    const auto erro = salvar_pdf_assinado(destino, *pagina_, PRESCRITOR, recusa, {});
    ASSERT_TRUE(erro.has_value());
    EXPECT_EQ(erro->falha, Falha::AssinaturaRecusada);
    EXPECT_EQ(ler(destino), esperado.valor());
    EXPECT_EQ(QDir(pasta_->path()).entryList(QDir::Files), antes);
}

} // namespace
