#include "storage/dados.h"
#include "support/diretorio.h"
#include "support/fifo.h"
#include "support/limites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <exception>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using medifolha::armazenamento::abrir_dados;
using medifolha::armazenamento::carregar_dados;
using medifolha::armazenamento::codificar_dados;
using medifolha::armazenamento::descrever;
using medifolha::armazenamento::gravar_dados;
using medifolha::armazenamento::Mapa;
using medifolha::teste::criar_fifo;
using medifolha::teste::DiretorioDeTrabalho;
using medifolha::teste::gravar_arquivo;
using medifolha::teste::ler_arquivo;
using medifolha::teste::LimiteDeArquivo;
using medifolha::teste::termina_a_tempo;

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
        // Not UTF-8: the Windows code page, which is how Brazilian Windows editors save.
        CasoCarga{"windows_1252",
                  "{\"Paciente:\": \"Jo\xE3o Concei\xE7\xE3o\", \"N\xBA\": \"\x80 5\"}",
                  Mapa{{"Paciente:", "João Conceição"}, {"Nº", "€ 5"}}},
        CasoCarga{"windows_1252_aspas_e_indefinidos", "{\"a\": \"\x93x\x94 \x96 \x81\x9d\"}",
                  Mapa{{"a", "“x” – \xC2\x81\xC2\x9D"}}},
        // Well-formed UTF-8 stays as it is; only the stray byte is read as Windows-1252.
        CasoCarga{"utf8_com_um_byte_solto", "{\"a\": \"a\xC3\xA7\xE3o\"}", Mapa{{"a", "ação"}}},
        CasoCarga{"chave_repetida_primeiro_lugar_ultimo_valor", R"({"a": "1", "b": "2", "a": "3"})",
                  Mapa{{"a", "3"}, {"b", "2"}}},
        CasoCarga{"aninhado_dentro_do_limite", R"({"a": [[[[["x"]]]]]})",
                  Mapa{{"a", R"([[[[["x"]]]]])"}}},
        CasoCarga{"aninhado_demais", R"({"a": [[[[[[[[[["x"]]]]]]]]]]})", Mapa{}},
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

// --- files that exist but cannot be used -------------------------------------------------

QStringList separados() {
    return QDir().entryList({"dados_salvos.json.ilegivel-*"},
                            QDir::Files | QDir::System | QDir::Hidden | QDir::Dirs);
}

bool existe_algo(const QString& caminho) {
    return QFileInfo::exists(caminho) || QFileInfo(caminho).isSymLink();
}

struct CasoHostil {
    const char* nome;
    std::function<bool()> preparar; // makes "dados_salvos.json"; false = cannot here
    bool conteudo_preservado;       // a regular file whose bytes must survive the move
};

TEST(ArquivoInutilizavel, NaoTravaNaoQuebraESeparadoAntesDeQualquerGravacao) {
    const QByteArray profundo =
        QByteArray("{\"a\": ") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    const CasoHostil casos[] = {
        {"fifo", [] { return criar_fifo("dados_salvos.json"); }, false},
        {"link_para_dev_zero", [] { return QFile::link("/dev/zero", "dados_salvos.json"); }, false},
        {"aninhado_100000_niveis",
         [&] { return gravar_arquivo("dados_salvos.json", profundo), true; }, true},
        {"grande_demais",
         [] {
             QFile f("dados_salvos.json");
             return f.open(QIODevice::WriteOnly) && f.write("{\"a\": \"") > 0 &&
                    f.resize(medifolha::armazenamento::DADOS_BYTES_MAXIMO + 1);
         },
         true},
        {"binario", [] { return gravar_arquivo("dados_salvos.json", "\x89PNG\r\n\x1a\n"), true; },
         true},
        {"vetor_json", [] { return gravar_arquivo("dados_salvos.json", "[\"Ana\"]"), true; }, true},
    };
    for (const CasoHostil& c : casos) {
        SCOPED_TRACE(c.nome);
        DiretorioDeTrabalho dir;
        ASSERT_TRUE(c.preparar());
        const QByteArray antes = c.conteudo_preservado ? ler_arquivo("dados_salvos.json") : "";

        Mapa m{{"x", "y"}};
        ASSERT_TRUE(
            termina_a_tempo([&] { m = carregar_dados("dados_salvos.json"); }, "dados_salvos.json"))
            << "loading waited on a pipe";
        EXPECT_TRUE(m.empty());
        EXPECT_TRUE(separados().isEmpty()) << "carregar_dados only reads";

        medifolha::armazenamento::Carga carga;
        ASSERT_TRUE(termina_a_tempo([&] { carga = abrir_dados("dados_salvos.json"); },
                                    "dados_salvos.json"));
        EXPECT_TRUE(carga.dados.empty());
        ASSERT_TRUE(carga.separado.has_value());
        const QString novo = carga.separado->novo_nome;
        EXPECT_TRUE(QRegularExpression("^dados_salvos\\.json\\.ilegivel-\\d{8}-\\d{6}$")
                        .match(novo)
                        .hasMatch())
            << novo.toStdString();
        EXPECT_EQ(separados(), QStringList{novo});
        EXPECT_FALSE(existe_algo("dados_salvos.json"));
        if (c.conteudo_preservado) {
            EXPECT_EQ(ler_arquivo(novo), antes);
        }
        const QString aviso = descrever(*carga.separado);
        EXPECT_TRUE(aviso.contains(novo)) << aviso.toStdString();
        EXPECT_FALSE(aviso.contains('\n'));

        // The next save writes a new file and leaves the one set aside alone.
        gravar_dados("dados_salvos.json", nove_vazios());
        EXPECT_EQ(carregar_dados("dados_salvos.json"), nove_vazios());
        if (c.conteudo_preservado) {
            EXPECT_EQ(ler_arquivo(novo), antes);
        }
    }
}

