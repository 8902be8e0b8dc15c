// The history read back from its database: what a recorded page keeps, numbering, searching,
// completion, text models, a patient's export and the copy for backups.
#include "historico/historico.h"

#include "document/imagem.h"
#include "document/imagens_teste.h"
#include "document/pagina.h"
#include "document/sequencia.h"
#include "historico/apoio_historico.h"
#include "historico/dialeto.h"
#include "historico/esquema.h"
#include "historico/extras.h"
#include "historico/normalizar.h"
#include "support/diretorio.h"
#include "support/leitor_pdf.h"

#include <mupdf/pdf.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <map>

namespace medifolha {
namespace {

using historico::Evento;
using historico::Historico;
using teste::BancoAberto;
using teste::receita;

class HistoricoTest : public ::testing::Test {
protected:
    teste::DiretorioDeTrabalho dir;
    QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));

    static Evento salvo(const std::string& caminho, const char* quando = nullptr) {
        return {Evento::Tipo::Salvo, caminho,
                quando ? QDateTime::fromString(QString::fromLatin1(quando), Qt::ISODate)
                       : QDateTime()};
    }
};

// The prescription sheets share one sequence; each other kind has its own, whose name goes in
// the name of a file beside the journal (lowercase words only).
TEST(SequenciaDeNumeros, DeCadaTipoDoRegistro) {
    const std::pair<const char*, const char*> casos[] = {{"", ""},
                                                         {"antimicrobiano", ""},
                                                         {"controle_especial", ""},
                                                         {"atestado", "atestado"},
                                                         {"comparecimento", "comparecimento"},
                                                         {"exames", "exames"},
                                                         {"encaminhamento", "encaminhamento"},
                                                         {"de_uma_versao_nova", ""}};
    for (const auto& [tipo, sequencia] : casos)
        EXPECT_EQ(documento::sequencia_de_numeros(tipo), sequencia) << tipo;
    for (const documento::TipoDocumento* t : documento::tipos_de_documento()) {
        for (const char ch : documento::sequencia_de_numeros(t->valor))
            EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << t->valor;
    }
}

// The recorded history of an earlier run brought forward: every prescription keeps its key,
// its value and its fingerprint, all on the prescriptions' sequence; another kind's first page
// is its own 1, and the prescriptions go on where they were.
TEST_F(HistoricoTest, HistoricoGravadoSobeComAsChavesQueTinha) {
    const QString antes = dir.arquivo(QStringLiteral("antes.sqlite"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HISTORICO_GRAVADO ".sqlite"), antes));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HISTORICO_GRAVADO ".sqlite"), arquivo));
    QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString colunas = QStringLiteral(
        "SELECT id, COALESCE(numero_chave, '-'), COALESCE(numero_valor, -1), impressao_digital "
        "FROM receitas ORDER BY id");
    const auto linhas = [&colunas](const QString& caminho) {
        BancoAberto b(caminho);
        QSqlQuery c(b.db());
        std::vector<std::string> v;
        if (!c.exec(colunas))
            return v;
        while (c.next())
            v.push_back(QStringLiteral("%1|%2|%3|%4")
                            .arg(c.value(0).toString(), c.value(1).toString(),
                                 c.value(2).toString(), c.value(3).toString())
                            .toStdString());
        return v;
    };
    const std::vector<std::string> gravadas = linhas(antes);
    ASSERT_FALSE(gravadas.empty());
    std::string proximo;
    {
        Historico h(arquivo);
        proximo = h.proximo_numero();
        EXPECT_EQ(h.proximo_numero("atestado"), "1");
        documento::ConteudoPagina c = receita("1", "Nova Pessoa");
        c.tipo_receita = "atestado";
        const historico::Registro r = h.registrar(c, c.tipo_receita, salvo("a.pdf"));
        EXPECT_TRUE(r.nova);
        EXPECT_FALSE(r.numero_ja_usado);
        EXPECT_EQ(h.proximo_numero(), proximo);
        EXPECT_EQ(h.proximo_numero("atestado"), "2");
    }
    std::vector<std::string> depois = linhas(arquivo);
    ASSERT_EQ(depois.size(), gravadas.size() + 1);
    depois.pop_back();
    EXPECT_EQ(depois, gravadas);
    BancoAberto b(arquivo);
    EXPECT_EQ(
        b.valor(QStringLiteral("SELECT COUNT(*) FROM receitas WHERE sequencia <> ''")).toInt(), 1);
}

