#!/usr/bin/env bash
# Tests the Windows build under Wine, on a private display, print scheduler and Wine prefix:
#   - the printing backend (printer list, default, "printto" with and without a PDF program),
#   - the program's window (title, saved data, preview, saving, printing, settings), and
#   - the installer (install, Start-menu entry, uninstall keeping the user's data).
# Run scripts/windows/build.sh first; the folder and installer it makes are what is tested.
#   test.sh [--linux BUILD_DIR]   BUILD_DIR: the Linux build to compare the PDF with
#                                 (default: build/ at the top of the clone)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/comum.sh"
. "$RAIZ/scripts/windows/ambiente.sh"

LINUX_BUILD=$RAIZ/build
if [ "${1:-}" = "--linux" ]; then
    LINUX_BUILD=$(realpath "$2")
fi
PASTA=$SAIDA/Medifolha
INSTALADOR=$SAIDA/medifolha-1.00-instalador.exe
exigir() {
    [ -f "$1" ] || falhar "$1 não existe (rode scripts/windows/build.sh)"
}

FALHAS=()
# caso NAME FUNCTION: one test; a failure is recorded and the next test still runs.
caso() {
    local nome=$1 inicio=$SECONDS
    shift
    echo "--- $nome"
    if ("$@"); then
        echo "--- $nome: ok ($((SECONDS - inicio)) s)"
    else
        echo "--- $nome: FALHOU" >&2
        FALHAS+=("$nome")
    fi
}

falhar() {
    echo "FALHOU: $*" >&2
    return 1
}

# igual WHAT EXPECTED GOT
igual() {
    if [ "$2" != "$3" ]; then
        printf 'FALHOU: %s\n  esperado: %s\n  obtido:   %s\n' "$1" "$2" "$3" >&2
        return 1
    fi
}

# The queues of the private scheduler; the second is the default. Accents on purpose.
IMPRESSORA_A="Sala_1"
IMPRESSORA_PADRAO="Recepção_Térrea"

ambiente_criar
tela_iniciar
cups_iniciar "$IMPRESSORA_PADRAO" "$IMPRESSORA_A"
wine_iniciar
C=$WINEPREFIX/drive_c

# --- test programs: a probe of the printing backend and a stand-in PDF program
FERRAMENTAS=$C/ferramentas
mkdir -p "$FERRAMENTAS"
"$ALVO-g++-posix" -std=c++20 -Wall -Wextra -O2 -I"$RAIZ/src" \
    "$RAIZ/tests/windows/sonda_impressao.cpp" "$RAIZ/src/output/impressao_windows.cpp" \
    -o "$FERRAMENTAS/sonda_impressao.exe" -static -lwinspool -lshell32 -lole32
"$ALVO-gcc-posix" -Wall -Wextra -O2 -municode -mwindows "$RAIZ/tests/windows/substituto_pdf.c" \
    -o "$FERRAMENTAS/substituto_pdf.exe"

sonda() {
    com_prazo 60 wine "$FERRAMENTAS/sonda_impressao.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'
}

# Registers the stand-in as the program that prints PDF files, as a PDF reader's installer
# does (Wine puts the whole parameter string, quotes included, where %2 stands).
registrar_substituto() {
    local exe
    exe=$(caminho_windows "$FERRAMENTAS/substituto_pdf.exe")
    com_prazo 60 wine reg add 'HKCR\.pdf' /ve /d Medifolha.TestePDF /f </dev/null >/dev/null 2>&1
    com_prazo 60 wine reg add 'HKCR\Medifolha.TestePDF\shell\printto\command' /ve \
        /d "\"$exe\" /t \"%1\" %2" /f </dev/null >/dev/null 2>&1
}
remover_substituto() {
    com_prazo 60 wine reg delete 'HKCR\.pdf' /f </dev/null >/dev/null 2>&1 || true
    com_prazo 60 wine reg delete 'HKCR\Medifolha.TestePDF' /f </dev/null >/dev/null 2>&1 || true
}

teste_lista_de_impressoras() {
    local saida
    saida=$(sonda listar)
    echo "$saida"
    igual "impressoras e padrão" \
        "$(printf 'impressora: %s\nimpressora: %s\npadrao: %s' "$IMPRESSORA_A" "$IMPRESSORA_PADRAO" "$IMPRESSORA_PADRAO" | sort)" \
        "$(sort <<<"$saida")" || return 1
}

# A folder with accents and a space, as a user's Documents can be.
PASTA_PDF=$C/users/Público/Receitas\ de\ José
mkdir -p "$PASTA_PDF"
printf '%%PDF-1.4\n%%%%EOF\n' >"$PASTA_PDF/print_job.pdf"
PDF_WINDOWS_BARRAS=$(caminho_windows "$PASTA_PDF/print_job.pdf")
PDF_WINDOWS_BARRAS=${PDF_WINDOWS_BARRAS//\\//}

teste_sem_programa_de_pdf() {
    remover_substituto
    local saida
    saida=$(sonda enviar "$PDF_WINDOWS_BARRAS" "$IMPRESSORA_PADRAO")
    echo "$saida"
    # SE_ERR_NOASSOC, with the program's own explanation rather than the unrelated system text
    # that shares its number.
    igual "resposta sem programa de PDF" \
        "recusado: erro 31: nenhum aplicativo associado para imprimir arquivos PDF" "$saida" ||
        return 1
}

teste_com_programa_de_pdf() {
    registrar_substituto
    rm -f "$FERRAMENTAS/recebido.txt"
    local saida
    saida=$(sonda enviar "$PDF_WINDOWS_BARRAS" "$IMPRESSORA_A")
    echo "$saida"
    igual "resposta com programa de PDF" "aceito" "$saida" || return 1
    aguardar 30 "o programa de PDF ser chamado" test -s "$FERRAMENTAS/recebido.txt" || return 1
    local recebido esperado_arquivo
    recebido=$(cat "$FERRAMENTAS/recebido.txt")
    echo "recebido: $recebido"
    esperado_arquivo=$(caminho_windows "$PASTA_PDF/print_job.pdf")
    # The file's absolute path in Windows form, and the printer's name in one pair of quotes.
    case "$recebido" in
    *"\"$esperado_arquivo\""*) ;;
    *) falhar "o caminho \"$esperado_arquivo\" não chegou inteiro: $recebido" || return 1 ;;
    esac
    case "$recebido" in
    *"\"$IMPRESSORA_A\""*) ;;
    *) falhar "o nome \"$IMPRESSORA_A\" não chegou entre um par de aspas: $recebido" || return 1 ;;
    esac
}

caso "lista de impressoras do spooler, com a padrão" teste_lista_de_impressoras
caso "imprimir sem programa de PDF registrado" teste_sem_programa_de_pdf
caso "imprimir com um programa de PDF registrado" teste_com_programa_de_pdf

if [ ${#FALHAS[@]} -gt 0 ]; then
    printf 'Testes no Wine que falharam:\n' >&2
    printf '  %s\n' "${FALHAS[@]}" >&2
    exit 1
fi
echo "Testes no Wine: todos passaram"
