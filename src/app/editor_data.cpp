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

namespace {

// Replaces the entry's text as an edit of its own, so that Ctrl+Z brings the previous one back
// (setText would empty the undo history).
void trocar_texto(QLineEdit* linha, const QString& texto, int cursor) {
    if (texto != linha->text()) {
        linha->selectAll();
        linha->insert(texto);
    }
    linha->setCursorPosition(cursor);
}

} // namespace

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
    EdicaoData edicao;
    QString inserido;
    const Qt::KeyboardModifiers mods = tecla->modifiers();
    if (tecla->matches(QKeySequence::Paste)) {
        inserido = QApplication::clipboard()->text();
        // A whole date pasted the way another program writes it takes the entry's place.
        if (const std::optional<QString> data = data_colada(inserido)) {
            trocar_texto(linha, *data, static_cast<int>(data->size()));
            return true;
        }
        edicao = EdicaoData::Inserir;
    } else if (tecla->key() == Qt::Key_Backspace && !(mods & ~Qt::ShiftModifier)) {
        edicao = EdicaoData::ApagarAntes;
    } else if (tecla->key() == Qt::Key_Delete && !(mods & ~Qt::KeypadModifier)) {
        edicao = EdicaoData::ApagarDepois;
    } else if (!tecla->text().isEmpty() && tecla->text().front().isPrint() &&
               !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        edicao = EdicaoData::Inserir;
        inserido = tecla->text();
    } else {
        return false; // moving, selecting, copying: the entry's own business
    }
    const EstadoData antes{linha->text(), linha->cursorPosition(),
                           linha->hasSelectedText()
                               ? (linha->selectionStart() == linha->cursorPosition()
                                      ? linha->selectionEnd()
                                      : linha->selectionStart())
                               : linha->cursorPosition()};
    const std::optional<EstadoData> depois = editar_data(antes, edicao, inserido);
    if (depois) {
        trocar_texto(linha, depois->texto, depois->cursor);
    } else if (edicao == EdicaoData::Inserir &&
               std::any_of(inserido.begin(), inserido.end(), documento::digito)) {
        // The date is full: say so rather than lose the digit without a sign.
        QApplication::beep();
    }
    return true;
}

void EditorData::remascarar() {
    if (const std::optional<QString> data = data_colada(linha_->text());
        data && *data != linha_->text()) {
        trocar_texto(linha_, *data, static_cast<int>(data->size()));
        return;
    }
    const EstadoData e = remascarar_data(linha_->text(), linha_->cursorPosition());
    if (e.texto == linha_->text())
        return;
    trocar_texto(linha_, e.texto, e.cursor);
}

} // namespace medifolha
