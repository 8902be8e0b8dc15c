#!/usr/bin/env bash
# The Wine tests' virtual display comes up even when the display numbers look free in this /tmp
# but are taken as abstract sockets, which every /tmp of the machine shares: another run's X
# server seen from a chroot, or from a service with a private /tmp.
set -euo pipefail
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
    echo "Xvfb ou xdotool ausente: teste pulado"
    exit 77
}
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/windows/ambiente.sh"
ambiente_criar # removes its folder and stops what it started, on exit

# Another machine's worth of X servers: the abstract sockets of displays 0 to 99, held by one
# helper process (stopped by its PID with the rest).
python3 -c '
import socket, sys, time
presos = []
for n in range(100):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind("\0/tmp/.X11-unix/X%d" % n)
        s.listen(1)
        presos.append(s)
    except OSError:
        pass # taken already: by a real server
print("pronto", flush=True)
time.sleep(600)
' >"$AMB_DIR/presos" &
AMB_PIDS+=($!)
aguardar 20 "os soquetes tomados" grep -q pronto "$AMB_DIR/presos"

tela_iniciar
n=${DISPLAY#:}
if [ "$n" -lt 100 ]; then
    echo "FALHOU: a tela $DISPLAY é uma das tomadas"
    exit 1
fi
geometria=$(timeout 10 xdotool getdisplaygeometry)
if [ "$geometria" != "1280 1024" ]; then
    echo "FALHOU: a tela $DISPLAY não responde como a virtual: \"$geometria\""
    exit 1
fi
echo "ok: a tela $DISPLAY, depois das 100 tomadas"
