// The history of this computer under what happens at the same moment: recorded before the box
// says the page was issued, a lock or a read-only file that sends the page to the journal beside
// it until it can be recorded, a second window issuing the same number, a damaged file, and a
// person typing meanwhile.
#include "app/janela_historico.h"
#include "app/painel_preview.h"
#include "historico/apoio_historico.h"
#include "historico/historico.h"
#include "historico/pendentes.h"
#include "support/janela.h"
#include "support/leitor_pdf.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

const QString ARQUIVO = QStringLiteral("receitas.sqlite");

int receitas_no_arquivo() {
    BancoAberto b(ARQUIVO);
    return b.valor(QStringLiteral("SELECT COUNT(*) FROM receitas")).toInt();
}

void preencher(Janela& j, const char* paciente) {
    j.linha("Paciente:")->clear();
    QTest::keyClicks(j.linha("Paciente:"), paciente);
    j.descritivo()->clear();
    QTest::keyClicks(j.descritivo(), "Dipirona 500 mg");
}
void salvar(Janela& j, const DiretorioDeTrabalho& dir, const QString& nome) {
    j.dialogos.respostas_arquivo << dir.arquivo(nome);
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
}
// Shown and active, so that its keys reach it as a person's do.
void mostrar(Janela& j) {
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    j.janela->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(j.janela.get()));
}
void nova(Janela& j) {
    mostrar(j);
    j.linha("Paciente:")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
}
QString linha(const Janela& j) {
    return j.app->painel().compartilhado->text();
}

// Whoever is killed while "Medifolha salvo!" or "Impressão" is up: the page is in the history
// already.
TEST(HistoricoLocal, RegistradaAntesDaCaixaQueDizQueFoiEmitida) {
    DiretorioDeTrabalho dir;
    Janela j;
    std::vector<int> no_arquivo_com_a_caixa;
    j.dialogos.ao_mostrar_caixa = [&] {
        no_arquivo_com_a_caixa.push_back(receitas_no_arquivo());
    };
    preencher(j, "Ana");
    salvar(j, dir, "a.pdf");
    preencher(j, "Bia");
    j.app->comandos().impressoras->setEditText("recepcao");
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(j.aguardar_impressao());
    ASSERT_EQ(j.dialogos.caixas.size(), 2u);
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Medifolha salvo!");
    EXPECT_EQ(j.dialogos.caixas[1].titulo, "Impressão");
    EXPECT_EQ(no_arquivo_com_a_caixa, (std::vector<int>{1, 2}));
}

// A lock held by another program: the window waits about a second, the page goes to the
// journal, the line says so, and the page enters the history once the lock goes. One still
// waiting when the program closes is recorded at the next start.
TEST(HistoricoLocal, TravadoVaiAoDiarioEEntraQuandoATravaSai) {
    DiretorioDeTrabalho dir;
    { historico::Historico criar(ARQUIVO); }
    {
        Janela j;
        Janela outra_janela;
        auto outro = std::make_unique<BancoAberto>(ARQUIVO);
        ASSERT_TRUE(outro->executar(QStringLiteral("BEGIN EXCLUSIVE")));
        preencher(j, "Carla");
        QTest::keyClicks(j.linha("Numero:"), "5");
        salvar(j, dir, "c.pdf");
        // Its number is taken while it waits.
        nova(outra_janela);
        EXPECT_EQ(outra_janela.linha("Numero:")->text(), "6");
        ASSERT_EQ(j.dialogos.caixas.size(), 1u);
        EXPECT_EQ(j.dialogos.caixas[0].texto, "Medifolha salvo!");
        EXPECT_TRUE(linha(j).contains("em uso por outro programa")) << linha(j).toStdString();
        EXPECT_TRUE(linha(j).endsWith("1 receita aguardando o histórico"))
            << linha(j).toStdString();
        preencher(j, "Dora");
        salvar(j, dir, "d.pdf");
        // Carla's page, waiting, holds the 5.
        EXPECT_EQ(j.linha("Numero:")->text(), "6");
        EXPECT_TRUE(linha(j).endsWith("2 receitas aguardando o histórico"))
            << linha(j).toStdString();
        outro->executar(QStringLiteral("ROLLBACK"));
        outro.reset();
        EXPECT_TRUE(aguardar([&] { return !linha(j).contains("aguardando"); }))
            << linha(j).toStdString();
        EXPECT_EQ(receitas_no_arquivo(), 2);
        EXPECT_EQ(j.dialogos.caixas.size(), 2u);
    }
    // Left by a run that ended before the history took it.
    const historico::Pendentes diario(QFileInfo(ARQUIVO).absoluteFilePath());
    diario.guardar(historico::nova_pagina(receita("", "Eva"), {},
                                          {historico::Evento::Tipo::Salvo, "e.pdf", {}}, false));
    Janela j;
    EXPECT_TRUE(aguardar([&] { return diario.quantas() == 0; }));
    EXPECT_EQ(receitas_no_arquivo(), 3);
}