TEST_F(HistoricoTest, ArquivoPrivadoEmWalComVersaoDoEsquema) {
    { Historico h(arquivo); }
    const QFileInfo info(arquivo);
    ASSERT_TRUE(info.exists());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    BancoAberto b(arquivo);
    EXPECT_EQ(b.valor(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(b.valor(QStringLiteral("SELECT versao FROM versao_esquema")).toInt(),
              historico::versao_atual());
    // Opening again changes nothing.
    { Historico h(arquivo); }
    EXPECT_EQ(b.valor(QStringLiteral("SELECT COUNT(*) FROM versao_esquema")).toInt(), 1);
}

TEST_F(HistoricoTest, FolhaAbertaComPermissoesLargasFicaPrivada) {
    teste::gravar_arquivo(arquivo, {});
    QFile::setPermissions(arquivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ReadOther | QFileDevice::ReadGroup);
    { Historico h(arquivo); }
    EXPECT_FALSE(QFileInfo(arquivo).permissions() & QFileDevice::ReadOther);
}

TEST_F(HistoricoTest, GuardaCadaValorDaReceitaEOsLeDeVolta) {
    documento::ConteudoPagina c = receita("41", "João da Silva");
    c.endereco_paciente = "Rua das Flores, 10";
    c.rqe = "9876";
    c.endereco_consultorio = "Av. Brasil, 500\nSala 3";
    c.telefone_consultorio = "(11) 5555-0000";
    c.duas_vias = true;
    std::int64_t id = 0;
    {
        Historico h(arquivo);
        id = h.registrar(c, "antimicrobiano", salvo("/tmp/a.pdf", "2026-12-15T10:00:00Z")).id;
    }
    Historico h(arquivo);
    const historico::Receita r = h.ler(id);
    const documento::ConteudoPagina& l = r.conteudo;
    const std::pair<std::string, std::string> campos[] = {
        {l.numero, c.numero},
        {l.data_emissao, c.data_emissao},
        {l.paciente, c.paciente},
        {l.endereco_paciente, c.endereco_paciente},
        {l.descritivo, c.descritivo},
        {l.assinatura, c.assinatura},
        {l.especialidade, c.especialidade},
        {l.documento, c.documento},
        {l.rqe, c.rqe},
        {l.endereco_consultorio, c.endereco_consultorio},
        {l.telefone_consultorio, c.telefone_consultorio},
    };
    for (const auto& [lido, escrito] : campos)
        EXPECT_EQ(lido, escrito);
    EXPECT_TRUE(l.duas_vias);
    EXPECT_EQ(r.tipo_receita, "antimicrobiano");
    EXPECT_EQ(r.emitida_em,
              QDateTime::fromString(QStringLiteral("2026-12-15T10:00:00Z"), Qt::ISODate));
    ASSERT_EQ(r.eventos.size(), 1u);
    EXPECT_EQ(r.eventos[0].tipo, Evento::Tipo::Salvo);
    EXPECT_EQ(r.eventos[0].destino, "/tmp/a.pdf");

    // A simple sheet has no kind in the database.
    const auto simples = h.registrar(receita("42", "Ana"), {}, salvo("/tmp/b.pdf")).id;
    BancoAberto b(arquivo);
    EXPECT_TRUE(
        b.valor(QStringLiteral("SELECT tipo_receita FROM receitas WHERE id = %1").arg(simples))
            .isNull());
}

TEST_F(HistoricoTest, SalvarEImprimirAMesmaPaginaEUmaReceitaComDoisEventos) {
    Historico h(arquivo);
    const auto c = receita("7", "Maria");
    const auto a = h.registrar(c, {}, salvo("/home/x/receita.pdf"));
    const auto b = h.registrar(c, {}, {Evento::Tipo::Impresso, "HP_LaserJet", {}});
    EXPECT_TRUE(a.nova);
    EXPECT_FALSE(b.nova);
    EXPECT_EQ(a.id, b.id);
    const auto r = h.ler(a.id);
    ASSERT_EQ(r.eventos.size(), 2u);
    EXPECT_EQ(r.eventos[1].tipo, Evento::Tipo::Impresso);
    EXPECT_EQ(r.eventos[1].destino, "HP_LaserJet");

    // Without a number too: the same page is the same prescription.
    const auto sem = receita("", "Maria");
    EXPECT_EQ(h.registrar(sem, {}, salvo("x.pdf")).id, h.registrar(sem, {}, salvo("y.pdf")).id);
    // A reprint from the history is one more event.
    h.registrar_evento(a.id, {Evento::Tipo::Impresso, "Outra", {}});
    EXPECT_EQ(h.ler(a.id).eventos.size(), 3u);
    EXPECT_THROW(h.registrar_evento(999999, salvo("z.pdf")), historico::ErroHistorico);
    BancoAberto banco(arquivo);
    EXPECT_EQ(banco.valor(QStringLiteral("SELECT COUNT(*) FROM receitas")).toInt(), 2);
}

TEST_F(HistoricoTest, NumeroSeguinteEONumeroJaUsado) {
    Historico h(arquivo);
    EXPECT_EQ(h.proximo_numero(), "1");
    h.registrar(receita("007", "Ana"), {}, salvo("a.pdf"));
    h.registrar(receita("12", "Bruno"), {}, salvo("b.pdf"));
    h.registrar(receita("A-99", "Carla"), {}, salvo("c.pdf"));
    EXPECT_EQ(h.proximo_numero(), "13");

    // "7" and "007" are the same number; text numbers are compared trimmed.
    const auto usado = h.numero_usado("7");
    ASSERT_TRUE(usado);
    EXPECT_EQ(usado->paciente, "Ana");
    EXPECT_EQ(historico::descrever_numero_usado(*usado),
              QStringLiteral("Número já usado na receita de 15/12/2026 para Ana"));
    EXPECT_TRUE(h.numero_usado(" A-99 "));
    EXPECT_FALSE(h.numero_usado("8"));
    EXPECT_FALSE(h.numero_usado(""));

    // Issued anyway: kept, without taking the number from the first.
    const auto r = h.registrar(receita("7", "Davi", "Outro texto"), {}, salvo("d.pdf"));
    EXPECT_TRUE(r.nova);
    ASSERT_TRUE(r.numero_ja_usado);
    EXPECT_EQ(r.numero_ja_usado->paciente, "Ana");
    EXPECT_EQ(h.ler(r.id).conteudo.numero, "7");
    EXPECT_EQ(h.numero_usado("7")->paciente, "Ana");
}

TEST_F(HistoricoTest, ORegraDeNumeroUnicoEstaNoBanco) {
    { Historico(arquivo).registrar(receita("5", "Ana"), {}, salvo("a.pdf")); }
    BancoAberto b(arquivo);
    EXPECT_FALSE(b.executar(QStringLiteral(
        "INSERT INTO receitas (numero, numero_chave, data_emissao, paciente, paciente_busca, "
        "endereco_paciente, descritivo, assinatura, especialidade, documento, rqe, "
        "endereco_consultorio, telefone_consultorio, duas_vias, logo_path, watermark_path, "
        "emitida_em, impressao_digital) VALUES ('5', '5', '', '', '', '', '', '', '', '', '', "
        "'', '', 0, '', '', '2026-01-01T00:00:00.000Z', 'x')")));
}

TEST_F(HistoricoTest, BuscaPorNomeSemAcentoNumeroEData) {
    Historico h(arquivo);
    struct Emitida {
        const char* numero;
        const char* paciente;
        const char* data;
        const char* quando;
    };
    const Emitida emitidas[] = {
        {"1", "João da Silva", "01/11/2026", "2026-11-01T09:00:00Z"},
        {"2", "MARIA JOSÉ Conceição", "15/12/2026", "2026-12-15T09:00:00Z"},
        {"3", "Joana Prado", "15/12/2026", "2026-12-15T10:00:00Z"},
        {"4", "Zé 100% (teste)", "02/01/2027", "2027-01-02T08:00:00Z"},
    };
    std::map<std::string, std::int64_t> ids;
    for (const auto& e : emitidas) {
        auto c = receita(e.numero, e.paciente);
        c.data_emissao = e.data;
        ids[e.numero] = h.registrar(c, {}, salvo("x.pdf", e.quando)).id;
    }
    const auto numeros = [&h](const char* termo) {
        std::vector<std::string> r;
        for (const auto& resumo : h.buscar(QString::fromUtf8(termo)))
            r.push_back(resumo.numero);
        return r;
    };
    using V = std::vector<std::string>;
    const std::pair<const char*, V> casos[] = {
        {"", V{"4", "3", "2", "1"}}, // newest first
        {"joao", V{"1"}},
        {"JOÃO", V{"1"}},
        {"jo", V{"3", "2", "1"}}, // a word's start: Joana, José, João
        {"silva joão", V{"1"}},
        {"conceicao", V{"2"}},
        {"ilva", V{}}, // inside a word is not a word's start
        {"3", V{"3"}},
        {"15/12", V{"3", "2"}},
        {"15/12 maria", V{"2"}},
        {"02/01/2027", V{"4"}},
        {"2027", V{}}, // a number, not part of a date
        {"100%", V{"4"}},
        {"ze", V{"4"}},
        {"pedro", V{}},
    };
    for (const auto& [termo, esperado] : casos)
        EXPECT_EQ(numeros(termo), esperado) << termo;
    EXPECT_EQ(h.buscar(QString(), 2).size(), 2u);
}

// A name so common that the newest prescriptions are walked instead of looked up, alone and
// with a rare word beside it.
TEST_F(HistoricoTest, BuscaPorNomeComumTrazAsMaisRecentes) {
    Historico h(arquivo);
    h.em_lote([&h] {
        for (int i = 1; i <= 1500; ++i) {
            auto c = receita(std::to_string(i), i % 500 == 0 ? "Maria Zélia" : "Maria Souza");
            c.data_emissao = i % 2 ? "01/02/2026" : "03/04/2026";
            h.registrar(c, {},
                        {Evento::Tipo::Salvo, "x.pdf",
                         QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i)});
        }
    });
    const auto numeros = [&h](const char* termo, int limite) {
        std::vector<std::string> r;
        for (const auto& resumo : h.buscar(QString::fromUtf8(termo), limite))
            r.push_back(resumo.numero);
        return r;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(numeros("maria", 3), (V{"1500", "1499", "1498"}));
    EXPECT_EQ(numeros("maria 03/04", 2), (V{"1500", "1498"}));
    EXPECT_EQ(numeros("maria zelia", 10), (V{"1500", "1000", "500"}));
    EXPECT_EQ(numeros("ma 01/02", 1), V{"1499"});
    EXPECT_EQ(numeros("maria 777", 10), V{"777"});
    EXPECT_EQ(h.buscar(QStringLiteral("souza"), 5000).size(), 1497u);
}

TEST_F(HistoricoTest, NomeCompletaComOEnderecoDaUltimaReceita) {
    Historico h(arquivo);
    auto c = receita("1", "João da Silva");
    c.endereco_paciente = "Rua Antiga, 1";
    h.registrar(c, {}, salvo("a.pdf", "2026-01-01T00:00:00Z"));
    c = receita("2", "João da Silva");
    c.endereco_paciente = "Rua Nova, 2";
    h.registrar(c, {}, salvo("b.pdf", "2026-06-01T00:00:00Z"));
    c = receita("3", "Joana Prado");
    c.endereco_paciente = "Av. Central, 3";
    h.registrar(c, {}, salvo("c.pdf", "2026-03-01T00:00:00Z"));
    h.registrar(receita("4", "Pedro"), {}, salvo("d.pdf"));

    const auto jo = h.completar_paciente(QStringLiteral("jo"));
    ASSERT_EQ(jo.size(), 2u);
    EXPECT_EQ(jo[0].nome, "Joana Prado");
    EXPECT_EQ(jo[1].nome, "João da Silva");
    EXPECT_EQ(jo[1].endereco, "Rua Nova, 2"); // the last prescription's
    ASSERT_EQ(h.completar_paciente(QStringLiteral("JOAO DA")).size(), 1u);
    EXPECT_TRUE(h.completar_paciente(QStringLiteral("silva")).empty()); // the name's start
    EXPECT_TRUE(h.completar_paciente(QString()).empty());
}

TEST_F(HistoricoTest, NormalizaNomesParaABusca) {
    const std::pair<const char*, const char*> casos[] = {
        {"João", " joao"},           {"  MARIA   José ", " maria jose"},
        {"Ção-Ñandú", " cao nandu"}, {"D'Ávila 2º", " d avila 2o"},
        {"100% _x_", " 100 x"},
    };
    for (const auto& [entrada, saida] : casos)
        EXPECT_EQ(historico::normalizar_busca(QString::fromUtf8(entrada)), QString::fromUtf8(saida))
            << entrada;
}

TEST_F(HistoricoTest, ModelosGuardadosRenomeadosExcluidosEFiltrados) {
    Historico h(arquivo);
    h.salvar_modelo("Amoxicilina adulto", "Amoxicilina 500 mg\n1 cápsula 8/8 h por 7 dias");
    h.salvar_modelo("Dipirona", "Dipirona 1 g se dor");
    h.salvar_modelo("Orientações pós-operatório", "Repouso");
    const auto nomes = [&h](const char* filtro) {
        std::vector<std::string> r;
        for (const auto& m : h.modelos(QString::fromUtf8(filtro)))
            r.push_back(m.nome);
        return r;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(nomes(""), (V{"Amoxicilina adulto", "Dipirona", "Orientações pós-operatório"}));
    EXPECT_EQ(nomes("amo"), V{"Amoxicilina adulto"});
    EXPECT_EQ(nomes("pos"), V{"Orientações pós-operatório"});
    EXPECT_EQ(nomes("adu"), V{"Amoxicilina adulto"});
    EXPECT_EQ(nomes("xyz"), V{});

    // The same name replaces the text.
    h.salvar_modelo("Dipirona", "Dipirona 500 mg");
    EXPECT_EQ(h.modelos(QStringLiteral("dip")).at(0).texto, "Dipirona 500 mg");
    EXPECT_TRUE(h.existe_modelo("Dipirona"));

    h.renomear_modelo("Dipirona", "Analgésico");
    EXPECT_EQ(nomes("ana"), V{"Analgésico"});
    EXPECT_FALSE(h.existe_modelo("Dipirona"));
    EXPECT_THROW(h.renomear_modelo("Analgésico", "Amoxicilina adulto"), historico::ErroHistorico);
    EXPECT_THROW(h.renomear_modelo("Nenhum", "Outro"), historico::ErroHistorico);
    EXPECT_THROW(h.salvar_modelo("  ", "x"), historico::ErroHistorico);

    h.excluir_modelo("Analgésico");
    EXPECT_EQ(nomes("ana"), V{});
    EXPECT_THROW(h.excluir_modelo("Analgésico"), historico::ErroHistorico);
    // Kept in the database, for every copy of the program.
    Historico outro(arquivo);
    EXPECT_EQ(outro.modelos().size(), 2u);
}

// The raw bytes of the page's content stream and of each image it draws, as stored in the file.
struct PaginaBruta {
    std::string conteudo;
    std::map<std::string, std::string> imagens; // resource name → stream (and soft mask) bytes
};

PaginaBruta ler_bruto(const std::vector<unsigned char>& pdf) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    PaginaBruta r;
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, pdf.data(), pdf.size());
    fz_stream* fluxo = fz_open_buffer(ctx, buf);
    pdf_document* doc = pdf_open_document_with_stream(ctx, fluxo);
    const auto bytes = [ctx](fz_buffer* b) {
        unsigned char* d = nullptr;
        const size_t n = fz_buffer_storage(ctx, b, &d);
        std::string s(reinterpret_cast<char*>(d), n);
        fz_drop_buffer(ctx, b);
        return s;
    };
    pdf_obj* pagina = pdf_lookup_page_obj(ctx, doc, 0);
    r.conteudo = bytes(pdf_load_stream(ctx, pdf_dict_get(ctx, pagina, PDF_NAME(Contents))));
    pdf_obj* xobjetos =
        pdf_dict_get(ctx, pdf_dict_get(ctx, pagina, PDF_NAME(Resources)), PDF_NAME(XObject));
    for (int i = 0; i < pdf_dict_len(ctx, xobjetos); ++i) {
        pdf_obj* img = pdf_dict_get_val(ctx, xobjetos, i);
        std::string s = bytes(pdf_load_raw_stream(ctx, img));
        if (pdf_obj* mascara = pdf_dict_get(ctx, img, PDF_NAME(SMask))) {
            s += '|';
            s += bytes(pdf_load_raw_stream(ctx, mascara));
        }
        r.imagens[pdf_to_name(ctx, pdf_dict_get_key(ctx, xobjetos, i))] = s;
    }
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, fluxo);
    fz_drop_buffer(ctx, buf);
    fz_drop_context(ctx);
    return r;
}

