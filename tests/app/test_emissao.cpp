// Saving a page as a person meets it: the save dialog opens in the folder last saved to with a
// name that says what the file is, and a wait for the page's images can be seen and ended.
#include "app/janela_historico.h"
#include "app/sugestao_pdf.h"
#include "historico/historico.h"
#include "support/janela.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

TEST(NomeDeArquivo, SoOQueOWindowsAceita) {
    const struct {
        QString texto, nome;
    } casos[] = {
        {"Receita 1027 - Ana Lucia Prado", "Receita 1027 - Ana Lucia Prado"},
        {"José Conceição Álvares", "José Conceição Álvares"},
        {"Ana/Maria: \"Bia\" <x>|y?*", "Ana-Maria- Bia x -y"},
        {"12\\2026", "12-2026"},
        {"linha\nquebra\ttab\x01\x1f fim", "linha quebra tab fim"},
        {"  muitos    brancos  ", "muitos brancos"},
        {"Fim. . ", "Fim"},
        {"...", ""},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"Com1", "_Com1"},
        {"LPT9", "_LPT9"},
        {"Console", "Console"},
        {"COM10", "COM10"},
        {QString(200, QLatin1Char('a')), QString(120, QLatin1Char('a'))},
        // Cut at the limit, then no blank at the end.
        {QString(119, QLatin1Char('a')) + " b", QString(119, QLatin1Char('a'))},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        EXPECT_EQ(nome_de_arquivo_seguro(c.texto).toStdString(), c.nome.toStdString());
    }
}

TEST(NomeDeArquivo, SugestaoComPastaNumeroEPaciente) {
    const QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const struct {
        QString pasta, numero, paciente, sugestao;
    } casos[] = {
        {"", "1027", "Ana Lucia Prado", "Receita 1027 - Ana Lucia Prado.pdf"},
        {pasta.path(), "", "Ana", pasta.filePath("Receita - Ana.pdf")},
        {pasta.filePath("sumiu"), "12/2026", "", "Receita 12-2026.pdf"},
        {"", "", "", "Receita.pdf"},
        {"", " 7 ", "Bia?", "Receita 7 - Bia.pdf"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sugestao.toStdString());
        EXPECT_EQ(sugerir_arquivo_pdf(c.pasta, "Receita", c.numero, c.paciente).toStdString(),
                  c.sugestao.toStdString());
    }
}

std::vector<std::string> chaves(const armazenamento::Mapa& m) {
    std::vector<std::string> r;
    for (const auto& [k, v] : m)
        r.push_back(k);
    return r;
}

