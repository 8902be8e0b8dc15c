#pragma once
// The issue date's entry: typed as bare digits, shown as DD/MM/AAAA. It owns the entry's key
// handling and masks whatever else changes its text.

#include "app/data.h"
#include "app/guarda.h"

#include <QObject>
#include <QString>

#include <optional>

class QKeyEvent;
class QLineEdit;

namespace medifolha {

// What the masked entries (the date's, the time's) share: a key press read as an edit of the
// digits, the entry as the masks see it, and its text replaced as an edit of its own.
struct TeclaMascarada {
    EdicaoData edicao;
    QString inserido; // typed, or the clipboard's text for a paste
    bool colar = false;
};
// Nothing for a key the entry handles itself (moving, selecting, copying).
std::optional<TeclaMascarada> ler_tecla_mascarada(const QKeyEvent* tecla);
// Its text, insertion point and the selection's other end.
EstadoData estado_da_linha(const QLineEdit* linha);
// Replaces the entry's text as an edit of its own, so that Ctrl+Z brings the previous one back
// (setText would empty the undo history).
void trocar_texto(QLineEdit* linha, const QString& texto, int cursor);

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