// Ctrl+N proposes the next number of the kind in the form: the prescriptions' and each other
// kind's apart. Choosing another kind gives its next number in place of the one the program put
// there, and leaves one the person typed.
TEST(HistoricoLocal, CtrlNDaOProximoNumeroDaSequenciaDoTipo) {
    DiretorioDeTrabalho dir;
    {
        historico::Historico h(ARQUIVO);
        for (int i = 1; i <= 10; ++i)
            h.registrar(receita(std::to_string(i), "Ana"), {},
                        {historico::Evento::Tipo::Salvo, "a.pdf", {}});
        for (const char* n : {"1", "2"})
            h.registrar(receita(n, "Bia"), "atestado",
                        {historico::Evento::Tipo::Salvo, "b.pdf", {}});
    }
    // The form opens on an atestado, as the last values left it.
    gravar_arquivo("dados_salvos.json", R"({"tipo_receita": "atestado"})");
    Janela j;
    ASSERT_EQ(j.app->conteudo_pagina().tipo_receita, "atestado");
    nova(j);
    EXPECT_EQ(j.linha("Numero:")->text(), "3");
    // A prescription sheet: the number the program put there was the atestados', and gives way
    // to the prescriptions' next; Ctrl+N gives it too.
    j.escolher_tipo(1);
    ASSERT_EQ(j.app->conteudo_pagina().tipo_receita, "antimicrobiano");
    EXPECT_EQ(j.linha("Numero:")->text(), "11");
    nova(j);
    EXPECT_EQ(j.linha("Numero:")->text(), "11");
    // A number the person typed is theirs, whatever the kind.
    QLineEdit* numero = j.linha("Numero:");
    numero->setFocus(Qt::TabFocusReason);
    QTest::keyClick(numero, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(numero, "77");
    j.escolher_tipo(0);
    ASSERT_EQ(j.app->conteudo_pagina().tipo_receita, "");
    EXPECT_EQ(j.linha("Numero:")->text(), "77");
}

// A kind with no numbered page of its own starts its sequence at 1, however far the
// prescriptions have gone, and a page of it issued without a number counts for nothing. With
// nothing to go on the prescriptions still leave the first number to the person.
TEST(HistoricoLocal, CtrlNComecaEmUmOTipoSemNumeroProprio) {
    struct Caso {
        bool com_receitas; // ten prescriptions and an atestado without a number in the history
        const char* tipo;  // the kind the form opens on
        const char* esperado;
    };
    const Caso casos[] = {
        {true, "atestado", "1"}, {true, "comparecimento", "1"}, {true, "exames", "1"},
        {true, "", "11"},        {false, "atestado", "1"},      {false, "encaminhamento", "1"},
        {false, "", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.tipo) + (caso.com_receitas ? " after prescriptions" : ""));
        DiretorioDeTrabalho dir;
        if (caso.com_receitas) {
            historico::Historico h(ARQUIVO);
            for (int i = 1; i <= 10; ++i)
                h.registrar(receita(std::to_string(i), "Ana"), {},
                            {historico::Evento::Tipo::Salvo, "a.pdf", {}});
            h.registrar(receita("", "Bia"), "atestado",
                        {historico::Evento::Tipo::Salvo, "b.pdf", {}});
        }
        gravar_arquivo("dados_salvos.json",
                       QStringLiteral(R"({"Numero:": "", "tipo_receita": "%1"})")
                           .arg(QString::fromUtf8(caso.tipo))
                           .toUtf8());
        Janela j;
        ASSERT_EQ(j.app->conteudo_pagina().tipo_receita, caso.tipo);
        nova(j);
        EXPECT_EQ(j.linha("Numero:")->text(), caso.esperado);
    }
}

