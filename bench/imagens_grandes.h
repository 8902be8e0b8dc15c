#pragma once
// The large images the benchmarks share: a 1200 x 600 transparent logo and a photo-like
// 4000 x 3000 PNG watermark (made once, in a temporary folder, unless MEDIFOLHA_BENCH_LOGO and
// MEDIFOLHA_BENCH_WATERMARK name files).

#include <string>

namespace medifolha::bench {

const std::string& logo_grande();
const std::string& marca_dagua_grande();

} // namespace medifolha::bench
