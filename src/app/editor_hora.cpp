#include "app/editor_hora.h"

#include "app/hora.h"
#include "app/textos_documentos.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

#include <algorithm>
#include <optional>

namespace medifolha {

namespace {

// As the date's entry: an edit of the entry's own, so that Ctrl+Z brings the previous text back.
void trocar_texto(QLineEdit* linha, const QString& texto, int cursor) {
    if (texto != linha->text()) {
        linha->selectAll();
        linha->insert(texto);
    }
    linha->setCursorPosition(cursor);
}

} // namespace

EditorHora::EditorHora(QLineEdit* linha, Guarda guarda)
    : QObject(linha), linha_(linha), guarda_(std::move(guarda)) {
    linha->installEventFilter(this);
    conectar_protegido(linha, &QLineEdit::textEdited, this, guarda_, "formatar_hora",
                       [this] { remascarar(); });
}

bool EditorHora::eventFilter(QObject* alvo, QEvent* evento) {
    bool usado = false;
    if (alvo == linha_ && evento->type() == QEvent::KeyPress)
        guarda_("tecla", [&] { usado = formatar(static_cast<QKeyEvent*>(evento)); });
    return usado || QObject::eventFilter(alvo, evento);
}

bool EditorHora::formatar(const QKeyEvent* tecla) {
    if (linha_->isReadOnly())
        return false;
    EdicaoData edicao;
    QString inserido;
    const Qt::KeyboardModifiers mods = tecla->modifiers();
    if (tecla->matches(QKeySequence::Paste)) {
        inserido = QApplication::clipboard()->text();
        if (const std::optional<QString> hora = hora_colada(inserido)) {
            recusa_.clear();
            trocar_texto(linha_, *hora, static_cast<int>(hora->size()));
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
    const EstadoData antes{linha_->text(), linha_->cursorPosition(),
                           linha_->hasSelectedText()
                               ? (linha_->selectionStart() == linha_->cursorPosition()
                                      ? linha_->selectionEnd()
                                      : linha_->selectionStart())
                               : linha_->cursorPosition()};
    const EdicaoHora depois = editar_hora(antes, edicao, inserido);
    if (depois.estado) {
        recusa_.clear();
        trocar_texto(linha_, depois.estado->texto, depois.estado->cursor);
    } else if (depois.recusa != RecusaHora::Nenhuma) {
        recusar(mensagem_recusa_hora(depois.recusa));
    } else if (edicao == EdicaoData::Inserir &&
               std::any_of(inserido.begin(), inserido.end(),
                           [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        QApplication::beep(); // the time is full
    }
    return true;
}

void EditorHora::recusar(const QString& mensagem) {
    recusa_ = mensagem;
    QApplication::beep();
    QToolTip::showText(linha_->mapToGlobal(QPoint(0, linha_->height())), mensagem, linha_);
}

void EditorHora::remascarar() {
    if (const std::optional<QString> hora = hora_colada(linha_->text());
        hora && *hora != linha_->text()) {
        trocar_texto(linha_, *hora, static_cast<int>(hora->size()));
        return;
    }
    const EstadoData e = remascarar_hora(linha_->text(), linha_->cursorPosition());
    if (e.texto != linha_->text())
        trocar_texto(linha_, e.texto, e.cursor);
}

} // namespace medifolha
