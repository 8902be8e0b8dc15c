// Benchmarks of the preview: rendering a composed page, and the whole refresh that the UI
// thread waits for (compose and write the PDF, read it back, render, shrink); and the size of
// the saved page with large images.
//
// The large-image cases use the PNG files named by MEDIFOLHA_BENCH_LOGO and
// MEDIFOLHA_BENCH_WATERMARK (and MEDIFOLHA_BENCH_WATERMARK_TRANSPARENT) when set; otherwise
// they make a 1200 x 600 transparent logo and a 4000 x 3000 watermark (and the same faded out
// at its corners) once, in a temporary folder.
#include "document/imagem.h"
#include "document/pagina.h"
#include "imagens_grandes.h"
#include "preview/fundo.h"
#include "preview/preview.h"
#include "receita_tipica.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRgb>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

using medifolha::bench::receita_tipica;

using medifolha::documento::ConteudoPagina;
namespace preview = medifolha::preview;

QTemporaryDir& pasta_temporaria() {
    static QTemporaryDir pasta(QDir::tempPath() + QStringLiteral("/medifolha_bench-XXXXXX"));
    if (!pasta.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    return pasta;
}

std::string na_pasta(const char* nome) {
    return pasta_temporaria().filePath(QString::fromUtf8(nome)).toStdString();
}

// Cheap deterministic noise, so that the PNG encoder has real work to do.
class Ruido {
public:
    int proximo(int amplitude) {
        estado_ = estado_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((estado_ >> 33) % (2 * amplitude + 1)) - amplitude;
    }

private:
    std::uint64_t estado_ = 0x2545F4914F6CDD1Dull;
};

int limitar(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// A coloured emblem on a transparent background: a shaded disc with a soft edge and a band of
// text-like stripes, as a clinic's logo might be.
QImage fazer_logo() {
    const int w = 1200, h = 600;
    QImage img(w, h, QImage::Format_ARGB32);
    Ruido ruido;
    for (int y = 0; y < h; ++y) {
        auto* linha = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double dx = (x - 300.0) / 260.0, dy = (y - 300.0) / 260.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            int alfa = 0;
            int vermelho = 0, verde = 0, azul = 0;
            if (r < 1.0) {
                alfa = limitar(static_cast<int>((1.0 - r) * 40.0 * 255.0));
                vermelho = limitar(static_cast<int>(20 + 60 * dx) + ruido.proximo(6));
                verde = limitar(static_cast<int>(110 + 80 * (1.0 - r)) + ruido.proximo(6));
                azul = limitar(static_cast<int>(170 + 60 * dy) + ruido.proximo(6));
            } else if (x > 620 && x < 1160 && y > 200 && y < 400 && (y / 25) % 2 == 0 &&
                       std::sin(x * 0.11) + std::sin(x * 0.037) > -0.6) {
                alfa = 255;
                vermelho = 30 + ruido.proximo(4);
                verde = 60 + ruido.proximo(4);
                azul = limitar(110 + ruido.proximo(4));
            }
            linha[x] = qRgba(vermelho, verde, azul, alfa);
        }
    }
    return img;
}

// A photograph-like picture: smooth gradients, a few broad waves and some sensor noise.
QImage fazer_marca_dagua() {
    const int w = 4000, h = 3000;
    QImage img(w, h, QImage::Format_RGB32);
    Ruido ruido;
    for (int y = 0; y < h; ++y) {
        auto* linha = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double onda = std::sin(x * 0.004 + y * 0.002) * std::cos(y * 0.005 - x * 0.001);
            const int base = static_cast<int>(120 + 60 * onda);
            linha[x] = qRgb(limitar(base + x * 60 / w + ruido.proximo(5)),
                            limitar(base + y * 50 / h + ruido.proximo(5)),
                            limitar(base + 40 - (x + y) * 40 / (w + h) + ruido.proximo(5)));
        }
    }
    return img;
}

// The same photograph faded out towards its corners (alpha), as a watermark cut out in an image
// editor: it cannot be embedded as JPEG, so it takes the lossless path.
QImage fazer_marca_dagua_transparente() {
    QImage img = fazer_marca_dagua().convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    for (int y = 0; y < h; ++y) {
        auto* linha = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
            const int alfa = limitar(static_cast<int>((1.4 - std::sqrt(dx * dx + dy * dy)) * 600));
            linha[x] = qRgba(qRed(linha[x]), qGreen(linha[x]), qBlue(linha[x]), alfa);
        }
    }
    return img;
}

std::string imagem(const char* variavel, const char* nome, QImage (*fazer)()) {
    if (const char* dado = std::getenv(variavel); dado && *dado)
        return dado;
    const std::string caminho = na_pasta(nome);
    if (!fazer().save(QString::fromStdString(caminho), "PNG"))
        throw std::runtime_error("cannot write " + caminho);
    return caminho;
}

