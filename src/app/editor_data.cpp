#include "app/editor_data.h"

#include "app/data.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <optional>

namespace medifolha {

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
        edicao = EdicaoData::Inserir;
        inserido = QApplication::clipboard()->text();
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
        linha->setText(depois->texto);
        linha->setCursorPosition(depois->cursor);
    } else if (edicao == EdicaoData::Inserir &&
               std::any_of(inserido.begin(), inserido.end(),
                           [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        // The date is full: say so rather than lose the digit without a sign.
        QApplication::beep();
    }
    return true;
}

void EditorData::remascarar() {
    const EstadoData e = remascarar_data(linha_->text(), linha_->cursorPosition());
    if (e.texto == linha_->text())
        return;
    linha_->setText(e.texto);
    linha_->setCursorPosition(e.cursor);
}

} // namespace medifolha
