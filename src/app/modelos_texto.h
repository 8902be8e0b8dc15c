#pragma once
// The body's text models: "Salvar como modelo" (the selection, or the whole text) in the
// body's context menu; Ctrl+Space lists the models whose name starts like the word before the
// cursor, and Enter puts the chosen one in that word's place; a small window renames and
// deletes them. They live in the prescriptions' history.

#include "app/guarda.h"
#include "app/interacao.h"
#include "historico/historico.h"

#include <QDialog>
#include <QObject>

#include <functional>

class QAction;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace medifolha {

class ModelosTexto : public QObject {
    Q_OBJECT

public:
    // `banco` gives the history, or nullptr when it cannot be opened now (it said why).
    ModelosTexto(QPlainTextEdit* corpo, Guarda guarda, Interacao& interacao,
                 std::function<historico::Historico*()> banco);

    // Stores the selection (or the whole text) under a name the person gives.
    void salvar();
    // Lists the models for the word before the cursor under it; a beep when there is none.
    void listar();
    // Puts `texto` in place of the word before the cursor, as one step of the body's undo.
    void inserir(const QString& texto);
    // The window that renames and deletes models.
    void gerenciar();

    QAction* acao_salvar = nullptr;
    QAction* acao_inserir = nullptr;
    QAction* acao_gerenciar = nullptr;
    // The list Ctrl+Space shows (a popup), or nullptr while none is shown.
    QListWidget* lista() const { return lista_; }
    QDialog* gerenciador() const { return gerenciador_; }

private:
    bool eventFilter(QObject* alvo, QEvent* evento) override;
    // The word that ends at the cursor, as a start and a length in the body's text.
    std::pair<int, int> palavra_antes_do_cursor() const;

    QPlainTextEdit* corpo_;
    Guarda guarda_;
    Interacao& interacao_;
    std::function<historico::Historico*()> banco_;
    QListWidget* lista_ = nullptr;
    QDialog* gerenciador_ = nullptr;
};

// The models' window: the list, "Renomear" and "Excluir".
class GerenciadorModelos : public QDialog {
    Q_OBJECT

public:
    GerenciadorModelos(historico::Historico& banco, Guarda guarda, Interacao& interacao,
                       QWidget* pai = nullptr);
    void recarregar();
    void renomear();
    void excluir();

    QListWidget* lista = nullptr;
    QPushButton* botao_renomear = nullptr;
    QPushButton* botao_excluir = nullptr;
    QPushButton* botao_fechar = nullptr;

private:
    historico::Historico& banco_;
    Guarda guarda_;
    Interacao& interacao_;
};

} // namespace medifolha
