#pragma once
// The commands under the form: the printer chooser, print, save as PDF, the two-copies option
// and the settings. It only holds the controls; the window wires what they start.

#include "output/impressao.h"

#include <QWidget>

#include <memory>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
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

    // As built, or shorter for a short pane: the printer's caption beside its chooser, the
    // big buttons one line high, and the settings (used seldom) a small button beside the
    // history's, or on a line of its own under them when `largura` cannot hold the four.
    void compactar(bool compacto, int largura);
    bool compacto() const { return compacto_; }

private:
    QBoxLayout* linha_impressora_ = nullptr;
    QHBoxLayout* caixa_salvar_ = nullptr;
    QHBoxLayout* caixa_assinado_ = nullptr;
    QHBoxLayout* linha_vias_ = nullptr;
    QHBoxLayout* caixa_configuracoes_ = nullptr;
    bool compacto_ = false;
    bool configuracoes_na_linha_ = false;
};

} // namespace medifolha
