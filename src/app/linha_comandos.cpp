/*
 * Builds the controls under the form and rearranges them between a tall and a short layout. The
 * constructor creates each control once, then calls compactar, which holds the margins, heights
 * and texts that differ between the two. compactar measures the options line and moves the
 * settings button onto it or back to a row of its own. Two flags remember the arrangement in
 * force, so a call that changes nothing returns before touching margins or heights.
 */
#include "app/linha_comandos.h"

#include "app/estilo.h"
#include "app/seletor_impressoras.h"
#include "app/textos.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>

namespace medifolha {

namespace {

using namespace estilo;

const QString COR_CONFIGURACOES = QStringLiteral("#e67e22");

// Two text lines high as built, one when the pane is short.
void dimensionar(QPushButton* b, bool compacto) {
    // Taken from the button's own font, so the font must be set before this is called. With a line
    // spacing of 17 the button is 2 * 17 + 8 = 42 high, or 17 + 10 = 27 when compact.
    const int linha = QFontMetrics(b->font()).lineSpacing();
    b->setFixedHeight(compacto ? linha + 10 : 2 * linha + 8);
}

QString estilo_comando(const QString& cor) {
    return QStringLiteral("QPushButton { background-color: %1; color: white;"
                          " border: none; padding: 2px 8px; }"
                          "QPushButton:pressed { padding-top: 4px; }")
        .arg(cor);
}

QPushButton* botao_comando(const QString& texto, const QString& cor, bool mao) {
    auto* b = new QPushButton(texto);
    b->setFont(arial(11, true));
    b->setStyleSheet(estilo_comando(cor));
    dimensionar(b, false);
    b->setCursor(mao ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A click alone must not take the focus from an input.
    b->setFocusPolicy(Qt::TabFocus);
    acionar_com_enter(b);
    return b;
}

} // namespace

LinhaComandos::LinhaComandos(std::shared_ptr<saida::ServicoImpressao> impressao, bool vias,
                             QWidget* pai)
    : QWidget(pai) {
    QVBoxLayout* coluna = coluna_justa(this);
    // Together with the Ignored policy below, this lets the row be narrower than its widest
    // button; without both, that button would set a minimum width.
    coluna->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QLabel* rotulo_impressoras = legenda(textos::selecione_impressora, 10);
    // Kept under its own type for the atualizar call below; the public field shows it as a plain
    // QComboBox.
    auto* seletor = new SeletorImpressoras(std::move(impressao));
    impressoras = seletor;
    impressoras->setAccessibleName(textos::nome_impressora);
    rotulo_impressoras->setBuddy(impressoras);
    impressoras->setFont(arial(12));
    // The caption above its chooser, or beside it when the pane is short.
    linha_impressora_ = new QBoxLayout(QBoxLayout::TopToBottom);
    linha_impressora_->addWidget(rotulo_impressoras);
    // The stretch gives the chooser the width left by the caption when the two stand side by side.
    linha_impressora_->addWidget(impressoras, 1);
    coluna->addLayout(linha_impressora_);
    // The window does not wait for the print service: the list fills in when it answers.
    seletor->atualizar();

    imprimir = botao_comando(textos::botao_imprimir, QStringLiteral("#27ae60"), true);
    empilhar(coluna, imprimir, MARGEM_FORM, 0, 0);
    salvar = botao_comando(textos::botao_salvar, QStringLiteral("#3498db"), true);
    // Each big button sits in a layout of its own, so that compactar can change the gaps around it
    // without rebuilding the column.
    caixa_salvar_ = new QHBoxLayout;
    caixa_salvar_->addWidget(salvar);
    coluna->addLayout(caixa_salvar_);
    salvar_assinado = botao_comando(textos::botao_salvar_assinado, QStringLiteral("#1f6f9f"), true);
    caixa_assinado_ = new QHBoxLayout;
    caixa_assinado_->addWidget(salvar_assinado);
    coluna->addLayout(caixa_assinado_);
    // A layout whose only widget is hidden counts as empty, so the row takes no space, margins
    // included, until the button is shown.
    salvar_assinado->hide();

    duas_vias = new QCheckBox(textos::caixa_duas_vias);
    duas_vias->setFont(arial(11, true));
    duas_vias->setFocusPolicy(Qt::TabFocus);
    // Set before the window connects toggled, so the starting value is not taken for a choice.
    duas_vias->setChecked(vias);
    // The next prescription and the history start beside the last option, before the settings.
    nova_receita = new QPushButton(textos::botao_nova_receita);
    nova_receita->setFont(arial(10, true));
    nova_receita->setFocusPolicy(Qt::TabFocus);
    acionar_com_enter(nova_receita);
    historico = new QPushButton(textos::botao_historico);
    historico->setFont(arial(10, true));
    historico->setFocusPolicy(Qt::TabFocus);
    acionar_com_enter(historico);
    linha_vias_ = new QHBoxLayout;
    linha_vias_->addWidget(duas_vias);
    linha_vias_->addStretch(1);
    linha_vias_->addWidget(nova_receita);
    linha_vias_->addWidget(historico);
    menu = new QPushButton(textos::botao_menu);
    menu->setAccessibleName(textos::nome_menu);
    menu->setFont(arial(10, true));
    menu->setFocusPolicy(Qt::TabFocus);
    linha_vias_->addWidget(menu);
    coluna->addLayout(linha_vias_);

    configuracoes = botao_comando(textos::botao_configuracoes, COR_CONFIGURACOES, false);
    caixa_configuracoes_ = new QHBoxLayout;
    caixa_configuracoes_->setContentsMargins(MARGEM_FORM, 0, MARGEM_FORM, 0);
    caixa_configuracoes_->addWidget(configuracoes);
    coluna->addLayout(caixa_configuracoes_);
    // Set to the opposite of what is asked next, so that compactar does not return early and the
    // first margins and heights are applied. The width 0 does not matter, since it is compared
    // only in the short layout.
    compacto_ = true;
    compactar(false, 0);
}

void LinhaComandos::compactar(bool compacto, int largura) {
    // Measured in the font and the texts it would have: short, the keys are the menu's to say.
    configuracoes->setFont(arial(compacto ? 10 : 11, true));
    nova_receita->setText(compacto ? textos::botao_nova_receita_curto : textos::botao_nova_receita);
    historico->setText(compacto ? textos::botao_historico_curto : textos::botao_historico);
    menu->setText(compacto ? textos::botao_menu_curto : textos::botao_menu);
    // On the line of "2 vias" when the pane holds the four.
    const int precisa = 2 * MARGEM_FORM + duas_vias->sizeHint().width() +
                        nova_receita->sizeHint().width() + historico->sizeHint().width() +
                        menu->sizeHint().width() + configuracoes->sizeHint().width() +
                        5 * linha_vias_->spacing();
    const bool na_linha = compacto && precisa <= largura;
    // Both flags must match. While the pane stays short, a change of width alone can move the
    // settings button, with compacto unchanged.
    if (compacto == compacto_ && na_linha == configuracoes_na_linha_)
        return;
    compacto_ = compacto;
    const int folga = compacto ? 6 : 15;
    linha_impressora_->setDirection(compacto ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    linha_impressora_->setContentsMargins(MARGEM_FORM, compacto ? 10 : 25, MARGEM_FORM,
                                          compacto ? 6 : 5);
    linha_impressora_->setSpacing(compacto ? 8 : 5);
    for (QPushButton* b : {imprimir, salvar, salvar_assinado})
        dimensionar(b, compacto);
    caixa_salvar_->setContentsMargins(MARGEM_FORM, folga, MARGEM_FORM, folga);
    // No gap on top: the save button's row already ends with one, and a second would double it
    // from 15 to 30, or from 6 to 12 when short.
    caixa_assinado_->setContentsMargins(MARGEM_FORM, 0, MARGEM_FORM, folga);
    linha_vias_->setContentsMargins(MARGEM_FORM, 0, MARGEM_FORM, folga);

    // The settings: the big orange button at the foot, or one as small as its neighbours.
    if (compacto)
        configuracoes->setFixedHeight(nova_receita->sizeHint().height());
    else
        dimensionar(configuracoes, false);
    // The same button is moved, not a new one made, so its connections survive. It leaves one
    // layout before joining the other, and on the options line it goes last, after the menu. A
    // short pane too narrow for that keeps it in its own row, at the small height set above.
    if (na_linha != configuracoes_na_linha_) {
        configuracoes_na_linha_ = na_linha;
        if (na_linha) {
            caixa_configuracoes_->removeWidget(configuracoes);
            linha_vias_->addWidget(configuracoes);
        } else {
            linha_vias_->removeWidget(configuracoes);
            caixa_configuracoes_->addWidget(configuracoes);
        }
    }
}

} // namespace medifolha
