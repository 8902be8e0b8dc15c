// The line of a page made to be signed: under the frame of each kind of sheet, clear of all
// the rest, one copy; the unsigned page unchanged.
#include "document/conteudo_teste.h"
#include "document/pagina.h"
#include "support/leitor_pdf.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>

using medifolha::documento::ConteudoPagina;
using medifolha::teste::compor;
using medifolha::teste::Marca;
using medifolha::teste::PdfLido;
using medifolha::teste::TextoLido;

namespace {

const std::string LINHA = "Documento assinado digitalmente com certificado ICP-Brasil. Valide o "
                          "arquivo em validar.iti.gov.br";

// Every value filled in, as long as a person types it, logo-free.
ConteudoPagina cheia(const char* tipo) {
    ConteudoPagina c;
    c.tipo_receita = tipo;
    c.numero = "123";
    c.data_emissao = "05/03/2024";
    c.paciente = "Ana Maria de Souza";
    c.cpf = "529.982.247-25";
    c.idade = "34 anos";
    c.sexo = "Feminino";
    c.endereco_paciente = "Rua das Flores, 10 - Centro - São Paulo/SP";
    for (int i = 0; i < 10; ++i)
        c.descritivo += "Sertralina 50 mg ---- 30 (trinta) comprimidos\n";
    c.assinatura = "Dra. Maria Souza";
    c.especialidade = "Cardiologia";
    c.rqe = "98765";
    c.documento = "CRM-SP 12345";
    c.endereco_consultorio = "Av. Paulista, 1000, sala 12\nBela Vista - São Paulo/SP";
    c.telefone_consultorio = "(11) 3333-4444";
    c.duas_vias = true;
    return c;
}

struct Caixa {
    double x0, y0, x1, y1;
};

bool cruzam(const Caixa& a, const Caixa& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

Caixa caixa_de(const TextoLido& t) {
    return {t.x, t.y - 0.207 * t.tamanho, t.fim, t.y + 0.718 * t.tamanho};
}

TEST(LinhaAssinada, SoNaPaginaAssinadaAbaixoDaMolduraSemTocarNadaEmUmaVia) {
    for (const char* tipo : {"", "antimicrobiano", "controle_especial"}) {
        SCOPED_TRACE(std::string("sheet '") + tipo + "'");
        ConteudoPagina c = cheia(tipo);
        const QByteArray sem = compor(c);
        for (int pagina = 0; pagina < PdfLido(sem).paginas(); ++pagina)
            for (const TextoLido& t : PdfLido(sem, pagina).textos())
                EXPECT_NE(t.texto, LINHA);

        c.assinada_digitalmente = true;
        const QByteArray com = compor(c);
        const PdfLido lido(com);
        ASSERT_EQ(lido.paginas(), 1);
        // The page as it is unsigned, then the line where the first copy has its mark.
        const QByteArray fluxo = lido.fluxo_conteudo();
        const QByteArray fluxo_sem = PdfLido(sem).fluxo_conteudo();
        EXPECT_EQ(fluxo.left(fluxo.lastIndexOf("BT")), fluxo_sem.left(fluxo_sem.lastIndexOf("BT")));

        std::optional<Caixa> linha;
        std::vector<Caixa> outras;
        for (const TextoLido& t : lido.textos()) {
            if (t.texto == LINHA) {
                EXPECT_FALSE(linha) << "drawn twice";
                linha = caixa_de(t);
                EXPECT_EQ(t.tamanho, 8);
                EXPECT_EQ(t.fonte, "Helvetica");
            } else if (t.texto.find_first_not_of(' ') != std::string::npos) {
                EXPECT_EQ(t.texto.find("ª via"), std::string::npos) << t.texto;
                outras.push_back(caixa_de(t));
            }
        }
        ASSERT_TRUE(linha);
        const auto pagina = lido.mediabox();
        EXPECT_GT(linha->x0, pagina.x + 1 * 72 / 2.54);
        EXPECT_LT(linha->x1, pagina.x + pagina.largura - 1 * 72 / 2.54);
        EXPECT_GT(linha->y0, pagina.y + 0.5 * 72 / 2.54); // within what printers reach
        for (const Caixa& o : outras)
            EXPECT_FALSE(cruzam(*linha, o)) << o.x0 << "," << o.y0;
        // Lines and the frame, widened by half their line width.
        int contornos = 0;
        for (const Marca& m : lido.marcas()) {
            if (m.tipo == Marca::Texto)
                continue;
            ++contornos;
            const double meia = m.espessura / 2;
            EXPECT_FALSE(cruzam(*linha, {m.caixa.x - meia, m.caixa.y - meia,
                                         m.caixa.x + m.caixa.largura + meia,
                                         m.caixa.y + m.caixa.altura + meia}))
                << "mark " << m.tipo << " at " << m.caixa.x << "," << m.caixa.y;
        }
        EXPECT_GT(contornos, 0);
    }
}

} // namespace
