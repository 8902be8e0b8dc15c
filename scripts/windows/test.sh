#!/usr/bin/env bash
# Tests the Windows build under Wine, on a private display, print scheduler and Wine prefix:
#   - the printing backend (printer list, default, "printto" with and without a PDF program),
#   - the program's window (title, saved data, preview, saving, printing, settings), and
#   - the installer (install, Start-menu entry, uninstall keeping the user's data).
# Run scripts/windows/build.sh first; the folder and installer it makes are what is tested.
#   test.sh [--linux BUILD_DIR] [--caso TEXT]
#     --linux BUILD_DIR   the Linux build to compare the PDF with (default: build/ in the clone)
#     --caso TEXT         only the tests whose name contains TEXT
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/comum.sh"
. "$RAIZ/scripts/windows/ambiente.sh"

LINUX_BUILD=$RAIZ/build
SOMENTE=
while [ $# -gt 0 ]; do
    case "$1" in
    --linux) LINUX_BUILD=$(realpath "$2") && shift 2 ;;
    --caso) SOMENTE=$2 && shift 2 ;;
    *) echo "uso: $0 [--linux BUILD_DIR] [--caso TEXTO]" >&2 && exit 2 ;;
    esac
done
PASTA=$SAIDA/Medifolha
INSTALADOR=$SAIDA/medifolha-1.00-instalador.exe
exigir() {
    [ -f "$1" ] || falhar "$1 não existe (rode scripts/windows/build.sh)"
}

FALHAS=()
# caso NAME FUNCTION: one test; a failure is recorded and the next test still runs. Each check
# in a test ends it with `|| return 1` (errexit does not apply inside a condition).
caso() {
    local nome=$1 inicio=$SECONDS
    shift
    case "$nome" in *"$SOMENTE"*) ;; *) return 0 ;; esac
    echo "--- $nome"
    if "$@"; then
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

instalar_pacotes_windows
ambiente_criar
tela_iniciar
cups_iniciar "$IMPRESSORA_PADRAO" "$IMPRESSORA_A"
wine_iniciar
C=$WINEPREFIX/drive_c

# --- test programs: a probe of the printing backend and a stand-in PDF program
FERRAMENTAS=$C/ferramentas
mkdir -p "$FERRAMENTAS"
# Built with the program (it draws pages with MuPDF for the spooler), one static file.
exigir "$SAIDA/Medifolha-testes/sonda_impressao.exe"
cp "$SAIDA/Medifolha-testes/sonda_impressao.exe" "$FERRAMENTAS/"
"$ALVO-gcc-posix" -Wall -Wextra -O2 -municode -mwindows "$RAIZ/tests/windows/substituto_pdf.c" \
    -o "$FERRAMENTAS/substituto_pdf.exe" -lshell32

sonda() {
    com_prazo 60 wine "$FERRAMENTAS/sonda_impressao.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'
}

# Registers the stand-in as the program that prints PDF files, as a PDF reader's installer
# does (Wine puts the whole parameter string, quotes included, where %2 stands).
#   registrar_substituto [/segurar | "/esperar S"]
#     /segurar: it keeps the document open afterwards
#     /esperar S: it reads the document only S seconds after it starts, into recebido-ID.pdf
registrar_substituto() {
    local exe
    exe=$(caminho_windows "$FERRAMENTAS/substituto_pdf.exe")
    com_prazo 60 wine reg add 'HKCR\.pdf' /ve /d Medifolha.TestePDF /f </dev/null >/dev/null 2>&1
    com_prazo 60 wine reg add 'HKCR\Medifolha.TestePDF\shell\printto\command' /ve \
        /d "\"$exe\" ${1:+$1 }/t \"%1\" %2" /f </dev/null >/dev/null 2>&1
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
PASTA_PDF="$C/users/Público/Receitas de José"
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

# Two jobs handed over one right after the other, to a PDF program that opens its file only
# several seconds after it starts (a reader's cold start): each reader must get its own job,
# which it cannot when the second job's file replaces the first's before it was read.
teste_dois_trabalhos_com_leitor_lento() {
    local pasta a b saida recebidos
    pasta=$(caminho_windows "$PASTA_PDF")
    registrar_substituto "/esperar 12"
    rm -f "$FERRAMENTAS"/recebido-*
    a=$(sonda trabalho "$pasta" "receita de Ana")
    b=$(sonda trabalho "$pasta" "receita de Bruno")
    echo "trabalhos: $a | $b"
    case "$a$b" in *erro:*) falhar "um trabalho não foi gravado: $a $b" || return 1 ;; esac
    [ "$a" != "$b" ] || falhar "os dois trabalhos foram para o mesmo arquivo: $a" || return 1
    saida=$(sonda enviar "$a" "$IMPRESSORA_A")
    igual "envio do primeiro" "aceito" "$saida" || return 1
    saida=$(sonda enviar "$b" "$IMPRESSORA_A")
    igual "envio do segundo" "aceito" "$saida" || return 1
    # Neither reader has read its file yet: what it gets is what is there when it does.
    aguardar 90 "os dois programas de PDF lerem" \
        sh -c "[ \$(ls '$FERRAMENTAS'/recebido-*.txt 2>/dev/null | wc -l) -ge 2 ]" || return 1
    recebidos=$(for f in "$FERRAMENTAS"/recebido-*.pdf; do cat "$f"; echo; done | sort)
    igual "o que os dois programas de PDF receberam" \
        "$(printf 'receita de Ana\nreceita de Bruno')" "$recebidos" || return 1
    remover_substituto
}

# The job files of earlier prints are removed once old enough, except one a PDF program still
# holds open; recent ones (perhaps not read yet) and the user's own files stay.
teste_trabalhos_antigos_removidos() {
    local dir="$C/users/Público/Trabalhos antigos" aberto saida
    rm -rf "$dir"
    mkdir -p "$dir"
    local nome
    for nome in print_job.pdf print_job-2.pdf print_job-20240305-142233.pdf \
        print_job-20240305-142233-2.pdf print_job-20240305-150000.pdf receita.pdf; do
        printf '%%PDF-1.4\n%%%%EOF\n' >"$dir/$nome"
        touch -d '1 hour ago' "$dir/$nome"
    done
    touch -d '1 minute ago' "$dir/print_job-20240305-150000.pdf"
    # A reader that has the oldest job open, and keeps it so for two minutes.
    registrar_substituto /segurar
    rm -f "$FERRAMENTAS/recebido.txt"
    aberto=$(caminho_windows "$dir/print_job-20240305-142233.pdf")
    saida=$(sonda enviar "$aberto" "$IMPRESSORA_A")
    igual "envio ao leitor que segura o arquivo" "aceito" "$saida" || return 1
    aguardar 30 "o programa de PDF abrir o documento" test -s "$FERRAMENTAS/recebido.txt" || return 1
    saida=$(sonda limpar "$(caminho_windows "$dir")")
    igual "trabalhos removidos" "removidos: 3" "$saida" || return 1
    igual "o que ficou" \
        "$(printf '%s\n' print_job-20240305-142233.pdf print_job-20240305-150000.pdf receita.pdf)" \
        "$(ls "$dir" | sort)" || return 1
    remover_substituto
}

# --- printing straight to the spooler, with no PDF program

# Queues that write each job as a PDF file (CUPS' generic PDF printer, whose paper is Letter):
# one for a colour printer, one whose driver says it has no colour. Created after the printer
# list's case, which expects the two queues above alone.
FILA_CORES=PDF_Cores
FILA_MONO=PDF_Mono
PPD_PDF=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
filas_pdf_criar() {
    local ppd_mono=$AMB_DIR/cups/mono.ppd
    lpstat -h "$CUPS_SERVER" -p "$FILA_MONO" >/dev/null 2>&1 && return 0
    [ -f "$PPD_PDF" ] || falhar "$PPD_PDF não existe (pacote cups-filters)" || return 1
    mkdir -p "$AMB_DIR/cups/saida"
    chmod 777 "$AMB_DIR/cups/saida"
    sed 's/^\*ColorDevice:.*/*ColorDevice: False/' "$PPD_PDF" >"$ppd_mono"
    /usr/sbin/lpadmin -h "$CUPS_SERVER" -p "$FILA_CORES" -E \
        -v "file://$AMB_DIR/cups/saida/$FILA_CORES.pdf" -P "$PPD_PDF" 2>/dev/null || return 1
    /usr/sbin/lpadmin -h "$CUPS_SERVER" -p "$FILA_MONO" -E \
        -v "file://$AMB_DIR/cups/saida/$FILA_MONO.pdf" -P "$ppd_mono" 2>/dev/null || return 1
}
saida_da_fila() {
    echo "$AMB_DIR/cups/saida/$1.pdf"
}
# esperar_saida QUEUE: waits until the queue's last job is completed and its file written.
esperar_saida() {
    aguardar 60 "o trabalho na fila $1 terminar" sh -c \
        "[ -s '$(saida_da_fila "$1")' ] && [ -z \"\$(lpstat -h '$CUPS_SERVER' -o '$1' 2>/dev/null)\" ]"
}
# cores_das_imagens PDF: the colour space of each image of the PDF, one a line.
cores_das_imagens() {
    pdfimages -list "$1" 2>/dev/null | tail -n +3 | awk '{print $6}' | sort -u
}
# tamanho_da_pagina PDF: the pages' sizes, each once: "595 x 842" when every page is A4.
tamanho_da_pagina() {
    pdfinfo -f 1 -l 999 "$1" 2>/dev/null |
        sed -n 's/^Page *[0-9]* size: *\([0-9]*\)[.0-9]* x \([0-9]*\)[.0-9]* pts.*/\1 x \2/p' | sort -u
}