TEST_F(HistoricoTest, ReimpressaoEAMesmaPaginaEmitidaMesmoComAsImagensMudadas) {
    const QString logo = dir.arquivo(QStringLiteral("logo.png"));
    const QString marca = dir.arquivo(QStringLiteral("marca.jpg"));
    teste::gravar_arquivo(
        logo, teste::em_formato(teste::metades(80, 40, Qt::red, Qt::transparent), "PNG"));
    teste::gravar_arquivo(
        marca, teste::em_formato(teste::metades(60, 90, Qt::blue, Qt::green, QImage::Format_RGB32),
                                 "JPG"));
    documento::ConteudoPagina c = receita("300", "Ana Lúcia");
    c.logo_path = logo.toStdString();
    c.watermark_path = marca.toStdString();
    c.endereco_consultorio = "Rua A, 1";

    // What the window does: the files read once, for the page and its record.
    documento::fixar_imagens(c);
    ASSERT_TRUE(c.logo_bytes && c.watermark_bytes);
    const std::vector<unsigned char> emitida = documento::compor_pagina(c);
    // The same as the page drawn from the paths.
    documento::ConteudoPagina pelos_caminhos = c;
    pelos_caminhos.logo_bytes = pelos_caminhos.watermark_bytes = nullptr;
    EXPECT_EQ(ler_bruto(documento::compor_pagina(pelos_caminhos)).conteudo,
              ler_bruto(emitida).conteudo);

    std::int64_t id = 0;
    {
        Historico h(arquivo);
        id = h.registrar(c, {}, salvo("a.pdf")).id;
        // The logo of every page is stored once.
        for (const char* numero : {"301", "302"}) {
            auto outra = c;
            outra.numero = numero;
            h.registrar(outra, {}, salvo("b.pdf"));
        }
    }
    BancoAberto b(arquivo);
    EXPECT_EQ(b.valor(QStringLiteral("SELECT COUNT(*) FROM imagens")).toInt(), 2);

    // The clinic changes its logo and drops the watermark.
    teste::gravar_arquivo(logo,
                          teste::em_formato(teste::metades(40, 40, Qt::black, Qt::white), "PNG"));
    QFile::remove(marca);
    documento::esvaziar_cache_de_imagens();

    Historico h(arquivo);
    const PaginaBruta antes = ler_bruto(emitida);
    const PaginaBruta depois = ler_bruto(documento::compor_pagina(h.ler(id).conteudo));
    EXPECT_EQ(depois.conteudo, antes.conteudo);
    ASSERT_EQ(antes.imagens.size(), 2u);
    EXPECT_EQ(depois.imagens, antes.imagens);

    // A page issued without a logo is drawn again without one, whatever the path holds now.
    auto sem_logo = receita("303", "Bia");
    sem_logo.logo_path = logo.toStdString();
    const auto r = h.registrar(sem_logo, {}, salvo("c.pdf"));
    EXPECT_TRUE(ler_bruto(documento::compor_pagina(h.ler(r.id).conteudo)).imagens.empty());
}

