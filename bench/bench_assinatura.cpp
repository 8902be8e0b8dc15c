// Benchmarks of signing the typical prescription's page (composed once): with an A1 file and
// with a token (SoftHSM2), the certificate already open and opened each time as a save
// does (the A1 file's key derivation, the token's login). The certificates and the token are
// made once, in a temporary folder, by the tests' own certification chain.
#include "assinatura/assinatura.h"
#include "assinatura/pki_teste.h"
#include "receita_tipica.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <stdexcept>

namespace {

using namespace medifolha::assinatura;
using medifolha::teste::PkiTeste;

struct Ambiente {
    QTemporaryDir pasta;
    PkiTeste pki{pasta.path()};
    QString modulo = pki.preparar_token();
    QByteArray pagina = [] {
        const auto bytes = medifolha::documento::compor_pagina(medifolha::bench::receita_tipica());
        return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    }();
};

Ambiente& ambiente() {
    static Ambiente a;
    return a;
}

const Prescritor PRESCRITOR{"123456", "SP", "Clínica Médica"};

std::unique_ptr<Signatario> abrir(bool token) {
    auto r = token ? abrir_a3(ambiente().modulo, PkiTeste::PIN)
                   : abrir_a1(ambiente().pki.pfx(), PkiTeste::SENHA);
    if (!r.ok())
        throw std::runtime_error(r.erro().mensagem.toStdString());
    return std::move(r.valor());
}

void assinar(benchmark::State& estado, Signatario& s) {
    const auto r = assinar_pdf(ambiente().pagina, PRESCRITOR, s);
    if (!r.ok())
        estado.SkipWithError(r.erro().mensagem.toStdString().c_str());
    benchmark::DoNotOptimize(r);
}

// arg 0: A1 file; arg 1: SoftHSM2 token.
void BM_AssinarPagina(benchmark::State& estado) {
    auto s = abrir(estado.range(0) == 1);
    for (auto _ : estado)
        assinar(estado, *s);
}
BENCHMARK(BM_AssinarPagina)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AbrirCertificadoEAssinar(benchmark::State& estado) {
    for (auto _ : estado) {
        auto s = abrir(estado.range(0) == 1);
        assinar(estado, *s);
    }
}
BENCHMARK(BM_AbrirCertificadoEAssinar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
