#!/usr/bin/env bash
# Installs what is missing, builds a Release build in build/ and starts Medifolha
# in the current directory (where it keeps dados_salvos.json and its working files).
set -euo pipefail
aqui=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
origem=$PWD
cd "$aqui"
. scripts/dependencias.sh
instalar_dependencias
# The program alone: tests and benchmarks are ./test.sh's (and the packages they need).
compilar build Release -DMEDIFOLHA_TESTS=OFF -DMEDIFOLHA_BENCH=OFF
cd "$origem"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Sem tela gráfica (DISPLAY não definido): o Medifolha precisa de uma para abrir." >&2
    exit 1
fi
exec "$aqui/build/bin/medifolha"
