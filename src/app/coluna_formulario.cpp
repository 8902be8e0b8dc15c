#include "app/coluna_formulario.h"

#include "app/estilo.h"
#include "app/formulario.h"
#include "app/linha_comandos.h"
#include "app/textos.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace medifolha {

ColunaFormulario::ColunaFormulario(Guarda guarda) : guarda_(std::move(guarda)) {
    // The form scrolls vertically and always spans the visible width.
    auto* layout_esquerdo = new QVBoxLayout(left_frame);
    layout_esquerdo->setContentsMargins(0, 0, 0, 0);
    layout_esquerdo->setSpacing(0);
    canvas_form = new QScrollArea;
    canvas_form->setFrameShape(QFrame::NoFrame);
    canvas_form->setWidgetResizable(true);
    canvas_form->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas_form->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A click on a button or a caption would otherwise hand the focus to the scroll area, and
    // the input that loses it would refresh the preview.
    canvas_form->setFocusPolicy(Qt::NoFocus);
    scrollbar = canvas_form->verticalScrollBar();
    scrollable_frame = new QWidget;
    canvas_form->setWidget(scrollable_frame);
    layout_esquerdo->addWidget(canvas_form, 1);
    // Empty and hidden until the pane is too short for the whole column.
    base_comandos_ = new QWidget;
    auto* base = new QVBoxLayout(base_comandos_);
    // As wide as the form above it, which stops at the scrollbar.
    base->setContentsMargins(0, 0, scrollbar->sizeHint().width(), 0);
    base->setSpacing(0);
    base_comandos_->hide();
    layout_esquerdo->addWidget(base_comandos_);
    left_frame->installEventFilter(this);
}

void ColunaFormulario::criar_botao_doacao(QVBoxLayout* coluna) {
    botao_doacao = new QPushButton(textos::doacao);
    botao_doacao->setFont(estilo::arial(12, true));
    botao_doacao->setFocusPolicy(Qt::TabFocus);
    estilo::acionar_com_enter(botao_doacao);
    estilo::empilhar(coluna, botao_doacao, 0, 0, 0, Qt::AlignHCenter);
}

void ColunaFormulario::montar(QVBoxLayout* coluna, Formulario* formulario,
                              LinhaComandos* comandos) {
    coluna_ = coluna;
    formulario_ = formulario;
    comandos_ = comandos;
}

bool ColunaFormulario::eventFilter(QObject* alvo, QEvent* evento) {
    if (alvo == left_frame && evento->type() == QEvent::Resize)
        guarda_("acomodar_coluna", [this] { acomodar_coluna(); });
    return QWidget::eventFilter(alvo, evento);
}

bool ColunaFormulario::comandos_fixos() const {
    return comandos_ && comandos_->parentWidget() == base_comandos_;
}

void ColunaFormulario::acomodar_coluna() {
    if (!formulario_ || !comandos_ || acomodando_)
        return;
    acomodando_ = true;
    const auto fim = qScopeGuard([this] { acomodando_ = false; });
    const int altura = left_frame->height();
    const int corpo_cheio = formulario_->altura_corpo(Formulario::LINHAS_CORPO);
    const int corpo_minimo = formulario_->altura_corpo(Formulario::LINHAS_CORPO_MINIMAS);
    const int comandos = comandos_->sizeHint().height();
    // The column without the body and the commands.
    coluna_->invalidate();
    // As the scroll area measures the column: for its width when a wrapped line makes the
    // height depend on it, never under its minimum.
    const int largura = canvas_form->viewport()->width();
    const int coluna =
        coluna_->hasHeightForWidth()
            ? coluna_->totalHeightForWidth(largura)
            : std::max(coluna_->totalSizeHint().height(), coluna_->totalMinimumSize().height());
    const int resto =
        coluna - formulario_->altura_corpo_atual() - (comandos_fixos() ? 0 : comandos);
    const int corpo = std::clamp(altura - resto - comandos, corpo_minimo, corpo_cheio);
    formulario_->definir_altura_corpo(corpo);
    // Laid out now, not at the next turn of the event loop: the scroll area otherwise
    // measures the column with the body's previous height, and the form scrolls by the
    // difference until then.
    coluna_->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const bool fixos = resto + corpo + comandos > altura;
    if (fixos == comandos_fixos())
        return;
    // The commands move between the end of the form and the foot of the pane; the order Tab
    // follows is the same either way (nothing after them takes the focus).
    if (fixos) {
        coluna_->removeWidget(comandos_);
        base_comandos_->layout()->addWidget(comandos_);
        base_comandos_->show();
    } else {
        base_comandos_->layout()->removeWidget(comandos_);
        base_comandos_->hide();
        // Back where it was built: after the donation button's row and the form.
        coluna_->insertWidget(2, comandos_);
    }
    comandos_->show();
}

} // namespace medifolha
