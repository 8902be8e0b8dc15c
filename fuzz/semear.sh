#!/usr/bin/env bash
# Makes the seed corpus in fuzz/corpus/<target>/ from scratch:
#   fuzz/semear.sh [BUILD_DIR]
# Texts come from printf; the images from gerar_sementes, built in BUILD_DIR (the fuzz build,
# build-fuzz by default). The seeds are kept in the repository, so nothing else needs this.
set -euo pipefail
aqui=$(cd "$(dirname "$0")" && pwd)
build=${1:-$aqui/../build-fuzz}
corpus=$aqui/corpus

rm -rf "$corpus"
mkdir -p "$corpus"/{fuzz_dados,fuzz_data,fuzz_quebra,fuzz_imagem,fuzz_pagina}

semente() { # semente TARGET NAME TEXT, with printf's escapes (\n, \303, ...)
    printf '%b' "$3" >"$corpus/$1/$2"
}

# --- saved-data file -------------------------------------------------------------------
d=fuzz_dados
semente $d vazio ''
semente $d objeto_vazio '{}'
semente $d completo '{\n    "Numero:": "123",\n    "Data Emiss\303\243o (DD/MM/AAAA):": "29/02/2024",\n    "Paciente:": "Jo\303\243o",\n    "Descritivo da receita:": "a\\nb\\tc",\n    "Assinatura:": "Dra. Ana",\n    "Especialidade:": "Cl\303\255nica",\n    "Documento:": "CRM 1\302\272",\n    "logo_path": "/tmp/logo.png",\n    "watermark_path": ""\n}'
semente $d crlf '{\r\n    "Numero:": "1",\r\n    "logo_path": ""\r\n}'
semente $d bom '\357\273\277{"Paciente:": "Ana"}'
semente $d so_bom '\357\273\277'
semente $d lista '["a", "b"]'
semente $d nulo 'null'
semente $d escalares '{"a": 1, "b": -2.5e10, "c": true, "d": null, "e": 1e400}'
semente $d aninhado '{"a": {"b": [1, {"c": "d"}]}, "e": []}'
semente $d profundo '[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{}]]]]]]]]]]]]]]]]]]]]]]]]]]]]]'
semente $d escapes '{"k": "\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u001f\\u00e7\\ud83d\\ude00"}'
semente $d surrogate_solto '{"k": "\\ud800"}'
semente $d utf8_invalido '{"k": "\377\376"}'
semente $d repetida '{"k": "1", "k": "2", "j": "3"}'
semente $d lixo_final '{"k": "v"} x'
semente $d chave_vazia '{"": ""}'

# --- issue date ------------------------------------------------------------------------
d=fuzz_data
for t in 1 12 123 1234 12345678 123456789 a1b2 1/5/2024 29/02/2024 29/02/2023 31/04/2024 \
    00/01/2024 12/13/2024 12/05/24 29/02/2000 29/02/1900 31/12/9999 1/1/0000 01/01/0001; do
    printf '%s' "$t" >"$corpus/$d/$(printf '%s' "$t" | tr '/' '-')"
done
semente $d arabe '\331\242\331\251/\331\240\331\242/\331\242\331\240\331\242\331\244'
semente $d largos '\357\274\221\357\274\222/\357\274\220\357\274\223/2024'
semente $d brancos ' 1/2/2024\n'

# --- body text -------------------------------------------------------------------------
d=fuzz_quebra
semente $d vazio ''
semente $d brancos '   '
semente $d paragrafos 'a\n\nb'
semente $d quebra_final 'a\n'
semente $d treze 'abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd'
semente $d tabulacao 'tomar\t1  comprimido'
semente $d palavra_longa "$(printf 'x%.0s' {1..70}) depois"
semente $d acentos "$(printf 'a\303\247\303\265es %.0s' {1..11})"
semente $d separadores 'a\r\nb\rc\vd\fe\034f\035g\036h\302\205i\342\200\250j\342\200\251k'
semente $d espacos_unicode 'a\302\240b\342\200\203c\343\200\200d\te'
semente $d invalido 'ab\377cd \300\200 \355\240\200 \360\237\230'
semente $d emoji 'tomar \360\237\222\212 1x ao dia'

# --- images ----------------------------------------------------------------------------
d=fuzz_imagem
cmake --build "$build" --target gerar_sementes >/dev/null
"$build/bin/gerar_sementes" "$corpus/$d"
# Variants Qt does not write, when ImageMagick is at hand: CMYK JPEG, run-length BMP, BMP with
# an alpha channel, interlaced PNG, grey with alpha.
if convert -version 2>/dev/null | grep -q ImageMagick; then
    src=$corpus/$d/rgba.png
    convert "$src" -strip -colorspace CMYK -quality 40 "$corpus/$d/cmyk.jpg"
    convert "$src" -strip -alpha off -colors 4 -compress RLE "BMP3:$corpus/$d/rle.bmp"
    convert "$src" -strip "BMP:$corpus/$d/alfa.bmp"
    convert "$src" -strip -interlace PNG "$corpus/$d/entrelacado.png"
    convert "$src" -strip -colorspace Gray "PNG32:$corpus/$d/cinza_alfa.png"
    convert "$src" -strip -type GrayscaleAlpha "$corpus/$d/cinza_alfa2.png"
fi
head -c 40 "$corpus/$d/rgb.png" >"$corpus/$d/truncado.png"
head -c 60 "$corpus/$d/rgb.jpg" >"$corpus/$d/truncado.jpg"
head -c 20 "$corpus/$d/simples.gif" >"$corpus/$d/truncado.gif"
semente $d texto 'isto n\303\243o \303\251 uma imagem\n'

# --- the whole page: seven fields separated by byte 0xFF --------------------------------
d=fuzz_pagina
semente $d vazia ''
semente $d formulario '123\37729/02/2024\377Jo\303\243o da Silva\377Amoxicilina 500 mg\n1 c\303\241psula de 8/8 h\n\nRepouso\377Dra. Ana\377Cl\303\255nica Geral\377CRM 12345\302\272'
semente $d escapes '(1)\\2\377\377(a\\)\377linha (com) par\303\252nteses \\\\ \377\377\377'
semente $d controles '\001\002\033\377\177\377\r\n\377\t\v\f\377\000\377\302\205\377\342\200\250'
semente $d fora_winansi '\342\211\245 5\377\377\316\251\317\200\360\237\222\212\377\344\275\240\345\245\275 \305\221 \357\254\201\377=\314\270\377\377'
semente $d corpo_longo "1\377\377\377$(printf 'linha %.0s\n' {1..40})\377a\377b\377c"
