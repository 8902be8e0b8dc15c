#!/usr/bin/env python3
"""Records a dispensing on a signed prescription as a pharmacy's system does: one incremental
revision that fills the pharmacist's keys of the Info dictionary and adds the pharmacist's
approval signature, in the empty signature field the prescription has for it (or, with
--campo-novo or when there is none, in a new invisible field, as some systems do). Written with other libraries than the
program's own: pikepdf reads the structure, OpenSSL's command line signs.

dispensar.py ENTRADA SAIDA CERTIFICADO CHAVE CADEIA CRF UF [--mudar-crm] [--campo-novo]
--mudar-crm also rewrites the prescriber's CRM key, a change no dispensing may make.
"""

import hashlib
import re
import subprocess
import sys
import tempfile
import time

import pikepdf

CHAVE_CRF = "/2.16.76.1.4.2.3.1"
CHAVE_UF = "/2.16.76.1.4.2.3.2"
RESERVA = 16384  # bytes of /Contents


def texto_pdf(valor):
    return b"(" + valor.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)").encode(
        "latin-1") + b")"


def main():
    entrada, saida, certificado, chave, cadeia, crf, uf = sys.argv[1:8]
    dados = open(entrada, "rb").read()
    pdf = pikepdf.open(entrada)
    raiz = pdf.Root
    info = pdf.trailer.Info
    pagina = pdf.pages[0].obj
    anterior = int(re.findall(rb"startxref\s+(\d+)", dados)[-1])
    # Numbered by pikepdf, written below by hand (with /ByteRange and /Contents to fill).
    assinatura = pdf.make_indirect(pikepdf.Dictionary())
    vazios = [c for c in raiz.AcroForm.Fields
              if c.get("/FT") == pikepdf.Name.Sig and "/V" not in c
              and str(c.get("/T", "")).endswith("Farmaceutico")]
    existente = vazios[0] if vazios and "--campo-novo" not in sys.argv[8:] else None
    campo = existente if existente is not None else pdf.make_indirect(pikepdf.Dictionary())
    num_assinatura, num_campo = assinatura.objgen[0], campo.objgen[0]

    def ref(num):
        return ("%d 0 R" % num).encode()

    # The objects this revision replaces, written from their current values.
    info_nova = pikepdf.Dictionary(info)
    info_nova[CHAVE_CRF] = pikepdf.String(crf)
    info_nova[CHAVE_UF] = pikepdf.String(uf)
    if "--mudar-crm" in sys.argv[8:]:
        info_nova["/2.16.76.1.4.2.2.1"] = pikepdf.String("999999")
    pagina_nova = pikepdf.Dictionary(pagina)
    pagina_nova.Annots = pikepdf.Array(list(pagina.get("/Annots", pikepdf.Array())) + [campo])
    raiz_nova = pikepdf.Dictionary(raiz)
    form = pikepdf.Dictionary(raiz.AcroForm)
    form.Fields = pikepdf.Array(list(form.Fields) + [campo])
    raiz_nova.AcroForm = form
    texto_pagina = pagina_nova.unparse()
    texto_raiz = raiz_nova.unparse()

    momento = time.strftime("D:%Y%m%d%H%M%SZ", time.gmtime())
    saida_bytes = bytearray(dados)
    if not saida_bytes.endswith(b"\n"):
        saida_bytes += b"\n"
    deslocamentos = {}

    def objeto(num, gen, texto):
        deslocamentos[num] = (len(saida_bytes), gen)
        saida_bytes.extend(b"%d %d obj\n" % (num, gen) + texto + b"\nendobj\n")

    marca = b"/ByteRange [0 " + b" " * 33 + b"]"
    inicio_sig = len(saida_bytes)
    objeto(num_assinatura, 0,
           b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M " +
           texto_pdf(momento) + b" /Reason (Dispensacao) " + marca + b" /Contents <" +
           b"0" * (2 * RESERVA) + b"> >>")
    if existente is not None:
        # The field that waited gets its value; the page and the form stay as they were.
        texto_campo = existente.unparse(resolved=True)
        objeto(num_campo, existente.objgen[1],
               texto_campo[:texto_campo.rindex(b">>")] + b" /V " + ref(num_assinatura) + b" >>")
    else:
        objeto(num_campo, 0,
               b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (AssinaturaFarmaceutico2) /V " +
               ref(num_assinatura) + b" /P " + ("%d %d R" % pagina.objgen).encode() +
               b" /Rect [0 0 0 0] /F 132 >>")
        objeto(pagina.objgen[0], pagina.objgen[1], texto_pagina)
        objeto(raiz.objgen[0], raiz.objgen[1], texto_raiz)
    objeto(info.objgen[0], info.objgen[1], info_nova.unparse())

    pos_xref = len(saida_bytes)
    saida_bytes += b"xref\n"
    for num in sorted(deslocamentos):
        desl, gen = deslocamentos[num]
        saida_bytes += b"%d 1\n%010d %05d n\r\n" % (num, desl, gen)
    trailer = b"<< /Size %d /Root %d %d R /Info %d %d R /Prev %d" % (
        max(num_assinatura, num_campo, int(pdf.trailer.Size) - 1) + 1, raiz.objgen[0], raiz.objgen[1], info.objgen[0], info.objgen[1], anterior)
    if "/ID" in pdf.trailer:
        trailer += b" /ID " + pdf.trailer.ID.unparse()
    saida_bytes += b"trailer\n" + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % pos_xref

    inicio_contents = saida_bytes.index(b"/Contents <", inicio_sig) + len(b"/Contents ")
    fim_contents = inicio_contents + 2 * RESERVA + 2
    intervalo = b"%d %d %d" % (inicio_contents, fim_contents, len(saida_bytes) - fim_contents)
    pos_marca = saida_bytes.index(marca, inicio_sig) + len(b"/ByteRange [0 ")
    saida_bytes[pos_marca:pos_marca + len(intervalo)] = intervalo

    assinado = bytes(saida_bytes[:inicio_contents]) + bytes(saida_bytes[fim_contents:])
    with tempfile.NamedTemporaryFile() as conteudo:
        conteudo.write(assinado)
        conteudo.flush()
        cms = subprocess.run(
            ["openssl", "cms", "-sign", "-binary", "-in", conteudo.name, "-signer", certificado,
             "-inkey", chave, "-certfile", cadeia, "-md", "sha256", "-outform", "DER",
             "-nosmimecap"], check=True, capture_output=True).stdout
    hexa = cms.hex().encode()
    assert len(hexa) <= 2 * RESERVA
    saida_bytes[inicio_contents + 1:inicio_contents + 1 + len(hexa)] = hexa
    open(saida, "wb").write(bytes(saida_bytes))
    # For the one who reads the test: what was signed.
    print(hashlib.sha256(assinado).hexdigest())


if __name__ == "__main__":
    main()
