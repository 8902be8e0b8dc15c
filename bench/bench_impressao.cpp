// The page as the Windows spooler receives it when printed without a PDF program: the time to
// render the page and cut it into bands, and the bytes those bands hand to StretchDIBits (the
// spool file holds them uncompressed), at 300 and 600 dpi, gray and colour, on a 600-dpi
// laser's printable area. GDI itself is not measured here.

#include "output/raster.h"
#include "receita_tipica.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace {

using namespace medifolha;

void pagina_para_o_spooler(benchmark::State& state) {
    const int dpi = static_cast<int>(state.range(0));
    const auto cores = state.range(1) ? saida::Cores::Rgb : saida::Cores::Cinza;
    const std::vector<unsigned char> pdf = documento::compor_pagina(bench::receita_tipica());
    // A4 on a 600-dpi laser: the printable area 4 mm and 5 mm in.
    const saida::Dispositivo laser{600, 600, 94, 118, 4771, 6779};
    const int render = saida::resolucao_de_render(laser.dpi_x, dpi);
    saida::DocumentoRaster documento(pdf);
    saida::ImagemFaixa faixa;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        const auto [largura, altura] = documento.renderizar(0, render, render, cores);
        for (const saida::Faixa& f :
             saida::planejar_faixas(laser, render, render, largura, altura)) {
            documento.copiar_faixa(f.origem, faixa);
            bytes += faixa.amostras.size();
            benchmark::DoNotOptimize(faixa.amostras.data());
        }
    }
    state.counters["MB_ao_spooler"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(pagina_para_o_spooler)
    ->ArgNames({"dpi", "rgb"})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Args({600, 0})
    ->Args({600, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