# pagina_vermelha FILE: an A4 PDF of two pages (as a sheet in two copies) with a red rectangle
# 2 cm from the top-left corner, 4 x 2 cm.
pagina_vermelha() {
    python3 - "$1" <<'PY'
import sys
cm = 72 / 2.54
conteudo = f"0.75 0.22 0.17 rg {2 * cm:.2f} {841.89 - 4 * cm:.2f} {4 * cm:.2f} {2 * cm:.2f} re f".encode()
pagina = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Contents 5 0 R >>"
objetos = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
           pagina, pagina, b"<< /Length %d >>\nstream\n" % len(conteudo) + conteudo + b"\nendstream"]
pdf, posicoes = b"%PDF-1.4\n", []
for i, o in enumerate(objetos):
    posicoes.append(len(pdf))
    pdf += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objetos) + 1)
pdf += b"".join(b"%010d 00000 n \n" % p for p in posicoes)
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objetos) + 1, xref)
open(sys.argv[1], "wb").write(pdf)
PY
}

# cor_no_retangulo PDF: the colour (R G B) printed in the middle of pagina_vermelha's rectangle.
cor_no_retangulo() {
    pdftoppm -r 25.4 -singlefile "$1" "$AMB_DIR/cor" || return 1
    python3 - "$AMB_DIR/cor.ppm" <<'PY'
import sys
dados = open(sys.argv[1], "rb").read()
partes, i = [], 0
while len(partes) < 4:
    while dados[i:i + 1].isspace():
        i += 1
    j = i
    while not dados[j:j + 1].isspace():
        j += 1
    partes.append(dados[i:j])
    i = j
largura = int(partes[1])
x, y = 40, 30  # millimetres, at one pixel a millimetre
p = i + 1 + (y * largura + x) * 3
print(dados[p], dados[p + 1], dados[p + 2])
PY
}

# The sonda prints two A4 pages with a red rectangle to both queues: one job of two A4 pages
# each (the queues' paper is Letter), red on the colour printer, gray on the one without colour.
teste_spooler_direto() {
    remover_substituto
    filas_pdf_criar || return 1
    pagina_vermelha "$FERRAMENTAS/vermelha.pdf" || return 1
    local fila saida r g b
    for fila in "$FILA_CORES" "$FILA_MONO"; do
        rm -f "$(saida_da_fila "$fila")"
        saida=$(sonda imprimir "$(caminho_windows "$FERRAMENTAS/vermelha.pdf")" "$fila" \
            "Medifolha — receita Nº 0042")
        igual "resposta do spooler ($fila)" "aceito" "$saida" || return 1
        esperar_saida "$fila" || return 1
        igual "páginas do trabalho em $fila" 2 \
            "$(pdfinfo "$(saida_da_fila "$fila")" | sed -n 's/^Pages: *//p')" || return 1
        igual "papel do trabalho em $fila (A4, numa fila cujo papel é Carta)" "595 x 842" \
            "$(tamanho_da_pagina "$(saida_da_fila "$fila")")" || return 1
        # The job's name as the scheduler logs each page it printed.
        aguardar 30 "a página na fila $fila" grep -qF "$fila" "$AMB_DIR/cups/log/page_log"
        grep -F "$fila" "$AMB_DIR/cups/log/page_log" | tail -1
        grep -F "$fila" "$AMB_DIR/cups/log/page_log" | grep -qF "Medifolha — receita Nº 0042" ||
            falhar "o trabalho não chegou à fila com o nome \"Medifolha — receita Nº 0042\"" ||
            return 1
        read -r r g b <<<"$(cor_no_retangulo "$(saida_da_fila "$fila")")"
        echo "$fila: cor impressa no retângulo vermelho: $r $g $b"
        if [ "$fila" = "$FILA_MONO" ]; then
            [ $((r > g ? r - g : g - r)) -le 8 ] && [ $((r > b ? r - b : b - r)) -le 8 ] &&
                [ "$r" -lt 200 ] ||
                falhar "a fila sem cor não recebeu cinza: $r $g $b" || return 1
        else
            [ "$r" -ge 150 ] && [ "$g" -le 110 ] ||
                falhar "a fila com cor não recebeu o vermelho: $r $g $b" || return 1
        fi
    done
}

# A printer gone (removed from the scheduler after Wine listed it) and a queue that refuses
# jobs: a refusal with the system's number and text, and nothing left in the queue.
teste_spooler_direto_falhas() {
    filas_pdf_criar || return 1
    pagina_vermelha "$FERRAMENTAS/vermelha.pdf" || return 1
    local saida
    saida=$(sonda imprimir "$(caminho_windows "$FERRAMENTAS/vermelha.pdf")" Nenhuma_Impressora \
        "Medifolha — receita Nº 1")
    echo "$saida"
    case "$saida" in
    "recusado: erro "[0-9]*": a impressora “Nenhuma_Impressora” não pôde ser aberta"*) ;;
    *) falhar "a impressora inexistente não foi dita: $saida" || return 1 ;;
    esac
    /usr/sbin/cupsreject -h "$CUPS_SERVER" "$FILA_MONO" || return 1
    saida=$(sonda imprimir "$(caminho_windows "$FERRAMENTAS/vermelha.pdf")" "$FILA_MONO" \
        "Medifolha — receita Nº 2")
    echo "$saida"
    /usr/sbin/cupsaccept -h "$CUPS_SERVER" "$FILA_MONO" || return 1
    case "$saida" in
    "recusado: erro "[0-9]*": "*) ;;
    *) falhar "a fila que recusa trabalhos não foi dita: $saida" || return 1 ;;
    esac
    igual "trabalhos pendentes na fila que recusou" "" \
        "$(lpstat -h "$CUPS_SERVER" -o "$FILA_MONO" 2>/dev/null)" || return 1
}

# escolher_impressora START: picks the queue whose name starts with START in the list just
# above the print button, as a person does (a click opens the list, typing picks it).
escolher_impressora() {
    clicar_cor "$JANELA" '#27ae60' -16 || return 1
    sleep 1
    xdotool type --delay 30 "$1"
    xdotool key --clearmodifiers Return
    sleep 1
}

