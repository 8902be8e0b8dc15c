// Loading the saved-data file: a real one, a hand-made one with tens of thousands of keys, and
// one nested 100,000 levels deep (refused).
#include "storage/dados.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

using medifolha::armazenamento::carregar_dados;
using medifolha::armazenamento::codificar_dados;
using medifolha::armazenamento::Mapa;

// Counts down, so n = 3 sets "chave 3", "chave 2" and "chave 1", each to its own number as text;
// an n of zero or less encodes an empty map.
QByteArray com_chaves(int n) {
    Mapa m;
    for (int i = n; i > 0; --i)
        m["chave " + std::to_string(i)] = std::to_string(i);
    return QByteArray::fromStdString(codificar_dados(m, "\n"));
}

// The file is written once, before the loop, so only carregar_dados is timed; its folder lasts
// until this function returns.
void carregar(benchmark::State& state, const QByteArray& conteudo) {
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath("dados_salvos.json");
    QFile f(caminho);
    // A short write counts as a failure too, since a truncated file would measure something else.
    if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) != conteudo.size()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    // Flushes QFile's buffer; f stays in scope during the loop, and the loader could otherwise
    // find the file incomplete.
    f.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(carregar_dados(caminho));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * conteudo.size());
}

void dados_reais(benchmark::State& state) {
    carregar(state, R"({
    "Numero:": "123",
    "Data Emissão (DD/MM/AAAA):": "05/11/2026",
    "Paciente:": "Maria Conceição",
    "Descritivo da receita:": "Amoxicilina 500 mg\n1 cápsula de 8/8h por 7 dias",
    "Assinatura:": "Dr. João",
    "Especialidade:": "Clínico Geral",
    "Documento:": "CRM 12345",
    "logo_path": "",
    "watermark_path": ""
})");
}
BENCHMARK(dados_reais)->Unit(benchmark::kMicrosecond);

void dados_quarenta_mil_chaves(benchmark::State& state) {
    carregar(state, com_chaves(40000));
}
BENCHMARK(dados_quarenta_mil_chaves)->Unit(benchmark::kMillisecond);

void dados_cem_mil_niveis(benchmark::State& state) {
    // The brackets balance, so the 200,007 bytes are well-formed JSON and only the depth sets this
    // case apart.
    carregar(state,
             QByteArray("{\"a\": ") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}");
}
BENCHMARK(dados_cem_mil_niveis)->Unit(benchmark::kMillisecond);

} // namespace
