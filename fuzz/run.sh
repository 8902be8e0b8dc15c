#!/usr/bin/env bash
# Fuzzes the targets one after the other:
#   fuzz/run.sh [SECONDS] [TARGET...]      (60 seconds each, all five targets by default)
# Builds the fuzz configuration in build-fuzz (clang, ASan + UBSan) unless MEDIFOLHA_FUZZ_BUILD
# names another one already configured. New inputs go to a scratch folder, never into the
# repository; crashes, hangs and out-of-memory inputs go to the artefacts folder printed below.
set -uo pipefail
aqui=$(cd "$(dirname "$0")" && pwd)
raiz=$(cd "$aqui/.." && pwd)
segundos=${1:-60}
[ $# -gt 0 ] && shift
alvos=("$@")
[ ${#alvos[@]} -eq 0 ] && alvos=(fuzz_dados fuzz_data fuzz_quebra fuzz_imagem fuzz_pagina)
build=${MEDIFOLHA_FUZZ_BUILD:-$raiz/build-fuzz}
trabalho=${MEDIFOLHA_FUZZ_TRABALHO:-${TMPDIR:-/tmp}/medifolha-fuzz}

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DMEDIFOLHA_SANITIZE=ON -DMEDIFOLHA_FUZZ=ON -DMEDIFOLHA_BENCH=OFF || exit 1
fi
nice cmake --build "$build" --target "${alvos[@]}" || exit 1

export LSAN_OPTIONS="suppressions=$aqui/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

opcoes_de() { # the target's own input size, dictionary and options
    case $1 in
    fuzz_dados) echo "-max_len=4096 -dict=$aqui/dicionarios/json.dict -use_value_profile=1" ;;
    fuzz_data) echo "-max_len=64 -dict=$aqui/dicionarios/data.dict -use_value_profile=1" ;;
    # Long bodies matter here: the whole length from the start, not grown step by step.
    fuzz_quebra) echo "-max_len=4096 -len_control=0 -dict=$aqui/dicionarios/texto.dict" ;;
    # The logo's report goes to standard output once per input: closed for speed.
    fuzz_imagem) echo "-max_len=65536 -dict=$aqui/dicionarios/imagem.dict -close_fd_mask=1" ;;
    fuzz_pagina) echo "-max_len=8192 -len_control=0 -dict=$aqui/dicionarios/texto.dict" ;;
    *) echo "alvo desconhecido: $1" >&2; return 1 ;;
    esac
}

falhas=()
for alvo in "${alvos[@]}"; do
    opcoes=$(opcoes_de "$alvo") || exit 2
    asan=${ASAN_OPTIONS:-}
    # Qt is built without frame pointers: for the date target, which allocates almost only
    # inside Qt's inline string code, ASan's fast unwinder records a new junk stack for nearly
    # every allocation, and its store of them grows until the RSS limit trips.
    [ "$alvo" = fuzz_data ] && asan="fast_unwind_on_malloc=0:malloc_context_size=8${asan:+:$asan}"
    novos=$trabalho/$alvo/corpus
    artefatos=$trabalho/$alvo/artefatos
    mkdir -p "$novos" "$artefatos"
    echo "== $alvo: ${segundos}s; novo corpus em $novos; artefatos em $artefatos"
    # shellcheck disable=SC2086 # $opcoes is a list of options
    (cd "$trabalho" && ASAN_OPTIONS=$asan nice "$build/bin/$alvo" $opcoes -max_total_time="$segundos" \
        -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artefatos/" "$novos" "$aqui/corpus/$alvo") ||
        falhas+=("$alvo")
done

echo "== artefatos (entradas que falharam): $trabalho/*/artefatos"
if [ ${#falhas[@]} -gt 0 ]; then
    echo "falharam: ${falhas[*]}" >&2
    exit 1
fi