# comparar_paginas SAVED PRINTED [NAME]: both rendered by pdftoppm at 100 dpi in gray (kept as
# NAME-salva-wine.pgm and NAME-impressa-wine.pgm, "pagina" by default); the frame's ink (first
# dark pixel from the left on the middle row, and from the top on the middle column) within 1 mm, and at most 3 % of the pixels differing by more than a quarter of the scale: the
# printed page is a 300-dpi picture of the saved one, and its letters' edges are smoothed
# otherwise than pdftoppm smooths the saved page's (1.25 % measured); a missing or moved word
# differs by far more.
comparar_paginas() {
    pdftoppm -r 100 -gray -singlefile "$1" "$AMB_DIR/salva" || return 1
    pdftoppm -r 100 -gray -singlefile "$2" "$AMB_DIR/impressa" || return 1
    cp "$AMB_DIR/salva.pgm" "$SAIDA/${3:-pagina}-salva-wine.pgm" 2>/dev/null || true
    cp "$AMB_DIR/impressa.pgm" "$SAIDA/${3:-pagina}-impressa-wine.pgm" 2>/dev/null || true
    python3 - "$AMB_DIR/salva.pgm" "$AMB_DIR/impressa.pgm" <<'PY'
import sys

def ler(caminho):
    dados = open(caminho, "rb").read()
    partes, i = [], 0
    while len(partes) < 4:
        while dados[i:i + 1].isspace():
            i += 1
        j = i
        while not dados[j:j + 1].isspace():
            j += 1
        partes.append(dados[i:j])
        i = j
    largura, altura = int(partes[1]), int(partes[2])
    return largura, altura, dados[i + 1:i + 1 + largura * altura]

ls, as_, s = ler(sys.argv[1])
li, ai, p = ler(sys.argv[2])
assert (ls, as_) == (li, ai), f"tamanhos diferentes: {ls}x{as_} e {li}x{ai}"

def tinta(pix, largura, altura, horizontal):
    n = largura if horizontal else altura
    for k in range(n):
        v = pix[(altura // 2) * largura + k] if horizontal else pix[k * largura + largura // 2]
        if v < 128:
            return k
    return -1

mm = 25.4 / 100
for horizontal, nome in ((True, "esquerda"), (False, "topo")):
    a, b = tinta(s, ls, as_, horizontal), tinta(p, li, ai, horizontal)
    print(f"moldura pela {nome}: salva {a * mm:.2f} mm, impressa {b * mm:.2f} mm")
    assert a >= 0 and b >= 0, "sem tinta da moldura"
    assert abs(a - b) * mm <= 1.0, f"moldura a {abs(a - b) * mm:.2f} mm da salva"
diferentes = sum(1 for x, y in zip(s, p) if abs(x - y) > 64)
print(f"pixels diferentes: {diferentes} de {len(s)} ({100 * diferentes / len(s):.3f} %)")
assert diferentes <= 3 * len(s) // 100, "a página impressa difere da salva"
PY
}

# The real window, no PDF program registered, "Imprimir pelo programa de PDF do Windows" off
# (as it starts): the page goes straight to the spooler and comes out of the PDF queue as the
# saved page, A4, one page.
teste_imprimir_direto_pela_janela() {
    [ -n "$PID_APP" ] || falhar "a janela não está aberta" || return 1
    [ -s "$C/saida/receita.pdf" ] || falhar "a página salva não existe" || return 1
    remover_substituto
    filas_pdf_criar || return 1
    rm -f "$(saida_da_fila "$FILA_CORES")"
    local texto
    escolher_impressora PDF_C || return 1
    clicar_cor "$JANELA" '#27ae60' || return 1
    texto=$(caixa Impressão) || return 1
    echo "$texto"
    # Back to the default queue, which the next cases expect.
    escolher_impressora Rec || return 1
    grep -q "Documento enviado para: $FILA_CORES" <<<"$texto" ||
        falhar "a impressão direta não foi aceita: $texto" || return 1
    esperar_saida "$FILA_CORES" || return 1
    local impressa
    impressa=$(saida_da_fila "$FILA_CORES")
    cp "$impressa" "$SAIDA/impressa-wine.pdf" || true
    igual "páginas impressas" 1 "$(pdfinfo "$impressa" | sed -n 's/^Pages: *//p')" || return 1
    # Named in the queue by the sheet's kind and number, never by its patient.
    aguardar 30 "a página na fila $FILA_CORES" sh -c \
        "[ \$(grep -c '^$FILA_CORES ' '$AMB_DIR/cups/log/page_log') -ge 2 ]" || true
    grep "^$FILA_CORES " "$AMB_DIR/cups/log/page_log" | tail -1 |
        grep -qF "Medifolha — receita Nº 0042 A4" ||
        falhar "o trabalho da janela não tem o nome \"Medifolha — receita Nº 0042\"" || return 1
    igual "papel impresso" "595 x 842" "$(tamanho_da_pagina "$impressa")" || return 1
    comparar_paginas "$C/saida/receita.pdf" "$impressa" || return 1
}

# responder_sim TITLE: waits for the question box titled TITLE and answers "Sim" from the
# keyboard ("Não" has the focus).
responder_sim() {
    local titulo=$1 id
    aguardar 60 "a caixa \"$titulo\"" xdotool search --onlyvisible --name "^$titulo\$" || {
        mostrar_janelas
        return 1
    }
    id=$(xdotool search --onlyvisible --name "^$titulo\$" | head -1)
    xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
    sleep 1
    xdotool key --clearmodifiers shift+Tab space
    aguardar 20 "a caixa \"$titulo\" fechar" sh -c "! xdotool search --onlyvisible --name '^$titulo\$'"
}

# ligar_programa_pdf: "Imprimir pelo programa de PDF do Windows" turned on in Configurações
# with its letter (Alt+W), and saved.
ligar_programa_pdf() {
    clicar_cor "$JANELA" '#e67e22' || return 1
    aguardar 30 "a janela Configurações" xdotool search --onlyvisible --name '^Configurações$' ||
        return 1
    local dialogo
    dialogo=$(xdotool search --onlyvisible --name '^Configurações$' | head -1)
    xdotool windowfocus "$dialogo" 2>/dev/null || true
    sleep 1
    xdotool key --clearmodifiers alt+w
    sleep 1
    clicar_cor "$dialogo" '#27ae60' || return 1
    caixa Sucesso >/dev/null || return 1
    grep -q '"imprimir_programa_pdf": "1"' "$CONSULTORIO/dados_salvos.json" ||
        falhar "dados_salvos.json não guardou a impressão pelo programa de PDF" || return 1
}

# --- the program's window

# The saved data the window opens with: accents, a line break, a quotation mark.
escrever_dados() {
    cat >"$1/dados_salvos.json" <<'JSON'
{
    "Numero:": "0042",
    "Data Emissão (DD/MM/AAAA):": "15/12/2026",
    "Paciente:": "João da Conceição Araújo",
    "Descritivo da receita:": "Amoxicilina 500 mg — 1 cápsula de 8/8 h por 7 dias\nDipirona 1 g se dor ou febre \"SOS\"",
    "Assinatura:": "Dra. Íris Gonçalves",
    "Especialidade:": "Clínica Médica",
    "Documento:": "CRM-SP 123.456",
    "logo_path": "",
    "watermark_path": ""
}
JSON
}

# The program folder inside the prefix, under a name with an accent and a space.
PROGRAMA="$C/Programas/Medifolha Ação"
JANELA=
PID_APP=

# app_iniciar DIR: starts the program in DIR and waits for its window.
app_iniciar() {
    (cd "$1" && exec wine "$PROGRAMA/medifolha.exe" </dev/null >>"$AMB_DIR/app.log" 2>&1) &
    PID_APP=$!
    AMB_PIDS+=("$PID_APP")
    aguardar 90 "a janela \"Medifolha - Versão 1.00\"" \
        xdotool search --onlyvisible --name '^Medifolha - Versão 1\.00$' || return 1
    JANELA=$(xdotool search --onlyvisible --name '^Medifolha - Versão 1\.00$' | head -1)
}

app_encerrar() {
    if [ -n "$PID_APP" ]; then
        kill "$PID_APP" 2>/dev/null || true
        timeout 20 tail --pid="$PID_APP" -f /dev/null 2>/dev/null || kill -9 "$PID_APP" 2>/dev/null || true
    fi
    # Whatever Wine started for it ends with the prefix's programs.
    com_prazo 30 wine taskkill /f /im medifolha.exe </dev/null >/dev/null 2>&1 || true
    PID_APP=
}

# The visible windows larger than a tooltip, sorted (to see which one a click opened). The
# file dialog has no title when the program gives it none, so names are not required.
janelas_visiveis() {
    local w
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
        [ "${WIDTH:-0}" -ge 200 ] && [ "${HEIGHT:-0}" -ge 100 ] && echo "$w"
    done | sort
}

# The titles of the visible windows, on standard error: what is on the screen when a test
# fails waiting for something else.
mostrar_janelas() {
    local w
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "  janela visível: $(xdotool getwindowname "$w" 2>/dev/null)" >&2
    done
}

# janela_nova LIST: whether a visible window not in LIST exists.
janela_nova() {
    [ -n "$(comm -13 <(echo "$1") <(janelas_visiveis))" ]
}

# capturar_janela WINDOW FILE: the screen's pixels where WINDOW is.
capturar_janela() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

# clicar_cor WINDOW COLOR [DY]: clicks the middle of the area painted COLOR inside WINDOW (the
# command buttons have colours of their own); with DY, DY pixels below that area's top edge
# instead (negative: above it).
clicar_cor() {
    local janela=$1 cor=$2 dy=${3:-} x y geometria
    capturar_janela "$janela" "$AMB_DIR/tela.png" || return 1
    eval "$(xdotool getwindowgeometry --shell "$janela")"
    x=$X y=$Y
    geometria=$(convert "$AMB_DIR/tela.png" -alpha off -fuzz 4% -fill black +opaque "$cor" \
        -fill white -opaque "$cor" -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
    read -r cw ch cx cy <<<"${geometria//+/}"
    [ "${cw:-0}" -gt 4 ] && [ "${ch:-0}" -gt 4 ] || falhar "nada da cor $cor na janela" || return 1
    if [ -n "$dy" ]; then
        xdotool mousemove $((x + cx + cw / 2)) $((y + cy + dy)) click 1
    else
        xdotool mousemove $((x + cx + cw / 2)) $((y + cy + ch / 2)) click 1
    fi
}

# caixa TITLE: waits for a message box titled TITLE and prints its text, copied as Windows
# lets one copy a message box (Ctrl+C); then closes it.
caixa() {
    local titulo=$1 id
    if ! aguardar 60 "a caixa \"$titulo\"" xdotool search --onlyvisible --name "^$titulo\$"; then
        # What is on the screen instead: the windows' titles and a picture of it.
        mostrar_janelas
        import -window root "$SAIDA/tela-sem-caixa-$titulo.png" 2>/dev/null || true
        return 1
    fi
    id=$(xdotool search --onlyvisible --name "^$titulo\$" | head -1)
    printf '' | xclip -selection clipboard
    # No window manager here: focus the box directly.
    xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
    xdotool key --clearmodifiers ctrl+c
    aguardar 10 "o texto da caixa na área de transferência" \
        sh -c 'xclip -o -selection clipboard | grep -q .' || true
    xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
    xdotool windowfocus "$id" 2>/dev/null || true
    xdotool key --clearmodifiers Return
    aguardar 20 "a caixa \"$titulo\" fechar" sh -c "! xdotool search --onlyvisible --name '^$titulo\$'"
}

# Text with positions, and fonts, of a PDF: what must be the same on both systems.
texto_posicoes() {
    pdftotext -bbox "$1" - | grep -E '<(page|word)'
}
fontes() {
    pdffonts "$1" | tail -n +3 | awk '{print $1, $2, $3, $4}'
}

# The Linux build's page for the same data, made by the Linux program (its preview file).
#   pdf_linux [DIR SAVED_DATA]: in DIR ($AMB_DIR/linux), from a copy of SAVED_DATA
#   (escrever_dados' by default)
pdf_linux() {
    local dir=${1:-$AMB_DIR/linux}
    [ -x "$LINUX_BUILD/bin/medifolha" ] || falhar "$LINUX_BUILD/bin/medifolha não existe" || return 1
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ -n "${2:-}" ]; then
        cp "$2" "$dir/dados_salvos.json"
    else
        escrever_dados "$dir"
    fi
    (cd "$dir" && QT_QPA_PLATFORM=offscreen exec "$LINUX_BUILD/bin/medifolha" \
        </dev/null >"$dir/log" 2>&1) &
    local pid=$!
    aguardar 60 "o programa do Linux gravar a página" test -s "$dir/preview_cache.pdf" || true
    sleep 1
    kill "$pid" 2>/dev/null || true
    timeout 20 tail --pid="$pid" -f /dev/null || kill -9 "$pid" 2>/dev/null || true
    [ -s "$dir/preview_cache.pdf" ] || falhar "o programa do Linux não gravou a página" || return 1
}

# comparar_com_linux PDF [LINUX_DIR]: the same words in the same places, in the same fonts, as
# the page pdf_linux made in LINUX_DIR ($AMB_DIR/linux).
comparar_com_linux() {
    local pdf=$1 linux=${2:-$AMB_DIR/linux}/preview_cache.pdf
    igual "texto e posições de $(basename "$pdf") e do Linux" \
        "$(texto_posicoes "$linux")" "$(texto_posicoes "$pdf")" || return 1
    igual "fontes de $(basename "$pdf") e do Linux" \
        "$(fontes "$linux")" "$(fontes "$pdf")" || return 1
}

# A folder with accents and a space, as the working folder.
CONSULTORIO="$C/users/Público/Consultório São José"

teste_janela_e_pdf() {
    exigir "$PASTA/medifolha.exe" || return 1
    rm -rf "$PROGRAMA"
    mkdir -p "$(dirname "$PROGRAMA")" "$CONSULTORIO"
    cp -r "$PASTA" "$PROGRAMA"
    escrever_dados "$CONSULTORIO"
    pdf_linux || return 1
    app_iniciar "$CONSULTORIO" || return 1
    # The preview's working file: written at start, with the saved data in it.
    aguardar 60 "preview_cache.pdf ser gravado" test -s "$CONSULTORIO/preview_cache.pdf" || {
        cat "$AMB_DIR/app.log" >&2
        return 1
    }
    sleep 2
    texto_posicoes "$CONSULTORIO/preview_cache.pdf" | grep -q 'Conceição' ||
        falhar "a página não tem os dados salvos (acentos)" || return 1
    comparar_com_linux "$CONSULTORIO/preview_cache.pdf" || return 1
    # A picture of the window as drawn, for a person to look at (the screen's pixels: Wine's
    # windows have no contents of their own for X to give).
    capturar_janela "$JANELA" "$SAIDA/janela-wine.png" || true

    # Saving through the file dialog (the system's own, in Portuguese).
    mkdir -p "$C/saida"
    local antes dialogo
    antes=$(janelas_visiveis)
    clicar_cor "$JANELA" '#3498db' || return 1
    aguardar 30 "a janela de salvar" janela_nova "$antes" || return 1
    dialogo=$(comm -13 <(echo "$antes") <(janelas_visiveis) | head -1)
    xdotool getwindowname "$dialogo" || true
    sleep 2
    xdotool windowfocus "$dialogo" 2>/dev/null || true
    import -window root "$AMB_DIR/dialogo.png" && cp "$AMB_DIR/dialogo.png" "$SAIDA/dialogo-salvar-wine.png" || true
    # The dialog starts with the page's suggested name; Wine's edit box takes no Ctrl+A.
    xdotool key --clearmodifiers End shift+Home
    xdotool type --delay 20 'C:\saida\receita.pdf'
    xdotool key --clearmodifiers Return
    local texto
    texto=$(caixa Sucesso) || return 1
    igual "caixa depois de salvar" "Medifolha salvo!" "$(grep -v -- '^---' <<<"$texto" | grep -v '^Sucesso$' | sed '/^$/d' | head -1)" ||
        return 1
    [ -s "$C/saida/receita.pdf" ] || falhar "receita.pdf não foi gravado" || return 1
    comparar_com_linux "$C/saida/receita.pdf" || return 1
    # The next save dialog opens where this one saved.
    grep -q '"pasta_pdf": "C:/saida"' "$CONSULTORIO/dados_salvos.json" ||
        falhar "dados_salvos.json não guardou a pasta do PDF" || return 1
    # The saved page is in the prescriptions' history (Qt's SQLite driver in the Windows folder),
    # and no warning says otherwise.
    aguardar 20 "receitas.sqlite ser criado" test -s "$CONSULTORIO/receitas.sqlite" || return 1
    sleep 1
    if xdotool search --onlyvisible --name '^Aviso$' >/dev/null 2>&1; then
        caixa Aviso >&2
        falhar "a receita salva não entrou no histórico" || return 1
    fi
}

teste_imprimir_pela_janela() {
    [ -n "$PID_APP" ] || falhar "a janela não está aberta" || return 1
    remover_substituto
    ligar_programa_pdf || return 1
    local texto
    clicar_cor "$JANELA" '#27ae60' || return 1
    # No program answers: the box says so and offers the spooler; Enter answers "Não".
    texto=$(caixa Erro) || return 1
    echo "$texto"
    grep -q 'Erro ao processar impressão: erro 31: nenhum aplicativo associado para imprimir arquivos PDF' \
        <<<"$texto" || falhar "a caixa Erro não trouxe o número e a mensagem do shell" || return 1
    grep -q 'Imprimir direto pela impressora' <<<"$texto" ||
        falhar "a caixa Erro não ofereceu imprimir direto" || return 1
    # Again, answering "Sim" (Shift+Tab from "Não", the default): the page goes to the spooler.
    clicar_cor "$JANELA" '#27ae60' || return 1
    responder_sim Erro || return 1
    texto=$(caixa Impressão) || return 1
    grep -q "Documento enviado para: $IMPRESSORA_PADRAO" <<<"$texto" ||
        falhar "\"Sim\" não imprimiu direto: $texto" || return 1

    registrar_substituto
    rm -f "$FERRAMENTAS/recebido.txt"
    clicar_cor "$JANELA" '#27ae60' || return 1
    texto=$(caixa Impressão) || return 1
    echo "$texto"
    # The default queue is the one selected when the window opens.
    grep -q "Documento enviado para: $IMPRESSORA_PADRAO" <<<"$texto" ||
        falhar "a caixa Impressão não nomeou a impressora padrão" || return 1
    aguardar 30 "o programa de PDF ser chamado" test -s "$FERRAMENTAS/recebido.txt" || return 1
    local recebido
    recebido=$(cat "$FERRAMENTAS/recebido.txt")
    echo "recebido: $recebido"
    local prefixo primeiro
    prefixo=$(caminho_windows "$CONSULTORIO")\\print_job-
    case "$recebido" in
    *"\"$prefixo"*".pdf\" \"$IMPRESSORA_PADRAO\""*) ;;
    *) falhar "o programa de PDF não recebeu o caminho e a impressora: $recebido" || return 1 ;;
    esac

    # A PDF reader that keeps the last job open: the next job goes to a file of its own.
    registrar_substituto /segurar
    rm -f "$FERRAMENTAS/recebido.txt"
    clicar_cor "$JANELA" '#27ae60' || return 1
    caixa Impressão >/dev/null || return 1
    aguardar 30 "o programa de PDF abrir o documento" test -s "$FERRAMENTAS/recebido.txt" || return 1
    # The file it was given: the quoted argument after /t.
    primeiro=$(sed -n 's|.* /t "\([^"]*\)".*|\1|p' "$FERRAMENTAS/recebido.txt")
    rm -f "$FERRAMENTAS/recebido.txt"
    clicar_cor "$JANELA" '#27ae60' || return 1
    texto=$(caixa Impressão) || return 1
    grep -q "Documento enviado para: $IMPRESSORA_PADRAO" <<<"$texto" ||
        falhar "com o documento anterior aberto, a impressão não foi enviada: $texto" || return 1
    aguardar 30 "o programa de PDF ser chamado de novo" test -s "$FERRAMENTAS/recebido.txt" ||
        return 1
    recebido=$(cat "$FERRAMENTAS/recebido.txt")
    echo "recebido: $recebido"
    case "$recebido" in
    *"\"$prefixo"*".pdf\" \"$IMPRESSORA_PADRAO\""*) ;;
    *) falhar "o segundo trabalho não foi para um print_job-….pdf: $recebido" || return 1 ;;
    esac
    [ -n "$primeiro" ] || falhar "o primeiro trabalho não tinha arquivo" || return 1
    case "$recebido" in
    *"\"$primeiro\""*) falhar "o segundo trabalho foi para o arquivo do primeiro: $recebido" || return 1 ;;
    esac

    # The other queue, chosen in the list just above the print button as a person does: a
    # click opens the list, its first letter picks it.
    registrar_substituto
    rm -f "$FERRAMENTAS/recebido.txt"
    clicar_cor "$JANELA" '#27ae60' -16 || return 1
    sleep 1
    xdotool key --clearmodifiers S Return
    sleep 1
    clicar_cor "$JANELA" '#27ae60' || return 1
    texto=$(caixa Impressão) || return 1
    grep -q "Documento enviado para: $IMPRESSORA_A" <<<"$texto" ||
        falhar "a impressora escolhida na lista não recebeu o trabalho: $texto" || return 1
    aguardar 30 "o programa de PDF ser chamado" test -s "$FERRAMENTAS/recebido.txt" || return 1
    recebido=$(cat "$FERRAMENTAS/recebido.txt")
    case "$recebido" in
    *"\"$IMPRESSORA_A\""*) ;;
    *) falhar "o programa de PDF não recebeu a impressora escolhida: $recebido" || return 1 ;;
    esac
}

