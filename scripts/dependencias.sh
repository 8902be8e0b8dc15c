# Installs the Debian packages that building, running and testing need.
# Sourced by run.sh and test.sh; does nothing when everything is already there.

# What building and running the program needs (./run.sh installs only these).
PACOTES=(
    # toolchain
    build-essential cmake pkg-config ninja-build git ca-certificates ccache
    # toolkit and its Portuguese translations
    qt6-base-dev qt6-translations-l10n libgl-dev
    # the prescriptions' history: Qt SQL's SQLite driver, and PostgreSQL's with libpq for the
    # shared history on a server
    libqt6sql6-sqlite libqt6sql6-psql libpq-dev
    # page engine and what it links against
    libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
    libharfbuzz-dev libfreetype-dev libjpeg-dev zlib1g-dev
    # preview shrink, saved data, printing
    libswscale-dev nlohmann-json3-dev libcups2-dev
    # signing: OpenSSL 3, and the PKCS#11 header (tokens' modules are loaded at run time)
    libssl-dev libp11-kit-dev
    # fonts the form and the buttons resolve to, and Debian's default interface font, which the
    # dialogs' fixed sizes are measured with (a system without it, as a minimal one made with
    # debootstrap, falls back to a taller font and the settings dialog is squeezed)
    fonts-liberation2 fonts-noto-color-emoji fonts-dejavu-core fontconfig
)

# What the tests add (./test.sh): a private print scheduler, the Windows compile check,
# benchmarks, a private PostgreSQL server, the .deb build (dpkg-shlibdeps), the menu entry check, the fuzz build (clang's
# libFuzzer and sanitizer runtimes), llvm-symbolizer for the sanitizer build's reports, and
# the signed files' readers.
PACOTES_TESTES=(
    cups-daemon cups-client cups-filters printer-driver-cups-pdf
    libgtest-dev libbenchmark-dev g++-mingw-w64-x86-64 poppler-utils
    dpkg-dev file desktop-file-utils clang libclang-rt-dev
    llvm
    # signing: a software token, its command-line tool, an NSS database for pdfsig, and the
    # independent checker's PDF and ASN.1 readers
    openssl softhsm2 opensc libnss3-tools python3-asn1crypto python3-pikepdf
    # the shared history's tests start a private PostgreSQL server
    postgresql
)

# instalar_dependencias [testes]: the program's packages, and the tests' too when asked.
instalar_dependencias() {
    local faltam=() p pacotes=("${PACOTES[@]}")
    [ "${1:-}" = testes ] && pacotes+=("${PACOTES_TESTES[@]}")
    for p in "${pacotes[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            faltam+=("$p")
        fi
    done
    [ ${#faltam[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || {
            echo "Faltam pacotes (${faltam[*]}) e não há sudo: instale-os como root." >&2
            return 1
        }
        sudo=(sudo)
    fi
    echo "Instalando pacotes que faltam: ${faltam[*]}"
    # The CUPS packages try to start the system's scheduler; no init system here says no
    # and that is harmless: the tests start their own.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
            --no-install-recommends "${faltam[@]}"
}

compilar() { # compilar DIR TYPE [cmake args...]
    local dir=$1 tipo=$2
    shift 2
    local lancador=()
    # A rebuild of unchanged sources (another clone, the sanitizer tree) comes from the cache.
    if command -v ccache >/dev/null 2>&1; then
        lancador=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        # Paths inside the clone hashed as relative ones: another clone's objects are reused.
        export CCACHE_BASEDIR=$PWD
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$tipo" "${lancador[@]}" "$@" &&
        cmake --build "$dir"
}
