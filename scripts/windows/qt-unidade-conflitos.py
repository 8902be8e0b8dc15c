#!/usr/bin/env python3
"""Which Qt source files to compile alone, read from a failed build with several files per run.

For a newer Qt source whose build falls back to one file per run: configure it as the library
build does, run `ninja -k 0 > registro.txt 2>&1` in its build tree, then

    qt-unidade-conflitos.py registro.txt QT_SOURCE >> qt-unidade-fora.txt

re-run cmake in the build tree (it reads the list again) and ninja, and repeat until the build
passes. Each error (or macro redefinition) is charged to the file of the combined run that was
being compiled when it came: the compiler names the combined file and the line of its #include.
"""
import os
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    registro, fonte_qt = sys.argv[1], sys.argv[2]
    membros = {}

    def membro(unidade, linha):
        if unidade not in membros:
            incluidos = {}
            try:
                with open(unidade, encoding="utf-8", errors="replace") as f:
                    for n, texto in enumerate(f, 1):
                        m = re.match(r'\s*#include\s+"(.*)"', texto)
                        if m:
                            incluidos[n] = m.group(1)
            except OSError:
                pass
            membros[unidade] = incluidos
        return membros[unidade].get(linha)

    culpados, sem_culpado = set(), set()
    ultimo = None
    try:
        linhas = open(registro, encoding="utf-8", errors="replace").readlines()
    except OSError as erro:
        sys.exit(f"não foi possível ler {registro}: {erro.strerror}")
    for texto in linhas:
        m = re.search(r"(/\S*/Unity/unity_\d+_c(?:xx)?\.c(?:xx)?):(\d+)", texto)
        if m:
            ultimo = (m.group(1), int(m.group(2)))
        if re.search(r': error:|: warning: "[^"]+" redefined|fatal error:', texto):
            arquivo = membro(*ultimo) if ultimo else None
            if arquivo:
                culpados.add(arquivo)
            else:
                sem_culpado.add(texto.strip()[:200])
    for arquivo in sorted(culpados):
        print(os.path.relpath(arquivo, fonte_qt))
    for texto in sorted(sem_culpado):
        print("sem arquivo de origem:", texto, file=sys.stderr)
    return 0 if culpados or not sem_culpado else 1


if __name__ == "__main__":
    sys.exit(main())
