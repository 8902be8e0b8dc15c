#pragma once
// The top of the form: the donation button and the kind of sheet's chooser. Both are used
// seldom, so they are the first to give up room when the pane is short: side by side on one
// line instead of each on its own.

#include <QWidget>

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;

namespace medifolha {

class Cabecalho : public QWidget {
    Q_OBJECT

public:
    explicit Cabecalho(QWidget* pai = nullptr);

    QPushButton* doacao = nullptr;
    // "Tipo de documento:": one entry per kind of document, filled by the window.
    QLabel* rotulo_tipo = nullptr;
    QComboBox* tipo = nullptr;

    // On one line (short pane) or as built: the button centred on its own line, the caption
    // above the chooser.
    void compactar(bool compacto);
    bool compacto() const { return compacto_; }

private:
    QBoxLayout* linhas_ = nullptr;
    QBoxLayout* escolha_ = nullptr;
    bool compacto_ = false;
};

} // namespace medifolha
