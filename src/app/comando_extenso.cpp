#include "app/comando_extenso.h"

#include "app/textos_receita.h"
#include "document/extenso.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>
#include <optional>

namespace medifolha {

ComandoExtenso::ComandoExtenso(QPlainTextEdit* corpo, Guarda guarda)
    : QObject(corpo), corpo_(corpo), acao_(new QAction(textos::quantidade_por_extenso, this)) {
    acao_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    acao_->setShortcutContext(Qt::WidgetShortcut);
    acao_->setShortcutVisibleInContextMenu(true);
    corpo->addAction(acao_);
    conectar_protegido(acao_, &QAction::triggered, this, guarda, "escrever_por_extenso",
                       [this] { escrever(corpo_); });

    // The standard menu with the body's commands at its end. A right click with nothing selected
    // puts the insertion point where it was made, so the command takes the number clicked on.
    corpo->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        corpo, &QWidget::customContextMenuRequested, this, [this, guarda](const QPoint& onde) {
            guarda("menu_do_corpo", [&] {
                if (!corpo_->textCursor().hasSelection())
                    corpo_->setTextCursor(corpo_->cursorForPosition(onde));
                const std::unique_ptr<QMenu> menu(corpo_->createStandardContextMenu(onde));
                menu->addSeparator();
                // This command and the body's others (its text models).
                menu->addActions(corpo_->actions());
                menu->exec(corpo_->viewport()->mapToGlobal(onde));
            });
        });
}

bool ComandoExtenso::escrever(QPlainTextEdit* corpo) {
    if (!corpo || corpo->isReadOnly())
        return false;
    const QString antes = corpo->toPlainText();
    const std::optional<documento::TextoCursor> depois =
        documento::escrever_por_extenso(antes, corpo->textCursor().position());
    if (!depois) {
        QApplication::beep();
        return false;
    }
    // Only the changed span is replaced, in one edit block: the rest of the body, its undo
    // history and its scroll position stay as they were.
    qsizetype inicio = 0;
    while (inicio < antes.size() && inicio < depois->texto.size() &&
           antes[inicio] == depois->texto[inicio])
        ++inicio;
    qsizetype fim = 0;
    while (fim < antes.size() - inicio && fim < depois->texto.size() - inicio &&
           antes[antes.size() - 1 - fim] == depois->texto[depois->texto.size() - 1 - fim])
        ++fim;
    QTextCursor c(corpo->document());
    c.beginEditBlock();
    c.setPosition(static_cast<int>(inicio));
    c.setPosition(static_cast<int>(antes.size() - fim), QTextCursor::KeepAnchor);
    c.insertText(depois->texto.mid(inicio, depois->texto.size() - fim - inicio));
    c.endEditBlock();
    c.setPosition(depois->cursor);
    corpo->setTextCursor(c);
    return true;
}

} // namespace medifolha
