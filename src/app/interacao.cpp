#include "app/interacao.h"

#include "app/salvar_assinado.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace medifolha {

std::optional<QByteArray> Interacao::pedir_segredo(QWidget* pai, const QString& titulo,
                                                   const QString& rotulo, const QString& botao) {
    DialogoSegredo dialogo(pai, titulo, rotulo, botao);
    dialogo.exec();
    return dialogo.tomar_segredo();
}

std::optional<int> Interacao::escolher(QWidget* pai, const QString& titulo, const QString& rotulo,
                                       const QStringList& opcoes, int inicial) {
    QInputDialog dialogo(pai);
    dialogo.setWindowTitle(titulo);
    dialogo.setLabelText(rotulo);
    // The dialog's label does not wrap by itself: a long question would make the dialog wider
    // than the screen, its text cut and its buttons out of reach.
    if (auto* texto = dialogo.findChild<QLabel*>())
        texto->setWordWrap(true);
    dialogo.setComboBoxItems(opcoes);
    dialogo.setComboBoxEditable(false);
    if (inicial >= 0 && inicial < opcoes.size())
        dialogo.setTextValue(opcoes[inicial]);
    dialogo.setOkButtonText(QStringLiteral("OK"));
    dialogo.setCancelButtonText(QStringLiteral("Cancelar"));
    if (dialogo.exec() != QDialog::Accepted)
        return std::nullopt;
    const qsizetype i = opcoes.indexOf(dialogo.textValue());
    return i < 0 ? std::nullopt : std::optional<int>(static_cast<int>(i));
}

void InteracaoQt::mensagem(QWidget* pai, Tipo tipo, const QString& titulo, const QString& texto) {
    const QMessageBox::Icon icone = tipo == Tipo::Informacao ? QMessageBox::Information
                                    : tipo == Tipo::Aviso    ? QMessageBox::Warning
                                                             : QMessageBox::Critical;
    QMessageBox caixa(icone, titulo, texto, QMessageBox::Ok, pai);
    // Names and paths in the text are shown as typed, never read as markup.
    caixa.setTextFormat(Qt::PlainText);
    caixa.exec();
}

bool InteracaoQt::perguntar(QWidget* pai, const QString& titulo, const QString& texto) {
    QMessageBox caixa(QMessageBox::Question, titulo, texto, QMessageBox::NoButton, pai);
    caixa.setTextFormat(Qt::PlainText);
    QPushButton* sim = caixa.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    QPushButton* nao = caixa.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
    // The safe answer is the one Enter (and Escape) gives.
    caixa.setDefaultButton(nao);
    caixa.setEscapeButton(nao);
    caixa.exec();
    return caixa.clickedButton() == sim;
}

QString InteracaoQt::arquivo_para_salvar(QWidget* pai, const QString& filtro, const QString& sufixo,
                                         const QString& sugestao) {
    QFileDialog dialogo(pai);
    dialogo.setAcceptMode(QFileDialog::AcceptSave);
    dialogo.setFileMode(QFileDialog::AnyFile);
    dialogo.setNameFilter(filtro);
    dialogo.setDefaultSuffix(sufixo);
    if (!sugestao.isEmpty()) {
        const QFileInfo sugerido(sugestao);
        if (sugerido.isAbsolute())
            dialogo.setDirectory(sugerido.absolutePath());
        dialogo.selectFile(sugerido.fileName());
    }
    if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty())
        return {};
    return dialogo.selectedFiles().constFirst();
}

QString InteracaoQt::arquivo_para_abrir(QWidget* pai, const QString& titulo,
                                        const QString& filtro) {
    QFileDialog dialogo(pai, titulo);
    dialogo.setAcceptMode(QFileDialog::AcceptOpen);
    dialogo.setFileMode(QFileDialog::ExistingFile);
    dialogo.setNameFilter(filtro);
    if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty())
        return {};
    return dialogo.selectedFiles().constFirst();
}

std::optional<QString> InteracaoQt::pedir_texto(QWidget* pai, const QString& titulo,
                                                const QString& rotulo, const QString& inicial) {
    QInputDialog dialogo(pai);
    dialogo.setWindowTitle(titulo);
    dialogo.setLabelText(rotulo);
    dialogo.setTextValue(inicial);
    dialogo.setOkButtonText(QStringLiteral("OK"));
    dialogo.setCancelButtonText(QStringLiteral("Cancelar"));
    if (dialogo.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialogo.textValue();
}

} // namespace medifolha
