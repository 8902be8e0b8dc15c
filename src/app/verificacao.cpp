/*
 * Works from the kind's table of rows, where each row names the page value it fills by a pointer
 * to member. The check before issuing compares those pointers to choose a test, stops at the first
 * refusal, and carries the row's caption along so that the form can find the entry to focus. The
 * reminders use the same pointers the other way, to write typed text over a copy of the page's
 * values and compare what the kind says of each version.
 */
#include "app/verificacao.h"

#include "app/formulario.h"
#include "app/interacao.h"
#include "app/textos.h"
#include "app/textos_documentos.h"
#include "document/regras_documentos.h"
#include "document/tipos.h"

#include <algorithm>
#include <string>

namespace medifolha {

namespace {

using C = documento::ConteudoPagina;

QString texto(const std::string& s) {
    return QString::fromStdString(s);
}

// The kind's row that takes `membro`, or nullptr.
const documento::Campo* linha_de(const documento::TipoDocumento& tipo, std::string C::*membro) {
    // The pointer returned points into the kind's own table, so it is good only as long as `tipo`
    // is.
    const auto c = std::ranges::find(tipo.campos, membro, &documento::Campo::na_pagina);
    return c == tipo.campos.end() ? nullptr : &*c;
}

bool em_branco(const std::string& valor) {
    // A value of spaces alone, such as "  ", trims to nothing and counts as blank.
    return QString::fromStdString(valor).trimmed().isEmpty();
}

} // namespace

std::optional<Recusa> recusa_do_documento(const C& c) {
    const documento::TipoDocumento& tipo = documento::tipo_de_documento(c.tipo_receita);
    for (const documento::Campo& campo : tipo.campos) {
        const QString caption = QString::fromUtf8(campo.caption);
        if (campo.na_pagina == &C::dias_afastamento) {
            if (!em_branco(c.dias_afastamento) &&
                !documento::dias_de_afastamento(c.dias_afastamento))
                return Recusa{texto(documento::mensagem_dias(campo.caption)), caption};
        } else if (campo.na_pagina == &C::cid) {
            // What reaches the page's values is printed: a certificate's code only with the
            // patient's consent (the kind leaves it out otherwise).
            if (!em_branco(c.cid) && !documento::cid_normalizado(c.cid))
                return Recusa{texto(documento::mensagem_cid(campo.caption)), caption};
        } else if (campo.na_pagina == &C::horario_chegada) {
            // Both times are judged once, on the arrival's row; the departure's row is needed for
            // its caption. A kind without that row skips the check.
            const documento::Campo* saida = linha_de(tipo, &C::horario_saida);
            if (!saida)
                continue;
            const documento::ProblemaHorario problema =
                documento::verificar_horarios(c.horario_chegada, c.horario_saida);
            if (problema == documento::ProblemaHorario::Nenhum)
                continue;
            // Every problem but a bad arrival, a wrong order included, is put on the departure.
            const char* sobre =
                problema == documento::ProblemaHorario::Chegada ? campo.caption : saida->caption;
            return Recusa{texto(documento::mensagem_horario(problema, campo.caption,
                                                            c.horario_chegada, saida->caption)),
                          QString::fromUtf8(sobre)};
        }
    }
    return std::nullopt;
}

bool verificar_documento(const C& conteudo, const Formulario& formulario, Interacao& interacao,
                         QWidget* pai) {
    const std::optional<Recusa> recusa = recusa_do_documento(conteudo);
    if (!recusa)
        return true;
    interacao.mensagem(pai, Interacao::Tipo::Erro, textos::titulo_erro, recusa->mensagem);
    // A caption without an entry in the form moves no focus, but the document is still refused.
    if (QWidget* entrada = formulario.entrada(recusa->caption))
        entrada->setFocus(Qt::OtherFocusReason);
    return false;
}

QStringList lembretes_do_formulario(const Formulario& formulario, const C& conteudo) {
    const documento::TipoDocumento& tipo = documento::tipo_de_documento(conteudo.tipo_receita);
    if (!tipo.ajustar || !tipo.lembretes)
        return {};
    // The values as typed in the rows shown, before the kind left anything out.
    C digitado = conteudo;
    for (const documento::Campo& campo : tipo.campos) {
        const QWidget* entrada = formulario.entrada(QString::fromUtf8(campo.caption));
        // A row hidden or absent keeps the page's value. isHidden, unlike !isVisible, does not
        // count an entry as hidden merely because its window is not shown yet.
        if (entrada && !entrada->isHidden())
            digitado.*campo.na_pagina = Formulario::texto_de(entrada).toStdString();
    }
    // Sentences are compared whole: if the page gives A and the typed values give A and B, only B
    // is returned.
    const std::vector<std::string> ja = tipo.lembretes(conteudo);
    QStringList so_do_formulario;
    for (const std::string& frase : tipo.lembretes(digitado)) {
        if (std::ranges::find(ja, frase) == ja.end())
            so_do_formulario << texto(frase);
    }
    return so_do_formulario;
}

QString assinatura_incompleta(std::string_view tipo_receita, const QString& faltas) {
    const documento::TipoDocumento& tipo = documento::tipo_de_documento(tipo_receita);
    // The pharmacy is who asks for what a prescription lacks (its reminder says so too).
    if (tipo.aviso_faltas == documento::textos::falta_para_farmacia)
        return textos::falta_para_assinar.arg(faltas);
    // Both texts go in through one arg call, so a "%1" or "%2" inside the name is not taken for a
    // place to fill.
    return textos::documento_falta_para_assinar.arg(
        QString::fromUtf8(tipo.nome.data(), static_cast<qsizetype>(tipo.nome.size())), faltas);
}

} // namespace medifolha
