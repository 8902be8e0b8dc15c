#pragma once
// The right half of the window: the picture of the page fitted to the pane, a line under it for
// what went wrong or will not print as typed, and a quieter one for reminders.

#include "app/guarda.h"
#include "preview/preview.h"

#include <QAccessible>
#include <QSize>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace medifolha {

class PainelPreview : public QWidget {
    Q_OBJECT

public:
    explicit PainelPreview(Guarda guarda, QWidget* pai = nullptr);

    // Shows a page rendered at full scale, shrunk to the pane; kept to fit it again when the
    // pane changes size. On a failure the picture shown stays.
    void mostrar_pagina(preview::ImagemRgb pagina);
    bool tem_imagem() const;
    // The largest picture the pane holds now: the fixed bound, or less when the pane is smaller.
    // In logical pixels.
    QSize limite() const;
    // Device pixels per logical pixel of the screen the pane is on (2 at 200 %).
    qreal escala_tela() const;
    // The two lines under the picture; an empty text hides its line.
    void informar(const QString& situacao, const QString& lembretes);
    // The shared history's line (records waiting for the server, a number it changed); an
    // empty text hides it.
    void informar_compartilhado(const QString& texto);
    // The warning line's whole text (what is shown may end with "…").
    QString situacao_completa() const;

    QLabel* rotulo = nullptr;
    QLabel* situacao = nullptr;
    QLabel* lembretes = nullptr;
    QLabel* compartilhado = nullptr;
    // Hands an alert to the screen reader (QAccessible's Alert event, from the warning line).
    // Replaceable so that what is announced can be checked without an accessibility backend.
    std::function<void(QObject*)> anunciar = [](QObject* origem) {
        QAccessibleEvent alerta(origem, QAccessible::Alert);
        QAccessible::updateAccessibility(&alerta);
    };

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    void ajustar();
    void mostrar_reduzida(const preview::ImagemRgb& pagina);
    void cortar_situacao();

    Guarda guarda_;
    QTimer* ajuste_ = nullptr;
    preview::ImagemRgb pagina_;
    QString situacao_inteira_;
};

} // namespace medifolha
