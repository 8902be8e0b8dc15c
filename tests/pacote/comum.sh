# Shared by the install and package checks: failure count and the desktop entry checks.

falhas=0
falha() {
    echo "FALHA: $*" >&2
    falhas=$((falhas + 1))
}

# valor_entrada ARQUIVO CHAVE: the key's value in the [Desktop Entry] group.
valor_entrada() {
    sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$2"'=//p}' "$1"
}

# Any error or warning from desktop-file-validate fails, and so does the hint that the entry
# has no main category (it would land in the menu's catch-all section); other hints do not.
validar_entrada() {
    local saida
    if ! command -v desktop-file-validate >/dev/null; then
        echo "desktop-file-validate não encontrado: validação da entrada pulada" >&2
        sem_validador=1
        return
    fi
    if ! saida=$(desktop-file-validate "$1" 2>&1) ||
        grep -E 'error:|warning:|registered main category' <<<"$saida" >&2; then
        falha "desktop-file-validate recusou $1: $saida"
    fi
}

# Exec without the quotes that a path with spaces needs; the entry takes no field codes.
comando_entrada() {
    local exec
    exec=$(valor_entrada "$1" Exec)
    exec=${exec#\"}
    printf '%s\n' "${exec%\"}"
}

terminar() {
    if [ "$falhas" -gt 0 ]; then
        echo "$falhas verificação(ões) falharam" >&2
        exit 1
    fi
    [ -z "${sem_validador:-}" ] || exit 77
    exit 0
}
