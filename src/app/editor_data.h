#pragma once
// The issue date's entry: typed as bare digits, shown as DD/MM/AAAA. It owns the entry's key
// handling and masks whatever else changes its text.

#include "app/guarda.h"

#include <QObject>

class QKeyEvent;
class QLineEdit;

namespace medifolha {

class EditorData : public QObject {
public:
    // Takes over `linha`'s editing; lives as long as the entry (its child).
    EditorData(QLineEdit* linha, Guarda guarda);

    // A key pressed in a date entry: edits it through its digits. True when the key was used.
    static bool formatar(QLineEdit* linha, const QKeyEvent* tecla);

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    void remascarar();

    QLineEdit* linha_;
    Guarda guarda_;
};

} // namespace medifolha
