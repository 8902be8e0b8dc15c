// Start-up: constructing the application offscreen until the first picture of the page is on
// the right pane, in an empty working folder.
#include "app/medifolha_app.h"
#include "janela_offscreen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace {

void startup(benchmark::State& state) {
    medifolha::bench::garantir_aplicacao();
    QTemporaryDir pasta;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(pasta.path());
    for (auto _ : state) {
        QMainWindow janela;
        medifolha::MedifolhaApp app(&janela, {},
                                    std::make_unique<medifolha::bench::SemImpressoras>());
        janela.show();
        QApplication::processEvents();
        if (app.rotulo_preview->pixmap().isNull()) {
            state.SkipWithError("no picture after start-up");
            break;
        }
    }
    QDir::setCurrent(anterior);
}
BENCHMARK(startup)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