teste_logotipo() {
    [ -n "$PID_APP" ] || falhar "a janela não está aberta" || return 1
    mkdir -p "$C/imagens"
    convert -size 120x60 xc:'#c0392b' "$C/imagens/logo.png"
    clicar_cor "$JANELA" '#e67e22' || return 1
    aguardar 30 "a janela Configurações" xdotool search --onlyvisible --name '^Configurações$' ||
        return 1
    local dialogo
    dialogo=$(xdotool search --onlyvisible --name '^Configurações$' | head -1)
    xdotool windowfocus "$dialogo" 2>/dev/null || true
    sleep 1
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 'C:\imagens\logo.png'
    clicar_cor "$dialogo" '#27ae60' || return 1
    caixa Sucesso >/dev/null || return 1
    aguardar 30 "o logotipo na página" \
        sh -c "pdfimages -list '$CONSULTORIO/preview_cache.pdf' 2>/dev/null | tail -n +3 | grep -q ." ||
        return 1
    grep -q '"logo_path": "C:\\\\imagens\\\\logo.png"' "$CONSULTORIO/dados_salvos.json" ||
        falhar "dados_salvos.json não guardou o logotipo" || return 1
}

# The history under Wine, on the pages issued above (saved and printed without a logo): Ctrl+H
# opens it, typing filters, Enter repeats the newest into the form (the next number, today's
# date); then Alt+I prints the stored page again, as it was issued (without the logo set since),
# and Escape closes it.
teste_historico_pela_janela() {
    [ -n "$PID_APP" ] || falhar "a janela não está aberta" || return 1
    local historico hoje texto trabalho
    abrir_historico() {
        xdotool windowfocus --sync "$JANELA" 2>/dev/null || xdotool windowfocus "$JANELA" || true
        sleep 1
        xdotool key --clearmodifiers ctrl+h
        aguardar 30 'a janela "Histórico de receitas"' \
            xdotool search --onlyvisible --name '^Histórico de receitas$' || return 1
        historico=$(xdotool search --onlyvisible --name '^Histórico de receitas$' | head -1)
        xdotool windowfocus --sync "$historico" 2>/dev/null || xdotool windowfocus "$historico" || true
        sleep 1
    }
    abrir_historico || return 1
    capturar_janela "$historico" "$SAIDA/historico-wine.png" || true
    xdotool type --delay 50 'joao conc'
    sleep 1
    xdotool key --clearmodifiers Return
    aguardar 20 "a janela do histórico fechar" \
        sh -c "! xdotool search --onlyvisible --name '^Histórico de receitas\$'" || return 1
    hoje=$(date +%d/%m/%Y)
    aguardar 30 "a receita repetida na prévia, com a data de hoje" \
        sh -c "pdftotext '$CONSULTORIO/preview_cache.pdf' - | grep -qF '$hoje'" || return 1
    pdftotext "$CONSULTORIO/preview_cache.pdf" - | grep -q '0043' ||
        falhar "a receita repetida não tem o número seguinte (0043)" || return 1
    pdftotext "$CONSULTORIO/preview_cache.pdf" - | grep -q 'Amoxicilina 500 mg' ||
        falhar "a receita repetida não tem o texto da emitida" || return 1

    registrar_substituto
    rm -f "$FERRAMENTAS/recebido.txt" "$CONSULTORIO"/print_job-*.pdf
    abrir_historico || return 1
    xdotool key --clearmodifiers alt+i
    texto=$(caixa Impressão) || return 1
    grep -q "Documento enviado para: " <<<"$texto" ||
        falhar "a reimpressão não foi enviada: $texto" || return 1
    aguardar 30 "o programa de PDF ser chamado" test -s "$FERRAMENTAS/recebido.txt" || return 1
    trabalho=$(ls -t "$CONSULTORIO"/print_job-*.pdf 2>/dev/null | head -1)
    [ -s "$trabalho" ] || falhar "a reimpressão não gravou o trabalho" || return 1
    pdftotext "$trabalho" - | grep -q '0042' ||
        falhar "a reimpressão não é a receita emitida (número 0042)" || return 1
    pdftotext "$trabalho" - | grep -qF '15/12/2026' ||
        falhar "a reimpressão não tem a data da receita emitida" || return 1
    [ -z "$(pdfimages -list "$trabalho" 2>/dev/null | tail -n +3)" ] ||
        falhar "a reimpressão trouxe o logotipo posto depois da emissão" || return 1
    sleep 1
    if xdotool search --onlyvisible --name '^Aviso$' >/dev/null 2>&1; then
        caixa Aviso >&2
        falhar "a reimpressão não entrou no histórico" || return 1
    fi
    xdotool windowfocus "$historico" 2>/dev/null || true
    xdotool key --clearmodifiers Escape
    aguardar 20 "Esc fechar o histórico" \
        sh -c "! xdotool search --onlyvisible --name '^Histórico de receitas\$'" || return 1
}

