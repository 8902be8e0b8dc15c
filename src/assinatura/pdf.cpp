// The PDF side of a signed prescription. MuPDF reads the page and rewrites it once with the
// health-document keys in its Info dictionary; the signature then goes in one incremental
// revision written here byte by byte, about 60 lines for four objects and their
// cross-reference section. MuPDF's own signing (pdf_sign_signature with a pdf_pkcs7_signer)
// was not used: in the version Debian ships, pdf_signature_set_value writes its own
// /SubFilter (adbe.pkcs7.detached) and no DocMDP reference, adds an appearance, and fills
// /ByteRange while saving; every dictionary the policy names would be a change made behind
// its writer's back.

#include "arquivo/arquivo.h"
#include "assinatura/assinatura.h"
#include "assinatura/interno.h"
#include "assinatura/textos.h"
#include "mupdf/contexto.h"

#include <mupdf/pdf.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace medifolha::assinatura {

namespace {

// The field's name: the validator finds the prescriber's signature by this ending.
constexpr const char* NOME_CAMPO = "AssinaturaEmitente";
// The empty field the pharmacist signs when dispensing. Under DocMDP P 2 the changes allowed
// are filling in forms and signing (ISO 32000-1, table 254); a new field's widget is an
// annotation created, which the strict reading leaves to P 3 (validators differ: some take an
// invisible new signature field, most refuse a visible one after a certification). Signing
// a field that is already there is "signing" by every reading.
constexpr const char* NOME_CAMPO_FARMACEUTICO = "AssinaturaFarmaceutico";

// The health-document keys of the Info dictionary, named by their ICP-Brasil object
// identifiers. The type key's presence says what the document is (Opcoes::tipo_documento); the
// pharmacist's keys are filled by whoever dispenses, so they go empty.
constexpr const char* CHAVE_CRM = "2.16.76.1.4.2.2.1";
constexpr const char* CHAVE_UF = "2.16.76.1.4.2.2.2";
constexpr const char* CHAVE_ESPECIALIDADE = "2.16.76.1.4.2.2.3";
constexpr const char* CHAVES_FARMACEUTICO[] = {"2.16.76.1.4.2.3.1", "2.16.76.1.4.2.3.2",
                                               "2.16.76.1.4.2.3.3"};

constexpr const char* UMA_VIA =
    "uma receita assinada digitalmente tem uma só via; desmarque \"2 vias\"";

// Room left in /Contents beyond the certificates and the signature value: the attributes
// and the CMS structure take under a kilobyte.
constexpr int FOLGA_CMS = 2048;

// What the incremental revision needs from the rewritten page.
struct Estrutura {
    int raiz = 0, geracao_raiz = 0;
    int pagina = 0, geracao_pagina = 0;
    int info = 0, geracao_info = 0;
    int tamanho_xref = 0;
};

QByteArray de_buffer(fz_context* ctx, fz_buffer* b) {
    unsigned char* dados = nullptr;
    const size_t n = fz_buffer_storage(ctx, b, &dados);
    return QByteArray(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(n));
}

void imprimir(fz_context* ctx, fz_buffer* destino, pdf_obj* objeto) {
    fz_output* out = fz_new_output_with_buffer(ctx, destino);
    fz_try(ctx) {
        pdf_print_obj(ctx, out, objeto, 1, 1);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// The page rewritten whole with the Info keys (`base`), and what the revision needs from it.
// Texts are UTF-8, already prepared as C strings.
struct Entrada {
    const char* tipo_documento;
    const char* crm;
    const char* uf;
    const char* especialidade;
};

void preparar(fz_context* ctx, QByteArrayView pagina, const Entrada& e, fz_buffer* base,
              fz_buffer* pagina_nova, fz_buffer* catalogo_novo, fz_buffer* id, Estrutura& s) {
    fz_stream* fluxo = nullptr;
    pdf_document* doc = nullptr;
    fz_output* out = nullptr;
    pdf_obj* copia_pagina = nullptr;
    pdf_obj* copia_raiz = nullptr;
    pdf_obj* ref_pagina = nullptr;
    fz_var(ref_pagina);
    fz_var(fluxo);
    fz_var(doc);
    fz_var(out);
    fz_var(copia_pagina);
    fz_var(copia_raiz);
    fz_try(ctx) {
        // 1. The page with the Info keys, rewritten whole: they are part of what is signed.
        fluxo = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pagina.data()),
                               static_cast<size_t>(pagina.size()));
        doc = pdf_open_document_with_stream(ctx, fluxo);
        pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
        if (!pdf_is_dict(ctx, info)) {
            // The first change to a document read from a file starts a new section with a
            // trailer of its own: the trailer is asked for after the new object exists.
            info = pdf_add_new_dict(ctx, doc, 8);
            pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), info);
        }
        pdf_dict_puts_drop(ctx, info, e.tipo_documento, pdf_new_text_string(ctx, ""));
        pdf_dict_puts_drop(ctx, info, CHAVE_CRM, pdf_new_text_string(ctx, e.crm));
        pdf_dict_puts_drop(ctx, info, CHAVE_UF, pdf_new_text_string(ctx, e.uf));
        pdf_dict_puts_drop(ctx, info, CHAVE_ESPECIALIDADE,
                           pdf_new_text_string(ctx, e.especialidade));
        for (const char* chave : CHAVES_FARMACEUTICO)
            pdf_dict_puts_drop(ctx, info, chave, pdf_new_text_string(ctx, ""));
        pdf_write_options opcoes = pdf_default_write_options;
        opcoes.do_compress = 1;
        out = fz_new_output_with_buffer(ctx, base);
        pdf_write_document(ctx, doc, out, &opcoes);
        fz_close_output(ctx, out);
        fz_drop_output(ctx, out);
        out = nullptr;
        pdf_drop_document(ctx, doc);
        doc = nullptr;
        fz_drop_stream(ctx, fluxo);
        fluxo = nullptr;

