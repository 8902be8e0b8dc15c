// The page's values the history keeps: each one written, read back, compared and part of the
// fingerprint, and the fingerprint of the pages recorded before unchanged.
#include "historico/historico.h"

#include "document/pagina.h"
#include "historico/apoio_historico.h"
#include "support/diretorio.h"

#include <QSet>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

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

// `v` of `p` made different: a text gains a character, a flag is turned over.
void mudar(documento::ConteudoPagina& p, const documento::ValorGuardado& v) {
    std::visit(
        [&p](auto membro) {
            if constexpr (std::is_same_v<decltype(membro), bool documento::ConteudoPagina::*>)
                p.*membro = !(p.*membro);
            else
                p.*membro += "+";
        },
        v.membro);
}

// A page as read back: its images' bytes are the same, not the same object.
void igual_ao_gravado(documento::ConteudoPagina lido, documento::ConteudoPagina gravado) {
    for (auto membro :
         {&documento::ConteudoPagina::logo_bytes, &documento::ConteudoPagina::watermark_bytes}) {
        const documento::BytesImagem& a = lido.*membro;
        const documento::BytesImagem& b = gravado.*membro;
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a) {
            EXPECT_EQ(*a, *b);
        }
        lido.*membro = gravado.*membro = nullptr;
    }
    EXPECT_EQ(lido, gravado);
}

// Each value the history keeps, by its table: two pages that differ only in it are two
// prescriptions, each read back as written, and not the same page for their number.
TEST_F(ValoresPaginaTest, CadaValorGuardadoDistingueAPaginaEVoltaComoFoiGravado) {
    Historico h(arquivo);
    const documento::ConteudoPagina base = pagina_completa();
    const auto primeira = h.registrar(base, base.tipo_receita, salvo("a.pdf"));
    igual_ao_gravado(h.ler(primeira.id).conteudo, base);
    EXPECT_FALSE(h.numero_de_outra(base));
    EXPECT_EQ(h.reservar_numero(base), base.numero);
    QSet<QString> digitais{guardado(primeira.id).first};

    for (const documento::ValorGuardado& v : documento::VALORES_GUARDADOS) {
        SCOPED_TRACE(v.chave);
        documento::ConteudoPagina outra = base;
        mudar(outra, v);
        if (std::string(v.chave) != "numero") {
            // Another page of the same number: its own is not kept for it.
            const auto dona = h.numero_de_outra(outra);
            ASSERT_TRUE(dona);
            EXPECT_EQ(dona->id, primeira.id);
            const std::string reservado = h.reservar_numero(outra);
            EXPECT_NE(reservado, base.numero);
            h.liberar_numero(reservado);
        }
        const auto r = h.registrar(outra, outra.tipo_receita, salvo("b.pdf"));
        EXPECT_TRUE(r.nova);
        EXPECT_NE(r.id, primeira.id);
        const QString digital = guardado(r.id).first;
        EXPECT_FALSE(digitais.contains(digital));
        digitais.insert(digital);
        igual_ao_gravado(h.ler(r.id).conteudo, outra);
    }
}

// How many members an aggregate has: the most values it can be made of.
struct Qualquer {
    template <typename T> operator T() const;
};
template <typename T, typename... A> constexpr std::size_t membros() {
    if constexpr (requires { T{A{}..., Qualquer{}}; })
        return membros<T, A..., Qualquer>();
    else
        return sizeof...(A);
}

// A value added to the page without its row would not be kept: every member is a row of the
// table, or one of the images' (their paths and bytes, kept by their hash).
TEST(ValoresGuardados, TodoValorDaPaginaTemSuaLinha) {
    constexpr std::size_t das_imagens = 4;
    EXPECT_EQ(membros<documento::ConteudoPagina>(),
              std::size(documento::VALORES_GUARDADOS) + das_imagens);
    QSet<QString> chaves;
    for (const documento::ValorGuardado& v : documento::VALORES_GUARDADOS) {
        EXPECT_FALSE(chaves.contains(QString::fromLatin1(v.chave))) << v.chave;
        chaves.insert(QString::fromLatin1(v.chave));
    }
}

} // namespace
} // namespace medifolha
