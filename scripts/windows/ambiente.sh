# The Wine tests' surroundings, each started privately and stopped by its own PID:
# a display (Xvfb), a print scheduler (cupsd) and a Wine prefix set up like a Windows 10
# desktop. Sourced by test.sh.

# aguardar SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
aguardar() {
    local limite=$1 oque=$2 fim
    shift 2
    fim=$((SECONDS + limite))
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$fim" ]; then
            echo "FALHOU: $oque não aconteceu em $limite s" >&2
            return 1
        fi
        sleep 0.2
    done
}

# com_prazo SECONDS COMMAND...: runs COMMAND, killing it (and failing) after SECONDS.
com_prazo() {
    local limite=$1
    shift
    timeout --kill-after=5 "$limite" "$@"
}

AMB_PIDS=()
AMB_DIR=

ambiente_criar() {
    # Short: the scheduler's socket path must fit in 107 bytes.
    AMB_DIR=$(mktemp -d /tmp/medifolha-wine-XXXXXX)
    chmod 755 "$AMB_DIR"
    trap ambiente_encerrar EXIT
}

ambiente_encerrar() {
    local pid
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        timeout 20 wineserver -k >/dev/null 2>&1 || true
    fi
    for pid in "${AMB_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${AMB_PIDS[@]}"; do
        timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -9 "$pid" 2>/dev/null || true
    done
    AMB_PIDS=()
    [ -n "$AMB_DIR" ] && rm -rf "$AMB_DIR"
}

# A display taken shows not only as a lock file in /tmp but also as an abstract socket, which
# every /tmp of the machine shares (a chroot's, a service's private one): the X server picks a
# free display itself and names it once it accepts connections.
tela_iniciar() {
    local numero=$AMB_DIR/tela n
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numero" >"$AMB_DIR/xvfb.log" 2>&1 &
    AMB_PIDS+=($!)
    if ! aguardar 20 "a tela virtual (Xvfb)" grep -q '^[0-9][0-9]*$' "$numero"; then
        cat "$AMB_DIR/xvfb.log" >&2
        return 1
    fi
    n=$(cat "$numero")
    export DISPLAY=":$n"
}

# lpstat -r exits with 0 whether or not the scheduler answers: only its words tell.
agendador_responde() {
    LC_ALL=C lpstat -h "$CUPS_SERVER" -r 2>/dev/null | grep -q 'is running'
}

# cups_iniciar PRINTER... (the first is the default)
cups_iniciar() {
    local d=$AMB_DIR/cups sub
    for sub in etc/ssl spool/tmp cache state log run; do
        mkdir -p "$d/$sub"
    done
    chmod -R 755 "$d"
    cat >"$d/etc/cups-files.conf" <<CONF
ServerRoot $d/etc
RequestRoot $d/spool
TempDir $d/spool/tmp
CacheDir $d/cache
StateDir $d/state
ServerKeychain $d/etc/ssl
ErrorLog $d/log/error_log
AccessLog $d/log/access_log
PageLog $d/log/page_log
Printcap $d/run/printcap
User lp
Group lp
SystemGroup root lpadmin
FileDevice Yes
CONF
    cat >"$d/etc/cupsd.conf" <<CONF
LogLevel warn
Listen $d/soquete
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    /usr/sbin/cupsd -f -c "$d/etc/cupsd.conf" -s "$d/etc/cups-files.conf" &
    AMB_PIDS+=($!)
    export CUPS_SERVER=$d/soquete
    unset LPDEST PRINTER
    aguardar 20 "o agendador de impressão" agendador_responde
    local nome
    for nome in "$@"; do
        /usr/sbin/lpadmin -h "$CUPS_SERVER" -p "$nome" -E -v "file:///dev/null" \
            -m drv:///sample.drv/generic.ppd 2>/dev/null ||
            /usr/sbin/lpadmin -h "$CUPS_SERVER" -p "$nome" -E -v "file:///dev/null"
    done
    /usr/sbin/lpadmin -h "$CUPS_SERVER" -d "$1"
}

wine_iniciar() {
    # Wine links the prefix's Documents and Desktop to those of $HOME: a private one, so that
    # nothing reaches the real user's folders.
    export HOME=$AMB_DIR/casa
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR
    mkdir -p "$AMB_DIR/locale"
    mkdir -p "$HOME/Documents"
    # A Brazilian desktop: Wine takes its language and regional settings from the locale, which
    # is compiled here into the test's own folder (the system's locales stay as they are).
    if localedef -i pt_BR -f UTF-8 "$AMB_DIR/locale/pt_BR.UTF-8" >/dev/null 2>&1; then
        # (this shell itself cannot switch to it and would say so: only its children use it)
        { export LOCPATH=$AMB_DIR/locale LC_ALL=pt_BR.UTF-8 LANG=pt_BR.UTF-8; } 2>/dev/null
    else
        echo "aviso: o locale pt_BR.UTF-8 não pôde ser compilado (pacote locales?): o Windows" \
            "dos testes fica com o idioma e a região do sistema" >&2
    fi
    export WINEPREFIX=$AMB_DIR/prefixo WINEARCH=win64 WINEDEBUG=-all
    # No Mono or Gecko download prompts: nothing here uses .NET or the HTML engine.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    com_prazo 180 wineboot -i >/dev/null 2>&1
    com_prazo 60 wine winecfg -v win10 >/dev/null 2>&1
    # A program that crashes ends with its backtrace on stderr, instead of waiting, idle, on
    # Wine's crash dialog (which looks like a hang).
    com_prazo 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD \
        /d 0 /f </dev/null >/dev/null 2>&1
    # Windows' dialog font. Debian's Wine does not copy its own fonts into a new prefix, and
    # without Tahoma "MS Shell Dlg" (the default font of every program) resolves to a serif.
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
        "$WINEPREFIX/drive_c/windows/Fonts/"
    # One lasting server, and the first program run with every stream away from the caller:
    # otherwise each later start waits seconds for Wine's services to let go of the output.
    wineserver -p || true # already running after wineboot: it just stays
    com_prazo 60 wine cmd /c exit </dev/null >/dev/null 2>&1
}

# The Windows path of a Unix path inside the prefix's drive C.
caminho_windows() {
    local relativo=${1#"$WINEPREFIX/drive_c/"}
    printf 'C:\\%s' "${relativo//\//\\}"
}
