/*
 * Edits a line entry as a masked date and supplies the key, state and text helpers that the time
 * entry shares. A key press goes through the event filter to formatar, which reads the entry's
 * state, has editar_data work out the next one and writes it back with trocar_texto. Edits the
 * filter does not take arrive through textEdited, where remascarar masks the finished text.
 */
#include "app/editor_data.h"

#include "app/data.h"
#include "document/digitos.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <optional>

namespace medifolha {

void trocar_texto(QLineEdit* linha, const QString& texto, int cursor) {
    // Equal text is left in place, which adds no empty step to the undo history; the insertion
    // point still moves.
    if (texto != linha->text()) {
        linha->selectAll();
        linha->insert(texto);
    }
    linha->setCursorPosition(cursor);
}

std::optional<TeclaMascarada> ler_tecla_mascarada(const QKeyEvent* tecla) {
    const Qt::KeyboardModifiers mods = tecla->modifiers();
    if (tecla->matches(QKeySequence::Paste))
        return TeclaMascarada{EdicaoData::Inserir, QApplication::clipboard()->text(), true};
    if (tecla->key() == Qt::Key_Backspace && !(mods & ~Qt::ShiftModifier))
        return TeclaMascarada{EdicaoData::ApagarAntes, {}};
    if (tecla->key() == Qt::Key_Delete && !(mods & ~Qt::KeypadModifier))
        return TeclaMascarada{EdicaoData::ApagarDepois, {}};
    // Letters count as an insertion too: editar_data finds no digit in them, and formatar then
    // swallows the key.
    if (!tecla->text().isEmpty() && tecla->text().front().isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return TeclaMascarada{EdicaoData::Inserir, tecla->text()};
    return std::nullopt;
}

EstadoData estado_da_linha(const QLineEdit* linha) {
    // The third value is the end the insertion point is not at: a selection from 2 to 5 gives 5
    // with the cursor at 2, and 2 with the cursor at 5.
    return {linha->text(), linha->cursorPosition(),
            linha->hasSelectedText()
                ? (linha->selectionStart() == linha->cursorPosition() ? linha->selectionEnd()
                                                                      : linha->selectionStart())
                : linha->cursorPosition()};
}

EditorData::EditorData(QLineEdit* linha, Guarda guarda)
    : QObject(linha), linha_(linha), guarda_(std::move(guarda)) {
    linha->installEventFilter(this);
    // Key presses are edited digit by digit in the event filter; whatever else changes the text
    // (the context menu's paste, undo, dropping text) is masked afterwards.
    conectar_protegido(linha, &QLineEdit::textEdited, this, guarda_, "formatar_data",
                       [this] { remascarar(); });
}

bool EditorData::eventFilter(QObject* alvo, QEvent* evento) {
    bool usado = false;
    if (alvo == linha_ && evento->type() == QEvent::KeyPress)
        guarda_("tecla", [&] { usado = formatar(linha_, static_cast<QKeyEvent*>(evento)); });
    return usado || QObject::eventFilter(alvo, evento);
}

bool EditorData::formatar(QLineEdit* linha, const QKeyEvent* tecla) {
    if (!linha || linha->isReadOnly())
        return false;
    const std::optional<TeclaMascarada> t = ler_tecla_mascarada(tecla);
    if (!t)
        return false; // moving, selecting, copying: the entry's own business
    // A whole date pasted the way another program writes it takes the entry's place.
    if (t->colar) {
        // Tried before the digits alone, which would mask a pasted 2024-03-05 as 20/24/0305
        // instead of 05/03/2024.
        if (const std::optional<QString> data = data_colada(t->inserido)) {
            trocar_texto(linha, *data, static_cast<int>(data->size()));
            return true;
        }
    }
    const EstadoData antes = estado_da_linha(linha);
    const std::optional<EstadoData> depois = editar_data(antes, t->edicao, t->inserido);
    if (depois) {
        trocar_texto(linha, depois->texto, depois->cursor);
    } else if (t->edicao == EdicaoData::Inserir &&
               std::any_of(t->inserido.begin(), t->inserido.end(), documento::digito)) {
        // The date is full: say so rather than lose the digit without a sign.
        QApplication::beep();
    }
    // Used even when nothing changed, or the entry would insert the refused character itself.
    return true;
}

void EditorData::remascarar() {
    // A whole date is recognised first because masking drops its separators: 5/3/2024 becomes
    // 05/03/2024, not 53/20/24.
    if (const std::optional<QString> data = data_colada(linha_->text());
        data && *data != linha_->text()) {
        trocar_texto(linha_, *data, static_cast<int>(data->size()));
        return;
    }
    const EstadoData e = remascarar_data(linha_->text(), linha_->cursorPosition());
    // Text already masked ends here, so a textEdited caused by trocar_texto sets off no further
    // replacement.
    if (e.texto == linha_->text())
        return;
    trocar_texto(linha_, e.texto, e.cursor);
}

} // namespace medifolha
