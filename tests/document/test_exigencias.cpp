// What the law asks of a prescription sheet, read back from the PDF: the patient's and the
// practice's addresses, the RQE, two copies; and a page without any of them exactly as before.
#include "document/pagina.h"
#include "support/leitor_pdf.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace medifolha::teste;
using medifolha::documento::compor_pagina;
using medifolha::documento::ConteudoPagina;

QByteArray compor(const ConteudoPagina& c) {
    const std::vector<unsigned char> pdf = compor_pagina(c);
    return QByteArray(reinterpret_cast<const char*>(pdf.data()), std::ssize(pdf));
}

ConteudoPagina completo() {
    ConteudoPagina c;
    c.numero = "123";
    c.data_emissao = "05/03/2024";
    c.paciente = "Ana";
    c.descritivo = "tomar 1 comprimido\n\nao deitar";
    c.assinatura = "Dra. Maria Souza";
    c.especialidade = "Cardiologia";
    c.documento = "CRM-SP 12345";
    return c;
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Content streams of pages composed before the sheet could carry addresses, an RQE or two
// copies. With those empty and one copy, a page must draw exactly what it drew then.
TEST(FolhaSemExigencias, FluxoDaPaginaIgualAoDeAntes) {
    ConteudoPagina longo = completo();
    longo.descritivo.clear();
    for (int i = 1; i <= 40; ++i)
        longo.descritivo += "linha " + std::to_string(i) + " com (parênteses) e \\ barra\n";
    const struct {
        const char* nome;
        ConteudoPagina conteudo;
        const char* hash;
    } casos[] = {
        {"vazia", {}, "6babcf0abc380e45f0662b773c8697474fa60fe6460ee5cc00b23be2e2943751"},
        {"completa", completo(),
         "d51bb72eea6bc377f6c462a3b0b543a13b22e18b13a32b9cb8fcb66d267164b1"},
        {"corpo longo", longo, "6f3195563ca530d40f8067aa06ad51e735a65d540078ad0afab3d7c9880d6dd7"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const PdfLido pdf(compor(caso.conteudo));
        EXPECT_EQ(pdf.paginas(), 1);
        EXPECT_EQ(sha256(pdf.fluxo_conteudo()).toStdString(), caso.hash);
    }
}

} // namespace
