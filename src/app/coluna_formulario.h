#pragma once
// The left half of the window: the form's column scrolling in it, and under it, while the pane
// is too short for the whole column, the command row standing still.

#include "app/guarda.h"

#include <QWidget>

class QPushButton;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace medifolha {

class Cabecalho;
class Formulario;
class LinhaComandos;

class ColunaFormulario : public QWidget {
    Q_OBJECT

public:
    explicit ColunaFormulario(Guarda guarda);

    // The column built inside scrollable_frame, with the form and the command row in it.
    void montar(QVBoxLayout* coluna, Formulario* formulario, LinhaComandos* comandos);

    // Fits the form's column to the pane's height: as built when it fits; else the body
    // gives up height (down to a few lines), then the commands stay under the scrolling form.
    void acomodar_coluna();
    // Whether the command row now stands under the scrolling form rather than in it.
    bool comandos_fixos() const;

    // The donation button and the kind's chooser, first in the column.
    void criar_botao_doacao(QVBoxLayout* coluna);

    Cabecalho* cabecalho = nullptr;
    QPushButton* botao_doacao = nullptr;
    QScrollArea* canvas_form = nullptr;
    QScrollBar* scrollbar = nullptr;
    // What scrolls: the column.
    QWidget* scrollable_frame = nullptr;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    Guarda guarda_;
    QWidget* const left_frame = this;
    QVBoxLayout* coluna_ = nullptr;
    Formulario* formulario_ = nullptr;
    LinhaComandos* comandos_ = nullptr;
    // Under the scrolling form: holds the command row while the pane is too short for all.
    QWidget* base_comandos_ = nullptr;
    bool acomodando_ = false;
};

} // namespace medifolha
