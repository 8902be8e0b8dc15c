#!/usr/bin/env bash
# instalador.sh FOLDER OUTPUT.exe: packs the program folder into the NSIS installer.
set -euo pipefail
raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
pasta=$(cd "$1" && pwd)
saida=$(realpath -m "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One File line per file (with its folder), and the removals in reverse: files, then folders
# deepest first.
(
    cd "$pasta"
    find . -type d ! -name . | sed 's|^\./||' | sort | while read -r d; do
        printf 'SetOutPath "$INSTDIR\\%s"\n' "${d//\//\\}"
        find "$d" -maxdepth 1 -type f | sort | while read -r f; do
            printf 'File "%s"\n' "$pasta/$f"
        done
    done
    printf 'SetOutPath "$INSTDIR"\n'
    find . -maxdepth 1 -type f | sed 's|^\./||' | sort | while read -r f; do
        printf 'File "%s"\n' "$pasta/$f"
    done
) >"$tmp/arquivos.nsh"
(
    cd "$pasta"
    find . -type f | sed 's|^\./||' | sort | while read -r f; do
        printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
    done
    find . -type d ! -name . | sed 's|^\./||' | sort -r | while read -r d; do
        printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
    done
) >"$tmp/remocoes.nsh"

cd "$raiz/packaging/windows"
makensis -V2 -DPASTA="$pasta" -DSAIDA="$saida" -DARQUIVOS="$tmp/arquivos.nsh" \
    -DREMOCOES="$tmp/remocoes.nsh" medifolha.nsi
