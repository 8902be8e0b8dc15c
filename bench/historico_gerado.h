#pragma once
// The generated history of 100,000 prescriptions (bench_historico.cpp), for the cases that
// want a clinic's database in place.

#include <QString>

namespace medifolha::bench {

// Its path, generated on first use into the system's temporary folder and reused after.
const QString& historico_gerado();

} // namespace medifolha::bench