TEST_F(HistoricoTest, ExportaTodasAsPaginasDoPacienteEmOrdem) {
    Historico h(arquivo);
    auto c = receita("10", "João da Silva");
    h.registrar(c, {}, salvo("a.pdf", "2026-01-01T00:00:00Z"));
    c = receita("11", "Outro");
    h.registrar(c, {}, salvo("b.pdf", "2026-01-02T00:00:00Z"));
    c = receita("12", "joão DA silva");
    c.duas_vias = true;
    h.registrar(c, {}, salvo("c.pdf", "2026-02-01T00:00:00Z"));
    c = receita("9", "João da Silva");
    h.registrar(c, {}, salvo("d.pdf", "2026-03-01T00:00:00Z"));

    const std::vector<unsigned char> pdf = h.exportar_paciente("Joao da Silva");
    const QByteArray bytes(reinterpret_cast<const char*>(pdf.data()), std::ssize(pdf));
    ASSERT_EQ(teste::PdfLido(bytes).paginas(), 4);
    const char* cabecalhos[] = {"MEDIFOLHA Nº: 10", "MEDIFOLHA Nº: 12", "MEDIFOLHA Nº: 12",
                                "MEDIFOLHA Nº: 9"};
    for (int i = 0; i < 4; ++i) {
        const auto textos = teste::PdfLido(bytes, i).textos();
        const bool achou = std::any_of(textos.begin(), textos.end(),
                                       [&](const auto& t) { return t.texto == cabecalhos[i]; });
        EXPECT_TRUE(achou) << i;
    }
    EXPECT_THROW(h.exportar_paciente("Ninguém"), historico::ErroHistorico);

    // A file that is not a PDF: the join fails with MuPDF's reason, in the history as its own
    // error.
    const std::vector<std::vector<unsigned char>> partes{pdf, {'n', 'a', 'o', ' ', 'p', 'd', 'f'}};
    try {
        historico::juntar_pdfs(partes);
        ADD_FAILURE() << "juntou um arquivo que não é PDF";
    } catch (const historico::ErroHistorico& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Não foi possível juntar as receitas: ")))
            << e.what();
    }
}

