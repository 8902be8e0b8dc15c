// Benchmarks of the preview.
#include <benchmark/benchmark.h>
