#include "app/coluna_formulario.h"

#include "app/acomodacao.h"
#include "app/cabecalho.h"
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
    // It shares the column's top with the kind's chooser.
    cabecalho = new Cabecalho;
    coluna->addWidget(cabecalho);
    botao_doacao = cabecalho->doacao;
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
    acomodar({left_frame, canvas_form, coluna_, base_comandos_, cabecalho, formulario_, comandos_});
}

} // namespace medifolha