# --- the installer

teste_instalador() {
    exigir "$INSTALADOR" || return 1
    app_encerrar
    cp "$INSTALADOR" "$C/instalador.exe"
    com_prazo 180 wine 'C:\instalador.exe' /S </dev/null >/dev/null 2>&1 || falhar "o instalador falhou" || return 1
    local usuario=$C/users/$(id -un) destino atalho docs
    destino=$usuario/AppData/Local/Programs/Medifolha
    aguardar 60 "a instalação terminar" test -f "$destino/Desinstalar.exe" || return 1
    local f
    for f in medifolha.exe qt.conf platforms/qwindows.dll translations/qt_pt_BR.qm; do
        [ -f "$destino/$f" ] || falhar "$f não foi instalado" || return 1
    done
    atalho=$(find "$usuario" -path '*Start Menu/Programs/Medifolha.lnk' | head -1)
    [ -n "$atalho" ] || falhar "o menu Iniciar não tem o atalho Medifolha" || return 1
    python3 - "$atalho" <<'PY' || falhar "o atalho não aponta para medifolha.exe com a pasta Documents" || return 1
import sys
texto = open(sys.argv[1], "rb").read().decode("utf-16-le", "replace")
assert "medifolha.exe" in texto.lower(), "sem medifolha.exe"
assert "Documents" in texto, "sem Documents"
PY
    # Started from the menu entry, the program works in Documents.
    docs=$HOME/Documents
    [ -d "$usuario/Documents" ] && docs=$usuario/Documents
    rm -f "$docs/preview_cache.pdf"
    com_prazo 30 wine start /unix "$atalho" </dev/null >/dev/null 2>&1 || true
    aguardar 90 "o programa do menu gravar em Documents" test -s "$docs/preview_cache.pdf" ||
        return 1
    com_prazo 30 wine taskkill /f /im medifolha.exe </dev/null >/dev/null 2>&1 || true
    sleep 2

    # The user's data stays; so does anything the user put in the program's folder.
    escrever_dados "$docs"
    echo "minhas notas" >"$destino/anotações.txt"
    com_prazo 120 wine "$(caminho_windows "$destino/Desinstalar.exe")" /S </dev/null >/dev/null 2>&1 || true
    aguardar 60 "a desinstalação terminar" sh -c "[ ! -e '$destino/medifolha.exe' ] && [ ! -e '$destino/Desinstalar.exe' ]" ||
        return 1
    [ -z "$(find "$destino" -type f ! -name 'anotações.txt')" ] ||
        falhar "sobrou algo instalado: $(find "$destino" -type f)" || return 1
    [ -f "$destino/anotações.txt" ] || falhar "a desinstalação apagou um arquivo do usuário" || return 1
    [ -f "$docs/dados_salvos.json" ] || falhar "a desinstalação apagou dados_salvos.json" || return 1
    [ ! -e "$atalho" ] || falhar "o atalho do menu ficou" || return 1
    if com_prazo 30 wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Medifolha' \
        </dev/null >/dev/null 2>&1; then
        falhar "o registro de desinstalação ficou"
        return 1
    fi
}

# The benchmarks' Windows build: each page and preview measurement runs once to its end (the
# figures themselves are read by a person, never checked here).
teste_bancada() {
    local bancada=$SAIDA/Medifolha-bench saida
    exigir "$bancada/medifolha_bench.exe" || return 1
    rm -rf "$C/bancada"
    cp -r "$bancada" "$C/bancada"
    saida=$(cd "$C/bancada" && com_prazo 300 wine medifolha_bench.exe \
        '--benchmark_filter=^(render_only|refresh_typical|construir_pdf_typical|dados_reais|pagina_para_o_spooler)(/|$)' \
        --benchmark_min_time=0.01 </dev/null 2>&1 | tr -d '\r') ||
        falhar "medifolha_bench.exe falhou: $saida" || return 1
    echo "$saida" | grep -E '^(render_only|refresh_typical|construir_pdf|dados_reais|pagina_para_o_spooler)'
    local nome
    for nome in render_only refresh_typical construir_pdf_typical dados_reais pagina_para_o_spooler; do
        grep -qE "^$nome(/[^ ]*)? +[0-9.]+ [mun]?s" <<<"$saida" ||
            falhar "a medição $nome não chegou ao fim: $saida" || return 1
    done
}

# The file-reading, page and preview tests built for Windows, each program whole, in a folder of the prefix
# whose name has an accent and a space.
teste_programas_de_teste() {
    local testes=$SAIDA/Medifolha-testes destino="$C/Testes São Paulo" exe saida rc
    exigir "$testes/test_document.exe" || return 1
    rm -rf "$destino"
    cp -r "$testes" "$destino"
    for exe in "$destino"/test_*.exe; do
        rc=0
        saida=$(cd "$destino" && com_prazo 600 wine "$(basename "$exe")" </dev/null 2>&1 |
            tr -d '\r') || rc=$?
        grep -E '^\[  (PASSED|FAILED|  FAILED)  \]|^\[==========\] [0-9]+ tests' <<<"$saida" || true
        if [ "$rc" -ne 0 ] || ! grep -q '^\[  PASSED  \]' <<<"$saida" ||
            grep -q '^\[  FAILED  \]' <<<"$saida"; then
            grep -E 'Failure|FAILED|error' <<<"$saida" | head -40 >&2
            falhar "$(basename "$exe") no Wine (saída $rc)" || return 1
        fi
    done
}