// Used by the benchmarks of this file only.
const std::string& marca_dagua_transparente() {
    static const std::string caminho =
        imagem("MEDIFOLHA_BENCH_WATERMARK_TRANSPARENT", "marca_dagua_transparente.png",
               fazer_marca_dagua_transparente);
    return caminho;
}

} // namespace

namespace medifolha::bench {

const std::string& logo_grande() {
    static const std::string caminho = imagem("MEDIFOLHA_BENCH_LOGO", "logo.png", fazer_logo);
    return caminho;
}

const std::string& marca_dagua_grande() {
    static const std::string caminho =
        imagem("MEDIFOLHA_BENCH_WATERMARK", "marca_dagua.png", fazer_marca_dagua);
    return caminho;
}

} // namespace medifolha::bench

namespace {

using medifolha::bench::logo_grande;
using medifolha::bench::marca_dagua_grande;

ConteudoPagina receita_com_imagens() {
    ConteudoPagina c = receita_tipica();
    c.logo_path = logo_grande();
    c.watermark_path = marca_dagua_grande();
    return c;
}

ConteudoPagina receita_com_marca_transparente() {
    ConteudoPagina c = receita_tipica();
    c.logo_path = logo_grande();
    c.watermark_path = marca_dagua_transparente();
    return c;
}

// Rendering alone, of a page composed once before the loop.
void medir_render(benchmark::State& state, ConteudoPagina (*receita)()) {
    std::string caminho;
    try {
        caminho = na_pasta("pronto.pdf");
        medifolha::documento::construir_pdf(caminho, receita());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(preview::renderizar_primeira_pagina(caminho));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

void atualizar(const std::string& caminho, const ConteudoPagina& conteudo) {
    medifolha::documento::construir_pdf(caminho, conteudo, medifolha::documento::Gravacao::Rapida);
    benchmark::DoNotOptimize(preview::renderizar_preview(caminho));
}

// One whole refresh, as the pane does it, minus the widgets: after a first one, as when the
// user goes from field to field; or, `fria`, each one as the first after the images changed
// (read, prepared and drawn again).
void medir_refresh(benchmark::State& state, ConteudoPagina (*receita)(), bool fria = false) {
    std::string caminho;
    ConteudoPagina conteudo;
    try {
        caminho = na_pasta("preview_cache.pdf");
        conteudo = receita();
        atualizar(caminho, conteudo);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        if (fria) {
            state.PauseTiming();
            medifolha::documento::esvaziar_cache_de_imagens();
            preview::esquecer_fundo();
            state.ResumeTiming();
        }
        try {
            atualizar(caminho, conteudo);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

void render_only(benchmark::State& state) {
    medir_render(state, receita_tipica);
}
void render_only_large_images(benchmark::State& state) {
    medir_render(state, receita_com_imagens);
}
void refresh_typical(benchmark::State& state) {
    medir_refresh(state, receita_tipica);
}
void refresh_large_images(benchmark::State& state) {
    medir_refresh(state, receita_com_imagens);
}
void first_refresh_large_images(benchmark::State& state) {
    medir_refresh(state, receita_com_imagens, true);
}

// The same with the watermark faded out at its corners, which stays lossless.
void first_refresh_transparent_watermark(benchmark::State& state) {
    medir_refresh(state, receita_com_marca_transparente, true);
}

// The size of the PDF that saving writes with the large images (the counter "bytes").
void medir_salvo(benchmark::State& state, ConteudoPagina (*receita)()) {
    std::string caminho;
    try {
        caminho = na_pasta("salvo.pdf");
        for (auto _ : state)
            medifolha::documento::construir_pdf(caminho, receita());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["bytes"] =
        static_cast<double>(QFileInfo(QString::fromStdString(caminho)).size());
}

void saved_pdf_large_images(benchmark::State& state) {
    medir_salvo(state, receita_com_imagens);
}
void saved_pdf_transparent_watermark(benchmark::State& state) {
    medir_salvo(state, receita_com_marca_transparente);
}

// The shrink alone, to tell how a refresh's time splits: a thread per colour channel (0) and
// one thread.
void shrink_only(benchmark::State& state) {
    preview::ImagemRgb pagina{893, 1263, {}};
    pagina.amostras.resize(893u * 1263u * 3u);
    Ruido ruido;
    for (unsigned char& a : pagina.amostras)
        a = static_cast<unsigned char>(128 + ruido.proximo(127));
    const int fios = static_cast<int>(state.range(0)); // 0: one per core
    for (auto _ : state)
        benchmark::DoNotOptimize(preview::reduzir_lanczos(pagina, preview::LARGURA_MAXIMA,
                                                          preview::ALTURA_MAXIMA, fios));
}

BENCHMARK(render_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refresh_typical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(render_only_large_images)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refresh_large_images)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(first_refresh_large_images)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(first_refresh_transparent_watermark)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(saved_pdf_large_images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(saved_pdf_transparent_watermark)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(shrink_only)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
