#pragma once
// The printer chooser: a drop-down the user only picks from, filled from the print service off
// the GUI thread, and read again each time it is opened.

#include "output/impressao.h"

#include <QComboBox>

#include <memory>

namespace medifolha {

class ImpressaoAssincrona;

class SeletorImpressoras : public QComboBox {
    Q_OBJECT

public:
    explicit SeletorImpressoras(std::shared_ptr<saida::ServicoImpressao> servico,
                                QWidget* pai = nullptr);
    ~SeletorImpressoras() override;

    // Asks the service for the list; the answer fills the chooser when it comes. Until the first
    // answer the chooser says it is looking. While a request is on its way no other starts: one
    // more follows its answer.
    void atualizar();
    // Whether an answer is still awaited (one more read may follow it).
    bool carregando() const;

    // Opens the list and reads it again from the service, keeping the current choice when it
    // is still there.
    void showPopup() override;

signals:
    // The service answered and the chooser shows what it said.
    void lista_recebida();

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void aplicar(const saida::ListaImpressoras& lista);

    ImpressaoAssincrona* assincrona_;
    bool carregando_ = false;  // a request is on its way
    bool ler_de_novo_ = false; // asked again meanwhile
    bool recebeu_lista_ = false;
    bool pressionado_ = false;
};

} // namespace medifolha