# A root, an intermediate and a doctor's certificate of their own in $1, the doctor's A1 file
# as OpenSSL 3 writes it (AES) and as older programs did (RC2 and 3DES), and an NSS database
# that trusts the root alone, for pdfsig.
criar_pki() {
    (
        set -e
        cd "$1"
        local assunto="/C=BR/O=ICP-Brasil de Teste/CN"
        printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >ac.ext
        printf '%s\n' 'basicConstraints=critical,CA:FALSE' \
            'keyUsage=critical,digitalSignature,nonRepudiation' \
            'extendedKeyUsage=clientAuth,emailProtection' >medico.ext
        openssl req -x509 -newkey rsa:2048 -nodes -keyout raiz.key -out raiz.pem -days 3650 \
            -subj "$assunto=Raiz de Teste" -addext basicConstraints=critical,CA:TRUE \
            -addext keyUsage=critical,keyCertSign,cRLSign
        openssl req -newkey rsa:2048 -nodes -keyout ac.key -out ac.csr -subj "$assunto=AC de Teste"
        openssl x509 -req -in ac.csr -CA raiz.pem -CAkey raiz.key -CAcreateserial -days 3650 \
            -extfile ac.ext -out ac.pem
        openssl req -newkey rsa:2048 -nodes -keyout medico.key -out medico.csr \
            -subj "$assunto=MARIA SOUZA:12345678909"
        openssl x509 -req -in medico.csr -CA ac.pem -CAkey ac.key -CAcreateserial -days 365 \
            -extfile medico.ext -out medico.pem
        openssl pkcs12 -export -in medico.pem -inkey medico.key -certfile ac.pem \
            -passout pass:segredo -out medico.pfx
        openssl pkcs12 -export -legacy -in medico.pem -inkey medico.key -certfile ac.pem \
            -passout pass:segredo -out legado.pfx
        mkdir nss
        certutil -N -d sql:nss --empty-password
        certutil -A -d sql:nss -n raiz -t CT,C,C -i raiz.pem
    ) >/dev/null 2>&1
}

# The A1 signature made by the Windows build: both kinds of A1 file sign, and pdfsig on Linux
# finds the signature valid and the certificate trusted; a wrong password says so and writes
# nothing.
teste_assinatura_a1() {
    local testes=$SAIDA/Medifolha-testes pasta="$C/Assinatura São Paulo" pfx pdf saida rc
    exigir "$testes/assinar_a1.exe" || return 1
    rm -rf "$pasta"
    mkdir -p "$pasta"
    cp -r "$testes" "$pasta/programa"
    criar_pki "$pasta" || falhar "a cadeia de certificados de teste não pôde ser criada" || return 1
    for pfx in medico legado; do
        pdf="$pasta/receita $pfx.pdf"
        saida=$(cd "$pasta/programa" && com_prazo 120 wine assinar_a1.exe \
            "$(caminho_windows "$pasta/$pfx.pfx")" segredo "$(caminho_windows "$pdf")" \
            </dev/null 2>&1 | tr -d '\r') || falhar "assinar_a1.exe com $pfx.pfx: $saida" || return 1
        saida=$(pdfsig -nssdir "sql:$pasta/nss" "$pdf" 2>&1) || true
        echo "$saida" | grep -E 'Signature Validation|Certificate Validation|Total document'
        grep -q 'Signature Validation: Signature is Valid.' <<<"$saida" &&
            grep -q 'Certificate Validation: Certificate is Trusted.' <<<"$saida" &&
            grep -q 'Total document signed' <<<"$saida" ||
            falhar "pdfsig não aceitou a assinatura feita no Windows com $pfx.pfx: $saida" || return 1
    done
    # For a person to look at.
    cp "$pasta/receita medico.pdf" "$SAIDA/receita-assinada-wine.pdf"
    rc=0
    saida=$(cd "$pasta/programa" && com_prazo 120 wine assinar_a1.exe \
        "$(caminho_windows "$pasta/medico.pfx")" errada "$(caminho_windows "$pasta/errada.pdf")" \
        </dev/null 2>&1 | tr -d '\r') || rc=$?
    igual "saída com a senha errada" 2 "$rc" || return 1
    grep -q 'A senha do certificado está incorreta' <<<"$saida" ||
        falhar "a senha errada não foi dita: $saida" || return 1
    [ ! -e "$pasta/errada.pdf" ] || falhar "a senha errada deixou um arquivo" || return 1
}

# Signing through the real window with an A1 file: Ctrl+Shift+S, the password typed in the
# program's own dialog, the certificate checked on the signing worker, the system's save
# dialog, the box; pdfsig on Linux finds the file valid and its certificate trusted. The
# signature runs on the program's lasting worker thread (a thread that ended would take its
# MuPDF context down with it under MinGW).
assinar_pela_janela() {
    local pasta="$C/users/Público/Assinatura pela Janela" pfx texto saida antes senha
    exigir "$PASTA/medifolha.exe" || return 1
    rm -rf "$pasta" "$C/saida/assinada pela janela.pdf"
    mkdir -p "$pasta/pki" "$C/saida"
    [ -d "$PROGRAMA" ] || { mkdir -p "$(dirname "$PROGRAMA")" && cp -r "$PASTA" "$PROGRAMA"; }
    criar_pki "$pasta/pki" || falhar "a cadeia de certificados de teste não pôde ser criada" ||
        return 1
    pfx=$(caminho_windows "$pasta/pki/medico.pfx")
    pfx=${pfx//\\//}
    cat >"$pasta/dados_salvos.json" <<JSON
{
    "Numero:": "0077",
    "Data Emissão (DD/MM/AAAA):": "15/12/2026",
    "Paciente:": "Ana Conceição",
    "Descritivo da receita:": "Losartana 50 mg — 30 comprimidos",
    "Assinatura:": "Dra. Maria Souza",
    "Especialidade:": "Clínica Médica",
    "Documento:": "CRM/SP 123456",
    "logo_path": "",
    "watermark_path": "",
    "assinatura_ligada": "1",
    "assinatura_arquivo_a1": "$pfx"
}
JSON
    app_iniciar "$pasta" || return 1
    aguardar 60 "preview_cache.pdf ser gravado" test -s "$pasta/preview_cache.pdf" || return 1
    sleep 2
    xdotool windowfocus --sync "$JANELA" 2>/dev/null || xdotool windowfocus "$JANELA" || true
    sleep 1
    xdotool key --clearmodifiers ctrl+shift+s
    aguardar 30 'a janela "Senha do certificado"' \
        xdotool search --onlyvisible --name '^Senha do certificado$' || { mostrar_janelas; return 1; }
    senha=$(xdotool search --onlyvisible --name '^Senha do certificado$' | head -1)
    xdotool windowfocus --sync "$senha" 2>/dev/null || xdotool windowfocus "$senha" || true
    sleep 1
    antes=$(janelas_visiveis)
    xdotool type --delay 30 segredo
    xdotool key --clearmodifiers Return
    # The certificate is opened and checked first; the file's name is asked only then.
    aguardar 60 "a janela de salvar" janela_nova "$antes" || { mostrar_janelas; return 1; }
    sleep 2
    xdotool key --clearmodifiers End shift+Home
    xdotool type --delay 20 'C:\saida\assinada pela janela.pdf'
    xdotool key --clearmodifiers Return
    texto=$(caixa Sucesso) || { cat "$AMB_DIR/app.log" >&2; return 1; }
    igual "caixa depois de assinar" "PDF assinado salvo!" \
        "$(grep -v -- '^---' <<<"$texto" | grep -v '^Sucesso$' | sed '/^$/d' | head -1)" || return 1
    saida=$(pdfsig -nssdir "sql:$pasta/pki/nss" "$C/saida/assinada pela janela.pdf" 2>&1) || true
    echo "$saida" | grep -E 'Signature Validation|Certificate Validation|Total document'
    grep -q 'Signature Validation: Signature is Valid.' <<<"$saida" &&
        grep -q 'Certificate Validation: Certificate is Trusted.' <<<"$saida" &&
        grep -q 'Total document signed' <<<"$saida" ||
        falhar "pdfsig não aceitou a assinatura feita pela janela: $saida" || return 1
    cp "$C/saida/assinada pela janela.pdf" "$SAIDA/receita-assinada-janela-wine.pdf"
    # The program is still there, and closes when asked.
    kill -0 "$PID_APP" 2>/dev/null || falhar "o programa terminou depois de assinar" || return 1
}

teste_assinatura_pela_janela() {
    local rc=0
    assinar_pela_janela || rc=1
    app_encerrar
    return "$rc"
}

# --- the certificate, the attendance declaration, the exams request and the referral

# texto_corrido PDF: the PDF's words in one line, one space between them (a sentence broken
# across lines reads whole).
texto_corrido() {
    pdftotext "$1" - 2>/dev/null | tr -s '[:space:]' ' '
}

# tem_trechos PDF TEXT...: each TEXT is on the page; sem_trechos: none is.
tem_trechos() {
    local pdf=$1 texto trecho
    shift
    texto=$(texto_corrido "$pdf")
    for trecho in "$@"; do
        grep -qF -- "$trecho" <<<"$texto" ||
            falhar "$(basename "$pdf") não tem “$trecho”: $texto" || return 1
    done
}
sem_trechos() {
    local pdf=$1 texto trecho
    shift
    texto=$(texto_corrido "$pdf")
    for trecho in "$@"; do
        ! grep -qF -- "$trecho" <<<"$texto" ||
            falhar "$(basename "$pdf") tem “$trecho”, que não devia: $texto" || return 1
    done
}

# escolher_tipo POSITION TITLE: the kind chosen from the keyboard (Alt+T to "Tipo de
# documento:", Home to the first kind, Down to its place in the list); back once the preview
# shows TITLE.
escolher_tipo() {
    local i
    xdotool windowfocus --sync "$JANELA" 2>/dev/null || xdotool windowfocus "$JANELA" || true
    xdotool key --clearmodifiers alt+t
    sleep 0.3
    xdotool key --clearmodifiers Home
    for ((i = 0; i < $1; i++)); do
        xdotool key --clearmodifiers Down
    done
    aguardar 20 "a prévia mostrar “$2”" \
        sh -c "pdftotext '$DOCUMENTOS_DIR/preview_cache.pdf' - 2>/dev/null | grep -qF '$2'" || {
        capturar_janela "$JANELA" "$SAIDA/tela-tipo-wine.png" || true
        return 1
    }
}

# digitar ITEM...: from the row with the focus, each ITEM typed there and Tab to the next row;
# "=" leaves the row as it is, "[x]" presses Space (a check box).
digitar() {
    local item
    for item in "$@"; do
        case "$item" in
        =) ;;
        "[x]") xdotool key --clearmodifiers space ;;
        *) xdotool type --delay 25 "$item" ;;
        esac
        xdotool key --clearmodifiers Tab
    done
}

