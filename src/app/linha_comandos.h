#pragma once
// The commands under the form: the printer chooser, print, save as PDF, the two-copies option
// and the settings. It only holds the controls; the window wires what they start.

#include "output/impressao.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace medifolha {

class LinhaComandos : public QWidget {
    Q_OBJECT

public:
    LinhaComandos(std::shared_ptr<saida::ServicoImpressao> impressao, bool duas_vias,
                  QWidget* pai = nullptr);

    QComboBox* impressoras = nullptr; // a SeletorImpressoras, filled as the service answers
    QPushButton* imprimir = nullptr;
    QPushButton* salvar = nullptr;
    // Shown while signing is on in the settings.
    QPushButton* salvar_assinado = nullptr;
    QCheckBox* duas_vias = nullptr;
    QPushButton* configuracoes = nullptr;
    QPushButton* nova_receita = nullptr;
    QPushButton* historico = nullptr;
    // Opens the menu of every command with its key.
    QPushButton* menu = nullptr;
};

} // namespace medifolha