TEST(ArquivoInutilizavel, ArquivoBomAusenteOuPastaNaoSaoSeparados) {
    DiretorioDeTrabalho dir;
    EXPECT_FALSE(abrir_dados("dados_salvos.json").separado.has_value());
    gravar_dados("dados_salvos.json", nove_vazios());
    const medifolha::armazenamento::Carga boa = abrir_dados("dados_salvos.json");
    EXPECT_FALSE(boa.separado.has_value());
    EXPECT_EQ(boa.dados, nove_vazios());
    ASSERT_TRUE(QFile::remove("dados_salvos.json"));
    ASSERT_TRUE(QDir().mkpath("dados_salvos.json/dentro"));
    EXPECT_FALSE(abrir_dados("dados_salvos.json").separado.has_value());
    EXPECT_TRUE(QDir("dados_salvos.json/dentro").exists());
    EXPECT_TRUE(separados().isEmpty());
}

TEST(ArquivoInutilizavel, GravarNuncaSobrescreveUmArquivoQueNaoPodeLer) {
    DiretorioDeTrabalho dir;
    // Appeared during the run (an editor, another copy of the program): still not overwritten.
    for (const char* conteudo : {"{\"Paciente:\": \"Ana\"", "{\"Paciente:\": \"Bia\""}) {
        gravar_arquivo("dados_salvos.json", conteudo);
        gravar_dados("dados_salvos.json", nove_vazios());
        EXPECT_EQ(carregar_dados("dados_salvos.json"), nove_vazios());
    }
    // Two set aside within the same second keep apart.
    const QStringList nomes = separados();
    ASSERT_EQ(nomes.size(), 2) << nomes.join(' ').toStdString();
    QStringList conteudos;
    for (const QString& n : nomes)
        conteudos << QString::fromUtf8(ler_arquivo(n));
    conteudos.sort();
    EXPECT_EQ(conteudos, (QStringList{"{\"Paciente:\": \"Ana\"", "{\"Paciente:\": \"Bia\""}));
}

