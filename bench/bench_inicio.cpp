// Start-up: constructing the application offscreen until the first picture of the page is on
// the right pane, in an empty working folder (or one with a large history).
#include "app/medifolha_app.h"
#include "document/imagem.h"
#include "document/pagina.h"
#include "document/preparo.h"
#include "historico_gerado.h"
#include "imagens_grandes.h"
#include "janela_offscreen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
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
        if (app.painel().rotulo->pixmap().isNull()) {
            state.SkipWithError("no picture after start-up");
            break;
        }
    }
    QDir::setCurrent(anterior);
}
BENCHMARK(startup)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same with ten years of prescriptions (100,000) in the working folder's history.
void startup_with_history(benchmark::State& state) {
    medifolha::bench::garantir_aplicacao();
    const QString gerado = medifolha::bench::historico_gerado();
    QTemporaryDir pasta;
    if (!QFile::copy(gerado, pasta.filePath(QStringLiteral("receitas.sqlite")))) {
        state.SkipWithError("cannot copy the generated history");
        return;
    }
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(pasta.path());
    for (auto _ : state) {
        QMainWindow janela;
        medifolha::MedifolhaApp app(&janela, {},
                                    std::make_unique<medifolha::bench::SemImpressoras>());
        janela.show();
        QApplication::processEvents();
        if (app.painel().rotulo->pixmap().isNull()) {
            state.SkipWithError("no picture after start-up");
            break;
        }
    }
    QDir::setCurrent(anterior);
}
BENCHMARK(startup_with_history)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Start-up as the program runs (images prepared on the worker thread, kept in a cache folder),
// from constructing the window to its first picture: with the large logo and watermark set,
// `cheio` with the cache filled by an earlier run, else empty (the first picture comes without
// the images, which arrive after); or, `com_imagens` false, with none, for comparison.
void medir_inicio_com_imagens(benchmark::State& state, bool cheio, bool com_imagens = true) {
    medifolha::bench::garantir_aplicacao();
    QTemporaryDir pasta;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(pasta.path());
    const QString dados =
        !com_imagens ? QStringLiteral(R"({"logo_path": "", "watermark_path": ""})")
                     : QStringLiteral(R"({"logo_path": "%1", "watermark_path": "%2"})")
                           .arg(QString::fromStdString(medifolha::bench::logo_grande()),
                                QString::fromStdString(medifolha::bench::marca_dagua_grande()));
    {
        QFile arquivo(QStringLiteral("dados_salvos.json"));
        if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(dados.toUtf8()) < 0) {
            state.SkipWithError("cannot write dados_salvos.json");
            return;
        }
    }
    // As the program does.
    medifolha::MedifolhaApp::preparar_em_segundo_plano = true;
    int cache = 0;
    const auto nova_cache = [&] {
        medifolha::documento::usar_cache_em_disco(
            pasta.filePath(QStringLiteral("cache%1").arg(++cache)));
    };
    nova_cache();
    if (cheio) {
        // An earlier run that prepared both.
        medifolha::documento::ConteudoPagina c;
        c.logo_path = medifolha::bench::logo_grande();
        c.watermark_path = medifolha::bench::marca_dagua_grande();
        for (const auto& i : medifolha::documento::imagens_por_preparar(c))
            medifolha::documento::carregar_imagem(i.caminho, i.caixa_largura, i.caixa_altura);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // As a new process: nothing prepared in memory.
        medifolha::documento::esvaziar_cache_de_imagens();
        if (!cheio)
            nova_cache();
        auto janela = std::make_unique<QMainWindow>();
        state.ResumeTiming();
        auto app = std::make_unique<medifolha::MedifolhaApp>(
            janela.get(), nullptr, std::make_unique<medifolha::bench::SemImpressoras>());
        janela->show();
        QApplication::processEvents();
        const bool desenhou = !app->painel().rotulo->pixmap().isNull();
        state.PauseTiming();
        app.reset();
        janela.reset();
        // The window does not wait for the worker; the next start must not run beside it.
        medifolha::documento::PreparoEmSegundoPlano::esperar_todos(std::chrono::minutes(2));
        state.ResumeTiming();
        if (!desenhou) {
            state.SkipWithError("no picture after start-up");
            break;
        }
    }
    medifolha::MedifolhaApp::preparar_em_segundo_plano = false;
    medifolha::documento::usar_cache_em_disco({});
    medifolha::documento::esvaziar_cache_de_imagens();
    QDir::setCurrent(anterior);
}

void startup_no_images(benchmark::State& state) {
    medir_inicio_com_imagens(state, false, false);
}
void startup_large_images_cold(benchmark::State& state) {
    medir_inicio_com_imagens(state, false);
}
void startup_large_images_warm(benchmark::State& state) {
    medir_inicio_com_imagens(state, true);
}
BENCHMARK(startup_no_images)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(startup_large_images_cold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(startup_large_images_warm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
