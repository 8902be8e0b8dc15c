#include "app/cabecalho.h"

#include "app/estilo.h"
#include "app/textos.h"
#include "app/textos_receita.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWheelEvent>

namespace medifolha {

using namespace estilo;

namespace {

// The wheel over the chooser scrolls the form, as over the rest of it, unless the chooser has
// the focus: passing over it must not change the kind of sheet.
class EscolhaSemRoda : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* evento) override {
        if (hasFocus())
            QComboBox::wheelEvent(evento);
        else
            evento->ignore();
    }
};

} // namespace

Cabecalho::Cabecalho(QWidget* pai) : QWidget(pai) {
    // Only as wide as the pane, like the column it stands in.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Made in the order Tab follows: the button, then the chooser.
    doacao = new QPushButton(textos::doacao);
    doacao->setFont(arial(12, true));
    doacao->setFocusPolicy(Qt::TabFocus);
    acionar_com_enter(doacao);

    rotulo_tipo = legenda(QStringLiteral("&") + textos::tipo_de_documento, 12);
    tipo = new EscolhaSemRoda;
    tipo->setFont(arial(12));
    tipo->setFocusPolicy(Qt::StrongFocus);
    // As wide as its longest kind, whatever is chosen.
    tipo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    tipo->setAccessibleName(QString(textos::tipo_de_documento).remove(QLatin1Char(':')));
    rotulo_tipo->setBuddy(tipo);

    linhas_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    linhas_->setSpacing(0);
    linhas_->addWidget(doacao, 0, Qt::AlignHCenter);
    escolha_ = new QBoxLayout(QBoxLayout::TopToBottom);
    escolha_->addWidget(rotulo_tipo, 0, Qt::AlignLeft);
    escolha_->addWidget(tipo, 0, Qt::AlignLeft);
    escolha_->addStretch(1);
    linhas_->addLayout(escolha_);
    compacto_ = true;
    compactar(false);
}

void Cabecalho::compactar(bool compacto) {
    if (compacto == compacto_)
        return;
    compacto_ = compacto;
    if (compacto) {
        // [$$]  Tipo de documento: [Simples ▾]
        linhas_->setDirection(QBoxLayout::LeftToRight);
        linhas_->setContentsMargins(MARGEM_FORM, 4, MARGEM_FORM, 0);
        linhas_->setSpacing(12);
        linhas_->setAlignment(doacao, Qt::AlignVCenter);
        escolha_->setDirection(QBoxLayout::LeftToRight);
        escolha_->setContentsMargins(0, 0, 0, 0);
        escolha_->setSpacing(6);
    } else {
        linhas_->setDirection(QBoxLayout::TopToBottom);
        linhas_->setContentsMargins(0, 0, 0, 0);
        linhas_->setSpacing(12);
        linhas_->setAlignment(doacao, Qt::AlignHCenter);
        escolha_->setDirection(QBoxLayout::TopToBottom);
        escolha_->setContentsMargins(MARGEM_FORM, 0, MARGEM_FORM, 2);
        escolha_->setSpacing(2);
    }
}

} // namespace medifolha
