// The page's values the history keeps: each one written, read back, compared and part of the
// fingerprint, and the fingerprint of the pages recorded before unchanged.
#include "historico/historico.h"

#include "document/pagina.h"
#include "historico/apoio_historico.h"
#include "support/diretorio.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace medifolha {
namespace {

using historico::Evento;
using historico::Historico;
using teste::BancoAberto;

class ValoresPaginaTest : public ::testing::Test {
protected:
    teste::DiretorioDeTrabalho dir;
    QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));

    static Evento salvo(const char* caminho) {
        return {Evento::Tipo::Salvo, caminho,
                QDateTime::fromString(QStringLiteral("2026-12-15T10:00:00Z"), Qt::ISODate)};
    }
    // The stored fingerprint and extras of the prescription `id`.
    std::pair<QString, QString> guardado(std::int64_t id) const {
        BancoAberto b(arquivo);
        QSqlQuery c(b.db());
        c.prepare(QStringLiteral("SELECT impressao_digital, extras FROM receitas WHERE id = ?"));
        c.addBindValue(qlonglong(id));
        if (!c.exec() || !c.next())
            return {};
        return {c.value(0).toString(), c.value(1).toString()};
    }
};

// Every value set, and the images: the whole page.
documento::ConteudoPagina pagina_completa() {
    documento::ConteudoPagina c = teste::receita("0107", "Maria José");
    c.endereco_paciente = "Rua das Flores, 10";
    c.endereco_consultorio = "Av. Brasil, 500\nSala 3";
    c.telefone_consultorio = "(11) 5555-0000";
    c.rqe = "9876";
    c.duas_vias = true;
    c.logo_path = "/tmp/logo.png";
    c.watermark_path = "/tmp/marca.png";
    c.logo_bytes = std::make_shared<const std::string>("bytes do logo");
    c.watermark_bytes = std::make_shared<const std::string>("bytes da marca");
    c.tipo_receita = "controle_especial";
    c.cpf = "529.982.247-25";
    c.idade = "70";
    c.sexo = "F";
    c.instituicao = "UBS Vila Nova";
    c.instituicao_registro = "2077485";
    c.assinada_digitalmente = true;
    return c;
}

// The fingerprints and extras of pages recorded by earlier versions: a page issued again finds
// its prescription by them, so they never change.
TEST_F(ValoresPaginaTest, ImpressaoDigitalDasPaginasGravadasAntesNaoMuda) {
    const documento::ConteudoPagina simples = teste::receita("41", "João da Silva");
    documento::ConteudoPagina sem_numero = simples;
    sem_numero.numero.clear();
    const struct {
        const char* nome;
        documento::ConteudoPagina pagina;
        const char* digital;
        const char* extras;
    } casos[] = {
        {"simples", simples, "9412c1094549e660610821bf41c98167", "{}"},
        {"sem número", sem_numero, "25f2e529d820e26ef38492aad5a0dc2a", "{}"},
        {"completa", pagina_completa(), "921101cd9987d249b4a08abedbea360e",
         R"({"assinada_digitalmente":true,"cpf":"529.982.247-25","idade":"70",)"
         R"("instituicao":"UBS Vila Nova","instituicao_registro":"2077485","sexo":"F"})"},
    };
    Historico h(arquivo);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto id = h.registrar(caso.pagina, caso.pagina.tipo_receita, salvo("a.pdf")).id;
        const auto [digital, extras] = guardado(id);
        EXPECT_EQ(digital.toStdString(), caso.digital);
        EXPECT_EQ(extras.toStdString(), caso.extras);
    }
}

} // namespace
} // namespace medifolha
