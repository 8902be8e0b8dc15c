#include "app/acomodacao.h"

#include "app/cabecalho.h"
#include "app/formulario.h"
#include "app/linha_comandos.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace medifolha {

namespace {

struct Medida {
    int resto;    // the column without the body and the commands
    int comandos; // the commands' height
};

// A layout's cached sizes, and those of everything in it: a nested box that changed its
// margins tells no one above it.
void esquecer_medidas(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* dentro = layout->itemAt(i)->layout())
            esquecer_medidas(dentro);
    }
    layout->invalidate();
}

// The same for a part of the column and every widget in it laid out by its own boxes; the
// column holding them keeps their sizes until they say they changed.
void esquecer_medidas(QWidget* parte) {
    for (QWidget* w : parte->findChildren<QWidget*>()) {
        if (w->layout()) {
            esquecer_medidas(w->layout());
            w->updateGeometry();
        }
    }
    esquecer_medidas(parte->layout());
    parte->updateGeometry();
}

// Puts the parts in one arrangement and measures the column as the scroll area does: for its
// width when a wrapped line makes the height depend on it, never under its minimum.
Medida medir(const Coluna& c, bool compacto) {
    const int largura = c.rolagem->viewport()->width();
    c.cabecalho->compactar(compacto);
    c.formulario->compactar(compacto);
    c.comandos->compactar(compacto, largura);
    for (QWidget* parte : {static_cast<QWidget*>(c.cabecalho), static_cast<QWidget*>(c.formulario),
                           static_cast<QWidget*>(c.comandos)})
        esquecer_medidas(parte);
    esquecer_medidas(c.coluna);
    const int coluna =
        c.coluna->hasHeightForWidth()
            ? c.coluna->totalHeightForWidth(largura)
            : std::max(c.coluna->totalSizeHint().height(), c.coluna->totalMinimumSize().height());
    const int comandos = c.comandos->sizeHint().height();
    return {coluna - c.formulario->altura_corpo_atual() - (comandos_na_base(c) ? 0 : comandos),
            comandos};
}

void mover_comandos(const Coluna& c, bool para_base) {
    if (para_base == comandos_na_base(c))
        return;
    // The order Tab follows is the same either way (nothing after them takes the focus).
    if (para_base) {
        c.coluna->removeWidget(c.comandos);
        c.base->layout()->addWidget(c.comandos);
        c.base->show();
    } else {
        c.base->layout()->removeWidget(c.comandos);
        c.base->hide();
        // Back where it was built: right after the form.
        c.coluna->insertWidget(c.coluna->indexOf(c.formulario) + 1, c.comandos);
    }
    c.comandos->show();
}

} // namespace

bool comandos_na_base(const Coluna& c) {
    return c.comandos->parentWidget() == c.base;
}

void acomodar(const Coluna& c) {
    const int altura = c.painel->height();
    const int cheio = c.formulario->altura_corpo(Formulario::LINHAS_CORPO);
    const int minimo = c.formulario->altura_corpo(Formulario::LINHAS_CORPO_MINIMAS);
    int corpo = cheio;
    bool base = false;
    Medida m = medir(c, false);
    if (m.resto + cheio + m.comandos > altura) {
        m = medir(c, true);
        if (m.resto + cheio + m.comandos > altura) {
            // At the foot: what is above the body stays in sight over it, and the body takes
            // the rest of the scrolling part.
            base = true;
            const int acima =
                c.cabecalho->sizeHint().height() + c.formulario->altura_acima_do_corpo();
            corpo = std::clamp(altura - m.comandos - acima, minimo, cheio);
        }
    }
    c.formulario->definir_altura_corpo(corpo);
    // Laid out now, not at the next turn of the event loop: the scroll area otherwise
    // measures the column with the body's previous height, and the form scrolls by the
    // difference until then.
    c.coluna->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    mover_comandos(c, base);
}

} // namespace medifolha
