#!/usr/bin/env bash
# Cross-builds, once, the libraries the program links for Windows (Qt base with its SQLite and
# PostgreSQL drivers, SQLite, libpq, OpenSSL, MuPDF and its libraries, libswscale) from Debian's
# source packages into the cache. A library is rebuilt only when its source package's version or
# its recipe below changes (or that of a library built into it). Libraries that do not need each
# other build at the same time; each one's output goes to registros/NAME.log in the cache.
#   bibliotecas.sh [NAME...]   (default: all)
set -Eeuo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/comum.sh"
# A step that fails says which, and in which library: "falhou (2)" alone tells nobody anything.
em_construcao=
trap 'echo "bibliotecas do Windows: o comando \"$BASH_COMMAND\" falhou (linha $LINENO${em_construcao:+, compilando $em_construcao})" >&2' ERR

PREFIXO=$CACHE/prefixo
FONTES_DIR=$CACHE/fontes
OBRA=$CACHE/obra
MARCAS=$PREFIXO/.versoes
# A library is installed here first and moved into the prefix, file by file, once it is whole:
# builds of the program running meanwhile see the old version or the new, never half of one.
ESTAGIOS=$CACHE/estagio
REGISTROS=$CACHE/registros
# The libraries' build trees name their toolchain file; a copy in the cache outlives the clone
# that started a build (a CI clone is deleted, and an interrupted build goes on from another).
TOOLCHAIN=$CACHE/toolchain-mingw.cmake
JOBS=${JOBS:-$(nproc)}
export PKG_CONFIG_LIBDIR=$PREFIXO/lib/pkgconfig
export PKG_CONFIG_PATH=

# Recipe revisions: bump one to rebuild that library with a changed recipe.
declare -A RECEITA=(
    [zlib]=1 [freetype]=2 [harfbuzz]=4 [libjpeg-turbo]=1 [openjpeg2]=1 [jbig2dec]=2 [mujs]=1
    [fonts-urw-base35]=1 [mupdf]=1 [ffmpeg]=1 [sqlite3]=1 [qt6-base]=8 [benchmark]=1 [googletest]=1
    [openssl]=3 [postgresql-15]=3 [qt6-sqldrivers]=1
)
# Libraries built from another's source package.
declare -A FONTE=([qt6-sqldrivers]=qt6-base)

# What each library is built with: it starts once these are in the cache.
declare -A PRECISA=(
    [freetype]="zlib" [harfbuzz]="freetype"
    [mupdf]="zlib freetype harfbuzz libjpeg-turbo openjpeg2 jbig2dec mujs fonts-urw-base35"
    [postgresql-15]="openssl" [qt6-base]="zlib freetype harfbuzz"
    [qt6-sqldrivers]="qt6-base sqlite3 postgresql-15"
)
# Of those, the ones that end up inside its files (a static library linked into a DLL): a new
# build of one of them rebuilds it too. (MuPDF's archives name their libraries only at the
# program's link.)
declare -A EMBUTE=(
    [postgresql-15]="openssl" [qt6-base]="zlib freetype harfbuzz"
    [qt6-sqldrivers]="qt6-base sqlite3 postgresql-15"
)
# The default order, also the order of preference when several could start: the way to Qt (the
# longest build) first.
TODAS=(zlib freetype harfbuzz qt6-base openssl sqlite3 postgresql-15 qt6-sqldrivers libjpeg-turbo
    openjpeg2 jbig2dec mujs fonts-urw-base35 mupdf ffmpeg benchmark googletest)
# How many libraries build at once (each with $JOBS compilers): the small ones and the
# single-threaded steps (configure scripts, one-file amalgamations) fill the cores beside Qt.
PARALELO=${PARALELO:-4}
# The way to Qt and past it: the whole build waits for these, so the others build at a lower
# priority and take the cores these leave.
declare -A CAMINHO=([zlib]=1 [freetype]=1 [harfbuzz]=1 [qt6-base]=1 [qt6-sqldrivers]=1)

# Each recipe installs into DESTINO (the library's stage: the prefix's own paths under
# ESTAGIOS/NAME), reading the libraries it is built with from PREFIXO.
DESTINO=

cmake_cruzado() { # cmake_cruzado SRC BUILD [args...]
    local src=$1 obra=$2 t0=$SECONDS
    shift 2
    # Each step returns its own failure: a caller may try another way (`||` turns errexit off
    # inside the function).
    cmake -S "$src" -B "$obra" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DMEDIFOLHA_PREFIXO_WINDOWS="$PREFIXO" \
        -DCMAKE_INSTALL_PREFIX="$PREFIXO" -DCMAKE_PREFIX_PATH="$PREFIXO" "$@" || return
    echo "--- $em_construcao: configurado em $((SECONDS - t0)) s" >&3
    compilar_e_instalar "$obra"
}