        // 2. That file read back, for the numbers the revision refers to.
        unsigned char* dados = nullptr;
        const size_t n = fz_buffer_storage(ctx, base, &dados);
        fluxo = fz_open_memory(ctx, dados, n);
        doc = pdf_open_document_with_stream(ctx, fluxo);
        // An electronic prescription is one copy: a second page would be a second "via"
        // under one signature.
        if (pdf_count_pages(ctx, doc) != 1)
            fz_throw(ctx, FZ_ERROR_GENERIC, "%s", UMA_VIA);
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        pdf_obj* raiz = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
        info = pdf_dict_get(ctx, trailer, PDF_NAME(Info));
        // The page comes resolved; the object it was read from is the one the revision
        // replaces (MuPDF writes every object with generation 0).
        pdf_obj* pagina_obj = pdf_lookup_page_obj(ctx, doc, 0);
        if (!pdf_is_indirect(ctx, pagina_obj)) {
            const int num = pdf_obj_parent_num(ctx, pagina_obj);
            pdf_obj* resolvida = pagina_obj;
            pagina_obj = num > 0 ? pdf_new_indirect(ctx, doc, num, 0) : nullptr;
            pdf_drop_obj(ctx, ref_pagina);
            ref_pagina = pagina_obj;
            if (!pagina_obj || pdf_resolve_indirect(ctx, pagina_obj) != resolvida)
                fz_throw(ctx, FZ_ERROR_GENERIC, "página sem objeto próprio");
        }
        if (!pdf_is_indirect(ctx, raiz))
            fz_throw(ctx, FZ_ERROR_GENERIC, "catálogo sem objeto próprio");
        if (!pdf_is_indirect(ctx, info))
            fz_throw(ctx, FZ_ERROR_GENERIC, "/Info sem objeto próprio");
        s.raiz = pdf_to_num(ctx, raiz);
        s.geracao_raiz = pdf_to_gen(ctx, raiz);
        s.info = pdf_to_num(ctx, info);
        s.geracao_info = pdf_to_gen(ctx, info);
        s.pagina = pdf_to_num(ctx, pagina_obj);
        s.geracao_pagina = pdf_to_gen(ctx, pagina_obj);
        s.tamanho_xref = pdf_xref_len(ctx, doc);
        const int num_assinatura = s.tamanho_xref;
        const int num_campo = s.tamanho_xref + 1;
        const int num_farmaceutico = s.tamanho_xref + 2;

        // The page lists the fields' widgets among its annotations.
        copia_pagina = pdf_copy_dict(ctx, pdf_resolve_indirect(ctx, pagina_obj));
        pdf_obj* anotacoes = pdf_dict_get(ctx, copia_pagina, PDF_NAME(Annots));
        pdf_obj* novas = pdf_is_array(ctx, anotacoes) ? pdf_copy_array(ctx, anotacoes)
                                                      : pdf_new_array(ctx, doc, 1);
        pdf_dict_put_drop(ctx, copia_pagina, PDF_NAME(Annots), novas);
        pdf_array_push_drop(ctx, novas, pdf_new_indirect(ctx, doc, num_campo, 0));
        pdf_array_push_drop(ctx, novas, pdf_new_indirect(ctx, doc, num_farmaceutico, 0));
        imprimir(ctx, pagina_nova, copia_pagina);