# digitar_corpo LINE...: the body's text replaced by the lines typed, Return after each but the
# last. (xdotool types a "\n" as the Linefeed key, which Wine gives no program.)
digitar_corpo() {
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 25 "$1"
    shift
    local linha
    for linha in "$@"; do
        xdotool key --clearmodifiers Return
        xdotool type --delay 25 "$linha"
    done
}

# salvar_documento FILE SUGGESTED: Alt+S, the system's save dialog offering SUGGESTED, the
# file typed over it in C:\saida\documentos, and the box that says it was saved.
salvar_documento() {
    local antes texto sugerido
    antes=$(janelas_visiveis)
    xdotool key --clearmodifiers alt+s
    aguardar 30 "a janela de salvar" janela_nova "$antes" || { mostrar_janelas; return 1; }
    sleep 1
    xdotool key --clearmodifiers End shift+Home
    printf '' | xclip -selection clipboard
    xdotool key --clearmodifiers ctrl+c
    aguardar 5 "o nome sugerido na área de transferência" \
        sh -c 'xclip -o -selection clipboard | grep -q .' || true
    sugerido=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
    xdotool type --delay 15 "C:\\saida\\documentos\\$1"
    xdotool key --clearmodifiers Return
    texto=$(caixa Sucesso) || { cat "$AMB_DIR/app.log" >&2; return 1; }
    igual "caixa depois de salvar $1" "Medifolha salvo!" \
        "$(grep -v -- '^---' <<<"$texto" | grep -v '^Sucesso$' | sed '/^$/d' | head -1)" || return 1
    igual "nome sugerido para $1" "$2" "$sugerido" || return 1
    [ -s "$C/saida/documentos/$1" ] || falhar "$1 não foi gravado" || return 1
    cp "$C/saida/documentos/$1" "$SAIDA/$1" 2>/dev/null || true
}

DOCUMENTOS_DIR="$C/users/Público/Documentos São José"

# The four documents issued in the real window as a person does: the kind chosen with Alt+T
# and the arrows, Tab from row to row, the times typed as digits, the consent box checked (and
# later unchecked) with Space, saved through the system's dialog and read back here; one
# certificate printed straight to the spooler, named in the queue by its kind and number.
emitir_documentos() {
    local pdf texto impressa
    exigir "$PASTA/medifolha.exe" || return 1
    rm -rf "$DOCUMENTOS_DIR" "$C/saida/documentos"
    mkdir -p "$DOCUMENTOS_DIR" "$C/saida/documentos"
    [ -d "$PROGRAMA" ] || { mkdir -p "$(dirname "$PROGRAMA")" && cp -r "$PASTA" "$PROGRAMA"; }
    remover_substituto
    filas_pdf_criar || return 1
    cat >"$DOCUMENTOS_DIR/dados_salvos.json" <<'JSON'
{
    "Numero:": "0042",
    "Data Emissão (DD/MM/AAAA):": "15/12/2026",
    "Paciente:": "",
    "Descritivo da receita:": "Dipirona 1 g se dor",
    "Assinatura:": "Dra. Íris Gonçalves",
    "Especialidade:": "Clínica Médica",
    "Documento:": "CRM-SP 123.456",
    "rqe": "98765",
    "logo_path": "",
    "watermark_path": ""
}
JSON
    app_iniciar "$DOCUMENTOS_DIR" || return 1
    aguardar 60 "preview_cache.pdf ser gravado" test -s "$DOCUMENTOS_DIR/preview_cache.pdf" || {
        cat "$AMB_DIR/app.log" >&2
        return 1
    }
    sleep 1

    # The certificate with the diagnosis, which the patient consents to (Space on the box). The
    # code typed in lower case and without its dot is printed as a code is written.
    escolher_tipo 3 "ATESTADO MÉDICO" || return 1
    xdotool key --clearmodifiers alt+n
    digitar 0101 = "Ana Souza" = 3 16122026 j111 "[x]"
    salvar_documento "atestado-cid.pdf" "Atestado 0101 - Ana Souza.pdf" || return 1
    pdf=$C/saida/documentos/atestado-cid.pdf
    tem_trechos "$pdf" "ATESTADO MÉDICO Nº: 0101" "o(a) paciente Ana Souza" \
        "necessita de 3 (três) dias de afastamento de suas atividades a partir de 16/12/2026" \
        "CID: J11.1" "CID informado a pedido e com autorização do(a) paciente." \
        "Assinatura do(a) paciente" "Dra. Íris Gonçalves" || return 1
    # The Linux build, given the values the window has just kept, draws the same page.
    pdf_linux "$AMB_DIR/linux-atestado" "$DOCUMENTOS_DIR/dados_salvos.json" || return 1
    comparar_com_linux "$pdf" "$AMB_DIR/linux-atestado" || return 1

    # Another, the box unchecked again: the code stays in the form, not on the page.
    escolher_tipo 3 "ATESTADO MÉDICO" || return 1
    xdotool key --clearmodifiers alt+n
    digitar 0102 = "Bruno Lima" = 2 = J11.1 "[x]"
    salvar_documento "atestado-sem-cid.pdf" "Atestado 0102 - Bruno Lima.pdf" || return 1
    pdf=$C/saida/documentos/atestado-sem-cid.pdf
    tem_trechos "$pdf" "ATESTADO MÉDICO Nº: 0102" "o(a) paciente Bruno Lima" \
        "necessita de 2 (dois) dias de afastamento" || return 1
    sem_trechos "$pdf" "CID" "J11" "autorização" "Assinatura do(a) paciente" || return 1

    # The same certificate printed straight to the spooler (no PDF program): one A4 page, the
    # saved one, named in the queue by its kind and number.
    rm -f "$(saida_da_fila "$FILA_CORES")"
    escolher_impressora PDF_C || return 1
    xdotool key --clearmodifiers alt+i
    texto=$(caixa Impressão) || return 1
    grep -q "Documento enviado para: $FILA_CORES" <<<"$texto" ||
        falhar "o atestado não foi enviado à fila $FILA_CORES: $texto" || return 1
    esperar_saida "$FILA_CORES" || return 1
    impressa=$(saida_da_fila "$FILA_CORES")
    cp "$impressa" "$SAIDA/atestado-impresso-wine.pdf" 2>/dev/null || true
    aguardar 30 "a página do atestado em $AMB_DIR/cups/log/page_log" \
        grep -qF "Medifolha — atestado médico Nº 0102" "$AMB_DIR/cups/log/page_log" || {
        grep "^$FILA_CORES " "$AMB_DIR/cups/log/page_log" >&2 || true
        return 1
    }
    grep "^$FILA_CORES .*Medifolha — atestado médico Nº 0102" "$AMB_DIR/cups/log/page_log" |
        tail -1
    igual "páginas do atestado impresso" 1 "$(pdfinfo "$impressa" | sed -n 's/^Pages: *//p')" ||
        return 1
    igual "papel do atestado impresso" "595 x 842" "$(tamanho_da_pagina "$impressa")" || return 1
    comparar_paginas "$pdf" "$impressa" atestado || return 1

    # The attendance declaration: the times typed as digits, the person the patient came with.
    escolher_tipo 4 "DECLARAÇÃO DE COMPARECIMENTO" || return 1
    xdotool key --clearmodifiers alt+n
    digitar 0201 = "Carla Dias" = 0830 1015 "Davi Rocha"
    salvar_documento "comparecimento.pdf" \
        "Declaração de comparecimento 0201 - Carla Dias.pdf" || return 1
    tem_trechos "$C/saida/documentos/comparecimento.pdf" "DECLARAÇÃO DE COMPARECIMENTO Nº: 0201" \
        "que Carla Dias compareceu a este serviço em 15/12/2026, das 08:30 às 10:15, como acompanhante do(a) paciente Davi Rocha." ||
        return 1

    # The exams request: the exams one a line, numbered on the page, with the indication and
    # the code.
    escolher_tipo 5 "SOLICITAÇÃO DE EXAMES" || return 1
    xdotool key --clearmodifiers alt+n
    digitar 0301 = "Elisa Prado" e11 "Controle de diabetes"
    digitar_corpo "Hemograma completo" "Glicemia de jejum" "Hemoglobina glicada"
    salvar_documento "exames.pdf" "Solicitação de exames 0301 - Elisa Prado.pdf" || return 1
    tem_trechos "$C/saida/documentos/exames.pdf" "SOLICITAÇÃO DE EXAMES Nº: 0301" "Elisa Prado" \
        "1. Hemograma completo 2. Glicemia de jejum 3. Hemoglobina glicada" \
        "Indicação clínica: Controle de diabetes" "CID: E11" || return 1

    # The referral: whom to, and the reason in the body.
    escolher_tipo 6 "ENCAMINHAMENTO" || return 1
    xdotool key --clearmodifiers alt+n
    digitar 0401 = "Fabio Nunes" Cardiologia
    digitar_corpo 'Sopro sistolico a esclarecer'
    salvar_documento "encaminhamento.pdf" "Encaminhamento 0401 - Fabio Nunes.pdf" || return 1
    tem_trechos "$C/saida/documentos/encaminhamento.pdf" "ENCAMINHAMENTO Nº: 0401" "Fabio Nunes" \
        "Encaminhado a: Cardiologia" "Sopro sistolico a esclarecer" || return 1
    sleep 1
    if xdotool search --onlyvisible --name '^Aviso$' >/dev/null 2>&1; then
        caixa Aviso >&2
        falhar "a janela avisou de algo ao emitir os documentos" || return 1
    fi
    kill -0 "$PID_APP" 2>/dev/null || falhar "o programa terminou depois de emitir" || return 1
}

