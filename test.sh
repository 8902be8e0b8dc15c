#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest twice: in a Release build
# (build/), and in a clang build with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), which also carries the fuzz targets' smoke tests
# once fuzz/ exists. A sanitizer report anywhere, even from a helper process, fails the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
. scripts/dependencias.sh

# fase NAME COMMAND...: runs one phase and prints how long it took.
fase() {
    local nome=$1 inicio=$SECONDS rc=0
    shift
    echo "=== $nome"
    "$@" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "=== $nome: falhou ($rc) após $((SECONDS - inicio)) s" >&2
        exit "$rc"
    fi
    echo "=== $nome: $((SECONDS - inicio)) s"
}

compilar_sanitizadores() {
    local fuzz=OFF
    if [ -f fuzz/CMakeLists.txt ]; then
        fuzz=ON
    fi
    # The distribution's default clang, whichever version that is.
    compilar build-asan RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DMEDIFOLHA_SANITIZE=ON -DMEDIFOLHA_FUZZ="$fuzz" -DMEDIFOLHA_TESTS=ON -DMEDIFOLHA_BENCH=OFF
}

testar_sanitizadores() {
    # Reports go to files, so that one from a process whose exit status no test looks at
    # still counts.
    local relatorios=$PWD/build-asan/relatorios-sanitizadores rc=0
    rm -rf "$relatorios"
    mkdir -p "$relatorios"
    local simbolizador
    simbolizador=$(command -v llvm-symbolizer || true)
    if [ -n "$simbolizador" ]; then
        export ASAN_SYMBOLIZER_PATH=$simbolizador
    fi
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$relatorios/asan" \
        LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$relatorios/ubsan" \
        ctest --test-dir build-asan --output-on-failure -j "$(nproc)" || rc=$?
    if [ -n "$(ls -A "$relatorios")" ]; then
        echo "Relatórios dos sanitizadores:" >&2
        cat "$relatorios"/* >&2
        return 1
    fi
    return "$rc"
}

inicio=$SECONDS
fase "dependências" instalar_dependencias testes
# The libraries the Windows build links, cross-built from Debian's sources into a cache outside
# the clone: about 5 minutes the first time on a machine of 15 cores (20 on two), seconds after. With them there,
# ctest's windows_wine test builds this tree for Windows and runs it under Wine (the window,
# saving, printing through the spooler and the shell, the settings, the installer).
fase "Windows: bibliotecas" scripts/windows/bibliotecas.sh
fase "compilação (Release)" compilar build Release -DMEDIFOLHA_TESTS=ON -DMEDIFOLHA_BENCH=ON
fase "testes (Release)" ctest --test-dir build --output-on-failure -j "$(nproc)"
fase "compilação (sanitizadores)" compilar_sanitizadores
fase "testes (sanitizadores)" testar_sanitizadores
echo "=== total: $((SECONDS - inicio)) s"
