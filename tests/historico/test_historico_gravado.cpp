// A history written by an earlier run of the program (dados/historico_2027_01.sqlite, made by
// gerar_historico_gravado with what it read from it in the .json beside it) opened by this
// one: nothing to repair, every page drawn again to the very bytes it was issued with, the
// same search rows and numbering, and one more page that carries the numbering on.
#include "document/pagina.h"
#include "historico/historico.h"
#include "support/diretorio.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace medifolha {
namespace {

using historico::Evento;
using historico::Historico;
using nlohmann::json;

const QString GRAVADO = QStringLiteral(HISTORICO_GRAVADO);

std::string hash_da_pagina(const documento::ConteudoPagina& c) {
    const std::vector<unsigned char> pdf = documento::compor_pagina(c);
    return QCryptographicHash::hash(QByteArrayView(pdf.data(), static_cast<qsizetype>(pdf.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

const char* nome_do_tipo(Evento::Tipo t) {
    switch (t) {
    case Evento::Tipo::Salvo:
        return "salvo";
    case Evento::Tipo::Impresso:
        return "impresso";
    case Evento::Tipo::Assinado:
        return "assinado";
    }
    return "";
}

json resumos(const std::vector<historico::Resumo>& lista) {
    json r = json::array();
    for (const historico::Resumo& s : lista)
        r.push_back({{"id", s.id},
                     {"numero", s.numero},
                     {"paciente", s.paciente},
                     {"data_emissao", s.data_emissao},
                     {"emitida_em", s.emitida_em.toString(Qt::ISODate).toStdString()}});
    return r;
}

class HistoricoGravadoTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile f(GRAVADO + QStringLiteral(".json"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        esperado = json::parse(f.readAll().toStdString());
        // A copy: the test's history is brought forward and written to, the kept one never.
        ASSERT_TRUE(QFile::copy(GRAVADO + QStringLiteral(".sqlite"), arquivo));
        ASSERT_TRUE(
            QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    teste::DiretorioDeTrabalho dir;
    QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));
    json esperado;
};

TEST_F(HistoricoGravadoTest, AbreSemReparoECadaPaginaSaiIgualAEmitida) {
    Historico h(arquivo);
    EXPECT_FALSE(h.separado().has_value());
    EXPECT_FALSE(h.somente_leitura());
    ASSERT_FALSE(esperado["paginas"].empty());
    for (const json& p : esperado["paginas"]) {
        const auto id = p["id"].get<std::int64_t>();
        SCOPED_TRACE("receita " + std::to_string(id));
        const historico::Receita r = h.ler(id);
        const documento::ConteudoPagina& c = r.conteudo;
        EXPECT_EQ(c.numero, p["numero"]);
        EXPECT_EQ(c.paciente, p["paciente"]);
        EXPECT_EQ(r.tipo_receita, p["tipo_receita"]);
        EXPECT_EQ(c.tipo_receita, p["tipo_receita"]);
        EXPECT_EQ(c.duas_vias, p["duas_vias"]);
        EXPECT_EQ(c.assinada_digitalmente, p["assinada_digitalmente"]);
        EXPECT_EQ(c.cpf, p["cpf"]);
        EXPECT_EQ(c.instituicao, p["instituicao"]);
        EXPECT_EQ(c.logo_bytes ? c.logo_bytes->size() : 0, p["logo_bytes"]);
        EXPECT_EQ(c.watermark_bytes ? c.watermark_bytes->size() : 0, p["watermark_bytes"]);
        EXPECT_EQ(r.emitida_em.toString(Qt::ISODate).toStdString(), p["emitida_em"]);
        json eventos = json::array();
        for (const Evento& e : r.eventos)
            eventos.push_back({{"tipo", nome_do_tipo(e.tipo)},
                               {"destino", e.destino},
                               {"quando", e.quando.toString(Qt::ISODate).toStdString()}});
        EXPECT_EQ(eventos, p["eventos"]);
        // The reprint: the same bytes as the page issued.
        EXPECT_EQ(hash_da_pagina(c), p["sha256_pagina"]);
    }
}

TEST_F(HistoricoGravadoTest, BuscasNumeracaoEModelosComoQuandoFoiGravado) {
    Historico h(arquivo);
    for (const auto& [termo, linhas] : esperado["buscas"].items())
        EXPECT_EQ(resumos(h.buscar(QString::fromStdString(termo))), linhas) << "'" << termo << "'";
    for (const auto& [inicio, nomes] : esperado["completar_paciente"].items()) {
        json achados = json::array();
        for (const historico::Paciente& p : h.completar_paciente(QString::fromStdString(inicio)))
            achados.push_back({{"nome", p.nome}, {"endereco", p.endereco}});
        EXPECT_EQ(achados, nomes) << inicio;
    }
    EXPECT_EQ(h.proximo_numero(), esperado["proximo_numero"]);
    EXPECT_EQ(h.maior_numero(), esperado["maior_numero"].get<long long>());
    json modelos = json::array();
    for (const historico::Modelo& m : h.modelos())
        modelos.push_back({{"nome", m.nome}, {"texto", m.texto}});
    EXPECT_EQ(modelos, esperado["modelos"]);
}

// Its pages were recorded before the search knew the kinds: a kind's word finds them by the
// kind each was recorded with.
TEST_F(HistoricoGravadoTest, PalavraDoTipoAchaAsPaginasGravadasPeloTipo) {
    Historico h(arquivo);
    const std::pair<const char*, const char*> casos[] = {
        {"simples", ""}, {"Antimicrobiano", "antimicrobiano"}, {"controle", "controle_especial"}};
    for (const auto& [palavra, tipo] : casos) {
        std::set<std::int64_t> esperados;
        for (const json& p : esperado["paginas"])
            if (p["tipo_receita"] == tipo)
                esperados.insert(p["id"].get<std::int64_t>());
        ASSERT_FALSE(esperados.empty()) << tipo;
        std::set<std::int64_t> achados;
        for (const historico::Resumo& r : h.buscar(QString::fromUtf8(palavra))) {
            achados.insert(r.id);
            EXPECT_EQ(r.tipo_receita, tipo) << palavra;
        }
        EXPECT_EQ(achados, esperados) << palavra;
    }
}

TEST_F(HistoricoGravadoTest, MaisUmaPaginaSegueANumeracaoEMantemAsGravadas) {
    {
        Historico h(arquivo);
        documento::ConteudoPagina c;
        c.numero = h.proximo_numero();
        c.data_emissao = "05/01/2027";
        c.paciente = "Paciente Novo";
        c.descritivo = "Soro fisiológico";
        c.numero = h.reservar_numero(c);
        EXPECT_EQ(c.numero, esperado["mais_uma"]["numero"]);
        const historico::Registro r =
            h.registrar(c, {}, {Evento::Tipo::Impresso, "HP_LaserJet", {}});
        EXPECT_TRUE(r.nova);
        EXPECT_FALSE(r.numero_ja_usado.has_value());
        EXPECT_EQ(h.proximo_numero(), esperado["mais_uma"]["proximo_numero"]);
        for (const json& p : esperado["paginas"])
            EXPECT_NE(r.id, p["id"].get<std::int64_t>());
    }
    // Opened again: every recorded page keeps its number, and a page that had none has none.
    Historico h(arquivo);
    EXPECT_EQ(h.proximo_numero(), esperado["mais_uma"]["proximo_numero"]);
    for (const json& p : esperado["paginas"]) {
        const auto id = p["id"].get<std::int64_t>();
        EXPECT_EQ(h.ler(id).conteudo.numero, p["numero"]) << id;
        const std::string numero = p["numero"];
        if (numero.empty())
            continue;
        const auto dono = h.numero_usado(numero);
        ASSERT_TRUE(dono.has_value()) << numero;
        EXPECT_EQ(dono->id, id) << numero;
    }
}

} // namespace
} // namespace medifolha
