#!/usr/bin/env python3
"""Reads a signed prescription as a validator would, with libraries other than the
program's own (pikepdf for the PDF, asn1crypto for the CMS), and says what is wrong.

conferir_assinado.py ARQUIVO CRM UF ESPECIALIDADE RESUMO_POLITICA_HEX [etsi|pbad] [CRF/UF]
With CRF/UF the file has been dispensed since: the prescriber's revision is checked as signed,
and every change of the later revisions against what the prescriber's DocMDP (P 2: form
filling and signing) allows, the pharmacist's Info keys filled with CRF and UF.
Prints OK and exits 0, or prints each fault and exits 1."""

import hashlib
import io
import re
import sys

import pikepdf
from asn1crypto import algos, cms, core, tsp

POLITICA_OID = "2.16.76.1.7.1.11.1.3"
POLITICA_URI = "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der"
# SHA-256's AlgorithmIdentifier with its parameters absent (RFC 5754), not NULL.
SHA256_SEM_PARAMETROS = bytes.fromhex("300b0609608648016503040201")

ATRIBUTOS = {
    "1.2.840.113549.1.9.3": "contentType",
    "1.2.840.113549.1.9.4": "messageDigest",
    "1.2.840.113549.1.9.16.2.47": "signingCertificateV2",
    "1.2.840.113549.1.9.16.2.15": "sigPolicyId",
}


class SigPolicyHash(core.Sequence):
    _fields = [("hash_algorithm", algos.DigestAlgorithm), ("hash_value", core.OctetString)]


class PolicyQualifierInfo(core.Sequence):
    _fields = [("id", core.ObjectIdentifier), ("qualifier", core.Any)]


class PolicyQualifiers(core.SequenceOf):
    _child_spec = PolicyQualifierInfo


class SignaturePolicyId(core.Sequence):
    _fields = [
        ("sig_policy_id", core.ObjectIdentifier),
        ("sig_policy_hash", SigPolicyHash),
        ("sig_policy_qualifiers", PolicyQualifiers, {"optional": True}),
    ]


falhas = []


def exigir(condicao, texto):
    if not condicao:
        falhas.append(texto)
    return condicao


CHAVES_FARMACEUTICO = ("/2.16.76.1.4.2.3.1", "/2.16.76.1.4.2.3.2", "/2.16.76.1.4.2.3.3")


def objetos_da_revisao(depois):
    """The object numbers an incremental revision's cross-reference section writes."""
    m = re.search(rb"xref\s*\n(.*?)trailer", depois, re.S)
    if not m:
        return []
    numeros, linhas = [], m.group(1).split(b"\n")
    i = 0
    while i < len(linhas):
        partes = linhas[i].split()
        if len(partes) == 2:
            inicio, quantos = int(partes[0]), int(partes[1])
            for k in range(quantos):
                if linhas[i + 1 + k].split()[2] == b"n":
                    numeros.append(inicio + k)
            i += quantos
        i += 1
    return numeros


def igual(a, b):
    # pikepdf hands numbers and booleans over as Python's own.
    def forma(x):
        return x.unparse() if isinstance(x, pikepdf.Object) else repr(x)

    return forma(a) == forma(b)


