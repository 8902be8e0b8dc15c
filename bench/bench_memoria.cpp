// Resident memory over 1,000 preview refreshes of the real window (offscreen), with a logo and
// a watermark, each refresh with another patient's name. The figures are the counters: the
// process's resident size after 100, 200, 500 and 1,000 refreshes, in KiB. They should stop
// growing after the first hundred.
#include "app/medifolha_app.h"
#include "janela_offscreen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

long long residente_kib() {
    std::ifstream statm("/proc/self/statm");
    long long total = 0, residentes = 0;
    statm >> total >> residentes;
    return residentes * sysconf(_SC_PAGESIZE) / 1024;
}

bool gravar_imagem(const QString& caminho, QColor cor, bool transparente) {
    QImage img(600, 400, transparente ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(transparente ? Qt::transparent : Qt::white);
    QPainter p(&img);
    p.setBrush(cor);
    p.drawEllipse(50, 50, 500, 300);
    p.end();
    return img.save(caminho, "PNG");
}

void memoria_em_1000_atualizacoes(benchmark::State& state) {
    medifolha::bench::garantir_aplicacao();
    QTemporaryDir pasta;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(pasta.path());
    if (!gravar_imagem("logo.png", Qt::darkBlue, true) ||
        !gravar_imagem("marca.png", Qt::darkGreen, false)) {
        state.SkipWithError("cannot write the images");
        QDir::setCurrent(anterior);
        return;
    }
    for (auto _ : state) {
        QMainWindow janela;
        medifolha::MedifolhaApp app(&janela, {},
                                    std::make_unique<medifolha::bench::SemImpressoras>());
        app.dados_config["logo_path"] = "logo.png";
        app.dados_config["watermark_path"] = "marca.png";
        auto* paciente = qobject_cast<QLineEdit*>(app.entrada(QStringLiteral("Paciente:")));
        for (int i = 1; i <= 1000; ++i) {
            paciente->setText(QStringLiteral("Paciente nº %1").arg(i));
            app.atualizar_preview();
            if (i == 100 || i == 200 || i == 500 || i == 1000)
                state.counters["rss_" + std::to_string(i) + "_KiB"] =
                    static_cast<double>(residente_kib());
        }
        if (app.painel().rotulo->pixmap().isNull())
            state.SkipWithError("no picture after the refreshes");
    }
    QDir::setCurrent(anterior);
}
BENCHMARK(memoria_em_1000_atualizacoes)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