TEST_F(HistoricoTest, CopiaDoBancoEnquantoEleEstaEmUso) {
    Historico h(arquivo);
    h.registrar(receita("1", "Ana"), {}, salvo("a.pdf"));
    h.salvar_modelo("Dipirona", "Dipirona 1 g");
    const QString copia = dir.arquivo(QStringLiteral("cópia de segurança.sqlite"));
    teste::gravar_arquivo(copia, "antiga");
    h.copiar_para(copia);
    // Still in use afterwards.
    h.registrar(receita("2", "Bia"), {}, salvo("b.pdf"));
    EXPECT_FALSE(QFileInfo(copia).permissions() & QFileDevice::ReadOther);
    Historico restaurado(copia);
    ASSERT_EQ(restaurado.buscar({}).size(), 1u);
    EXPECT_EQ(restaurado.buscar({})[0].paciente, "Ana");
    EXPECT_EQ(restaurado.modelos().size(), 1u);
    EXPECT_THROW(h.copiar_para(dir.arquivo(QStringLiteral("não/existe/copia.sqlite"))),
                 historico::ErroHistorico);
}

} // namespace
} // namespace medifolha

namespace medifolha {
namespace {

using historico::Evento;
using historico::Historico;
using teste::BancoAberto;
using teste::receita;

class EsquemaTest : public ::testing::Test {
protected:
    teste::DiretorioDeTrabalho dir;
    QString arquivo = dir.arquivo(QStringLiteral("receitas.sqlite"));
};

// A database as the first version of the history left it: its statements, its version row and
// rows written with its columns only.
void criar_banco_v1(const QString& caminho, int receitas) {
    BancoAberto b(caminho);
    ASSERT_TRUE(
        b.executar(QStringLiteral("CREATE TABLE versao_esquema (versao INTEGER NOT NULL)")));
    ASSERT_TRUE(b.executar(QStringLiteral("INSERT INTO versao_esquema (versao) VALUES (1)")));
    for (const QString& sql : historico::migracoes()[0])
        ASSERT_TRUE(b.executar(historico::com_tipos(historico::dialeto_sqlite(), sql)))
            << sql.toStdString();
    for (int i = 1; i <= receitas; ++i) {
        ASSERT_TRUE(b.executar(
            QStringLiteral(
                "INSERT INTO receitas (numero, numero_chave, numero_valor, data_emissao, "
                "paciente, paciente_busca, endereco_paciente, descritivo, assinatura, "
                "especialidade, documento, rqe, endereco_consultorio, telefone_consultorio, "
                "duas_vias, tipo_receita, logo_path, watermark_path, emitida_em, "
                "impressao_digital) VALUES ('%1', '%1', %1, '0%2/01/2026', 'Paciente %1', "
                "' paciente %1', 'Rua %1', 'Texto %1', 'Dra. Ana', 'Clínica', 'CRM 1', '', '', "
                "'', 0, %3, '', '', '2026-01-0%2T10:00:00.000Z', 'digital%1')")
                .arg(i)
                .arg(i % 9 + 1)
                .arg(i % 2 ? QStringLiteral("'antimicrobiano'") : QStringLiteral("NULL"))));
        ASSERT_TRUE(b.executar(
            QStringLiteral("INSERT INTO eventos (receita_id, quando, tipo, destino) VALUES (%1, "
                           "'2026-01-01T10:00:00.000Z', 'salvo', '/tmp/%1.pdf')")
                .arg(i)));
    }
}

TEST_F(EsquemaTest, BancoDaVersao1SobeParaAAtualComTodasAsReceitas) {
    criar_banco_v1(arquivo, 25);
    Historico h(arquivo);
    {
        BancoAberto b(arquivo);
        EXPECT_EQ(b.valor(QStringLiteral("SELECT versao FROM versao_esquema")).toInt(),
                  historico::versao_atual());
        EXPECT_EQ(b.valor(QStringLiteral("SELECT COUNT(*) FROM receitas")).toInt(), 25);
        EXPECT_EQ(
            b.valor(QStringLiteral("SELECT COUNT(*) FROM receitas WHERE extras = '{}'")).toInt(),
            25);
        // Rows older than origins get one each, as every event does: each is sent once.
        EXPECT_EQ(b.valor(QStringLiteral("SELECT COUNT(DISTINCT origem) FROM receitas")).toInt(),
                  25);
        EXPECT_EQ(b.valor(QStringLiteral("SELECT COUNT(DISTINCT origem) FROM eventos")).toInt(),
                  25);
    }
    for (int i = 1; i <= 25; ++i) {
        SCOPED_TRACE(i);
        const historico::Receita r = h.ler(i);
        EXPECT_EQ(r.conteudo.numero, std::to_string(i));
        EXPECT_EQ(r.conteudo.descritivo, "Texto " + std::to_string(i));
        EXPECT_EQ(r.conteudo.tipo_receita, i % 2 ? "antimicrobiano" : "");
        EXPECT_EQ(r.conteudo.cpf, "");
        EXPECT_EQ(r.eventos.size(), 1u);
    }
    EXPECT_EQ(h.proximo_numero(), "26");
    // The new values are kept from now on, beside the old rows.
    auto c = receita("26", "Paciente 26");
    c.tipo_receita = "antimicrobiano";
    c.idade = "42 anos";
    c.sexo = "F";
    const auto id = h.registrar(c, c.tipo_receita, {Evento::Tipo::Salvo, "x.pdf", {}}).id;
    EXPECT_EQ(h.ler(id).conteudo, c);
}

TEST_F(EsquemaTest, MigracaoQueFalhaDeixaOBancoNaVersao1) {
    criar_banco_v1(arquivo, 3);
    {
        // An index of that name already there: the step fails after its first statement.
        BancoAberto b(arquivo);
        ASSERT_TRUE(b.executar(QStringLiteral("CREATE INDEX receitas_paciente ON receitas (id)")));
    }
    EXPECT_THROW(Historico{arquivo}, historico::ErroHistorico);
    BancoAberto b(arquivo);
    EXPECT_EQ(b.valor(QStringLiteral("SELECT versao FROM versao_esquema")).toInt(), 1);
    EXPECT_EQ(b.valor(QStringLiteral("SELECT COUNT(*) FROM receitas")).toInt(), 3);
    // The column added before the failing statement went back with it.
    QSqlQuery q(b.db());
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT extras FROM receitas")));
}

TEST_F(EsquemaTest, ValoresSemColunaPropriaVoltamDoJson) {
    Historico h(arquivo);
    documento::ConteudoPagina c = receita("9", "Rui Barbosa");
    c.tipo_receita = "controle_especial";
    c.cpf = "529.982.247-25";
    c.idade = "70";
    c.sexo = "M";
    c.endereco_paciente = "Rua B, 2";
    c.instituicao = "UBS Vila Nova";
    c.instituicao_registro = "2077485";
    const auto id = h.registrar(c, c.tipo_receita, {Evento::Tipo::Salvo, "a.pdf", {}}).id;
    const documento::ConteudoPagina lido = h.ler(id).conteudo;
    EXPECT_EQ(lido, c);
    EXPECT_EQ(
        historico::extras_em_json(c),
        QStringLiteral(R"({"cpf":"529.982.247-25","idade":"70","instituicao":"UBS Vila Nova",)"
                       R"("instituicao_registro":"2077485","sexo":"M"})"));

    // Missing keys are empty, unknown ones and values of another type ignored, and a text that
    // is not an object leaves everything empty.
    const struct {
        const char* json;
        const char* cpf;
        const char* idade;
    } casos[] = {
        {R"({"cpf":"1"})", "1", ""},
        {R"({"idade":"3","futuro":true,"outro":{"a":1}})", "", "3"},
        {R"({"cpf":12,"idade":null})", "", ""},
        {"[1,2]", "", ""},
        {"não é json", "", ""},
        {"", "", ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.json);
        documento::ConteudoPagina p = c;
        historico::ler_extras(QString::fromUtf8(caso.json), p);
        EXPECT_EQ(p.cpf, caso.cpf);
        EXPECT_EQ(p.idade, caso.idade);
        EXPECT_EQ(p.sexo, "");
    }
    {
        BancoAberto b(arquivo);
        ASSERT_TRUE(b.executar(
            QStringLiteral(R"(UPDATE receitas SET extras = '{"sexo":"F","novo":"x"}')")));
    }
    EXPECT_EQ(h.ler(id).conteudo.sexo, "F");
    EXPECT_EQ(h.ler(id).conteudo.cpf, "");

    // Two pages that differ only in such a value are two prescriptions.
    auto outra = c;
    outra.numero.clear();
    outra.cpf = "111.444.777-35";
    auto mesma = outra;
    const auto a = h.registrar(outra, outra.tipo_receita, {Evento::Tipo::Salvo, "b.pdf", {}});
    mesma.cpf = "390.533.447-05";
    const auto b = h.registrar(mesma, mesma.tipo_receita, {Evento::Tipo::Salvo, "c.pdf", {}});
    EXPECT_TRUE(b.nova);
    EXPECT_NE(a.id, b.id);
}

TEST_F(EsquemaTest, NumeroDeOutraReceitaEUltimaDoPaciente) {
    Historico h(arquivo);
    EXPECT_FALSE(h.maior_numero());
    auto c = receita("0041", "José Araújo");
    c.cpf = "529.982.247-25";
    c.endereco_paciente = "Rua A, 1";
    h.registrar(
        c, {},
        {Evento::Tipo::Salvo, "a.pdf", QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate)});
    auto depois = receita("50", "JOSE ARAUJO");
    depois.endereco_paciente = "Rua B, 2";
    h.registrar(
        depois, {},
        {Evento::Tipo::Salvo, "b.pdf", QDateTime::fromString("2026-02-01T00:00:00Z", Qt::ISODate)});
    h.registrar(receita("A-1", "Outro"), {}, {Evento::Tipo::Salvo, "c.pdf", {}});
    EXPECT_EQ(h.maior_numero(), 50);

    // The same page is not another; any value changed is.
    EXPECT_FALSE(h.numero_de_outra(c));
    auto mudada = c;
    mudada.numero = "41";
    // The same number written otherwise prints another page.
    EXPECT_TRUE(h.numero_de_outra(mudada));
    mudada = c;
    mudada.descritivo += "!";
    ASSERT_TRUE(h.numero_de_outra(mudada));
    EXPECT_EQ(h.numero_de_outra(mudada)->paciente, "José Araújo");
    mudada = c;
    mudada.cpf.clear();
    EXPECT_TRUE(h.numero_de_outra(mudada));
    mudada = c;
    mudada.numero = "51";
    EXPECT_FALSE(h.numero_de_outra(mudada));

    const auto ultima = h.ultima_do_paciente("josé araújo");
    ASSERT_TRUE(ultima);
    EXPECT_EQ(ultima->conteudo.endereco_paciente, "Rua B, 2");
    EXPECT_FALSE(h.ultima_do_paciente("Ninguém"));
    EXPECT_FALSE(h.ultima_do_paciente(""));
}

} // namespace
} // namespace medifolha