// Two windows on one folder, both given the same next number: the second page takes the next
// one, and its line says so.
TEST(HistoricoLocal, DuasJanelasNuncaEmitemOMesmoNumero) {
    DiretorioDeTrabalho dir;
    {
        historico::Historico h(ARQUIVO);
        h.registrar(receita("0", "Zoe"), {}, {historico::Evento::Tipo::Salvo, "z.pdf", {}});
    }
    Janela a;
    Janela b;
    nova(a);
    nova(b);
    ASSERT_EQ(a.linha("Numero:")->text(), "1");
    ASSERT_EQ(b.linha("Numero:")->text(), "1");
    preencher(a, "Ana");
    preencher(b, "Bia");
    salvar(a, dir, "a.pdf");
    salvar(b, dir, "b.pdf");
    EXPECT_TRUE(b.dialogos.perguntas.isEmpty());
    EXPECT_EQ(b.linha("Numero:")->text(), "2");
    EXPECT_TRUE(
        linha(b).contains("O número 1 já foi usado em outra janela: esta receita sai com o 2"))
        << linha(b).toStdString();
    historico::Historico h(ARQUIVO);
    ASSERT_TRUE(h.numero_usado("1"));
    ASSERT_TRUE(h.numero_usado("2"));
    EXPECT_EQ(h.numero_usado("1")->paciente, "Ana");
    EXPECT_EQ(h.numero_usado("2")->paciente, "Bia");
}

// Two windows given the same next number while another program locks the file: the first
// page goes to the journal with it, and the second window's page takes the next one.
TEST(HistoricoLocal, PaginaQueAguardaGuardaSeuNumeroDaOutraJanela) {
    DiretorioDeTrabalho dir;
    {
        historico::Historico h(ARQUIVO);
        h.registrar(receita("4", "Zoe"), {}, {historico::Evento::Tipo::Salvo, "z.pdf", {}});
    }
    Janela a;
    Janela b;
    nova(a);
    nova(b);
    ASSERT_EQ(a.linha("Numero:")->text(), "5");
    ASSERT_EQ(b.linha("Numero:")->text(), "5");
    auto outro = std::make_unique<BancoAberto>(ARQUIVO);
    ASSERT_TRUE(outro->executar(QStringLiteral("BEGIN EXCLUSIVE")));
    preencher(a, "Ana");
    salvar(a, dir, "a.pdf");
    ASSERT_TRUE(linha(a).endsWith("1 receita aguardando o histórico")) << linha(a).toStdString();
    EXPECT_EQ(a.linha("Numero:")->text(), "5");
    preencher(b, "Bia");
    salvar(b, dir, "b.pdf");
    EXPECT_TRUE(b.dialogos.perguntas.isEmpty());
    EXPECT_EQ(b.linha("Numero:")->text(), "6");
    EXPECT_TRUE(
        linha(b).contains("O número 5 já foi usado em outra janela: esta receita sai com o 6"))
        << linha(b).toStdString();
    outro->executar(QStringLiteral("ROLLBACK"));
    outro.reset();
    EXPECT_TRUE(aguardar([&] { return receitas_no_arquivo() == 3; }));
    historico::Historico h(ARQUIVO);
    ASSERT_TRUE(h.numero_usado("5"));
    ASSERT_TRUE(h.numero_usado("6"));
    EXPECT_EQ(h.numero_usado("5")->paciente, "Ana");
    EXPECT_EQ(h.numero_usado("6")->paciente, "Bia");
}

