/*
 * Moves the signing settings to and from the saved data, and carries a signature from the typed
 * secret to the written file. The secret leaves DialogoSegredo through tomar_segredo and travels
 * in a PedidoAssinatura to abrir_certificados, which opens the A1 file or A3 token with it. One
 * opened certificate must then be put in the request's signatario before gravar_assinado runs.
 * Both steps leave their outcome in the request, in abertos and erro.
 */
#include "app/salvar_assinado.h"

#include "app/textos.h"
#include "assinatura/modulos.h"
#include "document/tipos.h"
#include "mupdf/contexto.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <openssl/crypto.h>

#include <chrono>

namespace medifolha {

namespace a = armazenamento;

DadosAssinatura assinatura_de(const a::Mapa& dados) {
    const auto texto = [&](const char* chave) {
        return QString::fromStdString(dados.valor(chave));
    };
    // Filled by position, so the order must match the fields of DadosAssinatura: two neighbouring
    // texts swapped here would still compile.
    return {a::ligado(dados.valor(a::ASSINATURA_LIGADA)),
            a::ligado(dados.valor(a::ASSINATURA_TOKEN)),
            texto(a::ASSINATURA_ARQUIVO_A1),
            texto(a::ASSINATURA_MODULO_A3),
            texto(a::ASSINATURA_CRM),
            texto(a::ASSINATURA_UF),
            a::ligado(dados.valor(a::ASSINATURA_FORMATO_PBAD))};
}

// Sets the same seven keys assinatura_de reads and leaves the map's other entries alone; a key
// added to one function belongs in the other too.
void guardar_assinatura(a::Mapa& dados, const DadosAssinatura& assinatura) {
    dados[a::ASSINATURA_LIGADA] = a::como_ligado(assinatura.ligada);
    dados[a::ASSINATURA_TOKEN] = a::como_ligado(assinatura.token);
    dados[a::ASSINATURA_ARQUIVO_A1] = assinatura.arquivo_a1.toStdString();
    dados[a::ASSINATURA_MODULO_A3] = assinatura.modulo_a3.toStdString();
    dados[a::ASSINATURA_CRM] = assinatura.crm.toStdString();
    dados[a::ASSINATURA_UF] = assinatura.uf.toStdString();
    dados[a::ASSINATURA_FORMATO_PBAD] = a::como_ligado(assinatura.formato_pbad);
}

// The chosen path goes in first, ahead of the registered modules and the usual ones found on disk,
// so that it heads the list and can be dropped at the end.
QStringList modulos_oferecidos(const QString& escolhido) {
    QStringList caminhos;
    if (!escolhido.isEmpty())
        caminhos << escolhido;
    for (const assinatura::ModuloRegistrado& m : assinatura::modulos_registrados())
        caminhos << m.caminho;
    // Where the tokens sold with ICP-Brasil certificates install their modules.
    static const char* const usuais[] = {
#ifdef _WIN32
        "C:/Windows/System32/eTPKCS11.dll",     // SafeNet Authentication Client
        "C:/Windows/System32/aetpkss1.dll",     // SafeSign
        "C:/Windows/System32/eps2003csp11.dll", // ePass2003
        "C:/Windows/System32/WDPKCS.dll",       // Watchdata
        "C:/Program Files/OpenSC Project/OpenSC/pkcs11/opensc-pkcs11.dll",
#else
        "/usr/lib/libeToken.so",
        "/usr/lib/libaetpkss.so",
        "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so",
#endif
    };
    for (const char* usual : usuais) {
        const QString caminho = QString::fromUtf8(usual);
        if (QFileInfo::exists(caminho))
            caminhos << caminho;
    }
    // The maker's path is often a link to the registered module (OpenSC's is), and the one
    // chosen may be another path to an offered one.
    caminhos = assinatura::um_por_arquivo(caminhos);
    // Relies on um_por_arquivo keeping the first path in its place. With nothing chosen, the first
    // entry is a real offer and stays.
    if (!escolhido.isEmpty())
        caminhos.removeFirst();
    return caminhos;
}

bool pode_assinar(std::string_view tipo_receita, QDate hoje) {
    using namespace std::chrono;
    // An invalid QDate becomes 0/0/0, which is no calendar day (its ok() is false), instead of
    // numbers taken from a date that has none.
    const year_month_day dia =
        hoje.isValid()
            ? year_month_day{year{hoje.year()}, month{static_cast<unsigned>(hoje.month())},
                             day{static_cast<unsigned>(hoje.day())}}
            : year_month_day{};
    return documento::tipo_de_documento(tipo_receita).pode_assinar(dia);
}

void apagar(QByteArray& segredo) {
    // The optimiser may drop a plain fill of memory about to be freed, but not OPENSSL_cleanse.
    // data() detaches a shared array, so another copy would keep its bytes.
    if (!segredo.isEmpty())
        OPENSSL_cleanse(segredo.data(), static_cast<size_t>(segredo.size()));
    segredo.clear();
}

DialogoSegredo::DialogoSegredo(QWidget* pai, const QString& titulo, const QString& rotulo,
                               const QString& botao)
    : QDialog(pai) {
    setWindowTitle(titulo);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* texto = new QLabel(rotulo);
    texto->setTextFormat(Qt::PlainText);
    texto->setWordWrap(true);
    texto->setFont(QFont(QStringLiteral("Arial"), 10));
    layout->addWidget(texto);
    entrada = new QLineEdit;
    entrada->setEchoMode(QLineEdit::Password);
    entrada->setFont(QFont(QStringLiteral("Arial"), 11));
    // Nothing typed here goes to the clipboard or to another program's input methods.
    entrada->setContextMenuPolicy(Qt::NoContextMenu);
    entrada->setAttribute(Qt::WA_InputMethodEnabled, false);
    entrada->setAccessibleName(titulo);
    texto->setBuddy(entrada);
    layout->addWidget(entrada);
    auto* botoes = new QDialogButtonBox;
    botao_assinar = botoes->addButton(botao.isEmpty() ? textos::botao_assinar : botao,
                                      QDialogButtonBox::AcceptRole);
    botao_cancelar = botoes->addButton(textos::botao_cancelar, QDialogButtonBox::RejectRole);
    botao_assinar->setDefault(true);
    layout->addWidget(botoes);
    connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(380);
    entrada->setFocus(Qt::OtherFocusReason);
}

DialogoSegredo::~DialogoSegredo() {
    entrada->clear();
}

// Call it once the dialog has closed, as result() decides the answer. Accepting with nothing typed
// gives an empty array, not nullopt, and so does a second call after accepting.
std::optional<QByteArray> DialogoSegredo::tomar_segredo() {
    QString texto = entrada->text();
    entrada->clear();
    if (result() != QDialog::Accepted) {
        texto.fill(QChar(u'\0'));
        return std::nullopt;
    }
    QByteArray segredo = texto.toUtf8();
    texto.fill(QChar(u'\0'));
    return segredo;
}

void abrir_certificados(PedidoAssinatura& p) {
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    p.abertos = p.config.token ? assinatura::abrir_certificados_a3(p.certificado, p.segredo, agora)
                               : assinatura::abrir_certificados_a1(p.certificado, p.segredo, agora);
    // Wiped whether or not the opening worked, so another try needs the secret set again.
    apagar(p.segredo);
    if (p.abertos->ok() && !p.cadeia.isEmpty()) {
        // A file that does not fit this certificate is no reason to refuse it: its chain is
        // then looked at as it is.
        for (auto& s : p.abertos->valor())
            if (!s->cadeia_completa())
                assinatura::completar_cadeia(*s, p.cadeia);
    }
}

// Dereferences p.signatario, which must be set. The page goes as a view, without a copy, so
// p.pagina must stay unchanged until the call returns.
void gravar_assinado(PedidoAssinatura& p) {
    p.erro = assinatura::salvar_pdf_assinado(p.caminho,
                                             QByteArrayView(p.pagina.data(), std::ssize(p.pagina)),
                                             p.prescritor, *p.signatario, p.opcoes);
}

// The expiry is turned to local time before its day is taken: 02:00 UTC on 1 January shows as
// 31/12 at UTC-3. One arg() call fills all three places, so a "%2" inside a holder's name stays as
// it is.
QString descrever(const assinatura::Signatario& s) {
    return textos::opcao_certificado.arg(
        s.titular(), s.emissor(),
        s.valido_ate().toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy")));
}

} // namespace medifolha
