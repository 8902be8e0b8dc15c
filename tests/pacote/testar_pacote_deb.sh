#!/usr/bin/env bash
# Builds the .deb with CPack into a temporary folder and inspects it without installing it:
# its name, the files it lays out under /usr, the menu entry, and a Depends list made of
# runtime packages (never -dev), the fonts and Qt's translations.
set -euo pipefail
build=$1
. "$(dirname "${BASH_SOURCE[0]}")/comum.sh"

for programa in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$programa" >/dev/null || {
        echo "$programa não encontrado: teste do pacote pulado" >&2
        exit 77
    }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/saida" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    exit 1
fi

shopt -s nullglob
debs=("$tmp"/saida/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    falha "esperado um .deb, gerados ${#debs[@]}"
    terminar
fi
deb=${debs[0]}
pacote=$(dpkg-deb -f "$deb" Package)
nome="${pacote}_$(dpkg-deb -f "$deb" Version)_$(dpkg-deb -f "$deb" Architecture).deb"
[ "$pacote" = medifolha ] || falha "o pacote se chama '$pacote', não medifolha"
[ "$(basename "$deb")" = "$nome" ] || falha "arquivo $(basename "$deb"), esperado $nome"

raiz="$tmp/raiz"
dpkg-deb -x "$deb" "$raiz"
[ "$(ls "$raiz")" = usr ] || falha "o pacote instala fora de /usr: $(ls "$raiz" | tr '\n' ' ')"
for arquivo in bin/medifolha share/applications/medifolha.desktop \
    share/icons/hicolor/scalable/apps/medifolha.svg share/doc/medifolha/copyright; do
    [ -f "$raiz/usr/$arquivo" ] || falha "/usr/$arquivo ausente no pacote"
done
[ -x "$raiz/usr/bin/medifolha" ] || falha "/usr/bin/medifolha não é executável"
grep -q 'GNU AFFERO GENERAL PUBLIC LICENSE' "$raiz/usr/share/doc/medifolha/copyright" ||
    falha "o copyright não traz o texto da licença"

entrada="$raiz/usr/share/applications/medifolha.desktop"
if [ -f "$entrada" ]; then
    validar_entrada "$entrada"
    lancador=$(comando_entrada "$entrada")
    [ -x "$raiz$lancador" ] || falha "o comando da entrada, $lancador, não está no pacote"
fi
# Paths written at install time must be the installed ones, not CPack's staging folder.
if grep -rlI -e "$tmp" -e _CPack_Packages "$raiz" >"$tmp/vazados"; then
    falha "caminhos da montagem do pacote em: $(tr '\n' ' ' <"$tmp/vazados")"
fi

depends=$(dpkg-deb -f "$deb" Depends)
nomes=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g' | grep -v '^$' || true)
xcb=$(dpkg -S '*/qt6/plugins/platforms/libqxcb.so' 2>/dev/null | head -n1 | cut -d: -f1 || true)
for necessario in libqt6core6 libqt6gui6 libqt6widgets6 libcups2 libswscale6 libharfbuzz0b \
    libfreetype6 fonts-liberation2 fonts-noto-color-emoji qt6-translations-l10n $xcb; do
    grep -qx -- "$necessario" <<<"$nomes" || falha "Depends sem $necessario: $depends"
done
if grep -- '-dev$' <<<"$nomes" >"$tmp/dev"; then
    falha "Depends com pacotes de desenvolvimento: $(tr '\n' ' ' <"$tmp/dev")"
fi

terminar
