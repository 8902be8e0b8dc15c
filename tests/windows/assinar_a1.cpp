// Signs a prescription page with an A1 file, as the window does, for the Windows build under
// Wine; the file it writes is judged on Linux by Poppler's pdfsig.
//   assinar_a1 CERTIFICADO.pfx SENHA SAIDA.pdf
// Exit 0: signed and written. 1: wrong use. 2: the certificate did not open (the Portuguese
// message on standard error). 3: the page could not be signed or written.
#include "assinatura/assinatura.h"
#include "document/pagina.h"

#include <QCoreApplication>
#include <QStringList>

#include <iostream>

using namespace medifolha;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Unicode arguments, whatever the console's code page.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::cerr << "uso: assinar_a1 CERTIFICADO.pfx SENHA SAIDA.pdf\n";
        return 1;
    }
    documento::ConteudoPagina c;
    c.numero = "120";
    c.data_emissao = "15/12/2026";
    c.paciente = "João Conceição";
    c.descritivo = "Losartana 50 mg ---- 30 comprimidos\nTomar 1 comprimido ao dia";
    c.assinatura = "Dra. Maria Souza";
    c.especialidade = "Cardiologia";
    c.documento = "CRM/SP 123456";
    c.assinada_digitalmente = true;
    const std::vector<unsigned char> pagina = documento::compor_pagina(c);

    QByteArray senha = args[2].toUtf8();
    auto signatario = assinatura::abrir_a1(args[1], senha);
    senha.fill('\0');
    if (!signatario.ok()) {
        std::cerr << signatario.erro().mensagem.toStdString() << std::endl;
        return 2;
    }
    const auto erro = assinatura::salvar_pdf_assinado(
        args[3], QByteArrayView(pagina.data(), std::ssize(pagina)),
        {QStringLiteral("123456"), QStringLiteral("SP"), QStringLiteral("Cardiologia")},
        *signatario.valor());
    if (erro) {
        std::cerr << erro->mensagem.toStdString() << std::endl;
        return 3;
    }
    return 0;
}
