#pragma once
// What a save dialog for a PDF suggests: the folder last saved to and a name that says what the
// file is ("Receita 1027 - Ana Lucia Prado.pdf"), one that every system the file may be copied
// to accepts.

#include "document/pagina.h"

#include <QString>

namespace medifolha {

// `texto` as a file name Windows accepts: without < > : " / \ | ? * and control characters
// (a slash or a colon between words becomes a hyphen), blanks run together, no dot or blank at
// the end, not a device name (CON, NUL, COM1…), and not longer than `maximo` characters.
// Empty when nothing is left.
QString nome_de_arquivo_seguro(const QString& texto, int maximo = 120);

// How the name of the page's file starts: its kind's (TipoDocumento::nome_arquivo), "Receita"
// for every prescription, "Atestado" for the medical certificate.
QString titulo_do_arquivo(const documento::ConteudoPagina& conteudo);

// "<titulo> <numero> - <paciente>.pdf", leaving out what is empty, as a safe name; inside
// `pasta` when that is a folder that exists, else the name alone (the dialog then opens where
// it would).
QString sugerir_arquivo_pdf(const QString& pasta, const QString& titulo, const QString& numero,
                            const QString& paciente);

} // namespace medifolha
