#pragma once
// The window's commands, one QAction each: its text, its key, its name for a screen reader (no
// emoji to be spelled out) and whether it can run now. The command row's buttons, the keys and
// the menu that lists every command with its key all use these same actions.

#include <QObject>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace medifolha {

class LinhaComandos;

class Comandos : public QObject {
    Q_OBJECT

public:
    // The actions' keys work anywhere in `janela`.
    explicit Comandos(QWidget* janela);

    QAction* imprimir = nullptr;
    QAction* salvar = nullptr;
    // Its button is shown while signing is on in the settings; the key and the menu say, when
    // it is off, where to turn it on.
    QAction* salvar_assinado = nullptr;
    QAction* nova_receita = nullptr;
    QAction* historico = nullptr;
    QAction* configuracoes = nullptr;
    QAction* doacao = nullptr;
    // Every command, with the key that runs it; F10 opens it where `abrir_menu` says.
    QMenu* menu = nullptr;
    QAction* abrir_menu = nullptr;

    // The commands that issue a page wait while a signature is under way; printing waits for
    // the job on its way too (it holds the job's file).
    void acompanhar(bool assinando, bool imprimindo);

    // The command row's buttons and the donation button run their actions; the row's menu
    // button opens the menu (F10 too).
    void ligar_botoes(const LinhaComandos& linha, QAbstractButton* doacao);

    // `botao` runs `acao`, is enabled as it is, and is named as it is for a screen reader.
    static void ligar(QAbstractButton* botao, QAction* acao);
};

} // namespace medifolha
