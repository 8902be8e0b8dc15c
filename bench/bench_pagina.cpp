// Benchmarks of the page composition.
#include <benchmark/benchmark.h>