def conferir_dispensacao(revisao, dados, crf, uf):
    """What the later revision changed, against DocMDP P 2 (ISO 32000-1, 12.8.2.2.2, table
    254): filling in forms and signing, and the document information the pharmacist's keys
    live in. Anything else breaks the prescriber's certification."""
    antes = pikepdf.open(io.BytesIO(revisao))
    depois = pikepdf.open(io.BytesIO(dados))
    novos = objetos_da_revisao(dados[len(revisao):])
    exigir(novos, "a revisão da farmácia não tem seção de referências cruzadas")
    tamanho = int(antes.trailer.Size)
    raiz, info = antes.Root.objgen[0], antes.trailer.Info.objgen[0]
    pagina = antes.pages[0].obj.objgen[0]
    # What DocMDP P 2 lets a later revision do, as far as this file goes: sign the empty
    # signature fields (new signature dictionaries, the fields' /V) and fill in the document
    # information, where the pharmacist's keys are (validators such as pyHanko accept Info
    # updates after any certification). No new field or annotation: that is P 3.
    vazios = {c.objgen[0] for c in antes.Root.AcroForm.Fields
               if c.get("/FT") == pikepdf.Name.Sig and "/V" not in c}
    for num in novos:
        if num >= tamanho:
            o = depois.get_object((num, 0))
            exigir(o.get("/Type") == pikepdf.Name.Sig,
                   f"objeto novo {num} não é um dicionário de assinatura (um campo ou uma "
                   "anotação nova só o P 3 permite)")
    for num in novos:
        if num >= tamanho:
            continue
        velho, novo = antes.get_object((num, 0)), depois.get_object((num, 0))
        if num in vazios:
            # Signing a field that waited: its value, nothing else.
            for chave in set(velho.keys()) | set(novo.keys()):
                if chave != "/V":
                    exigir(igual(velho.get(chave), novo.get(chave)),
                           f"{chave} do campo {num} alterado")
            exigir(novo.get("/V") is not None and novo.V.get("/Type") == pikepdf.Name.Sig,
                   f"o campo {num} não recebeu uma assinatura")
        elif num == info:
            for chave in set(velho.keys()) | set(novo.keys()):
                if chave in CHAVES_FARMACEUTICO:
                    continue
                exigir(chave in velho and chave in novo and igual(velho[chave], novo[chave]),
                       f"Info {chave} alterada pela farmácia")
            exigir(str(novo.get("/2.16.76.1.4.2.3.1")) == crf and
                   str(novo.get("/2.16.76.1.4.2.3.2")) == uf, "CRF e UF do farmacêutico")
        elif num in (raiz, pagina):
            # Rewritten as they were (some writers do): the fields and annotations the same.
            for chave in set(velho.keys()) | set(novo.keys()):
                exigir(igual(velho.get(chave), novo.get(chave)),
                       f"{chave} do objeto {num} alterado"
                       + (" (um campo ou uma anotação nova só o P 3 permite)"
                          if chave in ("/AcroForm", "/Annots") else ""))
        else:
            exigir(False, f"objeto {num} da receita alterado pela farmácia")