TEST(Gravacao, PrivadoENuncaSegueUmLinkParaFora) {
    QTemporaryDir fora;
    ASSERT_TRUE(fora.isValid());
    const QString alvo = fora.filePath("outro.json");
    gravar_dados(alvo, {{"Paciente:", "de outro programa"}});
    const QByteArray alvo_antes = ler_arquivo(alvo);
    DiretorioDeTrabalho dir;
    ASSERT_TRUE(QFile::link(alvo, "dados_salvos.json"));

    gravar_dados("dados_salvos.json", nove_vazios());

    EXPECT_EQ(ler_arquivo(alvo), alvo_antes);
    EXPECT_FALSE(QFileInfo("dados_salvos.json").isSymLink());
    EXPECT_EQ(carregar_dados("dados_salvos.json"), nove_vazios());
    EXPECT_EQ(QFile::permissions("dados_salvos.json"),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
}

TEST(Carga, QuarentaMilChavesNaOrdemDoArquivo) {
    DiretorioDeTrabalho dir;
    Mapa m;
    for (int i = 40000; i > 0; --i) // not in sorted order
        m["chave " + std::to_string(i)] = std::to_string(i * 7);
    gravar_arquivo("dados_salvos.json", QByteArray::fromStdString(codificar_dados(m, "\n")));
    const Mapa lido = carregar_dados("dados_salvos.json");
    EXPECT_EQ(lido.size(), 40000u);
    EXPECT_EQ(lido, m);
    EXPECT_EQ(lido.valor("chave 12345"), "86415");
}

// --- a file that is there but cannot be read just now -------------------------------------

// Too many open files (an antivirus or a sync client holding it is the same on Windows): the
// file may be perfectly good, so it is reported, never moved aside nor written over.
TEST(ErroDeLeitura, ArquivoQueNaoPodeSerLidoAgoraFicaComoEsta) {
    DiretorioDeTrabalho dir;
    const QByteArray bom = "{\n    \"Paciente:\": \"Ana\",\n    \"logo_path\": \"logo.png\"\n}";
    gravar_arquivo("dados_salvos.json", bom);

    medifolha::armazenamento::Carga carga;
    {
        const medifolha::teste::SemDescritoresLivres sem_descritores;
        carga = abrir_dados("dados_salvos.json");
    }
    EXPECT_TRUE(carga.dados.empty());
    EXPECT_FALSE(carga.separado.has_value());
    EXPECT_TRUE(carga.erro_leitura.contains("há arquivos abertos demais"))
        << carga.erro_leitura.toStdString();
    // The system's own words stay beside the Portuguese.
    EXPECT_TRUE(carga.erro_leitura.contains("(Too many open files)"))
        << carga.erro_leitura.toStdString();
    const QString aviso =
        medifolha::armazenamento::descrever_erro_leitura("dados_salvos.json", carga.erro_leitura);
    EXPECT_TRUE(aviso.contains("não pôde ser lido")) << aviso.toStdString();
    EXPECT_TRUE(separados().isEmpty());
    EXPECT_EQ(ler_arquivo("dados_salvos.json"), bom);

    // A save while it still cannot be read refuses, and says why. (The exception is looked at
    // once the descriptors are back: the sanitizer build checks each new dynamic type once,
    // which needs a descriptor of its own.)
    std::exception_ptr recusa;
    gravar_dados("outro.json", nove_vazios());
    {
        const medifolha::teste::SemDescritoresLivres sem_descritores;
        try {
            gravar_dados("dados_salvos.json", nove_vazios());
        } catch (...) {
            recusa = std::current_exception();
        }
    }
    try {
        if (recusa)
            std::rethrow_exception(recusa);
        ADD_FAILURE() << "a file that could not be read was replaced";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("não foi substituído"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(separados().isEmpty());
    EXPECT_EQ(ler_arquivo("dados_salvos.json"), bom);

    // Readable again: everything is there.
    EXPECT_EQ(abrir_dados("dados_salvos.json").dados.valor("logo_path"), "logo.png");
}

// --- two windows on one folder --------------------------------------------------------------

TEST(Mesclar, OQueEstaJanelaNaoMudouFicaComOArquivo) {
    using medifolha::armazenamento::mesclar;
    const auto nossa = [](std::string_view chave) {
        return chave != "tema";
    };
    const struct {
        const char* nome;
        Mapa lido, meu, atual, esperado;
    } casos[] = {
        {"ajuste_da_outra_janela_fica",
         {{"Paciente:", "Ana"}, {"logo_path", ""}},
         {{"Paciente:", "Bia"}, {"logo_path", ""}},
         {{"Paciente:", "Ana"}, {"logo_path", "logo.png"}},
         {{"Paciente:", "Bia"}, {"logo_path", "logo.png"}}},
        {"campo_da_outra_janela_fica",
         {{"Paciente:", "Ana"}, {"logo_path", ""}},
         {{"Paciente:", "Ana"}, {"logo_path", "x.png"}},
         {{"Paciente:", "Caio"}, {"logo_path", ""}},
         {{"Paciente:", "Caio"}, {"logo_path", "x.png"}}},
        {"o_que_esta_janela_apagou_fica_apagado",
         {{"Paciente:", "Ana"}, {"rqe", "123"}},
         {{"Paciente:", "Ana"}},
         {{"Paciente:", "Ana"}, {"rqe", "123"}},
         {{"Paciente:", "Ana"}}},
        {"ajuste_opcional_novo_da_outra_janela_fica",
         {{"Paciente:", "Ana"}},
         {{"Paciente:", "Ana"}},
         {{"Paciente:", "Ana"}, {"rqe", "456"}, {"rqe_vazio", ""}},
         {{"Paciente:", "Ana"}, {"rqe", "456"}}},
        {"chave_posta_a_mao_nao_fica",
         {{"Paciente:", "Ana"}, {"tema", "escuro"}},
         {{"Paciente:", "Ana"}},
         {{"Paciente:", "Ana"}, {"tema", "escuro"}},
         {{"Paciente:", "Ana"}}},
        {"ajuste_apagado_pela_outra_janela_fica_apagado",
         {{"Paciente:", "Ana"}, {"rqe", "123"}, {"logo_path", ""}},
         {{"Paciente:", "Ana"}, {"rqe", "123"}, {"logo_path", ""}},
         {{"Paciente:", "Ana"}},
         {{"Paciente:", "Ana"}, {"logo_path", ""}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(mesclar(c.lido, c.meu, c.atual, nossa), c.esperado);
    }
}

} // namespace