teste_documentos_pela_janela() {
    local rc=0
    emitir_documentos || rc=1
    app_encerrar
    return "$rc"
}

# The shared history on a private PostgreSQL server on this machine, reached from Wine over the
# loopback by the Windows build's own code, with the password in libpq's file inside the prefix.
. "$RAIZ/tests/support/servidor_postgres.sh"

# com_servidor FUNCTION: runs FUNCTION with a private server of its own, stopped afterwards.
com_servidor() {
    local rc=0
    pg_iniciar || falhar "o servidor PostgreSQL de teste não subiu" || return 1
    AMB_PIDS+=("$PG_PID")
    "$1" || rc=$?
    pg_parar
    return "$rc"
}

psql_pg() {
    PGPASSWORD=$PG_SENHA com_prazo 30 psql -X -q -At -h "$PG_HOST" -p "$PG_PORTA" \
        -U "$PG_USUARIO" "$@"
}

# gravar_pgpass PASSWORD: libpq's password file of the prefix's user
# (%APPDATA%\postgresql\pgpass.conf), with one line for the test server.
gravar_pgpass() {
    local appdata arquivo
    appdata=$(com_prazo 60 wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
    arquivo=$C/${appdata#C:\\}
    arquivo=${arquivo//\\//}/postgresql/pgpass.conf
    mkdir -p "$(dirname "$arquivo")"
    printf '%s:%s:*:%s:%s\n' "$PG_HOST" "$PG_PORTA" "$PG_USUARIO" "$1" >"$arquivo"
}

# receitas_no_servidor DATABASE PATIENT: how many prescriptions of PATIENT the server holds.
receitas_no_servidor() {
    psql_pg -d "$1" -c "SELECT count(*) FROM receitas WHERE paciente = '$2'"
}

# The history's code for Windows, by a test program: the page arrives (psql on Linux looks),
# and a wrong password is told as such.
historico_no_servidor() {
    local testes=$SAIDA/Medifolha-testes pasta="$C/Histórico São Paulo" banco=historico_clinica
    local paciente="Conceição Araújo" saida rc
    exigir "$testes/historico_servidor.exe" || return 1
    rm -rf "$pasta"
    cp -r "$testes" "$pasta"
    psql_pg -d postgres -c "CREATE DATABASE $banco" ||
        falhar "o banco $banco não pôde ser criado no servidor de teste" || return 1

    gravar_pgpass errada
    rc=0
    saida=$(cd "$pasta" && com_prazo 120 wine historico_servidor.exe "$PG_HOST" "$PG_PORTA" \
        "$banco" "$PG_USUARIO" "$paciente" </dev/null 2>&1 | tr -d '\r') || rc=$?
    igual "saída com a senha errada no pgpass.conf" 2 "$rc" || return 1
    grep -qi 'senha' <<<"$saida" || falhar "a senha errada não foi dita: $saida" || return 1

    gravar_pgpass "$PG_SENHA"
    rc=0
    saida=$(cd "$pasta" && com_prazo 120 wine historico_servidor.exe "$PG_HOST" "$PG_PORTA" \
        "$banco" "$PG_USUARIO" "$paciente" </dev/null 2>&1 | tr -d '\r') || rc=$?
    echo "$saida"
    igual "saída de historico_servidor.exe (${saida//$'\n'/ })" 0 "$rc" || return 1
    igual "receitas de $paciente no servidor, vistas pelo psql" 1 \
        "$(receitas_no_servidor "$banco" "$paciente")" || return 1
    igual "eventos da receita no servidor" "impresso Recepção" \
        "$(psql_pg -d "$banco" -F ' ' -c "SELECT e.tipo, e.destino FROM eventos e
            JOIN receitas r ON r.id = e.receita_id WHERE r.paciente = '$paciente'")" || return 1
}

# The window set to the shared history (the keys of dados_salvos.json): a page saved through
# the file dialog reaches the server, and no warning says otherwise.
janela_no_servidor() {
    local consultorio="$C/Consultório Compartilhado" banco=historico_janela
    local paciente="Benedita Conceição" texto
    exigir "$PASTA/medifolha.exe" || return 1
    if [ ! -d "$PROGRAMA" ]; then
        mkdir -p "$(dirname "$PROGRAMA")"
        cp -r "$PASTA" "$PROGRAMA"
    fi
    psql_pg -d postgres -c "CREATE DATABASE $banco" ||
        falhar "o banco $banco não pôde ser criado no servidor de teste" || return 1
    gravar_pgpass "$PG_SENHA"
    rm -rf "$consultorio"
    mkdir -p "$consultorio" "$C/saida"
    cat >"$consultorio/dados_salvos.json" <<JSON
{
    "Numero:": "0077",
    "Data Emissão (DD/MM/AAAA):": "15/12/2026",
    "Paciente:": "$paciente",
    "Descritivo da receita:": "Losartana 50 mg\nTomar 1 comprimido ao dia",
    "Assinatura:": "Dra. Íris Gonçalves",
    "Especialidade:": "Clínica Médica",
    "Documento:": "CRM-SP 123.456",
    "logo_path": "",
    "watermark_path": "",
    "banco_compartilhado": "1",
    "banco_servidor": "$PG_HOST",
    "banco_porta": "$PG_PORTA",
    "banco_nome": "$banco",
    "banco_usuario": "$PG_USUARIO",
    "banco_sem_criptografia": "1"
}
JSON
    app_iniciar "$consultorio" || return 1
    aguardar 60 "preview_cache.pdf ser gravado" test -s "$consultorio/preview_cache.pdf" || {
        cat "$AMB_DIR/app.log" >&2
        return 1
    }
    sleep 2
    local antes dialogo
    antes=$(janelas_visiveis)
    clicar_cor "$JANELA" '#3498db' || return 1
    aguardar 30 "a janela de salvar" janela_nova "$antes" || return 1
    dialogo=$(comm -13 <(echo "$antes") <(janelas_visiveis) | head -1)
    sleep 2
    xdotool windowfocus "$dialogo" 2>/dev/null || true
    xdotool key --clearmodifiers End shift+Home
    xdotool type --delay 20 'C:\saida\compartilhada.pdf'
    xdotool key --clearmodifiers Return
    texto=$(caixa Sucesso) || return 1
    igual "caixa depois de salvar" "Medifolha salvo!" \
        "$(grep -v -- '^---' <<<"$texto" | grep -v '^Sucesso$' | sed '/^$/d' | head -1)" || return 1
    # Sent at once; should that first try fail, the sender tries again within a minute.
    aguardar 90 "a receita salva chegar ao servidor" \
        test "$(receitas_no_servidor "$banco" "$paciente")" = 1 || {
        mostrar_janelas
        cat "$AMB_DIR/app.log" >&2
        python3 -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
print("  no histórico local:", c.execute("SELECT numero, paciente FROM receitas").fetchall(),
      "aguardando envio:", c.execute("SELECT COUNT(*) FROM envios_pendentes").fetchone()[0])' \
            "$consultorio/receitas.sqlite" >&2 || true
        return 1
    }
    sleep 1
    if xdotool search --onlyvisible --name '^Aviso$' >/dev/null 2>&1; then
        caixa Aviso >&2
        falhar "a janela avisou de algo ao gravar no servidor" || return 1
    fi
}

teste_janela_no_servidor() {
    local rc=0
    com_servidor janela_no_servidor || rc=$?
    app_encerrar
    return "$rc"
}

caso "bancada: as medições rodam no Windows" teste_bancada
caso "assinatura A1 no Windows, conferida pelo pdfsig" teste_assinatura_a1
caso "testes da leitura, da página e da prévia no Windows" teste_programas_de_teste
caso "histórico num servidor PostgreSQL, pelo Wine" com_servidor historico_no_servidor
caso "spooler: lista de impressoras, com a padrão" teste_lista_de_impressoras
caso "spooler: imprimir sem programa de PDF registrado" teste_sem_programa_de_pdf
caso "spooler: imprimir com um programa de PDF registrado" teste_com_programa_de_pdf
caso "spooler: dois trabalhos seguidos, leitor que demora a abrir" teste_dois_trabalhos_com_leitor_lento
caso "spooler: trabalhos antigos removidos, o aberto fica" teste_trabalhos_antigos_removidos
# The window's cases share one running program, in order.
caso "spooler: imprimir direto, A4, cinza na fila sem cor" teste_spooler_direto
caso "spooler: imprimir direto numa impressora que sumiu ou recusa" teste_spooler_direto_falhas
caso "janela, dados salvos, página igual à do Linux, salvar" teste_janela_e_pdf
caso "imprimir pela janela direto no spooler, sem programa de PDF" teste_imprimir_direto_pela_janela
caso "imprimir pela janela: sem e com programa de PDF" teste_imprimir_pela_janela
caso "configurações: logotipo na página" teste_logotipo
caso "histórico na janela: Ctrl+H, repetir, reimprimir" teste_historico_pela_janela
app_encerrar
caso "assinatura pela janela: Ctrl+Shift+S, senha, salvar, conferida pelo pdfsig" teste_assinatura_pela_janela
caso "documentos pela janela: atestado, comparecimento, exames, encaminhamento" teste_documentos_pela_janela
caso "histórico compartilhado pela janela: a receita salva chega ao servidor" teste_janela_no_servidor
caso "instalador: instalar, menu Iniciar, desinstalar" teste_instalador

if [ ${#FALHAS[@]} -gt 0 ]; then
    printf 'Testes no Wine que falharam:\n' >&2
    printf '  %s\n' "${FALHAS[@]}" >&2
    exit 1
fi
echo "Testes no Wine: todos passaram"
