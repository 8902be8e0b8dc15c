/*
 * Keeps a time entry masked while it is edited, using the date entry's helpers to read keys and
 * replace text. Keys pass from the event filter to formatar, where editar_hora yields a new state,
 * a reason to refuse or neither; recusa_ remembers the last refusal. Edits that arrive through
 * textEdited are masked afterwards by remascarar.
 */
#include "app/editor_hora.h"

#include "app/editor_data.h"
#include "app/hora.h"
#include "app/textos_documentos.h"
#include "document/digitos.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

#include <algorithm>
#include <optional>

namespace medifolha {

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
    const std::optional<TeclaMascarada> t = ler_tecla_mascarada(tecla);
    if (!t)
        return false; // moving, selecting, copying: the entry's own business
    if (t->colar) {
        if (const std::optional<QString> hora = hora_colada(t->inserido)) {
            // Cleared before the text changes, so code run by the change signals no longer sees
            // the old refusal.
            recusa_.clear();
            trocar_texto(linha_, *hora, static_cast<int>(hora->size()));
            return true;
        }
    }
    const EstadoData antes = estado_da_linha(linha_);
    const EdicaoHora depois = editar_hora(antes, t->edicao, t->inserido);
    if (depois.estado) {
        recusa_.clear();
        trocar_texto(linha_, depois.estado->texto, depois.estado->cursor);
    } else if (depois.recusa != RecusaHora::Nenhuma) {
        recusar(mensagem_recusa_hora(depois.recusa));
    } else if (t->edicao == EdicaoData::Inserir &&
               std::any_of(t->inserido.begin(), t->inserido.end(), documento::digito)) {
        QApplication::beep(); // the time is full
    }
    // Refused keys count as used as well, which keeps the entry from inserting them itself.
    return true;
}

void EditorHora::recusar(const QString& mensagem) {
    recusa_ = mensagem;
    QApplication::beep();
    // Anchored at the entry's lower left corner, so the message does not cover the text.
    QToolTip::showText(linha_->mapToGlobal(QPoint(0, linha_->height())), mensagem, linha_);
}

void EditorHora::remascarar() {
    if (const std::optional<QString> hora = hora_colada(linha_->text());
        hora && *hora != linha_->text()) {
        trocar_texto(linha_, *hora, static_cast<int>(hora->size()));
        return;
    }
    const EstadoData e = remascarar_hora(linha_->text(), linha_->cursorPosition());
    // Masked text is left alone, which also stops the replacement's own textEdited from starting
    // another.
    if (e.texto != linha_->text())
        trocar_texto(linha_, e.texto, e.cursor);
}

} // namespace medifolha