// A command that ends without a page gives its number back at once: the next page, in this
// window or another, has it.
TEST(HistoricoLocal, ComandoSemPaginaDevolveONumero) {
    struct Caso {
        const char* nome;
        std::function<void(Janela&, const DiretorioDeTrabalho&)> agir;
        // Ctrl+N's number next: the one after the last values remembered, which a print
        // keeps before its job goes (the number itself is free all the same).
        const char* proximo = "16";
    };
    const auto salvar_sem_arquivo = [](Janela& j, const DiretorioDeTrabalho&) {
        QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    };
    const std::vector<Caso> casos = {
        {"diálogo de salvar cancelado", salvar_sem_arquivo},
        {"PDF que não pôde ser gravado",
         [](Janela& j, const DiretorioDeTrabalho& dir) {
             j.dialogos.respostas_arquivo << dir.arquivo("nao_existe/a.pdf");
             QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
         }},
        {"valor cortado, Não",
         [](Janela& j, const DiretorioDeTrabalho& dir) {
             QTest::keyClicks(j.linha("Paciente:"), QString(200, QLatin1Char('M')));
             j.dialogos.respostas_pergunta = {false};
             j.dialogos.respostas_arquivo << dir.arquivo("cortada.pdf");
             QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
         }},
        {"impressão recusada",
         [](Janela& j, const DiretorioDeTrabalho&) {
             j.impressoras.resposta = {false, "recusada"};
             j.app->comandos().impressoras->setEditText("recepcao");
             QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
             ASSERT_TRUE(j.aguardar_impressao());
         },
         "17"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        DiretorioDeTrabalho dir;
        {
            historico::Historico h(ARQUIVO);
            h.registrar(receita("15", "Zoe"), {}, {historico::Evento::Tipo::Salvo, "z.pdf", {}});
        }
        Janela j;
        nova(j);
        ASSERT_EQ(j.linha("Numero:")->text(), "16");
        preencher(j, "Ana");
        caso.agir(j, dir);
        EXPECT_EQ(receitas_no_arquivo(), 1);
        EXPECT_EQ(historico::Historico(ARQUIVO).maior_numero(), 15);
        nova(j);
        EXPECT_EQ(j.linha("Numero:")->text(), caso.proximo);
        // Another window typing it issues it as it is.
        Janela outra;
        outra.linha("Numero:")->setText("16");
        preencher(outra, "Bia");
        salvar(outra, dir, "b.pdf");
        EXPECT_EQ(outra.linha("Numero:")->text(), "16");
        EXPECT_FALSE(linha(outra).contains("já foi usado")) << linha(outra).toStdString();
    }
}

// A run of this program that ended without giving its reservation back (killed, crashed):
// its number is free again for the same number typed after the restart, with no word of
// another window. One held by another computer, or by a run still going, still moves the page.
TEST(HistoricoLocal, ReservaDeExecucaoEncerradaNaoEDeOutraJanela) {
    // A process that has ended: its id is nobody's now.
    QProcess encerrado;
    encerrado.start(QCoreApplication::applicationFilePath(), {"--gtest_list_tests"});
    ASSERT_TRUE(encerrado.waitForStarted(30000));
    const qint64 morto = encerrado.processId();
    ASSERT_TRUE(encerrado.waitForFinished(30000));
    ASSERT_GT(morto, 0);
    const QString maquina = QSysInfo::machineHostName();
    struct Caso {
        QString sessao;
        const char* numero;
        bool nota;
    };
    const std::vector<Caso> casos = {
        {QStringLiteral("a1b2/%1/%2").arg(morto).arg(maquina), "501", false},
        {QStringLiteral("a1b2/%1/outro-computador").arg(morto), "502", true},
        {QStringLiteral("a1b2/%1/%2").arg(QCoreApplication::applicationPid()).arg(maquina), "502",
         true},
        // A session of an older version, which says nothing of its process.
        {QStringLiteral("a1b2c3d4-0000-0000-0000-000000000000"), "502", true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.sessao.toStdString());
        DiretorioDeTrabalho dir;
        { historico::Historico criar(ARQUIVO); }
        {
            BancoAberto b(ARQUIVO);
            ASSERT_TRUE(b.executar(
                QStringLiteral("INSERT INTO reservas (numero_chave, numero_valor, sessao, "
                               "expira_em) VALUES ('501', 501, '%1', CAST(strftime('%s', 'now') "
                               "AS INTEGER) + 600)")
                    .arg(caso.sessao)));
        }
        Janela j;
        QTest::keyClicks(j.linha("Numero:"), "501");
        preencher(j, "Ana");
        salvar(j, dir, "a.pdf");
        EXPECT_EQ(j.linha("Numero:")->text(), caso.numero);
        EXPECT_EQ(linha(j).contains("já foi usado em outra janela"), caso.nota)
            << linha(j).toStdString();
        historico::Historico h(ARQUIVO);
        ASSERT_TRUE(h.numero_usado(caso.numero));
        EXPECT_EQ(h.numero_usado(caso.numero)->paciente, "Ana");
    }
}

// A damaged history: the person's command finds it, its readable pages are kept in a new file
// (said once, in a box), and numbering goes on from them.
TEST(HistoricoLocal, DanificadoGuardaOQueSeLeEContinuaANumeracao) {
    DiretorioDeTrabalho dir;
    {
        historico::Historico h(ARQUIVO);
        for (int i = 1; i <= 26; ++i)
            h.registrar(receita(std::to_string(i), "Paciente " + std::to_string(i)), {},
                        {historico::Evento::Tipo::Salvo, "p.pdf", {}});
    }
    const auto legiveis = danificar_lista(ARQUIVO, 26, 20);
    ASSERT_TRUE(legiveis) << "no page of the file damages the list alone";
    Janela j;
    mostrar(j);
    j.linha("Paciente:")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    const QString caixa = j.dialogos.caixas[0].texto;
    EXPECT_TRUE(caixa.contains(QStringLiteral("(%1 receitas)").arg(legiveis->size())))
        << caixa.toStdString();
    EXPECT_TRUE(caixa.contains("receitas.sqlite.ilegivel-")) << caixa.toStdString();
    EXPECT_EQ(receitas_no_arquivo(), static_cast<int>(legiveis->size()));
    if (j.app->historico().janela)
        j.app->historico().janela->close();
    nova(j);
    EXPECT_EQ(j.linha("Numero:")->text().toLongLong(), legiveis->back() + 1);
    EXPECT_EQ(j.dialogos.caixas.size(), 1u);
}

// Whatever is wrong with the history, a person typing a patient and a body at full speed gets
// every key on the page: a problem is said in the line, never in a box that would take them.
TEST(HistoricoLocal, DigitarComOHistoricoComProblemaNaoPerdeTeclas) {
    // Another program's write lock, held through the typing and the save.
    std::unique_ptr<BancoAberto> trava;
    const struct {
        const char* nome;
        std::function<void()> preparar;
        const char* na_linha; // after the page was saved
        bool aguardando = true;
    } casos[] = {
        {"pasta", [] { QDir().mkdir(ARQUIVO); }, "uma pasta com esse nome"},
        {"travado",
         [&] {
             { historico::Historico criar(ARQUIVO); }
             trava = std::make_unique<BancoAberto>(ARQUIVO);
             ASSERT_TRUE(trava->executar(QStringLiteral("BEGIN EXCLUSIVE")));
         },
         "em uso por outro programa"},
        {"somente_leitura",
         [] {
             { historico::Historico criar(ARQUIVO); }
             QFile::setPermissions(ARQUIVO, QFileDevice::ReadOwner);
         },
         "somente para leitura"},
        {"danificado",
         [] {
             {
                 historico::Historico h(ARQUIVO);
                 for (int i = 1; i <= 26; ++i)
                     h.registrar(receita(std::to_string(i), "P"), {},
                                 {historico::Evento::Tipo::Salvo, "p.pdf", {}});
             }
             ASSERT_TRUE(danificar_lista(ARQUIVO, 26, 20));
         },
         // Found by the save, a command: said in a box, before the one that ends it.
         nullptr, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        DiretorioDeTrabalho dir;
        c.preparar();
        Janela j;
        auto* painel = &j.app->painel();
        ASSERT_NE(painel, nullptr);
        int anunciada = 0;
        painel->anunciar = [&](QObject* origem) {
            anunciada += origem == j.app->painel().compartilhado;
        };
        nova(j);
        QTest::keyClicks(QApplication::focusWidget(), "Teste Caso");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(j.descritivo(), "Amoxicilina 500 mg 8/8 h");
        EXPECT_TRUE(j.dialogos.caixas.empty()) << j.dialogos.caixas[0].texto.toStdString();
        const documento::ConteudoPagina p = j.app->conteudo_pagina();
        EXPECT_EQ(p.paciente, "Teste Caso");
        EXPECT_EQ(p.descritivo, "Amoxicilina 500 mg 8/8 h");
        salvar(j, dir, "t.pdf");
        ASSERT_FALSE(j.dialogos.caixas.empty());
        EXPECT_EQ(j.dialogos.caixas.back().texto, "Medifolha salvo!");
        // The page saved, read back as a viewer shows it.
        std::string impresso;
        for (const TextoLido& t : PdfLido(ler_arquivo(dir.arquivo("t.pdf"))).textos())
            impresso += t.texto + "\n";
        EXPECT_NE(impresso.find("Teste Caso"), std::string::npos) << impresso;
        EXPECT_NE(impresso.find("Amoxicilina 500 mg 8/8 h"), std::string::npos) << impresso;
        if (c.na_linha) {
            // Announced to a screen reader, wherever the focus is.
            EXPECT_GE(anunciada, 1);
            EXPECT_TRUE(linha(j).contains(QString::fromUtf8(c.na_linha))) << linha(j).toStdString();
            EXPECT_EQ(linha(j).endsWith("1 receita aguardando o histórico"), c.aguardando)
                << linha(j).toStdString();
        }
        trava.reset();
        if (QFileInfo(ARQUIVO).isFile())
            QFile::setPermissions(ARQUIVO, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

} // namespace
