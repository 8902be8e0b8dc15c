// Benchmarks of the page composition: construir_pdf as saving calls it (a durable write),
// for the typical prescription, without images and with a large logo and watermark (made once, in a
// temporary folder). After the first build the images come from the composer's cache.
#include "document/avisos.h"
#include "document/pagina.h"
#include "receita_tipica.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

namespace {

using medifolha::bench::receita_tipica;
using medifolha::documento::construir_pdf;
using medifolha::documento::ConteudoPagina;

QTemporaryDir& pasta() {
    static QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    return dir;
}

std::string arquivo(const char* nome) {
    return pasta().filePath(nome).toStdString();
}

// Smooth gradients with a little texture, so that the files compress like real pictures.
QImage imagem_de_teste(int largura, int altura, bool transparente) {
    QImage imagem(largura, altura, transparente ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < altura; ++y) {
        auto* linha = reinterpret_cast<QRgb*>(imagem.scanLine(y));
        for (int x = 0; x < largura; ++x) {
            const int textura = ((x * 7 + y * 13) ^ (x * y)) & 15;
            const int alfa = transparente ? (x * 255 / largura) : 255;
            linha[x] = qRgba((x * 255 / largura + textura) & 255, (y * 255 / altura) & 255,
                             (128 + textura * 4) & 255, alfa);
        }
    }
    return imagem;
}

const ConteudoPagina& receita_com_imagens() {
    static const ConteudoPagina c = [] {
        ConteudoPagina r = receita_tipica();
        r.logo_path = arquivo("logo.png");
        r.watermark_path = arquivo("marca.jpg");
        if (!imagem_de_teste(1200, 600, true).save(QString::fromStdString(r.logo_path), "PNG") ||
            !imagem_de_teste(4000, 3000, false)
                 .save(QString::fromStdString(r.watermark_path), "JPEG", 90))
            throw std::runtime_error("cannot write the benchmark's images");
        return r;
    }();
    return c;
}

void construir_pdf_typical(benchmark::State& state) {
    const ConteudoPagina c = receita_tipica();
    const std::string destino = arquivo("tipica.pdf");
    for (auto _ : state)
        construir_pdf(destino, c);
}
BENCHMARK(construir_pdf_typical)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void construir_pdf_images(benchmark::State& state) {
    const ConteudoPagina& c = receita_com_imagens();
    const std::string destino = arquivo("imagens.pdf");
    for (auto _ : state)
        construir_pdf(destino, c);
}
BENCHMARK(construir_pdf_images)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The special-control sheet at long values that wrap in their blocks: composed in memory (as
// the preview's refresh does), and what the window asks before issuing it.
ConteudoPagina folha_longa() {
    ConteudoPagina c = receita_tipica();
    c.tipo_receita = "controle_especial";
    c.paciente = "Maria Aparecida dos Santos Oliveira de Albuquerque Cavalcanti Pereira da Silva";
    c.cpf = "529.982.247-25";
    c.endereco_paciente = "Rua Desembargador Euclides da Silveira Albuquerque, 1234, Bloco B, "
                          "Apartamento 1203, Jardim das Acácias, São José dos Campos/SP, CEP "
                          "12245-678";
    c.instituicao =
        "Hospital e Maternidade Nossa Senhora da Conceição Aparecida de São José dos Campos";
    c.instituicao_registro = "12.345.678/0001-95";
    return c;
}

void compor_folha_longa(benchmark::State& state) {
    const ConteudoPagina c = folha_longa();
    for (auto _ : state)
        benchmark::DoNotOptimize(medifolha::documento::compor_pagina(c));
}
BENCHMARK(compor_folha_longa)->Unit(benchmark::kMillisecond);

void campos_cortados_folha_longa(benchmark::State& state) {
    const ConteudoPagina c = folha_longa();
    for (auto _ : state)
        benchmark::DoNotOptimize(medifolha::documento::campos_cortados(c));
}
BENCHMARK(campos_cortados_folha_longa)->Unit(benchmark::kMicrosecond);

} // namespace