def main():
    caminho, crm, uf, especialidade, resumo_hex = sys.argv[1:6]
    formato = sys.argv[6] if len(sys.argv) > 6 else "etsi"
    dispensada = sys.argv[7].split("/") if len(sys.argv) > 7 else None
    todos = open(caminho, "rb").read()
    # The prescriber's revision: what the prescriber's ByteRange ends at.
    final = pikepdf.open(caminho)
    emitentes = [c for c in final.Root.AcroForm.Fields if str(c.T).endswith("Emitente")]
    if not exigir(len(emitentes) == 1, "assinatura do emitente ausente"):
        return
    br_final = [int(x) for x in emitentes[0].V.ByteRange]
    dados = todos[:br_final[2] + br_final[3]]
    if dispensada:
        exigir(len(dados) < len(todos), "nada depois da assinatura do emitente")
        conferir_dispensacao(dados, todos, *dispensada)
    else:
        exigir(dados == todos, "bytes depois da assinatura do emitente")
    exigir(dados.count(b"%%EOF") == 2, "esperava a página e uma revisão incremental")

    pdf = pikepdf.open(io.BytesIO(dados))
    info = pdf.trailer.Info
    esperado = {
        "/2.16.76.1.12.1.1": "",
        "/2.16.76.1.4.2.2.1": crm,
        "/2.16.76.1.4.2.2.2": uf,
        "/2.16.76.1.4.2.2.3": especialidade,
        "/2.16.76.1.4.2.3.1": "",
        "/2.16.76.1.4.2.3.2": "",
        "/2.16.76.1.4.2.3.3": "",
    }
    for chave, valor in esperado.items():
        exigir(chave in info and str(info[chave]) == valor,
               f"Info {chave}: {info.get(chave)!r} em vez de {valor!r}")

    form = pdf.Root.AcroForm
    campos = list(form.Fields)
    # The prescriber's, and the pharmacist's waiting empty (a field made at dispensing would be
    # an annotation created, beyond DocMDP P 2).
    nomes = sorted(str(c.T) for c in campos)
    if not exigir(nomes == ["AssinaturaEmitente", "AssinaturaFarmaceutico"],
                  f"campos {nomes}"):
        return
    campo = [c for c in campos if str(c.T).endswith("Emitente")][0]
    farmaceutico = [c for c in campos if str(c.T).endswith("Farmaceutico")][0]
    exigir(farmaceutico.FT == pikepdf.Name.Sig and "/V" not in farmaceutico,
           "o campo do farmacêutico não é uma assinatura vazia")
    exigir(farmaceutico.objgen in [a.objgen for a in pdf.pages[0].Annots],
           "widget do farmacêutico fora da página")
    exigir(campo.FT == pikepdf.Name.Sig, "o campo não é de assinatura")
    exigir(int(form.SigFlags) == 3, "SigFlags")
    v = campo.V
    filtros = {"etsi": ("/Adobe.PPKLite", "/ETSI.CAdES.detached"),
               "pbad": ("/PBAD_PAdES", "/PBAD.PAdES")}[formato]
    exigir((str(v.Filter), str(v.SubFilter)) == filtros,
           f"Filter/SubFilter {v.Filter} {v.SubFilter}")
    exigir(str(v.M).startswith("D:"), "/M")
    referencia = v.Reference[0]
    exigir(referencia.TransformMethod == pikepdf.Name.DocMDP, "TransformMethod")
    exigir(int(referencia.TransformParams.P) == 2, "DocMDP P")
    exigir(pdf.Root.Perms.DocMDP.objgen == v.objgen, "/Perms /DocMDP não aponta a assinatura")
    exigir(campo.objgen in [a.objgen for a in pdf.pages[0].Annots], "widget fora da página")

    br = [int(x) for x in v.ByteRange]
    exigir(len(br) == 4 and br[0] == 0, f"ByteRange {br}")
    exigir(dados[br[1]:br[1] + 1] == b"<" and dados[br[2] - 1:br[2]] == b">",
           "ByteRange não exclui exatamente /Contents")
    exigir(br[2] + br[3] == len(dados), "ByteRange não vai até o fim do arquivo")
    conteudo = bytes.fromhex(dados[br[1] + 1:br[2] - 1].decode())
    exigir(conteudo == bytes(v.Contents), "/Contents lido pelo pikepdf difere")
    assinado = dados[br[0]:br[1]] + dados[br[2]:br[2] + br[3]]

    info_cms = cms.ContentInfo.load(conteudo)
    exigir(conteudo[len(info_cms.dump()):].strip(b"\0") == b"", "lixo após o CMS")
    sd = info_cms["content"]
    exigir(sd["encap_content_info"]["content"].native is None, "o CMS não é destacado")
    signer = sd["signer_infos"][0]
    exigir(signer["digest_algorithm"].dump() == SHA256_SEM_PARAMETROS, "digestAlgorithm")
    atributos = {a["type"].dotted: a for a in signer["signed_attrs"]}
    exigir(len(signer["signed_attrs"]) == 4 and set(atributos) == set(ATRIBUTOS),
           f"atributos assinados: {sorted(atributos)}")

    def valor(oid):
        return atributos[oid]["values"][0].dump() if oid in atributos else None

    if "1.2.840.113549.1.9.4" in atributos:
        exigir(core.OctetString.load(valor("1.2.840.113549.1.9.4")).native ==
               hashlib.sha256(assinado).digest(), "messageDigest não é o do ByteRange")

    sid = signer["sid"].chosen
    certificados = [c.chosen for c in sd["certificates"]]
    signatario = [c for c in certificados
                  if c.issuer == sid["issuer"] and c.serial_number == sid["serial_number"].native]
    if exigir(len(signatario) == 1, "certificado do signatário ausente"):
        if "1.2.840.113549.1.9.16.2.47" in atributos:
            bruto = valor("1.2.840.113549.1.9.16.2.47")
            ref = tsp.SigningCertificateV2.load(bruto)
            ids = list(ref["certs"])
            exigir(len(ids) == 1, "signingCertificateV2 deve citar só o signatário")
            exigir(ids[0]["cert_hash"].native ==
                   hashlib.sha256(signatario[0].dump()).digest(), "certHash")
            # hashAlgorithm is DEFAULT sha256: absent in DER, so certHash comes first.
            exigir(ids[0].contents[0] == 0x04, "hashAlgorithm presente no ESSCertIDv2")

    if "1.2.840.113549.1.9.16.2.15" in atributos:
        politica = SignaturePolicyId.load(valor("1.2.840.113549.1.9.16.2.15"))
        exigir(politica["sig_policy_id"].dotted == POLITICA_OID, "OID da política")
        hash_pol = politica["sig_policy_hash"]
        exigir(hash_pol["hash_algorithm"].dump() == SHA256_SEM_PARAMETROS,
               "AlgorithmIdentifier da política com parâmetros: "
               + hash_pol["hash_algorithm"].dump().hex())
        exigir(hash_pol["hash_value"].native == bytes.fromhex(resumo_hex), "sigPolicyHash")
        qualificadores = list(politica["sig_policy_qualifiers"])
        exigir(len(qualificadores) == 1 and
               qualificadores[0]["id"].dotted == "1.2.840.113549.1.9.16.5.1" and
               core.IA5String.load(qualificadores[0]["qualifier"].dump()).native == POLITICA_URI,
               "SPuri")


if __name__ == "__main__":
    main()
    if falhas:
        print("\n".join(falhas))
        sys.exit(1)
    print("OK")
