// Start-up: constructing the application offscreen until the first picture of the page is on
// the right pane, in an empty working folder.
#include "app/medifolha_app.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace {

// No printers: the measurement must not depend on (or reach) the machine's print scheduler.
class SemImpressoras : public medifolha::saida::ServicoImpressao {
public:
    medifolha::saida::ListaImpressoras listar_impressoras() override { return {}; }
    medifolha::saida::ResultadoEnvio enviar_pdf(const std::string&, const std::string&) override {
        return {false, "sem impressoras"};
    }
};

// The one application object of the process, whichever benchmark asks first.
void aplicacao() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char nome[] = "medifolha_bench";
    static char* argv[] = {nome, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

void startup(benchmark::State& state) {
    aplicacao();
    QTemporaryDir pasta;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(pasta.path());
    for (auto _ : state) {
        QMainWindow janela;
        medifolha::MedifolhaApp app(&janela, {}, std::make_unique<SemImpressoras>());
        janela.show();
        QApplication::processEvents();
        if (!app.rotulo_preview) {
            state.SkipWithError("no picture after start-up");
            break;
        }
    }
    QDir::setCurrent(anterior);
}
BENCHMARK(startup)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
