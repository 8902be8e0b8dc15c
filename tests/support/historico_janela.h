#pragma once
// The history window's list as a person walks it: a history of many prescriptions, and the
// keys that scroll the list to its oldest row.

#include "app/janela_historico.h"
#include "app/modelo_historico.h"
#include "historico/historico.h"
#include "support/aguardar.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

namespace medifolha::teste {

// Records `quantas` prescriptions, Nº 1 (the oldest, issued first) to Nº `quantas`, a minute
// apart, each to "Paciente <n> Prado", in one transaction.
inline void preencher_historico(historico::Historico& h, int quantas) {
    const QDateTime inicio =
        QDateTime::fromString(QStringLiteral("2026-01-05T08:00:00Z"), Qt::ISODate);
    h.em_lote([&] {
        for (int n = 1; n <= quantas; ++n) {
            documento::ConteudoPagina c;
            c.numero = std::to_string(n);
            c.data_emissao = "05/01/2026";
            c.paciente = "Paciente " + std::to_string(n) + " Prado";
            c.descritivo = "Dipirona 1 g";
            h.registrar(c, {},
                        {historico::Evento::Tipo::Salvo, "/tmp/x.pdf", inicio.addSecs(60 * n)});
        }
    });
}

// Presses Page Down in the search box (which moves the list) until a press no longer moves
// it and every match is read, at most `teclas` times; returns the id of each row the list
// holds then, in order. The rows may come from a worker: a press at the end of what was read
// waits (bounded) for the next page.
inline std::vector<qlonglong> rolar_ate_o_fim(JanelaHistorico* w, int teclas = 400) {
    ModeloHistorico* modelo = w->lista->modelo();
    aguardar([&] { return w->lista->count() > 0 || modelo->completo(); });
    for (int i = 0; i < teclas; ++i) {
        const int antes = w->lista->currentRow();
        const int lidas = w->lista->count();
        QTest::keyClick(w->busca, Qt::Key_PageDown);
        QCoreApplication::processEvents();
        if (w->lista->currentRow() != antes)
            continue;
        if (modelo->completo()) {
            if (w->lista->currentRow() == w->lista->count() - 1)
                break;
            continue;
        }
        if (!aguardar([&] { return w->lista->count() > lidas || modelo->completo(); },
                      std::chrono::seconds(10)))
            break;
    }
    std::vector<qlonglong> ids;
    for (int i = 0; i < w->lista->count(); ++i)
        ids.push_back(w->lista->model()->index(i, 0).data(ModeloHistorico::PAPEL_ID).toLongLong());
    return ids;
}

} // namespace medifolha::teste
