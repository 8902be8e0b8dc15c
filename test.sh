#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
. scripts/dependencias.sh
instalar_dependencias
compilar build Release
ctest --test-dir build --output-on-failure -j "$(nproc)"
