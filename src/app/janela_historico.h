#pragma once
// The history's window: a search that filters as it is typed, the prescriptions found (newest
// first) and the page of the one selected as it was issued; repeat it into the form, or issue
// the stored page again. The keyboard does it all from the search box.

#include "app/guarda.h"
#include "app/modelo_historico.h"
#include "historico/historico.h"

#include <QDialog>
#include <QListView>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace medifolha {

// The prescriptions found: reads the next page of its ModeloHistorico as it is scrolled to the
// end.
class ListaHistorico : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;
    ModeloHistorico* modelo() const;
    // Rows read so far.
    int count() const;
    // The current row, or -1.
    int currentRow() const;
    void setCurrentRow(int linha);
    QString texto(int linha) const;
};

class JanelaHistorico : public QDialog {
    Q_OBJECT

public:
    // What the window's commands do with the prescription selected; each may throw (the guard
    // shows a FalhaVisivel in a box).
    struct Acoes {
        std::function<void(const historico::Receita&)> repetir;
        std::function<void(const historico::Receita&)> reimprimir;
        std::function<void(const historico::Receita&)> salvar_pdf;
        // Every page issued to the selected prescription's patient, in one PDF.
        std::function<void(const historico::Receita&)> exportar_paciente;
        // A copy of the whole history, for the clinic's backups.
        std::function<void()> copiar_historico;
        // Stops the export under way (its button says so meanwhile).
        std::function<void()> cancelar_exportacao;
        // Puts the prescriptions the shared history's server refused back in its queue.
        std::function<void()> reenviar;
    };

    // Where the window reads. The list's pages and the page to show may come later (from a
    // worker, the history on a server); each arrives to this window (`janela`, never after it
    // is gone), and one a newer search or selection made stale is dropped. `ler` serves the
    // commands, now.
    struct Fonte {
        std::unique_ptr<FonteBusca> busca;
        std::function<void(
            QObject* janela, std::int64_t id,
            std::function<void(std::optional<historico::Receita>, const QString& erro)>)>
            ler_para_ver;
        std::function<historico::Receita(std::int64_t id)> ler;
    };

    // Everything asked of `banco` on the window's thread (the local file answers at once).
    JanelaHistorico(historico::Historico& banco, Guarda guarda, Acoes acoes,
                    QWidget* pai = nullptr);
    JanelaHistorico(Fonte fonte, Guarda guarda, Acoes acoes, QWidget* pai = nullptr);

    // Lists what the search box holds now, the newest first, and selects the first.
    void filtrar();
    // The selected prescription's id, if any.
    std::optional<std::int64_t> selecionada() const;
    // Draws the selected prescription's page now (it is otherwise drawn a moment after the
    // selection settles).
    void desenhar_pagina();
    // The export's line: its progress while `em_curso` (the button then cancels it), or how it
    // ended; empty hides it.
    void informar_exportacao(const QString& texto, bool em_curso);
    // Shows the command that sends again what the server refused, while there is any.
    void mostrar_nao_enviadas(int quantas);

    QLineEdit* busca = nullptr;
    ListaHistorico* lista = nullptr;
    // How many were found: "534 receitas", or "100 de 534 receitas…" while the list has not
    // read them all.
    QLabel* contagem = nullptr;
    QLabel* pagina = nullptr;
    // Why the page is not shown, or that nothing was found.
    QLabel* situacao = nullptr;
    QPushButton* repetir = nullptr;
    QPushButton* reimprimir = nullptr;
    QPushButton* salvar_pdf = nullptr;
    QPushButton* exportar_paciente = nullptr;
    QPushButton* copiar_historico = nullptr;
    QPushButton* reenviar = nullptr;
    QPushButton* fechar = nullptr;
    // "Exportando as receitas de …: 3 de 40…".
    QLabel* linha_exportacao = nullptr;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    // Runs a command on the selected prescription, read whole from the history.
    void executar(const char* acao, const std::function<void(const historico::Receita&)>& f,
                  bool fechar_depois);
    void selecao_mudou();
    void mostrar_contagem();
    void mostrar_pagina(const historico::Receita& r);

    Guarda guarda_;
    Fonte fonte_;
    ModeloHistorico* modelo_ = nullptr;
    Acoes acoes_;
    QTimer* espera_pagina_ = nullptr;
    std::optional<std::int64_t> desenhada_;
    bool exportando_ = false;
};

} // namespace medifolha
