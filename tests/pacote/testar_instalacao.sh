#!/usr/bin/env bash
# `cmake --install` into a temporary prefix (with a space, as under a home folder like
# "/home/Ana Maria"), then what a desktop relies on: the program, a valid menu entry whose
# command exists, the icon it names, the copyright, and that the menu's command starts the
# program in the user's home wherever the desktop itself is.
set -euo pipefail
build=$1
. "$(dirname "${BASH_SOURCE[0]}")/comum.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefixo="$tmp/pasta com espaço"
if ! cmake --install "$build" --prefix "$prefixo" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    exit 1
fi

entrada="$prefixo/share/applications/medifolha.desktop"
[ -x "$prefixo/bin/medifolha" ] || falha "bin/medifolha ausente ou não executável"
[ -f "$prefixo/share/doc/medifolha/copyright" ] || falha "share/doc/medifolha/copyright ausente"
[ -f "$entrada" ] || {
    falha "entrada do menu ausente: $entrada"
    terminar
}
validar_entrada "$entrada"
icone=$(valor_entrada "$entrada" Icon)
[ -f "$prefixo/share/icons/hicolor/scalable/apps/$icone.svg" ] ||
    falha "ícone '$icone' não instalado em share/icons/hicolor/scalable/apps"

lancador=$(comando_entrada "$entrada")
case $lancador in
"$prefixo"/*) ;;
*) falha "Exec aponta para fora do prefixo: $lancador" ;;
esac
[ -x "$lancador" ] || falha "o comando da entrada não é um executável: $lancador"

# A stand-in for the program records where it was started; the real one needs a display.
casa="$tmp/casa de João"
outra="$tmp/outra pasta"
mkdir -p "$casa" "$outra"
cat >"$prefixo/bin/medifolha" <<'FIM'
#!/bin/sh
pwd -P >"$HOME/onde-abriu"
FIM
chmod +x "$prefixo/bin/medifolha"

if [ -x "$lancador" ]; then
    (cd "$outra" && HOME="$casa" "$lancador") || falha "o comando da entrada terminou com erro"
    esperado=$(cd "$casa" && pwd -P)
    obtido=$(cat "$casa/onde-abriu" 2>/dev/null || echo "(o programa não foi iniciado)")
    [ "$obtido" = "$esperado" ] ||
        falha "pelo menu o programa abriu em '$obtido', não na pasta pessoal '$esperado'"

    # Without a home there is no right folder: the program must not start somewhere else.
    if (cd "$outra" && env -u HOME "$lancador") 2>/dev/null; then
        falha "sem HOME o comando da entrada iniciou o programa"
    fi
    [ ! -e "$outra/onde-abriu" ] || falha "sem HOME o programa abriu em '$outra'"
fi

terminar
