#include "app/espera_visivel.h"

#include "app/laco_local.h"
#include "app/textos.h"

#include <QDeadlineTimer>
#include <QProgressDialog>

#include <algorithm>
#include <limits>

namespace medifolha {

namespace {

// How often the wait looks again.
constexpr int OLHAR_MS = 20;

} // namespace

bool esperar_visivel(QWidget* pai, const QString& titulo, const QString& texto, int total,
                     const std::function<int()>& faltam, std::chrono::milliseconds prazo,
                     std::chrono::milliseconds antes_de_mostrar) {
    if (faltam() <= 0)
        return true;
    const QDeadlineTimer mostrar(antes_de_mostrar);
    QProgressDialog dialogo(texto, textos::botao_cancelar, 0, std::max(total, 1), pai);
    dialogo.setWindowTitle(titulo);
    // Shown by this wait, not by the dialog's own clock.
    dialogo.setMinimumDuration(std::numeric_limits<int>::max());
    dialogo.setAutoClose(false);
    dialogo.setAutoReset(false);
    // Only "Cancelar" (or Escape) answers while it waits: no other command can start under it.
    dialogo.setWindowModality(Qt::ApplicationModal);
    dialogo.setValue(0);
    dialogo.hide();

    LacoLocal espera;
    bool cancelado = false;
    // "Cancelar", Escape or the window's close.
    const auto cancelar = [&] {
        cancelado = true;
        espera.terminar();
    };
    QObject::connect(&dialogo, &QProgressDialog::canceled, &dialogo, cancelar);
    QObject::connect(&dialogo, &QDialog::rejected, &dialogo, cancelar);
    int restam = 0;
    // Ready or past the bound, the command goes on; cancelled, it does not.
    espera.esperar(
        [&] {
            restam = faltam();
            return restam <= 0;
        },
        prazo, std::chrono::milliseconds(OLHAR_MS), QEventLoop::AllEvents,
        [&] {
            dialogo.setValue(std::clamp(total - restam, 0, std::max(total, 1)));
            if (!dialogo.isVisible() && mostrar.hasExpired()) {
                dialogo.show();
                dialogo.activateWindow();
            }
        });
    return !cancelado;
}

} // namespace medifolha