        // The catalog names the form with its one signature field, and the signature as the
        // document's certification (DocMDP).
        copia_raiz = pdf_copy_dict(ctx, pdf_resolve_indirect(ctx, raiz));
        pdf_obj* form = pdf_dict_get(ctx, copia_raiz, PDF_NAME(AcroForm));
        pdf_obj* form_novo =
            pdf_is_dict(ctx, form) ? pdf_copy_dict(ctx, form) : pdf_new_dict(ctx, doc, 2);
        pdf_dict_put_drop(ctx, copia_raiz, PDF_NAME(AcroForm), form_novo);
        pdf_obj* campos = pdf_dict_get(ctx, form_novo, PDF_NAME(Fields));
        pdf_obj* campos_novos =
            pdf_is_array(ctx, campos) ? pdf_copy_array(ctx, campos) : pdf_new_array(ctx, doc, 1);
        pdf_dict_put_drop(ctx, form_novo, PDF_NAME(Fields), campos_novos);
        pdf_array_push_drop(ctx, campos_novos, pdf_new_indirect(ctx, doc, num_campo, 0));
        pdf_array_push_drop(ctx, campos_novos, pdf_new_indirect(ctx, doc, num_farmaceutico, 0));
        pdf_dict_put_int(ctx, form_novo, PDF_NAME(SigFlags), 3);
        pdf_obj* permissoes = pdf_dict_put_dict(ctx, copia_raiz, PDF_NAME(Perms), 1);
        pdf_dict_put_drop(ctx, permissoes, PDF_NAME(DocMDP),
                          pdf_new_indirect(ctx, doc, num_assinatura, 0));
        imprimir(ctx, catalogo_novo, copia_raiz);

        pdf_obj* ids = pdf_dict_get(ctx, trailer, PDF_NAME(ID));
        if (pdf_is_array(ctx, ids))
            imprimir(ctx, id, ids);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, copia_raiz);
        pdf_drop_obj(ctx, copia_pagina);
        pdf_drop_obj(ctx, ref_pagina);
        fz_drop_output(ctx, out);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, fluxo);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// Where the last cross-reference section of `pdf` starts, or -1.
qint64 ultimo_startxref(const QByteArray& pdf) {
    const qsizetype i = pdf.lastIndexOf("startxref");
    if (i < 0)
        return -1;
    QByteArray numero;
    for (qsizetype j = i + 9; j < pdf.size(); ++j) {
        const char c = pdf[j];
        if (c >= '0' && c <= '9')
            numero += c;
        else if (!numero.isEmpty() || (c != ' ' && c != '\r' && c != '\n'))
            break;
    }
    bool ok = false;
    const qint64 valor = numero.toLongLong(&ok);
    return ok ? valor : -1;
}

QByteArray data_pdf(const QDateTime& momento) {
    return momento.toUTC().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toLatin1();
}

QByteArray linha_xref(qint64 deslocamento, int geracao) {
    char linha[32];
    std::snprintf(linha, sizeof linha, "%010lld %05d n\r\n", static_cast<long long>(deslocamento),
                  geracao);
    return QByteArray(linha, 20);
}

Erro invalido(const QString& motivo) {
    return Erro{Falha::PdfInvalido, textos::PDF_INVALIDO.arg(motivo)};
}

} // namespace

