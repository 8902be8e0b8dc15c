# Shared settings of the Windows scripts (sourced, not run).

RAIZ=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ALVO=x86_64-w64-mingw32
# Cross-built libraries live outside the clone so every clone and every run reuses them.
CACHE=${MEDIFOLHA_CACHE_WINDOWS:-/var/cache/medifolha-windows}
# The program's own Windows build and packages.
SAIDA=${MEDIFOLHA_SAIDA_WINDOWS:-$RAIZ/build-windows}


PACOTES_WINDOWS=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
    wine wine64 fonts-wine libwine-dev nsis nasm afdko-bin libp11-kit-dev
    dpkg-dev cmake ninja-build pkg-config tcl qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    nlohmann-json3-dev fonts-liberation2 fonts-noto-color-emoji
    xvfb xdotool xclip imagemagick librsvg2-bin poppler-utils cups-daemon cups-client cups-filters
    printer-driver-cups-pdf
    # the Brazilian locale's definition, compiled into the Wine tests' own folder
    locales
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

# fontes_debian: prints, as deb822 source entries, the system's entries for the Debian archive
# itself (suites of this release, component main), read from both formats apt accepts: the
# one-line files (/etc/apt/sources.list, sources.list.d/*.list, as a system installed from
# Debian's installer or made by debootstrap has) and the deb822 files (sources.list.d/*.sources).
# A third-party repository (another suite or without main) is left out.
#   fontes_debian [CODENAME FILE...]   (default: this system's release and files)
fontes_debian() {
    local codinome=${1:-}
    [ $# -gt 0 ] && shift
    [ -n "$codinome" ] || codinome=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
    [ -n "$codinome" ] || codinome=bookworm
    local arquivos=() f
    [ $# -gt 0 ] || set -- /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources
    for f in "$@"; do
        [ -f "$f" ] && arquivos+=("$f")
    done
    [ ${#arquivos[@]} -gt 0 ] || return 0
    awk -v cod="$codinome" '
        function emitir(uri, suites, comps, chave,   n, s, i, ok) {
            if (uri == "" || comps !~ /(^| )main( |$)/) return
            n = split(suites, s, " ")
            ok = ""
            for (i = 1; i <= n; i++)
                if (s[i] == cod || index(s[i], cod "-") == 1) ok = ok (ok == "" ? "" : " ") s[i]
            if (ok == "") return
            printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n", uri, ok
            if (chave != "") printf "Signed-By: %s\n", chave
            printf "\n"
        }
        function fechar() {
            if (tipos ~ /(^| )deb( |$)/) emitir(uris, suites, comps, chave)
            tipos = uris = suites = comps = chave = ""
        }
        FNR == 1 { fechar(); deb822 = (FILENAME ~ /\.sources$/) }
        deb822 {
            if ($0 ~ /^[ \t]*$/) { fechar(); next }
            if ($0 ~ /^#/) next
            campo = tolower($1); sub(/:$/, "", campo)
            valor = $0; sub(/^[^:]*:[ \t]*/, "", valor)
            if (campo == "types") tipos = valor
            else if (campo == "uris") uris = valor
            else if (campo == "suites") suites = valor
            else if (campo == "components") comps = valor
            else if (campo == "signed-by" && valor !~ /-----BEGIN/) chave = valor
            else if (campo == "enabled" && tolower(valor) == "no") tipos = ""
            next
        }
        !deb822 && $1 == "deb" {
            i = 2; chave = ""
            if ($2 ~ /^\[/) {
                opcoes = ""
                for (; i <= NF; i++) { opcoes = opcoes " " $i; if ($i ~ /\]$/) { i++; break } }
                if (match(opcoes, /signed-by=[^] ]+/)) chave = substr(opcoes, RSTART + 10, RLENGTH - 10)
            }
            uri = $i; suite = $(i + 1); comps = ""
            for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
            emitir(uri, suite, comps, chave)
        }
        END { fechar() }
    ' "${arquivos[@]}"
}

# so_arquivo_debian FONTES: FONTES (fontes_debian's entries, which apt has updated from
# already) without the suites whose Release file names another origin than Debian, or none: a
# third-party repository that borrows Debian's names ("bookworm main", "bookworm-pgdg main") is
# left out. A suite whose Release could not be fetched stays, so that the update says what went
# wrong.
so_arquivo_debian() {
    local fontes=$1 origens=$APT_FONTES/origens
    # One line per index: the entry (file:stanza), its Release's origin, its suite.
    apt_fontes indextargets --format '$(SOURCESENTRY)|$(ORIGIN)|$(RELEASE)' \
        'Created-By: Sources' >"$origens" 2>/dev/null || return 1
    awk -F'|' -v origens="$origens" '
        FILENAME == origens {
            entrada = $(NF - 2); sub(/.*:/, "", entrada)
            if ($(NF - 1) != "Debian") outra[entrada " " $NF] = 1
            next
        }
        {
            n = split($0, linhas, "\n"); saida = ""; restam = ""
            for (i = 1; i <= n; i++) {
                if (linhas[i] ~ /^Suites:/) {
                    m = split(substr(linhas[i], 8), suites, " ")
                    for (j = 1; j <= m; j++)
                        if (!((FNR " " suites[j]) in outra)) restam = restam " " suites[j]
                    linhas[i] = "Suites:" restam
                }
                saida = saida linhas[i] "\n"
            }
            if (restam != "") printf "%s\n", saida
        }
    ' "$origens" RS= "$fontes"
}

#   preparar_apt_fontes [CODENAME FILE...]   (default: this system's release and files)
preparar_apt_fontes() {
    mkdir -p "$APT_FONTES/listas/partial" "$APT_FONTES/cache/archives/partial"
    local candidatas=$APT_FONTES/candidatas.sources
    fontes_debian "$@" >"$candidatas"
    if [ ! -s "$candidatas" ]; then
        echo "nenhuma entrada do arquivo do Debian em /etc/apt/sources.list nem em" \
            "/etc/apt/sources.list.d/: não há de onde baixar os pacotes-fonte" >&2
        return 1
    fi
    # Two scripts at once would both update the same lists: one waits for the other.
    (
        flock 8
        registro=$APT_FONTES/update.log
        rc=0
        cp "$candidatas" "$APT_FONTES/fontes.sources"
        apt_fontes update -q >"$registro" 2>&1 || rc=$?
        # Which of them are Debian's own archive, its Release files say; the others go, and
        # the lists are updated again without them (their sources might not even exist).
        so_arquivo_debian "$candidatas" >"$APT_FONTES/debian.sources" || true
        if ! grep -q '|Debian|' "$APT_FONTES/origens" 2>/dev/null; then
            echo "nenhuma das entradas de /etc/apt com a versão do sistema e \"main\"" \
                "respondeu como o arquivo do Debian (nenhum arquivo Release com" \
                "\"Origin: Debian\"); o apt-get update das fontes disse:" >&2
            cat "$registro" >&2
            exit 1
        fi
        if ! cmp -s "$APT_FONTES/debian.sources" "$candidatas"; then
            mv "$APT_FONTES/debian.sources" "$APT_FONTES/fontes.sources"
            rc=0
            apt_fontes update -q >"$registro" 2>&1 || rc=$?
        fi
        if [ "$rc" -ne 0 ]; then
            echo "apt-get update das fontes do Debian falhou ($APT_FONTES/fontes.sources):" >&2
            cat "$registro" >&2
            exit 1
        fi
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

# baixar_fonte NAME DIR [FOLDER]: unpacks the newest downloadable version of a source package
# into DIR/FOLDER (DIR/NAME) and prints that version.
baixar_fonte() {
    local nome=$1 destino=$2 pasta=${3:-$1} v tmp
    for v in $(versoes_fonte "$nome"); do
        tmp=$(mktemp -d "$destino/.baixando.XXXXXX")
        if (cd "$tmp" && apt_fontes source -q --download-only "$nome=$v" >/dev/null 2>&1) &&
            (cd "$tmp" && dpkg-source -q --no-check -x ./*.dsc fonte >/dev/null 2>&1); then
            rm -rf "${destino:?}/$pasta"
            mv "$tmp/fonte" "$destino/$pasta"
            rm -rf "$tmp"
            echo "$v"
            return 0
        fi
        rm -rf "$tmp"
    done
    echo "não foi possível baixar o pacote-fonte $nome" >&2
    return 1
}
