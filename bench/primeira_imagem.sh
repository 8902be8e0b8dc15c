#!/usr/bin/env bash
# The real window's start as a person sees it, on a private Xvfb display of 1366 × 768: time from
# starting the process to the first picture of the page and to the page whole (every image in
# it), with a 1200 × 600 logo and a photo-like 4000 × 3000 PNG watermark, the image cache empty
# (cold) and filled by the run before (warm), and with no images for comparison. Prints the
# median of N runs of each, with the process's CPU time (user + system) and the load average,
# since the machine may be shared.
#   bench/primeira_imagem.sh [BUILD_DIR] [N]     (default: build, 5)
set -euo pipefail

BUILD=$(realpath "${1:-build}")
N=${2:-5}
PROGRAMA=$BUILD/bin/medifolha_janela_medida
[ -x "$PROGRAMA" ] || {
    echo "$PROGRAMA não existe (compile com -DMEDIFOLHA_BENCH=ON)" >&2
    exit 1
}

DIR=$(mktemp -d /tmp/medifolha-primeira-XXXXXX)
XVFB=
encerrar() {
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
    rm -rf "$DIR"
}
trap encerrar EXIT

n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
    n=$((n + 1))
done
Xvfb ":$n" -screen 0 1366x768x24 -nolisten tcp >"$DIR/xvfb.log" 2>&1 &
XVFB=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
done

# Everything the program touches stays in the folder: settings, history, the image cache.
mkdir -p "$DIR/trabalho" "$DIR/casa" "$DIR/imagens" "$DIR/run"
chmod 700 "$DIR/run"
export DISPLAY=":$n" HOME=$DIR/casa XDG_CACHE_HOME=$DIR/cache XDG_CONFIG_HOME=$DIR/casa/config \
    XDG_RUNTIME_DIR=$DIR/run QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR
QT_QPA_PLATFORM=offscreen "$PROGRAMA" --gerar-imagens "$DIR/imagens"

# One start: prints "first whole cpu" in milliseconds.
medir() {
    local inicio saida primeira completa cpu
    inicio=$(date +%s%N)
    saida=$(cd "$DIR/trabalho" && /usr/bin/time -f 'cpu %U %S' -o "$DIR/cpu" "$PROGRAMA" 2>/dev/null)
    primeira=$(awk '/^primeira/ {print $2}' <<<"$saida")
    completa=$(awk '/^completa/ {print $2}' <<<"$saida")
    [ -n "$primeira" ] && [ -n "$completa" ] || {
        echo "a janela não mostrou a página: $saida" >&2
        return 1
    }
    cpu=$(awk '/^cpu/ {printf "%d", ($2 + $3) * 1000}' "$DIR/cpu")
    echo "$(((primeira - inicio) / 1000000)) $(((completa - inicio) / 1000000)) $cpu"
}

com_imagens() {
    printf '{"logo_path": "%s", "watermark_path": "%s"}' "$DIR/imagens/logo.png" \
        "$DIR/imagens/marca_dagua.png" >"$DIR/trabalho/dados_salvos.json"
}
sem_imagens() {
    printf '{"logo_path": "", "watermark_path": ""}' >"$DIR/trabalho/dados_salvos.json"
}

mediana() { # of the numbers on stdin
    sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'
}

: >"$DIR/sem" && : >"$DIR/fria" && : >"$DIR/quente"
carga_antes=$(cut -d' ' -f1-3 /proc/loadavg)
# A first start outside the count: the system's own caches (fonts, libraries) warm.
sem_imagens && medir >/dev/null
for _ in $(seq "$N"); do
    sem_imagens && medir >>"$DIR/sem"
    com_imagens && rm -rf "$DIR/cache" && medir >>"$DIR/fria"
    medir >>"$DIR/quente"
done
carga_depois=$(cut -d' ' -f1-3 /proc/loadavg)

printf '%-34s %14s %14s %10s\n' "início até (mediana de $N, ms)" "1ª imagem" "página inteira" "CPU"
for caso in sem:"sem imagens" fria:"imagens grandes, cache vazia" quente:"imagens grandes, cache cheia"; do
    arquivo=${caso%%:*}
    printf '%-34s %14s %14s %10s\n' "${caso#*:}" \
        "$(cut -d' ' -f1 "$DIR/$arquivo" | mediana)" "$(cut -d' ' -f2 "$DIR/$arquivo" | mediana)" \
        "$(cut -d' ' -f3 "$DIR/$arquivo" | mediana)"
done
echo "carga média (1, 5, 15 min): antes $carga_antes; depois $carga_depois; $(nproc) núcleos"
