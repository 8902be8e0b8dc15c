#pragma once
// The body's command that writes the quantity at the cursor in words ("30" -> "30 (trinta)"):
// Ctrl+E while the body has the focus, and an item of the body's context menu. One step of
// the body's undo.

#include "app/guarda.h"

#include <QObject>

class QAction;
class QPlainTextEdit;

namespace medifolha {

class ComandoExtenso : public QObject {
public:
    // Adds the command to `corpo`; lives as long as the body (its child).
    ComandoExtenso(QPlainTextEdit* corpo, Guarda guarda);

    QAction* acao() const { return acao_; }

    // Writes the words of the number at `corpo`'s insertion point. False, with a beep, when
    // the cursor is on no whole quantity from 0 to 9,999.
    static bool escrever(QPlainTextEdit* corpo);

private:
    QPlainTextEdit* corpo_;
    QAction* acao_;
};

} // namespace medifolha
