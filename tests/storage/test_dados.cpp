#include "storage/dados.h"
#include "support/diretorio.h"
#include "support/limites.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

using medifolha::armazenamento::carregar_dados;
using medifolha::armazenamento::codificar_dados;
using medifolha::armazenamento::gravar_dados;
using medifolha::armazenamento::Mapa;
using medifolha::teste::DiretorioDeTrabalho;
using medifolha::teste::gravar_arquivo;
using medifolha::teste::ler_arquivo;
using medifolha::teste::LimiteDeArquivo;

namespace {

const char* const CHAVES[] = {"Numero:",       "Data Emissão (DD/MM/AAAA):",
                              "Paciente:",     "Descritivo da receita:",
                              "Assinatura:",   "Especialidade:",
                              "Documento:",    "logo_path",
                              "watermark_path"};

Mapa nove_vazios() {
    Mapa m;
    for (const char* chave : CHAVES)
        m[chave] = "";
    return m;
}

struct CasoCodificacao {
    const char* nome;
    std::string valor;    // stored under "Paciente:"
    std::string esperado; // how it must stand in the file
};

void PrintTo(const CasoCodificacao& c, std::ostream* os) {
    *os << c.nome;
}

class Codificacao : public ::testing::TestWithParam<CasoCodificacao> {};

TEST(Codificacao, TodosVaziosSaoOnzeLinhasNaOrdemDaTabela) {
    const std::string texto = codificar_dados(nove_vazios(), "\n");
    EXPECT_EQ(texto, "{\n"
                     "    \"Numero:\": \"\",\n"
                     "    \"Data Emissão (DD/MM/AAAA):\": \"\",\n"
                     "    \"Paciente:\": \"\",\n"
                     "    \"Descritivo da receita:\": \"\",\n"
                     "    \"Assinatura:\": \"\",\n"
                     "    \"Especialidade:\": \"\",\n"
                     "    \"Documento:\": \"\",\n"
                     "    \"logo_path\": \"\",\n"
                     "    \"watermark_path\": \"\"\n"
                     "}");
}

TEST(Codificacao, QuebraDeLinhaDaPlataformaSemQuebraFinal) {
    Mapa m{{"Descritivo da receita:", "a\nb"}, {"logo_path", ""}};
    EXPECT_EQ(codificar_dados(m, "\r\n"),
              "{\r\n    \"Descritivo da receita:\": \"a\\nb\",\r\n    \"logo_path\": \"\"\r\n}");
}

TEST_P(Codificacao, EscapaSoOQueOJsonExige) {
    Mapa m{{"Paciente:", GetParam().valor}};
    EXPECT_EQ(codificar_dados(m, "\n"), "{\n    \"Paciente:\": \"" + GetParam().esperado + "\"\n}");
}

INSTANTIATE_TEST_SUITE_P(
    Valores, Codificacao,
    ::testing::Values(CasoCodificacao{"duas_linhas", "a\nb", "a\\nb"},
                      CasoCodificacao{"tab_cr", "a\tb\rc", "a\\tb\\rc"},
                      CasoCodificacao{"backspace_formfeed", "\b\f", "\\b\\f"},
                      CasoCodificacao{"controle", std::string("x\x01y\x1f", 4), "x\\u0001y\\u001f"},
                      CasoCodificacao{"aspas_barra", "diz \"oi\" C:\\x", "diz \\\"oi\\\" C:\\\\x"},
                      CasoCodificacao{"barra_normal", "8/8h", "8/8h"},
                      CasoCodificacao{"acentos_e_ordinal", "Nº 5 ação ç É", "Nº 5 ação ç É"},
                      CasoCodificacao{"emoji", "💊", "💊"}),
    [](const auto& info) { return std::string(info.param.nome); });

struct CasoCarga {
    const char* nome;
    QByteArray conteudo;
    Mapa esperado;
};

void PrintTo(const CasoCarga& c, std::ostream* os) {
    *os << c.nome;
}

class Carga : public ::testing::TestWithParam<CasoCarga> {};

TEST_P(Carga, LeOuDevolveVazio) {
    DiretorioDeTrabalho dir;
    gravar_arquivo("dados_salvos.json", GetParam().conteudo);
    EXPECT_EQ(carregar_dados("dados_salvos.json"), GetParam().esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Arquivos, Carga,
    ::testing::Values(
        CasoCarga{"objeto", R"({"Paciente:": "Ana", "Descritivo da receita:": "a\nb"})",
                  Mapa{{"Paciente:", "Ana"}, {"Descritivo da receita:", "a\nb"}}},
        CasoCarga{"ordem_do_arquivo", R"({"b": "1", "a": "2"})", Mapa{{"b", "1"}, {"a", "2"}}},
        CasoCarga{"chave_extra_mantida", R"({"tema": "escuro"})", Mapa{{"tema", "escuro"}}},
        CasoCarga{"bom_utf8", "\xEF\xBB\xBF{\"Paciente:\": \"Jo\xC3\xA3o\"}",
                  Mapa{{"Paciente:", "João"}}},
        CasoCarga{"nao_texto",
                  R"({"n": 12, "f": 1.5, "b": true, "z": null, "l": [1, "x"], "o": {"k": 2}})",
                  Mapa{{"n", "12"},
                       {"f", "1.5"},
                       {"b", "true"},
                       {"z", ""},
                       {"l", "[1,\"x\"]"},
                       {"o", "{\"k\":2}"}}},
        CasoCarga{"vetor", R"(["Ana"])", Mapa{}}, CasoCarga{"nulo", "null", Mapa{}},
        CasoCarga{"texto_puro", R"("Ana")", Mapa{}}, CasoCarga{"json_quebrado", "{\"a\": ", Mapa{}},
        CasoCarga{"vazio", "", Mapa{}},
        CasoCarga{"utf8_invalido", "{\"Paciente:\": \"Jo\xE3o\"}", Mapa{}},
        CasoCarga{"bom_duplo", "\xEF\xBB\xBF\xEF\xBB\xBF{}", Mapa{}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(Carga, ArquivoAusenteOuIlegivelDaMapaVazio) {
    DiretorioDeTrabalho dir;
    EXPECT_TRUE(carregar_dados("dados_salvos.json").empty());
    ASSERT_TRUE(QDir().mkdir("dados_salvos.json")); // a directory cannot be read as a file
    EXPECT_TRUE(carregar_dados("dados_salvos.json").empty());
}

TEST(Gravacao, IdaEVoltaPreservaTudo) {
    DiretorioDeTrabalho dir;
    Mapa m = nove_vazios();
    m["Paciente:"] = "José da Silva";
    m["Descritivo da receita:"] = "linha 1\n\tlinha 2 \"aspas\" \\";
    m["logo_path"] = "/home/usuário/logo.png";
    gravar_dados("dados_salvos.json", m);
    EXPECT_EQ(carregar_dados("dados_salvos.json"), m);
    EXPECT_EQ(ler_arquivo("dados_salvos.json").toStdString(), codificar_dados(m, "\n"));
}

TEST(Gravacao, DiscoCheioNaoEstragaOArquivoAnterior) {
    DiretorioDeTrabalho dir;
    Mapa antigo = nove_vazios();
    antigo["Paciente:"] = "Ana";
    gravar_dados("dados_salvos.json", antigo);
    const QByteArray antes = ler_arquivo("dados_salvos.json");

    // Every write past 16 bytes fails, as on a full disk.
    Mapa novo = nove_vazios();
    novo["Descritivo da receita:"] = std::string(4096, 'x');
    {
        LimiteDeArquivo limite(16);
        EXPECT_THROW(gravar_dados("dados_salvos.json", novo), std::runtime_error);
    }
    EXPECT_EQ(ler_arquivo("dados_salvos.json"), antes);
    EXPECT_EQ(QDir().entryList(QDir::Files), QStringList{"dados_salvos.json"}); // no leftovers
}

TEST(Gravacao, DestinoQueEDiretorioFalhaSemApagarNada) {
    DiretorioDeTrabalho dir;
    ASSERT_TRUE(QDir().mkpath("dados_salvos.json/dentro"));
    EXPECT_THROW(gravar_dados("dados_salvos.json", nove_vazios()), std::runtime_error);
    EXPECT_TRUE(QDir("dados_salvos.json/dentro").exists());
}

} // namespace