Resultado<QByteArray> assinar_pdf(QByteArrayView pagina, const Prescritor& prescritor,
                                  Signatario& signatario, const Opcoes& opcoes) {
    const QByteArray crm = prescritor.crm.trimmed().toUtf8();
    const QByteArray uf = prescritor.uf.trimmed().toUpper().toUtf8();
    const QByteArray especialidade = prescritor.especialidade.trimmed().toUtf8();
    if (opcoes.tipo_documento.isEmpty() || opcoes.tipo_documento.contains('\0'))
        return invalido(QStringLiteral("tipo de documento sem identificador"));
    const Entrada entrada{opcoes.tipo_documento.constData(), crm.constData(), uf.constData(),
                          especialidade.constData()};

    Estrutura s;
    QByteArray base, pagina_nova, catalogo_novo, id;
    {
        fz_context* ctx = nullptr;
        try {
            ctx = mupdf::contexto();
        } catch (const std::exception& e) {
            return invalido(QString::fromUtf8(e.what()));
        }
        fz_buffer* b_base = nullptr;
        fz_buffer* b_pagina = nullptr;
        fz_buffer* b_catalogo = nullptr;
        fz_buffer* b_id = nullptr;
        mupdf::ErroCapturado erro;
        fz_var(b_base);
        fz_var(b_pagina);
        fz_var(b_catalogo);
        fz_var(b_id);
        fz_try(ctx) {
            b_base = fz_new_buffer(ctx, static_cast<size_t>(pagina.size()) + 1024);
            b_pagina = fz_new_buffer(ctx, 256);
            b_catalogo = fz_new_buffer(ctx, 256);
            b_id = fz_new_buffer(ctx, 80);
            preparar(ctx, pagina, entrada, b_base, b_pagina, b_catalogo, b_id, s);
        }
        fz_catch(ctx) {
            erro.capturar(ctx);
        }
        if (!erro) {
            base = de_buffer(ctx, b_base);
            pagina_nova = de_buffer(ctx, b_pagina);
            catalogo_novo = de_buffer(ctx, b_catalogo);
            id = de_buffer(ctx, b_id);
        }
        fz_drop_buffer(ctx, b_id);
        fz_drop_buffer(ctx, b_catalogo);
        fz_drop_buffer(ctx, b_pagina);
        fz_drop_buffer(ctx, b_base);
        if (erro)
            return invalido(QString::fromStdString(erro.mensagem()));
    }
    const qint64 xref_anterior = ultimo_startxref(base);
    if (xref_anterior < 0)
        return invalido(QStringLiteral("startxref ausente"));

    // /Contents is sized from what goes in it, so the token signs once.
    qsizetype reserva = signatario.tamanho_assinatura() + FOLGA_CMS;
    reserva += i2d_X509(signatario.certificado(), nullptr);
    for (X509* c : signatario.cadeia())
        reserva += i2d_X509(c, nullptr);

    const int num_assinatura = s.tamanho_xref;
    const int num_campo = s.tamanho_xref + 1;
    const int num_farmaceutico = s.tamanho_xref + 2;
    const QDateTime momento =
        opcoes.momento.isValid() ? opcoes.momento : QDateTime::currentDateTimeUtc();
    const bool etsi = opcoes.formato == Formato::CadesEtsi;

    QByteArray arquivo = base;
    if (!arquivo.endsWith('\n'))
        arquivo.append('\n');
    std::map<int, std::pair<qint64, int>> deslocamentos; // number → offset, generation

    // The signature dictionary: /ByteRange and /Contents are filled below, in place.
    const QByteArray marca_intervalo = "/ByteRange[0 ";
    const int largura_intervalo = 3 * 11; // three numbers of up to ten digits, with spaces
    deslocamentos[num_assinatura] = {arquivo.size(), 0};
    arquivo += QByteArray::number(num_assinatura) + " 0 obj\n<</Type/Sig";
    arquivo += etsi ? "/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached"
                    : "/Filter/PBAD_PAdES/SubFilter/PBAD.PAdES";
    arquivo += "/M(" + data_pdf(momento) + ")";
    arquivo += "/Reference[<</Type/SigRef/TransformMethod/DocMDP"
               "/TransformParams<</Type/TransformParams/P 2/V/1.2>>>>]";
    const qsizetype pos_intervalo = arquivo.size() + marca_intervalo.size();
    arquivo += marca_intervalo + QByteArray(largura_intervalo, ' ') + "]";
    arquivo += "/Contents";
    const qsizetype inicio_contents = arquivo.size();
    arquivo += "<" + QByteArray(2 * reserva, '0') + ">";
    const qsizetype fim_contents = arquivo.size();
    arquivo += ">>\nendobj\n";

    // The field and its widget in one dictionary, invisible: the page shows its own line
    // about the signature.
    deslocamentos[num_campo] = {arquivo.size(), 0};
    arquivo += QByteArray::number(num_campo) + " 0 obj\n<</Type/Annot/Subtype/Widget/FT/Sig/T(" +
               QByteArray(NOME_CAMPO) + ")/V " + QByteArray::number(num_assinatura) + " 0 R/P " +
               QByteArray::number(s.pagina) + " " + QByteArray::number(s.geracao_pagina) +
               " R/Rect[0 0 0 0]/F 132>>\nendobj\n";

    deslocamentos[num_farmaceutico] = {arquivo.size(), 0};
    arquivo += QByteArray::number(num_farmaceutico) +
               " 0 obj\n<</Type/Annot/Subtype/Widget/FT/Sig/T(" +
               QByteArray(NOME_CAMPO_FARMACEUTICO) + ")/P " + QByteArray::number(s.pagina) + " " +
               QByteArray::number(s.geracao_pagina) + " R/Rect[0 0 0 0]/F 132>>\nendobj\n";

    deslocamentos[s.pagina] = {arquivo.size(), s.geracao_pagina};
    arquivo += QByteArray::number(s.pagina) + " " + QByteArray::number(s.geracao_pagina) +
               " obj\n" + pagina_nova + "\nendobj\n";
    deslocamentos[s.raiz] = {arquivo.size(), s.geracao_raiz};
    arquivo += QByteArray::number(s.raiz) + " " + QByteArray::number(s.geracao_raiz) + " obj\n" +
               catalogo_novo + "\nendobj\n";

    // The cross-reference section: one subsection per run of consecutive numbers.
    const qsizetype pos_xref = arquivo.size();
    arquivo += "xref\n";
    for (auto i = deslocamentos.begin(); i != deslocamentos.end();) {
        auto fim = i;
        int proximo = i->first;
        while (fim != deslocamentos.end() && fim->first == proximo) {
            ++fim;
            ++proximo;
        }
        arquivo +=
            QByteArray::number(i->first) + " " + QByteArray::number(proximo - i->first) + "\n";
        for (; i != fim; ++i)
            arquivo += linha_xref(i->second.first, i->second.second);
    }
    arquivo += "trailer\n<</Size " + QByteArray::number(num_farmaceutico + 1) + "/Root " +
               QByteArray::number(s.raiz) + " " + QByteArray::number(s.geracao_raiz) + " R/Info " +
               QByteArray::number(s.info) + " " + QByteArray::number(s.geracao_info) + " R/Prev " +
               QByteArray::number(xref_anterior);
    if (!id.isEmpty())
        arquivo += "/ID" + id;
    arquivo += ">>\nstartxref\n" + QByteArray::number(pos_xref) + "\n%%EOF\n";

    // Everything but /Contents (its brackets included) is signed.
    const qint64 intervalo[4] = {0, inicio_contents, fim_contents, arquivo.size() - fim_contents};
    const QByteArray texto_intervalo = QByteArray::number(intervalo[1]) + " " +
                                       QByteArray::number(intervalo[2]) + " " +
                                       QByteArray::number(intervalo[3]);
    if (texto_intervalo.size() > largura_intervalo)
        return invalido(QStringLiteral("arquivo grande demais"));
    arquivo.replace(pos_intervalo, texto_intervalo.size(), texto_intervalo);

    unsigned char resumo[32];
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    unsigned int n = 0;
    const bool resumido =
        md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1 &&
        EVP_DigestUpdate(md, arquivo.constData(), static_cast<size_t>(intervalo[1])) == 1 &&
        EVP_DigestUpdate(md, arquivo.constData() + intervalo[2],
                         static_cast<size_t>(intervalo[3])) == 1 &&
        EVP_DigestFinal_ex(md, resumo, &n) == 1;
    EVP_MD_CTX_free(md);
    if (!resumido)
        return invalido(interno::erros_openssl());

    Resultado<QByteArray> cms =
        montar_cms(signatario, QByteArrayView(reinterpret_cast<const char*>(resumo), 32));
    if (!cms.ok())
        return cms.erro();
    const QByteArray hexa = cms.valor().toHex();
    if (hexa.size() > 2 * reserva)
        return invalido(QStringLiteral("assinatura maior que o espaço reservado"));
    arquivo.replace(inicio_contents + 1, hexa.size(), hexa);
    return arquivo;
}

std::optional<Erro> salvar_pdf_assinado(const QString& caminho, QByteArrayView pagina,
                                        const Prescritor& prescritor, Signatario& signatario,
                                        const Opcoes& opcoes) {
    Resultado<QByteArray> assinado = assinar_pdf(pagina, prescritor, signatario, opcoes);
    if (!assinado.ok())
        return assinado.erro();
    try {
        arquivo::gravar(caminho, assinado.valor(), arquivo::Tipo::Usuario);
    } catch (const arquivo::ErroGravacao& e) {
        return Erro{Falha::Gravacao, textos::GRAVACAO.arg(QString::fromUtf8(e.what()))};
    }
    return std::nullopt;
}

} // namespace medifolha::assinatura
