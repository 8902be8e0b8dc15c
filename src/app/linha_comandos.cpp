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

QPushButton* botao_comando(const QString& texto, const QString& cor, bool mao) {
    auto* b = new QPushButton(texto);
    const QFont fonte = arial(11, true);
    b->setFont(fonte);
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white;"
                                    " border: none; }"
                                    "QPushButton:pressed { padding-top: 2px; }")
                         .arg(cor));
    // Two text lines high.
    b->setFixedHeight(2 * QFontMetrics(fonte).lineSpacing() + 8);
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
    coluna->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QLabel* rotulo_impressoras = legenda(textos::selecione_impressora, 10);
    empilhar(coluna, rotulo_impressoras, MARGEM_FORM, 25, 0);
    auto* seletor = new SeletorImpressoras(std::move(impressao));
    impressoras = seletor;
    impressoras->setAccessibleName(textos::nome_impressora);
    rotulo_impressoras->setBuddy(impressoras);
    impressoras->setFont(arial(12));
    empilhar(coluna, impressoras, MARGEM_FORM, 5, 5);
    // The window does not wait for the print service: the list fills in when it answers.
    seletor->atualizar();

    imprimir = botao_comando(textos::botao_imprimir, QStringLiteral("#27ae60"), true);
    empilhar(coluna, imprimir, MARGEM_FORM, 0, 0);
    salvar = botao_comando(textos::botao_salvar, QStringLiteral("#3498db"), true);
    empilhar(coluna, salvar, MARGEM_FORM, 15, 15);
    salvar_assinado = botao_comando(textos::botao_salvar_assinado, QStringLiteral("#1f6f9f"), true);
    empilhar(coluna, salvar_assinado, MARGEM_FORM, 0, 15);
    salvar_assinado->hide();

    duas_vias = new QCheckBox(textos::caixa_duas_vias);
    duas_vias->setFont(arial(11, true));
    duas_vias->setFocusPolicy(Qt::TabFocus);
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
    auto* linha_vias = new QHBoxLayout;
    linha_vias->setContentsMargins(MARGEM_FORM, 0, MARGEM_FORM, 15);
    linha_vias->addWidget(duas_vias);
    linha_vias->addStretch(1);
    linha_vias->addWidget(nova_receita);
    linha_vias->addWidget(historico);
    menu = new QPushButton(textos::botao_menu);
    menu->setAccessibleName(textos::nome_menu);
    menu->setFont(arial(10, true));
    menu->setFocusPolicy(Qt::TabFocus);
    linha_vias->addWidget(menu);
    coluna->addLayout(linha_vias);

    configuracoes = botao_comando(textos::botao_configuracoes, QStringLiteral("#e67e22"), false);
    empilhar(coluna, configuracoes, MARGEM_FORM, 0, 0);
}

} // namespace medifolha