// The first save suggests the page's name only; from then on every save dialog of a PDF opens
// where the last one saved, in this window, in the next one and in the history's window; the
// folder is kept in the saved-data file ("pasta_pdf", absent until a PDF was saved).
TEST(SalvarSugere, NomeDaReceitaNaUltimaPastaUsada) {
    DiretorioDeTrabalho dir;
    ASSERT_TRUE(QDir().mkpath("consultas"));
    ASSERT_TRUE(QDir().mkpath("arquivo"));
    const QString consultas = QFileInfo(dir.arquivo("consultas")).absoluteFilePath();
    const QString arquivo = QFileInfo(dir.arquivo("arquivo")).absoluteFilePath();
    auto j = std::make_unique<Janela>();
    j->impressoras.lista = {{"recepcao"}, "recepcao", {}};
    j->aguardar_impressoras();
    j->app->comandos().impressoras->setEditText("recepcao");
    j->janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j->janela.get()));
    j->linha("Numero:")->clear();
    QTest::keyClicks(j->linha("Numero:"), "1027");
    QTest::keyClicks(j->linha("Paciente:"), "Ana Lucia Prado");

    // Printing remembers the form, without a folder yet.
    QTest::mouseClick(j->app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(j->aguardar_impressao());
    EXPECT_FALSE(armazenamento::carregar_dados("dados_salvos.json").contains("pasta_pdf"));

    j->dialogos.respostas_arquivo << dir.arquivo("consultas/primeira.pdf");
    QTest::mouseClick(j->app->comandos().salvar, Qt::LeftButton);
    ASSERT_EQ(j->dialogos.sugestoes.size(), 1);
    EXPECT_EQ(j->dialogos.sugestoes[0].toStdString(),
              QString("Receita 1027 - Ana Lucia Prado.pdf").toStdString());
    ASSERT_TRUE(QFileInfo::exists(dir.arquivo("consultas/primeira.pdf")));
    armazenamento::Mapa salvo = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(QString::fromStdString(salvo.valor("pasta_pdf")), consultas);
    EXPECT_EQ(chaves(salvo),
              (std::vector<std::string>{"Numero:", "Data Emissão (DD/MM/AAAA):", "Paciente:",
                                        "Descritivo da receita:", "Assinatura:", "Especialidade:",
                                        "Documento:", "logo_path", "watermark_path", "pasta_pdf"}));

    j->linha("Numero:")->clear();
    QTest::keyClicks(j->linha("Numero:"), "1028");
    QTest::mouseClick(j->app->comandos().salvar, Qt::LeftButton); // cancelled
    ASSERT_EQ(j->dialogos.sugestoes.size(), 2);
    EXPECT_EQ(j->dialogos.sugestoes[1].toStdString(),
              QString(consultas + "/Receita 1028 - Ana Lucia Prado.pdf").toStdString());

    // The next window starts there too (the number saved with the form, not the one cancelled).
    j.reset();
    j = std::make_unique<Janela>();
    j->janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j->janela.get()));
    QTest::mouseClick(j->app->comandos().salvar, Qt::LeftButton);
    ASSERT_EQ(j->dialogos.sugestoes.size(), 1);
    EXPECT_EQ(j->dialogos.sugestoes[0].toStdString(),
              QString(consultas + "/Receita 1027 - Ana Lucia Prado.pdf").toStdString());

    // The history's "Salvar PDF" (Alt+P): the stored page's number, the same folder; saving
    // elsewhere moves the folder in the file, and nothing else there changes (the form's new
    // patient was not issued).
    j->linha("Paciente:")->clear();
    QTest::keyClicks(j->linha("Paciente:"), "Outra Pessoa");
    QTest::keyClick(j->linha("Paciente:"), Qt::Key_H, Qt::ControlModifier);
    JanelaHistorico* w = j->app->historico().janela;
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_EQ(w->lista->count(), 1);
    j->dialogos.respostas_arquivo << arquivo + "/de_novo.pdf";
    QTest::keyClick(w->busca, Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(aguardar([&] { return QFileInfo::exists(arquivo + "/de_novo.pdf"); }));
    ASSERT_EQ(j->dialogos.sugestoes.size(), 2);
    EXPECT_EQ(j->dialogos.sugestoes[1].toStdString(),
              QString(consultas + "/Receita 1027 - Ana Lucia Prado.pdf").toStdString());
    salvo = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(QString::fromStdString(salvo.valor("pasta_pdf")), arquivo);
    EXPECT_EQ(salvo.valor("Paciente:"), "Ana Lucia Prado");
    EXPECT_EQ(salvo.valor("Numero:"), "1027");

    // "Exportar paciente…" (Alt+X): all of the patient's pages, named for them.
    QTest::keyClick(w->busca, Qt::Key_X, Qt::AltModifier);
    ASSERT_TRUE(aguardar([&] { return j->dialogos.sugestoes.size() == 3; }));
    EXPECT_EQ(j->dialogos.sugestoes[2].toStdString(),
              QString(arquivo + "/Receitas - Ana Lucia Prado.pdf").toStdString());
    w->close();
}

// The real dialog opens in the suggested folder with the suggested name typed in.
TEST(SalvarSugere, DialogoDoQtAbreNaPastaComONome) {
    DiretorioDeTrabalho dir;
    ASSERT_TRUE(QDir().mkpath("consultas"));
    const QString sugestao =
        QFileInfo(dir.arquivo("consultas")).absoluteFilePath() + "/Receita 7 - Ana.pdf";
    QString pasta_vista, arquivo_visto;
    bool visto = false;
    QTimer procura;
    procura.setInterval(10);
    QObject::connect(&procura, &QTimer::timeout, [&] {
        auto* dialogo = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialogo || !dialogo->isVisible())
            return;
        procura.stop();
        visto = true;
        pasta_vista = dialogo->directory().absolutePath();
        arquivo_visto = dialogo->selectedFiles().value(0);
        QTest::keyClick(dialogo, Qt::Key_Return);
    });
    procura.start();
    InteracaoQt qt;
    const QString escolhido = qt.arquivo_para_salvar(nullptr, "PDF (*.pdf)", "pdf", sugestao);
    procura.stop();
    ASSERT_TRUE(visto) << "no save dialog appeared";
    EXPECT_EQ(pasta_vista, QFileInfo(sugestao).absolutePath());
    EXPECT_EQ(arquivo_visto, sugestao);
    EXPECT_EQ(escolhido, sugestao);
}

} // namespace