compilar_e_instalar() { # compilar_e_instalar BUILD: an already configured CMake tree
    local obra=$1 t0=$SECONDS rc=0
    cmake --build "$obra" -j "$JOBS" || rc=$?
    # Each step's time, for whoever wants to know where a build's minutes go.
    cp "$obra/.ninja_log" "$REGISTROS/$em_construcao.ninja_log" 2>/dev/null || true
    [ "$rc" -eq 0 ] || return "$rc"
    echo "--- $em_construcao: compilado em $((SECONDS - t0)) s" >&3
    DESTDIR=${DESTINO%"$PREFIXO"} cmake --install "$obra" >/dev/null
}

CC_W="$ALVO-gcc-posix"
AR_W="$ALVO-gcc-ar-posix"

# escrever_pc NAME VERSION CFLAGS LIBS: a pkg-config file for a library built without one.
escrever_pc() {
    mkdir -p "$DESTINO/lib/pkgconfig"
    cat >"$DESTINO/lib/pkgconfig/$1.pc" <<PC
prefix=$PREFIXO
Name: $1
Description: $1 (cross-built for Windows)
Version: $2
Cflags: $3
Libs: $4
PC
}

# compilar_c OUT.a SRCDIR CFLAGS FILES...: a static library straight from its C files, for
# libraries whose own build system would cost more than it gives.
compilar_c() {
    local saida=$1 dir=$2 flags=$3 obra f objs=()
    shift 3
    obra=$(mktemp -d "$OBRA/c.XXXXXX")
    # One compiler per core.
    printf '%s\n' "$@" | xargs -P "$JOBS" -I{} sh -c \
        '"$1" -O2 $2 -c "$3/$4" -o "$5/$(basename "$4" | sed "s/\.c[c]*\$//").o"' \
        _ "$CC_W" "$flags" "$dir" {} "$obra"
    for f in "$@"; do
        objs+=("$obra/$(basename "$f" | sed 's/\.c[c]*$//').o")
    done
    mkdir -p "$(dirname "$saida")"
    rm -f "$saida"
    "$AR_W" rcs "$saida" "${objs[@]}"
    rm -rf "$obra"
}

construir_zlib() {
    local src=$1
    compilar_c "$DESTINO/lib/libz.a" "$src" "-I$src" adler32.c compress.c crc32.c deflate.c \
        gzclose.c gzlib.c gzread.c gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c \
        uncompr.c zutil.c
    install -D -m 644 -t "$DESTINO/include" "$src/zlib.h" "$src/zconf.h"
    escrever_pc zlib 1.2.13 "-I\${prefix}/include" "-L\${prefix}/lib -lz"
}

construir_freetype() {
    local src=$1
    # With the zlib above: without it FreeType compiles its own copy in, whose symbols clash with
    # zlib's when both are linked into one program.
    cmake_cruzado "$src" "$OBRA/freetype" -DBUILD_SHARED_LIBS=OFF \
        -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
    rm -rf "$OBRA/freetype"
}

