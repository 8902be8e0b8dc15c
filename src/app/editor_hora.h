#pragma once
// A time entry (the attendance's arrival and departure): typed as bare digits, shown as HH:MM.
// It owns the entry's key handling, as the date's entry does, masks whatever else changes its
// text, and refuses a digit that would make no time of the day, saying why beside the entry.

#include "app/guarda.h"

#include <QObject>
#include <QString>

class QKeyEvent;
class QLineEdit;

namespace medifolha {

class EditorHora : public QObject {
public:
    // Takes over `linha`'s editing; lives as long as the entry (its child).
    EditorHora(QLineEdit* linha, Guarda guarda);

    // What the entry said of the last key or paste it refused; empty once an edit is taken.
    const QString& recusa() const { return recusa_; }

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    bool formatar(const QKeyEvent* tecla);
    void remascarar();
    void recusar(const QString& mensagem);

    QLineEdit* linha_;
    Guarda guarda_;
    QString recusa_;
};

} // namespace medifolha
