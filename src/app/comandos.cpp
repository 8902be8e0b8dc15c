#include "app/comandos.h"

#include "app/linha_comandos.h"
#include "app/textos.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

namespace medifolha {

namespace {

// `texto` is the menu's line; `tecla`, what runs it from the window: its shortcut, or the
// letter its button underlines (shown in the menu's column of keys only).
QAction* acao(QWidget* janela, const QString& texto, const QString& nome,
              const QKeySequence& atalho, const QString& tecla = {}) {
    auto* a = new QAction(tecla.isEmpty() ? texto : texto + QLatin1Char('\t') + tecla, janela);
    a->setShortcut(atalho);
    a->setToolTip(nome);
    a->setStatusTip(nome);
    a->setWhatsThis(nome);
    a->setProperty("nome_acessivel", nome);
    // The keys work wherever the focus is in the window, the menu closed.
    janela->addAction(a);
    return a;
}

} // namespace

Comandos::Comandos(QWidget* janela) : QObject(janela) {
    imprimir =
        acao(janela, textos::acao_imprimir, textos::nome_imprimir, {}, textos::tecla_imprimir);
    salvar = acao(janela, textos::acao_salvar, textos::nome_salvar, {}, textos::tecla_salvar);
    salvar_assinado = acao(janela, textos::acao_salvar_assinado, textos::nome_salvar_assinado,
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    nova_receita =
        acao(janela, textos::acao_nova_receita, textos::nome_nova_receita, QKeySequence::New);
    historico = acao(janela, textos::acao_historico, textos::nome_historico,
                     QKeySequence(Qt::CTRL | Qt::Key_H));
    configuracoes = acao(janela, textos::acao_configuracoes, textos::nome_configuracoes, {},
                         textos::tecla_configuracoes);
    doacao = acao(janela, textos::acao_doacao, textos::nome_doacao, {});
    menu = new QMenu(janela);
    menu->setAccessibleName(textos::nome_menu);
    menu->addActions({imprimir, salvar, salvar_assinado});
    menu->addSeparator();
    menu->addActions({nova_receita, historico});
    menu->addSeparator();
    menu->addActions({configuracoes, doacao});
    abrir_menu = new QAction(textos::nome_menu, janela);
    abrir_menu->setShortcut(QKeySequence(Qt::Key_F10));
    janela->addAction(abrir_menu);
}

void Comandos::acompanhar(bool assinando, bool imprimindo) {
    salvar->setEnabled(!assinando);
    salvar_assinado->setEnabled(!assinando);
    imprimir->setEnabled(!assinando && !imprimindo);
}

void Comandos::ligar_botoes(const LinhaComandos& linha, QAbstractButton* botao_doacao) {
    for (const auto& [botao, acao] :
         {std::pair<QAbstractButton*, QAction*>{linha.imprimir, imprimir},
          {linha.salvar, salvar},
          {linha.salvar_assinado, salvar_assinado},
          {linha.configuracoes, configuracoes},
          {linha.nova_receita, nova_receita},
          {linha.historico, historico},
          {botao_doacao, doacao}})
        ligar(botao, acao);
    linha.menu->setMenu(menu);
    connect(abrir_menu, &QAction::triggered, linha.menu, &QPushButton::showMenu);
}

void Comandos::ligar(QAbstractButton* botao, QAction* acao) {
    botao->setAccessibleName(acao->property("nome_acessivel").toString());
    const auto seguir = [botao, acao] {
        botao->setEnabled(acao->isEnabled());
    };
    seguir();
    QObject::connect(acao, &QAction::changed, botao, seguir);
    QObject::connect(botao, &QAbstractButton::clicked, acao, &QAction::trigger);
}

} // namespace medifolha
