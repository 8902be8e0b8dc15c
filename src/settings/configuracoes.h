#pragma once
// The small modal dialog that chooses the logo and the watermark images.

#include "app/guarda.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace medifolha {

class DialogoConfiguracoes : public QDialog {
    Q_OBJECT

public:
    // `escolher_imagem` shows the open-file dialog and returns the chosen path (empty when
    // cancelled); `ao_salvar` is run by "Salvar" with this dialog and decides itself whether the
    // dialog closes. Every handler of the dialog runs inside `guarda`.
    DialogoConfiguracoes(QWidget* pai, const QString& logo, const QString& marca,
                         std::function<QString()> escolher_imagem,
                         std::function<void(DialogoConfiguracoes*)> ao_salvar, Guarda guarda);

    QString texto_logo() const;
    QString texto_marca() const;

    // Lets the user pick an image and puts its path, whole, into `entry_alvo`.
    void localizar_arquivo(QLineEdit* entry_alvo);

    QLineEdit* ent_logo = nullptr;
    QLineEdit* ent_water = nullptr;
    QPushButton* botao_localizar_logo = nullptr;
    QPushButton* botao_localizar_marca = nullptr;
    QPushButton* botao_salvar = nullptr;
    // Say, under each entry, when its path names nothing.
    QLabel* nota_logo = nullptr;
    QLabel* nota_marca = nullptr;

private:
    std::function<QString()> escolher_imagem_;
};

} // namespace medifolha
