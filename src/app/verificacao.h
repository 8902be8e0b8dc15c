#pragma once
// What the window checks of a document's own values before it is issued (saved, printed or
// signed), as it checks the dates and the CPF: the certificate's days off and diagnosis code,
// the attendance's times. A value the kind would refuse stops the command with the reason in a
// box and the cursor in its entry. And the reminders that only the form can give: a value
// typed that the kind leaves out of the page.

#include "document/pagina.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

class QWidget;

namespace medifolha {

class Formulario;
class Interacao;

// Why the page's values cannot be issued: the message and the caption of the entry it is
// about.
struct Recusa {
    QString mensagem;
    QString caption;
};

// The first value of `conteudo` (the page's values, as the window makes them from the form)
// that its kind refuses, in the order of the kind's rows: days off that are not 1 to 365, a
// diagnosis code the page would print that is not one, an arrival or a departure that is no
// time, or a departure not after the arrival. A blank value is the reminders' business, not
// this. Nothing when all is well.
std::optional<Recusa> recusa_do_documento(const documento::ConteudoPagina& conteudo);

// The window's check before issuing: false, after saying why (a box over `pai`) and putting
// the focus in the entry, when recusa_do_documento finds something.
bool verificar_documento(const documento::ConteudoPagina& conteudo, const Formulario& formulario,
                         Interacao& interacao, QWidget* pai);

// What the kind's reminders say of the values typed in the form's shown rows that its page
// leaves out (TipoDocumento::ajustar): a certificate's diagnosis without the patient's
// consent. `conteudo` the page's values made from the same form.
QStringList lembretes_do_formulario(const Formulario& formulario,
                                    const documento::ConteudoPagina& conteudo);

// The box's sentence when a document that must be complete to be signed is not: a
// prescription's names what the pharmacy requires, another document its kind. `faltas` the
// list of what is blank.
QString assinatura_incompleta(std::string_view tipo_receita, const QString& faltas);

} // namespace medifolha
