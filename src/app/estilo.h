#pragma once
// How the window's parts look: fonts, colours and the Tk-like packing of the form's column,
// shared by the form, the command row and the preview pane.

#include <QAbstractButton>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

namespace medifolha::estilo {

inline const QString COR_FUNDO_PREVIEW = QStringLiteral("#404040");
inline const QString COR_ENTRADA = QStringLiteral("#f9f9f9");
inline constexpr int MARGEM_FORM = 25;

inline QFont arial(int pontos, bool negrito = false) {
    return QFont(QStringLiteral("Arial"), pontos, negrito ? QFont::Bold : QFont::Normal);
}

// Adds `w` to a column with left/right margins and space above and below that add up with the
// neighbours'. Returns the box that holds it.
inline QHBoxLayout* empilhar(QVBoxLayout* coluna, QWidget* w, int margem, int acima, int abaixo,
                             Qt::Alignment alinhamento = {}) {
    auto* caixa = new QHBoxLayout;
    caixa->setContentsMargins(margem, acima, margem, abaixo);
    caixa->addWidget(w, 0, alinhamento);
    coluna->addLayout(caixa);
    return caixa;
}

// A column with no margins or spacing of its own: the packing above sets every gap.
inline QVBoxLayout* coluna_justa(QWidget* dono) {
    auto* coluna = new QVBoxLayout(dono);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    return coluna;
}

inline QLabel* legenda(const QString& texto, int pontos) {
    auto* rotulo = new QLabel(texto);
    rotulo->setFont(arial(pontos, true));
    rotulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return rotulo;
}

// Return and Enter press the focused button, as Space does (outside a dialog Qt gives them no
// meaning there).
class EnterAciona : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() == QEvent::KeyPress) {
            const auto* tecla = static_cast<const QKeyEvent*>(evento);
            auto* botao = qobject_cast<QAbstractButton*>(alvo);
            if (botao && botao->isEnabled() &&
                (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) &&
                !(tecla->modifiers() & ~Qt::KeypadModifier)) {
                botao->click();
                return true;
            }
        }
        return QObject::eventFilter(alvo, evento);
    }
};

inline void acionar_com_enter(QAbstractButton* botao) {
    botao->installEventFilter(new EnterAciona(botao));
}

} // namespace medifolha::estilo
