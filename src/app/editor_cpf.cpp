#include "app/editor_cpf.h"

#include "document/cpf.h"

#include <QLineEdit>

namespace medifolha {

EditorCpf::EditorCpf(QLineEdit* linha, Guarda guarda) : QObject(linha), linha_(linha) {
    // The mask puts a separator in only once a digit follows it, so Backspace and Delete need
    // nothing of their own: every edit is masked after it is made.
    conectar_protegido(linha, &QLineEdit::textEdited, this, std::move(guarda), "formatar_cpf",
                       [this] { remascarar(); });
}

void EditorCpf::remascarar() {
    const documento::CpfEditado e =
        documento::remascarar_cpf(linha_->text(), linha_->cursorPosition());
    if (e.texto == linha_->text())
        return;
    linha_->setText(e.texto);
    linha_->setCursorPosition(e.cursor);
}

} // namespace medifolha
