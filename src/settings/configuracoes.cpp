#include "settings/configuracoes.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace medifolha {

namespace {

// One section: a bold caption over an entry with its "Localizar" button at the right.
QLineEdit* criar_secao(QVBoxLayout* dialogo, const QString& legenda, const QString& valor,
                       const QString& texto_botao, QPushButton*& botao) {
    auto* secao = new QVBoxLayout;
    secao->setContentsMargins(20, 10, 20, 10);
    secao->setSpacing(0);

    auto* rotulo = new QLabel(legenda);
    rotulo->setFont(QFont(QStringLiteral("Arial"), 10, QFont::Bold));
    rotulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    secao->addWidget(rotulo);

    auto* linha = new QHBoxLayout;
    linha->setContentsMargins(0, 5, 0, 5);
    linha->setSpacing(5);
    auto* entrada = new QLineEdit(valor);
    entrada->setFont(QFont(QStringLiteral("Arial"), 10));
    linha->addWidget(entrada, 1);
    botao = new QPushButton(texto_botao);
    botao->setFocusPolicy(Qt::TabFocus);
    botao->setAutoDefault(false);
    linha->addWidget(botao);
    secao->addLayout(linha);

    dialogo->addLayout(secao);
    return entrada;
}

} // namespace

DialogoConfiguracoes::DialogoConfiguracoes(QWidget* pai, const QString& logo, const QString& marca,
                                           std::function<QString()> escolher_imagem,
                                           std::function<void(DialogoConfiguracoes*)> ao_salvar)
    : QDialog(pai), escolher_imagem_(std::move(escolher_imagem)) {
    setWindowTitle(QStringLiteral("Configurações"));
    setFixedSize(700, 320);
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ent_logo = criar_secao(layout, QStringLiteral("Arquivo de Logotipo:"), logo,
                           QStringLiteral("🔍 Localizar Logo"), botao_localizar_logo);
    ent_water = criar_secao(layout, QStringLiteral("Arquivo de Marca d'água:"), marca,
                            QStringLiteral("🔍 Localizar Marca"), botao_localizar_marca);
    connect(botao_localizar_logo, &QPushButton::clicked, this,
            [this] { localizar_arquivo(ent_logo); });
    connect(botao_localizar_marca, &QPushButton::clicked, this,
            [this] { localizar_arquivo(ent_water); });

    botao_salvar = new QPushButton(QStringLiteral("Salvar"));
    botao_salvar->setFont(QFont(QStringLiteral("Arial"), 11, QFont::Bold));
    botao_salvar->setFocusPolicy(Qt::TabFocus);
    botao_salvar->setAutoDefault(false);
    botao_salvar->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #27ae60; color: white; border: none;"
                       " padding-top: 8px; padding-bottom: 8px; }"));
    auto* rodape = new QHBoxLayout;
    rodape->setContentsMargins(20, 20, 20, 20);
    rodape->addWidget(botao_salvar);
    layout->addLayout(rodape);
    layout->addStretch(1);
    connect(botao_salvar, &QPushButton::clicked, this, [this, ao_salvar = std::move(ao_salvar)] {
        if (ao_salvar)
            ao_salvar(this);
    });
}

QString DialogoConfiguracoes::texto_logo() const {
    return ent_logo->text();
}
QString DialogoConfiguracoes::texto_marca() const {
    return ent_water->text();
}

void DialogoConfiguracoes::localizar_arquivo(QLineEdit* entry_alvo) {
    const QString caminho = escolher_imagem_ ? escolher_imagem_() : QString();
    if (!caminho.isEmpty())
        entry_alvo->setText(caminho);
}

} // namespace medifolha
