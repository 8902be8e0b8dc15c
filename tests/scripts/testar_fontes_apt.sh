#!/usr/bin/env bash
# The Windows libraries are built from Debian's source packages, found through the archive's
# entries in the system's apt configuration: one-line files (a system installed from Debian's
# installer, a debootstrap root) and deb822 files alike, third-party repositories left out.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/windows/comum.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falhas=0

# caso NAME EXPECTED FILE...: fontes_debian's output for those files must equal EXPECTED.
caso() {
    local nome=$1 esperado=$2 obtido
    shift 2
    obtido=$(fontes_debian bookworm "$@")
    if [ "$obtido" != "$esperado" ]; then
        echo "FALHOU: $nome"
        diff <(echo "$esperado") <(echo "$obtido") || true
        falhas=$((falhas + 1))
    else
        echo "ok: $nome"
    fi
}

cat >"$tmp/instalador.list" <<'L'
# deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD]/ bookworm main
deb http://deb.debian.org/debian/ bookworm main non-free-firmware
deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware
deb http://security.debian.org/debian-security bookworm-security main non-free-firmware
deb [arch=amd64 signed-by=/etc/apt/keyrings/docker.gpg] https://download.docker.com/linux/debian bookworm stable
deb [signed-by=/usr/share/keyrings/nodesource.gpg] https://deb.nodesource.com/node_20.x nodistro main
L
caso "uma linha (instalador, debootstrap), terceiros de fora" "Types: deb-src
URIs: http://deb.debian.org/debian/
Suites: bookworm
Components: main

Types: deb-src
URIs: http://security.debian.org/debian-security
Suites: bookworm-security
Components: main" "$tmp/instalador.list"

cat >"$tmp/a-terceiro.sources" <<'S'
Types: deb
URIs: https://packages.cloud.google.com/apt
Suites: cloud-sdk
Components: main
S
cat >"$tmp/debian.sources" <<'S'
Types: deb
# a comment inside the stanza
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Enabled: no
S
caso "deb822, o primeiro arquivo sendo de terceiros" "Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "$tmp/a-terceiro.sources" "$tmp/debian.sources"

caso "nenhum arquivo" "" "$tmp/nao-existe.list"

[ "$falhas" -eq 0 ]
