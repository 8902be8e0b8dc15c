// The program's start as a person sees it, for bench/primeira_imagem.sh: the window built as
// main.cpp builds it, on the real display, with the image cache in the user's cache folder and
// images prepared on the worker. It prints when the first picture of the page is painted and
// when the page is painted whole (no image still being prepared), as wall-clock times in
// nanoseconds since the epoch, so that the script can count from the moment it started the
// process, and then quits. With --gerar-imagens DIR it only writes the measurement's images.
#include "app/medifolha_app.h"
#include "app/traducao.h"
#include "document/imagem.h"
#include "document/preparo.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

long long agora_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Watches the picture's label: its first paint with a pixmap, and the first with the page whole.
class Observador : public QObject {
public:
    explicit Observador(medifolha::MedifolhaApp& app) : app_(app) {
        app_.painel().rotulo->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() == QEvent::Paint && !app_.painel().rotulo->pixmap().isNull()) {
            // After the paint itself, so that the time includes drawing it.
            QTimer::singleShot(0, this, [this] { pintado(); });
        }
        return QObject::eventFilter(alvo, evento);
    }

private:
    void pintado() {
        const long long t = agora_ns();
        if (!primeira_) {
            primeira_ = true;
            std::printf("primeira %lld\n", t);
        }
        // The line under the picture may hold a warning about the page; only the note of an
        // image still being prepared says it is not whole.
        if (!completa_ &&
            !app_.painel().situacao->text().startsWith(QStringLiteral("Preparando"))) {
            completa_ = true;
            std::printf("completa %lld\n", t);
            std::fflush(stdout);
            QApplication::quit();
        }
        std::fflush(stdout);
    }

    medifolha::MedifolhaApp& app_;
    bool primeira_ = false;
    bool completa_ = false;
};

// The images of the measurement, as benchmarks' own (bench_preview.cpp): a 1200 × 600 logo on a
// transparent background and a photo-like 4000 × 3000 picture with sensor noise, as PNG.
bool gerar_imagens(const QString& pasta) {
    unsigned estado = 12345;
    const auto ruido = [&estado](int amplitude) {
        estado = estado * 1664525u + 1013904223u;
        return static_cast<int>(estado >> 16) % (2 * amplitude + 1) - amplitude;
    };
    const auto limitar = [](int v) {
        return std::clamp(v, 0, 255);
    };
    QImage logo(1200, 600, QImage::Format_ARGB32);
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) {
            const double dx = (x - 300.0) / 260.0, dy = (y - 300.0) / 260.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            const bool faixa = x > 620 && x < 1160 && y > 200 && y < 400 && (y / 25) % 2 == 0 &&
                               std::sin(x * 0.11) + std::sin(x * 0.037) > -0.6;
            const int alfa = r < 1.0 ? limitar(static_cast<int>((1.0 - r) * 40.0 * 255.0))
                             : faixa ? 255
                                     : 0;
            logo.setPixel(x, y,
                          qRgba(limitar(static_cast<int>(20 + 60 * dx) + ruido(6)),
                                limitar(static_cast<int>(110 + 80 * (1.0 - r)) + ruido(6)),
                                limitar(static_cast<int>(170 + 60 * dy) + ruido(6)), alfa));
        }
    QImage foto(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < foto.height(); ++y) {
        auto* linha = reinterpret_cast<QRgb*>(foto.scanLine(y));
        for (int x = 0; x < foto.width(); ++x) {
            const double onda = std::sin(x * 0.004 + y * 0.002) * std::cos(y * 0.005 - x * 0.001);
            const int base = static_cast<int>(120 + 60 * onda);
            linha[x] = qRgb(limitar(base + x * 60 / 4000 + ruido(5)),
                            limitar(base + y * 50 / 3000 + ruido(5)),
                            limitar(base + 40 - (x + y) * 40 / 7000 + ruido(5)));
        }
    }
    return logo.save(QDir(pasta).filePath(QStringLiteral("logo.png")), "PNG") &&
           foto.save(QDir(pasta).filePath(QStringLiteral("marca_dagua.png")), "PNG");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--gerar-imagens") == 0) {
        QGuiApplication gerador(argc, argv);
        return gerar_imagens(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    QApplication aplicacao(argc, argv);
    medifolha::instalar_traducoes(aplicacao);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty())
        medifolha::documento::usar_cache_em_disco(QDir(cache).filePath(QStringLiteral("imagens")));
    medifolha::MedifolhaApp::preparar_em_segundo_plano = true;
    int codigo = 0;
    {
        QMainWindow root;
        medifolha::MedifolhaApp app(&root);
        Observador observador(app);
        root.show();
        // Never more than a minute, whatever happens.
        QTimer::singleShot(std::chrono::minutes(1), &aplicacao, [] { QApplication::exit(2); });
        codigo = QApplication::exec();
    }
    medifolha::documento::PreparoEmSegundoPlano::esperar_todos(std::chrono::seconds(10));
    return codigo;
}
