# A private PostgreSQL server for tests written in shell (the Windows build's, under Wine): the
# twin of servidor_postgres.{h,cpp}. Source this file, then
#   pg_iniciar            # sets PG_DIR, PG_HOST, PG_PORTA, PG_USUARIO, PG_SENHA, PG_PID
#   ... connect to $PG_HOST:$PG_PORTA as $PG_USUARIO with $PG_SENHA ...
#   pg_parar              # stops the server by its PID and removes its folder
# The server listens on 127.0.0.1 at a free port and on a Unix socket in its folder, asks
# everyone for a password (SCRAM), and runs as "postgres" (or "nobody") when this is root.

PG_BINARIOS=${PG_BINARIOS:-/usr/lib/postgresql/15/bin}

# pg_como: sets PG_COMO to the prefix that runs a command as the server's user (none unless
# this is root). setpriv execs the command: the PID of a background job is the server's own.
pg_como() {
    PG_COMO=()
    if [ "$(id -u)" -eq 0 ]; then
        local quem=postgres
        id -u postgres >/dev/null 2>&1 || quem=nobody
        PG_COMO=(setpriv --reuid="$quem" --regid="$(id -g "$quem")" --clear-groups --)
    fi
}

# pg_porta_livre: a loopback port nobody listens on just now.
pg_porta_livre() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

pg_iniciar() {
    [ -x "$PG_BINARIOS/postgres" ] || {
        echo "$PG_BINARIOS/postgres not found (package postgresql)" >&2
        return 1
    }
    PG_DIR=$(mktemp -d /tmp/medifolha-pg-XXXXXX) || return 1
    PG_HOST=127.0.0.1
    PG_USUARIO=medifolha
    PG_SENHA=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$PG_SENHA" >"$PG_DIR/senha"
    if [ "$(id -u)" -eq 0 ]; then
        local quem=postgres
        id -u postgres >/dev/null 2>&1 || quem=nobody
        chown -R "$quem:$(id -g "$quem")" "$PG_DIR"
    fi
    pg_como
    "${PG_COMO[@]}" "$PG_BINARIOS/initdb" -D "$PG_DIR/dados" -U "$PG_USUARIO" \
        --pwfile="$PG_DIR/senha" -A scram-sha-256 --locale=C -E UTF8 --no-sync \
        --no-instructions >"$PG_DIR/initdb.log" 2>&1 || {
        cat "$PG_DIR/initdb.log" >&2
        return 1
    }
    local tentativa
    for tentativa in 1 2 3 4 5; do
        PG_PORTA=$(pg_porta_livre)
        "${PG_COMO[@]}" "$PG_BINARIOS/postgres" -D "$PG_DIR/dados" -p "$PG_PORTA" -k "$PG_DIR" \
            -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off \
            -c lc_messages=C -c max_connections=60 >>"$PG_DIR/log" 2>&1 </dev/null &
        PG_PID=$!
        local i
        for i in $(seq 1 300); do
            if ! kill -0 "$PG_PID" 2>/dev/null; then
                break
            fi
            if "$PG_BINARIOS/pg_isready" -q -h 127.0.0.1 -p "$PG_PORTA" -t 1; then
                return 0
            fi
            sleep 0.1
        done
        if kill -0 "$PG_PID" 2>/dev/null; then
            break # running but silent: not a port taken by someone else
        fi
        grep -q "could not bind" "$PG_DIR/log" || break
    done
    cat "$PG_DIR/log" >&2
    pg_parar
    return 1
}

pg_parar() {
    if [ -n "${PG_PID:-}" ] && kill -0 "$PG_PID" 2>/dev/null; then
        kill -INT "$PG_PID"
        local i
        for i in $(seq 1 150); do
            kill -0 "$PG_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$PG_PID" 2>/dev/null || true
        wait "$PG_PID" 2>/dev/null || true
    fi
    PG_PID=
    [ -n "${PG_DIR:-}" ] && rm -rf "$PG_DIR"
    PG_DIR=
}
