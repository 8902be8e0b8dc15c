# Shared settings of the Windows scripts (sourced, not run).

RAIZ=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ALVO=x86_64-w64-mingw32
# Cross-built libraries live outside the clone so every clone and every run reuses them.
CACHE=${MEDIFOLHA_CACHE_WINDOWS:-/var/cache/medifolha-windows}
# The program's own Windows build and packages.
SAIDA=${MEDIFOLHA_SAIDA_WINDOWS:-$RAIZ/build-windows}


PACOTES_WINDOWS=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
    wine wine64 fonts-wine libwine-dev nsis nasm afdko-bin
    dpkg-dev cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    nlohmann-json3-dev fonts-liberation2 fonts-noto-color-emoji
    xvfb xdotool xclip imagemagick librsvg2-bin poppler-utils cups-daemon cups-client cups-filters
    printer-driver-cups-pdf
)

instalar_pacotes_windows() {
    local faltam=() p
    for p in "${PACOTES_WINDOWS[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltam+=("$p")
    done
    [ ${#faltam[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Instalando: ${faltam[*]}"
    # apt may be busy with another build on the same machine: wait for its lock, and try again
    # after refreshing the lists (a package moved to a newer version since the last update).
    local tentativa
    for tentativa in 1 2 3; do
        if "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
            install -y -q --no-install-recommends "${faltam[@]}"; then
            return 0
        fi
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q || true
    done
    return 1
}

# Private apt configuration that knows the archive's source packages; the system's own
# sources and lists are left alone.
APT_FONTES=$CACHE/apt
apt_fontes() {
    apt_opcoes apt-get "$@"
}
apt_cache_fontes() {
    apt_opcoes apt-cache "$@"
}
apt_opcoes() {
    local programa=$1
    shift
    "${SUDO[@]}" "$programa" -o Dir::Etc::SourceList="$APT_FONTES/fontes.sources" \
        -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists="$APT_FONTES/listas" \
        -o Dir::Cache="$APT_FONTES/cache" "$@"
}
SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)

preparar_apt_fontes() {
    mkdir -p "$APT_FONTES/listas/partial" "$APT_FONTES/cache/archives/partial"
    # Debian 12 describes its archive in deb822 files; the same entries, for source packages.
    local origem
    origem=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
    if [ -z "$origem" ]; then
        echo "não há /etc/apt/sources.list.d/*.sources de onde tirar o endereço do arquivo" >&2
        return 1
    fi
    sed 's/^Types:.*/Types: deb-src/' "$origem" >"$APT_FONTES/fontes.sources"
    # Two scripts at once would both update the same lists: one waits for the other.
    (
        flock 8
        apt_fontes update -q >/dev/null
    ) 8>"$APT_FONTES/.trava"
}

# Version of a source package as the archive offers it now.
versao_fonte() {
    apt_cache_fontes showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

# Every version the archive offers, newest first: a newer upload's files may be missing from
# a mirror (answering 404) while an older one still downloads.
versoes_fonte() {
    apt_cache_fontes showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rV | uniq
}

# baixar_fonte NAME DIR: unpacks the newest downloadable version of a source package into
# DIR/NAME and prints that version.
baixar_fonte() {
    local nome=$1 destino=$2 v tmp
    for v in $(versoes_fonte "$nome"); do
        tmp=$(mktemp -d "$destino/.baixando.XXXXXX")
        if (cd "$tmp" && apt_fontes source -q --download-only "$nome=$v" >/dev/null 2>&1) &&
            (cd "$tmp" && dpkg-source -q --no-check -x ./*.dsc fonte >/dev/null 2>&1); then
            rm -rf "${destino:?}/$nome"
            mv "$tmp/fonte" "$destino/$nome"
            rm -rf "$tmp"
            echo "$v"
            return 0
        fi
        rm -rf "$tmp"
    done
    echo "não foi possível baixar o pacote-fonte $nome" >&2
    return 1
}
