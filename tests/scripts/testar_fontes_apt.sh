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

# Which entries are Debian's own archive their Release files say: local repositories stand in
# for Debian's mirror and for third parties that borrow its suite names. Each serves one source
# package, whose version tells which repository apt read it from.
# repositorio DIR SUITE ORIGIN VERSION
repositorio() {
    local d=$tmp/repos/$1/dists/$2
    mkdir -p "$d/main/source"
    printf 'Package: zlib\nBinary: zlib1g\nVersion: %s\nMaintainer: M <m@example.org>\nArchitecture: any\nFormat: 3.0 (quilt)\nDirectory: pool/main/z/zlib\nFiles:\n d41d8cd98f00b204e9800998ecf8427e 0 zlib_%s.dsc\n' \
        "$4" "$4" >"$d/main/source/Sources"
    printf 'Origin: %s\nLabel: %s\nSuite: %s\nCodename: %s\nDate: Sat, 02 Jan 2027 00:00:00 UTC\nComponents: main\nSHA256:\n %s %s main/source/Sources\n' \
        "$3" "$3" "$2" "$2" "$(sha256sum <"$d/main/source/Sources" | cut -d' ' -f1)" \
        "$(wc -c <"$d/main/source/Sources")" >"$d/Release"
}
repositorio debian bookworm Debian 1:1.2.13-1
repositorio debian bookworm-updates Debian 1:1.2.13-2
repositorio terceiro bookworm Terceiro 9:9.9-1
repositorio pgdg bookworm-pgdg apt.postgresql.org 9:9.9-2
chmod -R a+rX "$tmp" # apt reads local repositories as its own user when run as root
cat >"$tmp/repos.list" <<L
deb file://$tmp/repos/terceiro bookworm main
deb file://$tmp/repos/debian bookworm main
L
cat >"$tmp/repos.sources" <<S
Types: deb
URIs: file://$tmp/repos/pgdg
Suites: bookworm-pgdg
Components: main

Types: deb
URIs: file://$tmp/repos/debian
Suites: bookworm-updates
Components: main
S
# The stand-ins are unsigned; the private lists, run as this user, live in the test's folder.
printf 'Acquire::AllowInsecureRepositories "true";\n' >"$tmp/apt.conf"
export APT_CONFIG=$tmp/apt.conf
APT_FONTES=$tmp/apt
SUDO=()
if ! preparar_apt_fontes bookworm "$tmp/repos.list" "$tmp/repos.sources" 2>"$tmp/erros"; then
    echo "FALHOU: preparar_apt_fontes com repositórios de terceiros"
    cat "$tmp/erros"
    falhas=$((falhas + 1))
else
    esperado="Types: deb-src
URIs: file://$tmp/repos/debian
Suites: bookworm
Components: main

Types: deb-src
URIs: file://$tmp/repos/debian
Suites: bookworm-updates
Components: main"
    if [ "$(cat "$APT_FONTES/fontes.sources")" != "$esperado" ]; then
        echo "FALHOU: só as entradas do arquivo do Debian"
        diff <(echo "$esperado") "$APT_FONTES/fontes.sources" || true
        falhas=$((falhas + 1))
    elif [ "$(versao_fonte zlib)" != 1:1.2.13-2 ]; then
        echo "FALHOU: a versão do pacote-fonte vem do Debian: $(versao_fonte zlib)"
        falhas=$((falhas + 1))
    else
        echo "ok: só as entradas do arquivo do Debian, e delas os pacotes-fonte"
    fi
fi

# The step stops and says why: nothing from Debian, or a repository that does not answer (kept,
# not silently dropped, so that apt's own words name it).
# recusado NAME EXPECTED_WORDS LINE...
recusado() {
    local nome=$1 palavras=$2
    shift 2
    printf '%s\n' "$@" >"$tmp/recusado.list"
    rm -rf "$APT_FONTES"
    if preparar_apt_fontes bookworm "$tmp/recusado.list" 2>"$tmp/erros"; then
        echo "FALHOU: $nome, e nada a dizer"
        falhas=$((falhas + 1))
    elif ! grep -qF "$palavras" "$tmp/erros"; then
        echo "FALHOU: $nome, sem dizer \"$palavras\":"
        cat "$tmp/erros"
        falhas=$((falhas + 1))
    else
        echo "ok: $nome, e a razão dita"
    fi
}
recusado "só terceiros" 'Origin: Debian' "deb file://$tmp/repos/terceiro bookworm main"
recusado "um repositório que não responde" "$tmp/repos/sumiu" \
    "deb file://$tmp/repos/debian bookworm main" "deb file://$tmp/repos/sumiu bookworm main"

[ "$falhas" -eq 0 ]
