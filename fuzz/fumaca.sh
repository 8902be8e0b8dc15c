#!/usr/bin/env bash
# Smoke run for ctest: fumaca.sh TARGET CORPUS SECONDS
# Fuzzes for a few seconds starting from CORPUS, read only: the new inputs that libFuzzer
# keeps go to a scratch folder, and crash files too, so nothing is written into the tree.
set -euo pipefail
alvo=$1 corpus=$2 segundos=$3
rascunho=$(mktemp -d "${TMPDIR:-/tmp}/medifolha-fumaca-XXXXXX")
trap 'rm -rf "$rascunho"' EXIT
mkdir "$rascunho/novos" "$rascunho/artefatos"
cd "$rascunho"
"$alvo" -max_total_time="$segundos" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$rascunho/artefatos/" "$rascunho/novos" "$corpus"
