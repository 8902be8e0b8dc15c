#pragma once
// The window's side of signed PDFs: the settings as the saved-data file keeps them, the rule on
// which sheets may still be signed, the password or PIN dialog, and the signature made off the
// window's thread.

#include "assinatura/assinatura.h"
#include "document/pagina.h"
#include "document/tipos.h"
#include "settings/secao_assinatura.h"
#include "storage/dados.h"

#include <QByteArray>
#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string_view>

class QLineEdit;
class QPushButton;

namespace medifolha {

// The signing settings in the saved-data file, and back (an empty value for what is off).
DadosAssinatura assinatura_de(const armazenamento::Mapa& dados);
void guardar_assinatura(armazenamento::Mapa& dados, const DadosAssinatura& assinatura);

// The token modules to offer in the settings: those the system registers, then the usual
// makers' ones where they are installed, each module file once and none that is the file
// `escolhido` already names.
QStringList modulos_oferecidos(const QString& escolhido = {});

// The last day an antimicrobial or special-control prescription may be issued as a signed
// file outside the national system (SNCR), which this program does not reach.
inline const QDate ULTIMO_DIA_ELETRONICA_CONTROLADA{
    static_cast<int>(documento::ULTIMO_DIA_ASSINATURA_CONTROLADA.year()),
    static_cast<int>(static_cast<unsigned>(documento::ULTIMO_DIA_ASSINATURA_CONTROLADA.month())),
    static_cast<int>(static_cast<unsigned>(documento::ULTIMO_DIA_ASSINATURA_CONTROLADA.day()))};

// Whether a sheet of kind `tipo_receita` may be signed on `hoje`, as its kind says
// (TipoDocumento::pode_assinar): the simple one always, the antimicrobial and special-control
// ones until ULTIMO_DIA_ELETRONICA_CONTROLADA.
bool pode_assinar(std::string_view tipo_receita, QDate hoje);

// The password or the PIN, typed unseen. What it holds is wiped as soon as it is read.
class DialogoSegredo : public QDialog {
    Q_OBJECT

public:
    // `botao` names the confirming button (empty: "Assinar").
    DialogoSegredo(QWidget* pai, const QString& titulo, const QString& rotulo,
                   const QString& botao = {});
    ~DialogoSegredo() override;

    // What was typed, taken out of the entry (which is emptied); nothing when cancelled.
    std::optional<QByteArray> tomar_segredo();

    QLineEdit* entrada = nullptr;
    QPushButton* botao_assinar = nullptr;
    QPushButton* botao_cancelar = nullptr;
};

// Overwrites the bytes, then empties the array.
void apagar(QByteArray& segredo);

// One signature on its way, from the password to the file: what the window and the signing
// worker hand each other, one of them at a time.
struct PedidoAssinatura {
    DadosAssinatura config;
    QString certificado; // the A1 file or the token's module
    QString cadeia;      // the certification authority's file the settings keep, if any
    QByteArray segredo;  // wiped as soon as the certificate is open
    std::optional<assinatura::Resultado<assinatura::Signatarios>> abertos;
    std::unique_ptr<assinatura::Signatario> signatario;
    assinatura::Prescritor prescritor;
    assinatura::Opcoes opcoes;
    documento::ConteudoPagina conteudo;
    std::string falha_logo;
    std::vector<unsigned char> pagina;
    QString caminho;
    std::optional<assinatura::Erro> erro;

    PedidoAssinatura() = default;
    PedidoAssinatura(const PedidoAssinatura&) = delete;
    PedidoAssinatura& operator=(const PedidoAssinatura&) = delete;
    ~PedidoAssinatura() { apagar(segredo); }
};

// On the worker: the certificates opened with the password or PIN (then wiped), their chains
// completed from the settings' authority file when it serves.
void abrir_certificados(PedidoAssinatura& pedido);
// On the worker: the page signed and written at `caminho` (nothing there on failure).
void gravar_assinado(PedidoAssinatura& pedido);

// How a certificate is offered for choosing: holder, issuer and last day of validity.
QString descrever(const assinatura::Signatario& s);

} // namespace medifolha
