#!/usr/bin/env bash
# Takes docs/tela.png: the real window, started under a private Xvfb display with a sample
# prescription in a temporary working folder. Needs xvfb, x11-utils and imagemagick
# (apt-get install xvfb x11-utils imagemagick) and a build in build/ (./run.sh or ./test.sh).
set -euo pipefail
raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
app="$raiz/build/bin/medifolha"
saida="$raiz/docs/tela.png"
for p in Xvfb xwininfo import; do
    command -v "$p" >/dev/null || { echo "Falta o programa $p (veja o comentário no início)." >&2; exit 1; }
done
[ -x "$app" ] || { echo "Compile antes: $app não existe." >&2; exit 1; }

pasta=$(mktemp -d)
xvfb_pid= app_pid=
encerrar() {
    local pid
    for pid in $app_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$pasta"
}
trap encerrar EXIT

cat > "$pasta/dados_salvos.json" <<'JSON'
{
    "Numero:": "2026/0412",
    "Data Emissão (DD/MM/AAAA):": "15/12/2026",
    "Paciente:": "Maria da Conceição Almeida",
    "Descritivo da receita:": "Uso oral\n\n1. Amoxicilina 500 mg .......... 21 cápsulas\nTomar 1 cápsula de 8 em 8 horas, por 7 dias.\n\n2. Paracetamol 750 mg .......... 10 comprimidos\nTomar 1 comprimido de 6 em 6 horas, se houver dor ou febre.",
    "Assinatura:": "Dra. Helena Moreira",
    "Especialidade:": "Clínica Médica",
    "Documento:": "CRM-SP 123456",
    "logo_path": "",
    "watermark_path": ""
}
JSON

# The first free display number from :90 on.
tela=90
while [ -e "/tmp/.X11-unix/X$tela" ] || [ -e "/tmp/.X$tela-lock" ]; do tela=$((tela + 1)); done
Xvfb ":$tela" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$tela"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

(cd "$pasta" && exec "$app") >/dev/null 2>&1 &
app_pid=$!
for _ in $(seq 100); do
    xwininfo -name "Medifolha - Versão 1.00" >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 1 # the first picture of the page
mkdir -p "$(dirname "$saida")"
import -window root "$saida"
echo "Gravado: $saida"
