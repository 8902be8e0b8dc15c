#pragma once
// The form: one caption and one input per row of the field table, prefilled from the saved
// values. It reads its inputs and says when one is left; what that starts is the window's.

#include "app/campos.h"
#include "app/guarda.h"
#include "storage/dados.h"

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPlainTextEdit;

#include <functional>
#include <utility>
#include <vector>

namespace medifolha {

class Formulario : public QWidget {
    Q_OBJECT

public:
    // The body's lines of text: as many as the pane allows, from the first down to the second.
    static constexpr int LINHAS_CORPO = 14;
    static constexpr int LINHAS_CORPO_MINIMAS = 6;

    Formulario(const armazenamento::Mapa& anteriores, Guarda guarda, QWidget* pai = nullptr);

    // Caption -> input, in the table's order (hidden optional rows included).
    const std::vector<std::pair<QString, QWidget*>>& entradas() const { return entradas_; }
    QWidget* entrada(const QString& caption) const;
    // The text of one of the form's inputs.
    static QString texto_de(const QWidget* entrada);
    // The table's row of one of the form's inputs, or nullptr.
    static const Campo* campo_de(const QObject* entrada);

    // The body's height for so many lines of text, and setting it (the window gives up the
    // body's height first when the pane is short). A kind without a body takes no room for it:
    // hidden, it is 0 and keeps its height for when it is shown.
    int altura_corpo(int linhas) const;
    void definir_altura_corpo(int altura);
    int altura_corpo_atual() const;

    // The captions close to their inputs (a short pane) or as built, a line apart.
    void compactar(bool compacto);
    bool compacto() const { return compacto_; }
    // How far below the form's top the body's text starts (hidden rows take no room).
    int altura_acima_do_corpo() const;

    // Shows each optional row for which `visivel` says so, hides the others, and captions
    // each row as `tipo` shows it (Campo::com_atalho).
    void mostrar_linhas_opcionais(const documento::TipoDocumento& tipo,
                                  const std::function<bool(const Campo&)>& visivel);

signals:
    // An input lost the focus to another part of the window (not to a dialog or another
    // program), or a check box was changed (done at once).
    void campo_deixado();

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    QWidget* criar_entrada(const Campo& campo, const QString& inicial);
    bool com_corpo() const;
    bool sair_do_corpo(QObject* alvo, const QKeyEvent* tecla);

    Guarda guarda_;
    std::vector<std::pair<QString, QWidget*>> entradas_;
    QPlainTextEdit* corpo_ = nullptr;
    // The caption and the entry of each optional row, shown or hidden together.
    std::vector<std::pair<const Campo*, std::vector<QWidget*>>> linhas_opcionais_;
    // What names each row: its caption above the input, or the check box itself.
    std::vector<std::pair<const Campo*, QWidget*>> rotulos_;
    // Each caption's box, whose top margin is the gap from the row above.
    std::vector<QHBoxLayout*> legendas_;
    bool compacto_ = false;
};

} // namespace medifolha
