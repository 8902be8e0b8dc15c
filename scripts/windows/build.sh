#!/usr/bin/env bash
# Builds Medifolha for 64-bit Windows on Debian 12 and packs it:
#   - a folder that runs from anywhere (medifolha.exe, its DLLs, Qt's Windows plugin, the pt_BR
#     translations), and
#   - an NSIS installer.
# The first run also cross-builds the libraries into the cache (see bibliotecas.sh). Later runs
# take about a minute.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/comum.sh"

PREFIXO=$CACHE/prefixo
OBRA=$SAIDA/obra
PASTA=$SAIDA/Medifolha
INSTALADOR=$SAIDA/medifolha-1.00-instalador.exe
# The compiler's own runtime DLLs (libstdc++, libgcc, winpthread) lie in its version's folder:
# asked of the compiler, not written down, so that another MinGW release finds them too.
pasta_libgcc=$(dirname "$("$ALVO-gcc-posix" -print-libgcc-file-name)")
MINGW_RUNTIME=("$pasta_libgcc" /usr/$ALVO/lib)

instalar_pacotes_windows
"$RAIZ/scripts/windows/bibliotecas.sh"

# nlohmann/json is headers only: the build machine's copy, beside the cross-built libraries,
# so that the cross build does not look into the build machine's /usr/include.
mkdir -p "$PREFIXO/include" "$PREFIXO/share/cmake"
cp -r /usr/include/nlohmann "$PREFIXO/include/"
cp -r /usr/share/cmake/nlohmann_json "$PREFIXO/share/cmake/"

lancador=()
if command -v ccache >/dev/null 2>&1; then
    lancador=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$RAIZ
fi
PKG_CONFIG_LIBDIR=$PREFIXO/lib/pkgconfig PKG_CONFIG_PATH= \
    cmake -S "$RAIZ" -B "$OBRA" -G Ninja -DCMAKE_BUILD_TYPE=Release "${lancador[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$RAIZ/scripts/windows/toolchain-mingw.cmake" \
    -DMEDIFOLHA_PREFIXO_WINDOWS="$PREFIXO" -DCMAKE_PREFIX_PATH="$PREFIXO" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DMEDIFOLHA_TESTS=ON -DMEDIFOLHA_BENCH=ON >/dev/null
PKG_CONFIG_LIBDIR=$PREFIXO/lib/pkgconfig PKG_CONFIG_PATH= cmake --build "$OBRA"

# --- the folder
rm -rf "$PASTA"
mkdir -p "$PASTA/platforms" "$PASTA/styles" "$PASTA/translations"
cp "$OBRA/bin/medifolha.exe" "$PASTA/"
cp "$PREFIXO/plugins/platforms/qwindows.dll" "$PASTA/platforms/"
cp "$PREFIXO/plugins/styles/"*.dll "$PASTA/styles/" 2>/dev/null || rmdir "$PASTA/styles"
# The history's database drivers (SQLite on this computer, PostgreSQL for a shared history),
# when the program uses Qt's SQL module; the PostgreSQL one brings libpq.dll in below.
# (The imports read whole first: grep -q would close the pipe early, and pipefail fail it.)
importados=$("$ALVO-objdump" -p "$OBRA/bin/medifolha.exe")
if grep -q 'DLL Name: Qt6Sql.dll' <<<"$importados"; then
    mkdir -p "$PASTA/sqldrivers"
    cp "$PREFIXO/plugins/sqldrivers/qsqlite.dll" "$PREFIXO/plugins/sqldrivers/qsqlpsql.dll" \
        "$PASTA/sqldrivers/"
fi
# Qt's catalog for pt_BR (file dialogs, standard buttons) is the same file on every platform.
cp /usr/share/qt6/translations/qt_pt_BR.qm /usr/share/qt6/translations/qtbase_pt_BR.qm \
    "$PASTA/translations/"
# Qt finds its plugins and translations beside the program, wherever the folder is.
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$PASTA/qt.conf"
cp "$RAIZ/LICENSE" "$PASTA/LICENSE.txt"

# Every DLL the program and the plugins load that Windows itself does not provide.
dll_de() { # the DLL names a PE file imports
    "$ALVO-objdump" -p "$1" | awk '/DLL Name:/ {print $3}'
}
# Windows finds DLLs whatever the case of their names, and programs name them so: Qt's driver
# and the program import "LIBPQ.dll", which is libpq.dll.
procurar_dll() { # procurar_dll NAME FOLDER...: the file of that DLL in the first folder with it
    local nome=$1 d f
    shift
    for d in "$@"; do
        f=$(find "$d" -maxdepth 1 -type f -iname "$nome" -print -quit 2>/dev/null)
        if [ -n "$f" ]; then
            echo "$f"
            return 0
        fi
    done
    return 1
}
pendentes=("$PASTA/medifolha.exe" "$PASTA"/platforms/*.dll "$PASTA"/styles/*.dll
    "$PASTA"/sqldrivers/*.dll)
while [ ${#pendentes[@]} -gt 0 ]; do
    atual=${pendentes[0]}
    pendentes=("${pendentes[@]:1}")
    [ -f "$atual" ] || continue
    for dll in $(dll_de "$atual"); do
        procurar_dll "$dll" "$PASTA" >/dev/null && continue
        if origem=$(procurar_dll "$dll" "$PREFIXO/bin" "${MINGW_RUNTIME[@]}"); then
            cp "$origem" "$PASTA/"
            pendentes+=("$PASTA/$(basename "$origem")")
        fi
    done
done

# Debug information is most of these files' size (the C++ runtime alone: 23 MB of 24).
"$ALVO-strip" --strip-unneeded "$PASTA"/*.exe "$PASTA"/*.dll "$PASTA"/platforms/*.dll \
    $(ls "$PASTA"/styles/*.dll "$PASTA"/sqldrivers/*.dll 2>/dev/null)

# The benchmarks, beside a copy of the program folder (they draw offscreen).
BANCADA=$SAIDA/Medifolha-bench
rm -rf "$BANCADA"
cp -r "$PASTA" "$BANCADA"
cp "$OBRA/bin/medifolha_bench.exe" "$BANCADA/"
cp "$PREFIXO/plugins/platforms/qoffscreen.dll" "$BANCADA/platforms/"
"$ALVO-strip" --strip-unneeded "$BANCADA/medifolha_bench.exe" "$BANCADA/platforms/qoffscreen.dll"

# The file-reading, page and preview tests, the same way.
TESTES=$SAIDA/Medifolha-testes
rm -rf "$TESTES"
cp -r "$PASTA" "$TESTES"
cp "$OBRA"/bin/test_*.exe "$OBRA/bin/assinar_a1.exe" "$OBRA/bin/historico_servidor.exe" \
    "$OBRA/bin/sonda_impressao.exe" "$TESTES/"
cp "$PREFIXO/plugins/platforms/qoffscreen.dll" "$TESTES/platforms/"
"$ALVO-strip" --strip-unneeded "$TESTES"/test_*.exe "$TESTES/assinar_a1.exe" \
    "$TESTES/historico_servidor.exe" "$TESTES/sonda_impressao.exe" \
    "$TESTES/platforms/qoffscreen.dll"

# --- the installer
"$RAIZ/scripts/windows/instalador.sh" "$PASTA" "$INSTALADOR"

echo
echo "Pasta do programa: $PASTA"
echo "Instalador:        $INSTALADOR"