construir_harfbuzz() {
    local src=$1
    # Its amalgamated source cut in a few parts of about the same size, one per core up to six:
    # the one file takes a core most of a minute (and Qt waits for it), each file apart costs
    # nearly three times the CPU in all (every file reads the same headers). With the FreeType
    # glue (MuPDF's HTML layout uses it). Thread-safe: Qt shapes text with it too, on the threads
    # that prepare images as well as the window's.
    local arquivos partes=$OBRA/harfbuzz-partes n
    mapfile -t arquivos < <(sed -n 's/^#include "\(hb-.*\.cc\)"$/\1/p' "$src/src/harfbuzz.cc")
    [ ${#arquivos[@]} -gt 0 ]
    n=$((JOBS < 6 ? JOBS : 6))
    rm -rf "$partes"
    mkdir -p "$partes"
    # The biggest files first, each to the part that is smallest so far; within a part, the
    # amalgamation's own order (position, size, name → position, part, name).
    (cd "$src/src" && wc -c "${arquivos[@]}") | awk '$2 != "total" { print NR, $1, $2 }' |
        sort -k2,2nr | awk -v n="$n" '{
            menor = 0
            for (p = 1; p < n; p++) if (soma[p] < soma[menor]) menor = p
            soma[menor] += $2
            print $1, menor, $3
        }' | sort -n | while read -r _ parte arquivo; do
        echo "#include \"$arquivo\"" >>"$partes/parte$parte.cc"
    done
    compilar_c "$DESTINO/lib/libharfbuzz.a" "$partes" \
        "-I$src/src -I$PREFIXO/include/freetype2 -DHAVE_FREETYPE" \
        $(cd "$partes" && ls parte*.cc)
    rm -rf "$partes"
    mkdir -p "$DESTINO/include/harfbuzz"
    cp "$src"/src/hb.h "$src"/src/hb-*.h "$DESTINO/include/harfbuzz/"
    escrever_pc harfbuzz 6.0.0 "-I\${prefix}/include/harfbuzz" \
        "-L\${prefix}/lib -lharfbuzz -lfreetype -lz -lstdc++"
}

construir_libjpeg-turbo() {
    local src=$1
    cmake_cruzado "$src" "$OBRA/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm \
        -DCMAKE_INSTALL_LIBDIR="$PREFIXO/lib"
    rm -rf "$OBRA/libjpeg-turbo"
}

construir_openjpeg2() {
    local src=$1
    cmake_cruzado "$src" "$OBRA/openjpeg2" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
        -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF -DBUILD_DOC=OFF -DCMAKE_INSTALL_LIBDIR=lib
    rm -rf "$OBRA/openjpeg2"
}

construir_jbig2dec() {
    local src=$1
    # jbig2.h defines `inline` away when nobody defined it, and MinGW's headers then emit their
    # inline helpers as ordinary functions in every object (multiple definitions at link).
    compilar_c "$DESTINO/lib/libjbig2dec.a" "$src" "-I$src -DHAVE_STDINT_H -Dinline=inline" \
        jbig2.c jbig2_arith.c jbig2_arith_iaid.c jbig2_arith_int.c jbig2_generic.c \
        jbig2_halftone.c jbig2_huffman.c jbig2_hufftab.c jbig2_image.c jbig2_mmr.c \
        jbig2_page.c jbig2_refinement.c jbig2_segment.c jbig2_symbol_dict.c jbig2_text.c
    install -D -m 644 -t "$DESTINO/include" "$src/jbig2.h"
    escrever_pc jbig2dec 0.19 "-I\${prefix}/include" "-L\${prefix}/lib -ljbig2dec"
}

construir_mujs() {
    local src=$1
    compilar_c "$DESTINO/lib/libmujs.a" "$src" "-I$src" one.c
    install -D -m 644 -t "$DESTINO/include" "$src/mujs.h"
    escrever_pc mujs 1.3.2 "-I\${prefix}/include" "-L\${prefix}/lib -lmujs"
}

construir_fonts-urw-base35() {
    # MuPDF's base-14 fonts come from these Type 1 fonts (converted in MuPDF's step).
    install -D -m 644 -t "$DESTINO/share/urw-t1" "$1"/fonts/*.t1
}

construir_mupdf() {
    local src=$1 gumbo=$OBRA/gumbo
    # The base-14 fonts as compact CFF, subset by MuPDF's own script, as Debian does.
    (
        cd "$src/resources/fonts/urw"
        mkdir -p input
        cp "$PREFIXO"/share/urw-t1/*.t1 input/
        mv input/D050000L.t1 input/Dingbats.t1
        PATH=$PATH:/usr/libexec/afdko bash tocff.sh >/dev/null
        mv D050000L.cff Dingbats.cff
        rm -rf input
    )
    [ -f "$src/resources/fonts/urw/NimbusSans-Regular.cff" ]
    # HTML and EPUB input need the HTML5 parser, whose source the archive does not serve; the
    # program reads neither, so a parser that reports failure stands in for it.
    rm -rf "$gumbo"
    mkdir -p "$gumbo"
    cat >"$gumbo/gumbo.c" <<'C'
#include <gumbo.h>
GumboOutput* gumbo_parse_with_options(const GumboOptions* o, const char* b, size_t n)
{ (void)o; (void)b; (void)n; return 0; }
void gumbo_destroy_output(const GumboOptions* o, GumboOutput* out) { (void)o; (void)out; }
const char* gumbo_normalized_tagname(GumboTag t) { (void)t; return ""; }
C
    mkdir -p "$DESTINO/include/gumbo"
    cp /usr/include/gumbo.h /usr/include/tag_enum.h "$DESTINO/include/gumbo/" 2>/dev/null ||
        cp /usr/include/gumbo.h "$DESTINO/include/gumbo/"
    compilar_c "$DESTINO/lib/libgumbo.a" "$gumbo" "-I$DESTINO/include/gumbo" gumbo.c
    sed -i 's|^\(\t\tsoup = gumbo_parse_with_options(.*\)$|\1\n\t\tif (!soup)\n\t\t\tfz_throw(ctx, FZ_ERROR_GENERIC, "no HTML5 parser in this build");|' \
        "$src/source/fitz/xml.c"
    grep -q 'no HTML5 parser' "$src/source/fitz/xml.c"

    local pc=(pkg-config --static)
    (
        cd "$src"
        # Base-14 fonts only (no Noto/CJK fallbacks: their font files are not in the source),
        # no colour management, as Debian builds it.
        make -j "$JOBS" libs OS=mingw64-cross build=release HAVE_OBJCOPY=no verbose=no \
            CC="$CC_W" CXX="$ALVO-g++-posix" LD="$CC_W" AR="$AR_W" \
            XCFLAGS="-DFZ_ENABLE_ICC=0 -DTOFU -DTOFU_CJK" \
            USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes USE_SYSTEM_LCMS2=yes USE_SYSTEM_GUMBO=yes \
            USE_SYSTEM_CURL=no USE_SYSTEM_GLUT=no USE_SYSTEM_LEPTONICA=no USE_SYSTEM_TESSERACT=no \
            SYS_FREETYPE_CFLAGS="$("${pc[@]}" --cflags freetype2)" \
            SYS_HARFBUZZ_CFLAGS="$("${pc[@]}" --cflags harfbuzz)" \
            SYS_LIBJPEG_CFLAGS="$("${pc[@]}" --cflags libjpeg)" \
            SYS_OPENJPEG_CFLAGS="$("${pc[@]}" --cflags libopenjp2) -DOPJ_STATIC" \
            SYS_JBIG2DEC_CFLAGS="$("${pc[@]}" --cflags jbig2dec)" \
            SYS_ZLIB_CFLAGS="$("${pc[@]}" --cflags zlib)" ZLIB_CFLAGS="$("${pc[@]}" --cflags zlib)" \
            SYS_MUJS_CFLAGS="$("${pc[@]}" --cflags mujs)" \
            SYS_GUMBO_CFLAGS="-I$DESTINO/include/gumbo" SYS_LCMS2_CFLAGS=
    )
    mkdir -p "$DESTINO/include" "$DESTINO/lib"
    cp -r "$src/include/mupdf" "$DESTINO/include/"
    cp "$src"/build/mingw64-cross/release/libmupdf.a "$src"/build/mingw64-cross/release/libmupdf-third.a \
        "$DESTINO/lib/"
}

construir_ffmpeg() {
    local src=$1 obra=$OBRA/ffmpeg
    rm -rf "$obra"
    mkdir -p "$obra"
    # libswscale (and the libavutil it needs) only, static.
    (
        cd "$obra"
        "$src/configure" --prefix="$PREFIXO" --enable-cross-compile --target-os=mingw32 \
            --arch=x86_64 --cross-prefix="$ALVO-" --cc="$CC_W" --cxx="$ALVO-g++-posix" \
            --disable-everything --disable-programs --disable-doc --disable-avcodec \
            --disable-avformat --disable-avdevice --disable-avfilter --disable-swresample \
            --disable-postproc --disable-network --disable-autodetect --enable-w32threads \
            --enable-static --disable-shared --disable-debug >/dev/null
        make -j "$JOBS" >/dev/null
        make install DESTDIR="${DESTINO%"$PREFIXO"}" >/dev/null
    )
    rm -rf "$obra"
}

construir_sqlite3() {
    local src=$1 obra=$OBRA/sqlite3
    # Debian's source is SQLite's whole tree; its one-file amalgamation is generated on this
    # machine (tclsh, host compiler) and then compiled for Windows like any small library.
    rm -rf "$obra"
    mkdir -p "$obra"
    (
        cd "$obra"
        "$src/configure" --disable-tcl >/dev/null
        make -j "$JOBS" sqlite3.c >/dev/null
    )
    # The options Qt's own copy is built with (its driver reads column metadata), threadsafe.
    compilar_c "$DESTINO/lib/libsqlite3.a" "$obra" \
        "-DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 \
-DSQLITE_ENABLE_RTREE -DSQLITE_OMIT_COMPLETE -DSQLITE_THREADSAFE=1" sqlite3.c
    install -D -m 644 -t "$DESTINO/include" "$obra/sqlite3.h" "$obra/sqlite3ext.h" 2>/dev/null ||
        install -D -m 644 -t "$DESTINO/include" "$obra/sqlite3.h"
    escrever_pc sqlite3 "$(cat "$src/VERSION")" "-I\${prefix}/include" "-L\${prefix}/lib -lsqlite3"
    rm -rf "$obra"
}

construir_openssl() {
    local src=$1 obra=$OBRA/openssl
    rm -rf "$obra"
    mkdir -p "$obra"
    # libcrypto for the signatures and libssl for libpq's TLS, static. Without loadable modules
    # the legacy provider is built into libcrypto itself, so the A1 files encrypted with RC2 open
    # with nothing beside the program; no engines (keys on tokens go through PKCS#11 directly).
    # The two libraries, their headers and pkg-config files only: no programs, tests or manuals.
    # Left out, what neither the signatures (RSA and ECDSA certificates, CMS, PKCS#12 with its
    # legacy ciphers) nor libpq's TLS use: national and little-used ciphers and hashes, binary
    # curves, certificate management and time-stamp protocols, OCSP, certificate transparency,
    # SRP and PSK logins, DTLS and its SCTP and SRTP (libcrypto.a 14 % smaller, a tenth less CPU).
    local sem=(no-aria no-camellia no-idea no-seed no-sm2 no-sm3 no-sm4 no-whirlpool no-mdc2
        no-rc5 no-bf no-cast no-gost no-siphash no-ec2m no-cmp no-ts no-ocsp no-ct
        no-rfc3779 no-srp no-psk no-dtls no-sctp no-srtp no-nextprotoneg no-async)
    (
        cd "$obra"
        CC="$CC_W" AR="$AR_W" RANLIB="$ALVO-gcc-ranlib-posix" RC="$ALVO-windres" \
            "$src/Configure" mingw64 --prefix="$PREFIXO" --libdir=lib \
            --openssldir="$PREFIXO/ssl" no-shared no-module no-engine no-tests \
            no-ui-console "${sem[@]}" >/dev/null
        make -j "$JOBS" build_libs >/dev/null
        make install_dev DESTDIR="${DESTINO%"$PREFIXO"}" >/dev/null
    )
    [ -f "$DESTINO/lib/libcrypto.a" ]
    [ -f "$DESTINO/lib/libssl.a" ]
    rm -rf "$obra"
    # The PKCS#11 interface's header, as the Linux build takes it from p11-kit: the tokens'
    # modules themselves are loaded at run time.
    install -D -m 644 /usr/include/p11-kit-1/p11-kit/pkcs11.h \
        "$DESTINO/include/p11-kit-1/p11-kit/pkcs11.h"
}

construir_postgresql-15() {
    local src=$1 obra=$OBRA/postgresql-15
    rm -rf "$obra"
    mkdir -p "$obra"
    # libpq alone (with the parts of src/port and src/common it is made of), as a DLL that holds
    # OpenSSL's libraries inside it: the program and Qt's PostgreSQL driver load the same one.
    # TLS through OpenSSL; no readline, zlib or ICU, which only the server and psql use.
    (
        cd "$obra"
        "$src/configure" --host="$ALVO" --prefix="$PREFIXO" CC="$CC_W" AR="$AR_W" \
            RANLIB="$ALVO-gcc-ranlib-posix" WINDRES="$ALVO-windres" DLLTOOL="$ALVO-dlltool" \
            --without-readline --without-zlib --without-icu --with-ssl=openssl \
            CPPFLAGS="-I$PREFIXO/include" LDFLAGS="-L$PREFIXO/lib" \
            LIBS="-lws2_32 -lcrypt32 -lgdi32" >/dev/null
        # libpq's own make builds src/port and src/common three times over (for the server,
        # for programs, for shared libraries); on Windows libpq links the last two.
        make -C src/backend generated-headers >/dev/null
        make -j "$JOBS" -C src/port libpgport.a libpgport_shlib.a >/dev/null
        make -j "$JOBS" -C src/common libpgcommon.a libpgcommon_shlib.a >/dev/null
        make -j "$JOBS" -C src/interfaces/libpq SHLIB_PREREQS= >/dev/null
        make -C src/interfaces/libpq install SHLIB_PREREQS= DESTDIR="${DESTINO%"$PREFIXO"}" >/dev/null
        # The headers libpq-fe.h includes, and the version Qt's driver reads.
        install -D -m 644 -t "$DESTINO/include" "$src/src/include/postgres_ext.h" \
            src/include/pg_config_ext.h src/include/pg_config.h \
            "$src/src/include/pg_config_manual.h"
    )
    [ -f "$DESTINO/bin/libpq.dll" ]
    [ -f "$DESTINO/include/libpq-fe.h" ]
    # The DLL once, in bin/ where the program's packing looks for it. Whoever links it links the
    # DLL's import library and nothing else (libpgcommon and libpgport are inside it).
    rm -f "$DESTINO/lib/libpq.dll"
    sed -i '/^Requires.private:/d; /^Libs.private:/d' "$DESTINO/lib/pkgconfig/libpq.pc"
    rm -rf "$obra"
}

construir_benchmark() {
    local src=$1
    # Google Benchmark, for the Windows build of the benchmarks. Debian leaves out the version
    # its build reads from git; the one its project() names stands in.
    cmake_cruzado "$src" "$OBRA/benchmark" -DBUILD_SHARED_LIBS=OFF \
        -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DCMAKE_INSTALL_LIBDIR=lib \
        -DGIT_VERSION=0.0.0
    rm -rf "$OBRA/benchmark"
}

construir_googletest() {
    local src=$1
    # GoogleTest, for the Windows build of the page and preview tests.
    cmake_cruzado "$src" "$OBRA/googletest" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF \
        -DINSTALL_GTEST=ON -DCMAKE_INSTALL_LIBDIR=lib
    rm -rf "$OBRA/googletest"
}

construir_qt6-base() {
    local src=$1 obra=$OBRA/qt6-base
    # Debian's source leaves out Qt's copy of the tablet headers; Wine's are the same API.
    mkdir -p "$src/src/3rdparty/wintab"
    # They name types through Wine's own A/W macros, which MinGW's headers do not have.
    if ! grep -q 'DECL_WINELIB_TYPE_AW(t) typedef' "$src/src/3rdparty/wintab/wintab.h" 2>/dev/null; then
        {
            cat <<'H'
#ifndef DECL_WINELIB_TYPE_AW
# ifdef UNICODE
#  define WINELIB_NAME_AW(n) n##W
# else
#  define WINELIB_NAME_AW(n) n##A
# endif
# define DECL_WINELIB_TYPE_AW(t) typedef WINELIB_NAME_AW(t) t;
#endif
#ifndef API
# define API WINAPI
#endif
H
            cat /usr/include/wine/wine/windows/wintab.h
        } >"$src/src/3rdparty/wintab/wintab.h"
    fi
    cp /usr/include/wine/wine/windows/pktdef.h "$src/src/3rdparty/wintab/"
    if [ -f "$obra/build.ninja" ] && compilar_e_instalar "$obra"; then
        # Configured and patched already: the build went on from where it was.
        rm -rf "$obra"
        return 0
    fi
    # Our fixes to Qt (see each patch's header).
    local correcao
    for correcao in "$RAIZ"/scripts/windows/patches-qt/*.patch; do
        # A build cut short after patching (before configuring) resumes on a patched source.
        if patch -d "$src" -p1 -R --dry-run --silent --force <"$correcao" >/dev/null 2>&1; then
            continue
        fi
        patch -d "$src" -p1 --forward --silent <"$correcao" || {
            echo "a correção $(basename "$correcao") não se aplica ao Qt de $src" >&2
            return 1
        }
    done
    rm -rf "$obra"
    # Only what a Widgets program needs; every module or feature left out shortens the build.
    # zlib, FreeType and HarfBuzz are the cache's own (built once, for MuPDF as well); PCRE2,
    # libpng and double-conversion, which nothing else uses, Qt's bundled copies. The SQL
    # drivers come after, on their own (qt6-sqldrivers): Qt does not wait for SQLite and libpq.
    # FreeType stays on: the offscreen platform the tests draw with needs it.
    local sem=(
        # Widgets and dialogs the program does not use, and what only they need.
        graphicsview mdiarea calendarwidget datetimeedit wizard fontdialog colordialog undoview
        dial lcdnumber splashscreen keysequenceedit textbrowser commandlinkbutton fontcombobox
        toolbox columnview datawidgetmapper tablewidget treewidget errormessage scroller
        syntaxhighlighter systemtrayicon
        # Gui: undo stacks, animated images, the PDF writer, ODF and Markdown text, sessions.
        undocommand undostack undogroup movie pdf textodfwriter textmarkdownreader
        textmarkdownwriter sessionmanager
        # Direct2D's platform plugin (the program runs on the windows one) and the ICO plugin.
        # (Not direct2d itself: Qt compiles the DirectWrite font database only with it.)
        direct2d1_1 ico
    )
    local f desligados=()
    for f in "${sem[@]}"; do
        desligados+=("-DFEATURE_$f=OFF")
    done
    # Several source files to one compiler run (see qt-unidade.cmake), from a copy in the cache
    # that outlives the clone, as the toolchain file does.
    rm -rf "$CACHE/qt-unidade"
    mkdir -p "$CACHE/qt-unidade"
    cp "$RAIZ"/scripts/windows/qt-unidade.cmake "$RAIZ"/scripts/windows/qt-unidade-fora.txt \
        "$CACHE/qt-unidade/"
    # -O2 throughout: Qt compiles Core and Gui with -O3 of its own accord, which costs build time
    # for nothing a form program notices (the drawing code's SIMD is written by hand).
    local opcoes=(
        -DCMAKE_PROJECT_INCLUDE="$CACHE/qt-unidade/qt-unidade.cmake"
        -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
        -DQT_BUILD_BENCHMARKS=OFF -DQT_GENERATE_SBOM=OFF
        -DFEATURE_system_zlib=ON -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
        -DFEATURE_system_freetype=ON -DFEATURE_system_harfbuzz=ON -DFEATURE_system_pcre2=OFF
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
        -DFEATURE_sql=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_psql=OFF
        -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF
        -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF
        -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no
        -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_jpeg=OFF
        -DFEATURE_gif=OFF -DFEATURE_testlib=ON
        -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON "${desligados[@]}"
    )
    # The list of files that must be compiled alone is this source's: a newer upload of Qt may
    # bring a clash nobody has seen. Then Qt is built the ordinary way, slower but whole.
    if ! cmake_cruzado "$src" "$obra" "${opcoes[@]}"; then
        echo "--- $em_construcao: a compilação com vários arquivos por vez falhou (o registro" \
            "acima diz onde); de novo, um arquivo por vez" >&3
        rm -rf "$obra" "$DESTINO"
        mkdir -p "$DESTINO"
        cmake_cruzado "$src" "$obra" "${opcoes[@]}" -DMEDIFOLHA_UNIDADE_ALVOS=
    fi
    # The build tree is ten times the installed size.
    rm -rf "$obra"
}

construir_qt6-sqldrivers() {
    local src=$1
    # Qt's SQLite driver on the cache's SQLite (with the options Qt's own copy has) and its
    # PostgreSQL driver on libpq, built apart against the Qt in the cache, the way Qt builds a
    # driver added later.
    cmake_cruzado "$src/src/plugins/sqldrivers" "$OBRA/qt6-sqldrivers" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON -DFEATURE_sql_psql=ON \
        -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
        -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF
    [ -f "$DESTINO/plugins/sqldrivers/qsqlite.dll" ]
    [ -f "$DESTINO/plugins/sqldrivers/qsqlpsql.dll" ]
    rm -rf "$OBRA/qt6-sqldrivers"
}

# Folders a library owns whole in the prefix: files of an earlier version that the new one no
# longer installs are removed from them.
declare -A PROPRIAS=([mupdf]="include/mupdf include/gumbo" [fonts-urw-base35]="share/urw-t1")

# publicar NAME: moves NAME's stage into the prefix. Each file is renamed over the old one, so
# that whoever reads the prefix meanwhile finds, for every file, one whole version.
publicar() {
    local nome=$1 estagio=$ESTAGIOS/$1$PREFIXO d velhos=()
    [ -d "$estagio" ] || return 0
    for d in ${PROPRIAS[$nome]:-}; do
        [ -d "$estagio/$d" ] && [ -d "$PREFIXO/$d" ] || continue
        mapfile -t -O "${#velhos[@]}" velhos < <(LC_ALL=C comm -23 \
            <(cd "$PREFIXO/$d" && find . ! -type d | LC_ALL=C sort) \
            <(cd "$estagio/$d" && find . ! -type d | LC_ALL=C sort) | sed "s|^\.|$PREFIXO/$d|")
    done
    (cd "$estagio" && find . -mindepth 1 -type d -print0) | (cd "$PREFIXO" && xargs -0r mkdir -p)
    (
        cd "$estagio"
        find . ! -type d -print0 | DESTINO_FINAL=$PREFIXO perl -0ne 'chomp;
            rename($_, "$ENV{DESTINO_FINAL}/$_") or die "não foi possível mover $_: $!\n"'
    )
    [ ${#velhos[@]} -eq 0 ] || rm -f "${velhos[@]}"
    rm -rf "${ESTAGIOS:?}/$nome"
}

# construir NAME: fetches and builds one library unless the cache already has it. The key is
# the newest version the archive offers (a newer upload whose files a mirror lacks is built from
# the version before it, and is not retried on every run), the recipe's revision, and the keys of
# the libraries built into it. Progress lines go to descriptor 3, the build's output to 1 and 2.
construir() {
    local nome=$1 pacote=${FONTE[$1]:-$1} oferta chave d
    oferta=$(versao_fonte "$pacote")
    [ -n "$oferta" ] || { echo "o arquivo não oferece o pacote-fonte $pacote" >&2; return 1; }
    chave="oferta $oferta receita ${RECEITA[$nome]}"
    for d in ${EMBUTE[$nome]:-}; do
        chave+=" | $d: $(head -1 "$MARCAS/$d" 2>/dev/null)"
    done
    # One build of a library at a time (two clones, two CI jobs): the second waits, then finds
    # it built.
    exec 9>"$CACHE/.trava-$nome"
    flock 9
    if [ -f "$MARCAS/$nome" ] && [ "$(head -1 "$MARCAS/$nome")" = "$chave" ]; then
        exec 9>&-
        return 0
    fi
    echo "--- $nome $oferta ($(date +%T))" >&3
    em_construcao=$nome
    [ -n "${CAMINHO[$nome]:-}" ] || renice -n 10 -p "$BASHPID" >/dev/null
    local inicio=$SECONDS obtida fonte=$FONTES_DIR/$nome
    # A build cut short (a stopped CI job) goes on from where it was, with the same source.
    if [ -d "$fonte" ] && [ -f "$fonte.chave" ] && [ "$(cat "$fonte.chave")" = "$chave" ]; then
        obtida=$(cat "$fonte.obtida")
        echo "    ($nome: continuando a compilação interrompida)" >&3
    else
        rm -rf "${OBRA:?}/$nome" "$fonte.chave"
        obtida=$(baixar_fonte "$pacote" "$FONTES_DIR" "$nome")
        echo "$obtida" >"$fonte.obtida"
        echo "$chave" >"$fonte.chave"
    fi
    rm -rf "${ESTAGIOS:?}/$nome"
    DESTINO=$ESTAGIOS/$nome$PREFIXO
    mkdir -p "$DESTINO"
    "construir_$nome" "$fonte"
    publicar "$nome"
    rm -rf "$fonte" "$fonte.chave" "$fonte.obtida"
    mkdir -p "$MARCAS"
    printf '%s\nconstruída de %s\n' "$chave" "$obtida" >"$MARCAS/$nome"
    echo "--- $nome: $((SECONDS - inicio)) s" >&3
    exec 9>&-
}

# construir_todas NAME...: builds the named libraries, each as soon as those it is built with
# (when named too) are in the cache, up to PARALELO at a time, in the order given.
construir_todas() {
    local -A pedida=() feita=() pid_de=()
    local nome d pronto rodando=0 fim rc falhou= pendentes=("$@") resto
    for nome in "$@"; do
        pedida[$nome]=1
    done
    mkdir -p "$REGISTROS"
    while [ ${#pendentes[@]} -gt 0 ] || [ "$rodando" -gt 0 ]; do
        resto=()
        for nome in "${pendentes[@]}"; do
            pronto=1
            for d in ${PRECISA[$nome]:-}; do
                if [ -n "${pedida[$d]:-}" ] && [ -z "${feita[$d]:-}" ]; then
                    pronto=
                fi
            done
            if [ -n "$pronto" ] && [ -z "$falhou" ] && [ "$rodando" -lt "$PARALELO" ]; then
                (construir "$nome") 3>&1 >"$REGISTROS/$nome.log" 2>&1 &
                pid_de[$!]=$nome
                rodando=$((rodando + 1))
            else
                resto+=("$nome")
            fi
        done
        pendentes=("${resto[@]}")
        # After a failure, what is running finishes (and stays in the cache); nothing new starts.
        [ -z "$falhou" ] || pendentes=()
        [ "$rodando" -gt 0 ] || break
        rc=0
        wait -n -p fim || rc=$?
        nome=${pid_de[$fim]}
        rodando=$((rodando - 1))
        if [ "$rc" -eq 0 ]; then
            feita[$nome]=1
        else
            falhou+=" $nome"
            {
                # With parallel jobs the error itself can sit far above the log's end.
                if grep -qE 'error:|FAILED:|Error [0-9]' "$REGISTROS/$nome.log"; then
                    echo "--- $nome: falhou; os erros em $REGISTROS/$nome.log:"
                    grep -E -m 20 'error:|FAILED:|Error [0-9]' "$REGISTROS/$nome.log"
                fi
                echo "--- $nome: o fim de $REGISTROS/$nome.log:"
                tail -n 40 "$REGISTROS/$nome.log"
            } >&2
        fi
    done
    if [ -n "$falhou" ]; then
        echo "bibliotecas do Windows: falhou a compilação de:$falhou" >&2
        exit 1
    fi
    if [ ${#pendentes[@]} -gt 0 ]; then
        echo "bibliotecas do Windows: dependências circulares em: ${pendentes[*]}" >&2
        exit 1
    fi
}

instalar_pacotes_windows
mkdir -p "$PREFIXO" "$FONTES_DIR" "$OBRA"
cmp -s "$RAIZ/scripts/windows/toolchain-mingw.cmake" "$TOOLCHAIN" ||
    cp "$RAIZ/scripts/windows/toolchain-mingw.cmake" "$TOOLCHAIN"
preparar_apt_fontes
[ $# -gt 0 ] || set -- "${TODAS[@]}"
# Not in a condition (`|| exit`): bash would then ignore errexit in every library's build, and a
# failed step would go on to the next one and the library be marked as built.
construir_todas "$@"
