// Every page the window saves or prints enters the prescriptions' history; a history that
// cannot take it never stops the page.
#include "historico/historico.h"
#include "support/janela.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// Types `texto` key by key, accented letters included (keyClicks takes ASCII only).
void digitar(QWidget* alvo, const QString& texto) {
    for (const QChar ch : texto) {
        for (const QEvent::Type tipo : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent tecla(tipo, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(alvo, &tecla);
        }
    }
}

class HistoricoNaJanela : public ::testing::Test {
protected:
    DiretorioDeTrabalho dir;
    Janela j;

    void preencher() {
        QTest::keyClicks(j.linha("Numero:"), "120");
        digitar(j.linha("Paciente:"), QStringLiteral("João Conceição"));
        QTest::keyClicks(j.descritivo(), "Dipirona 1 g");
        QTest::keyClick(j.descritivo(), Qt::Key_Return);
        QTest::keyClicks(j.descritivo(), "se dor");
    }
    void salvar(const QString& nome) {
        j.dialogos.respostas_arquivo << dir.arquivo(nome);
        QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    }
    void imprimir(const char* impressora) {
        j.app->comandos().impressoras->setEditText(impressora);
        QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
        ASSERT_TRUE(j.aguardar_impressao()) << "the print service's answer never came";
    }
};

TEST_F(HistoricoNaJanela, SalvarEImprimirAMesmaPaginaEUmaReceitaComDoisEventos) {
    preencher();
    salvar("receita.pdf");
    imprimir("recepcao");
    ASSERT_EQ(j.dialogos.caixas.size(), 2u); // "Sucesso" and "Impressão", nothing else

    historico::Historico h(dir.arquivo("receitas.sqlite"));
    const auto lista = h.buscar(QStringLiteral("joao"));
    ASSERT_EQ(lista.size(), 1u);
    const historico::Receita r = h.ler(lista[0].id);
    EXPECT_EQ(r.conteudo.numero, "120");
    EXPECT_EQ(r.conteudo.paciente, "João Conceição");
    EXPECT_EQ(r.conteudo.descritivo, "Dipirona 1 g\nse dor");
    ASSERT_EQ(r.eventos.size(), 2u);
    EXPECT_EQ(r.eventos[0].tipo, historico::Evento::Tipo::Salvo);
    EXPECT_EQ(QString::fromStdString(r.eventos[0].destino),
              QFileInfo(dir.arquivo("receita.pdf")).absoluteFilePath());
    EXPECT_EQ(r.eventos[1].tipo, historico::Evento::Tipo::Impresso);
    EXPECT_EQ(r.eventos[1].destino, "recepcao");

    // Another body is another prescription; the number it reuses is said to be another's, and
    // issuing it asked first.
    QTest::keyClicks(j.descritivo(), " em jejum");
    j.dialogos.respostas_pergunta = {true};
    salvar("outra.pdf");
    ASSERT_EQ(j.dialogos.perguntas.size(), 1);
    EXPECT_TRUE(j.dialogos.perguntas[0].startsWith("Número já usado na receita de"));
    EXPECT_EQ(h.buscar({}).size(), 2u);
}

TEST_F(HistoricoNaJanela, HistoricoInutilizavelNaoImpedeAPagina) {
    // Something in the database's place that no engine can open or set aside: a folder.
    ASSERT_TRUE(QDir(dir.caminho()).mkdir("receitas.sqlite"));
    preencher();
    salvar("receita.pdf");
    EXPECT_TRUE(QFileInfo::exists(dir.arquivo("receita.pdf")));
    // The page waits beside the history: the line says why and how many, no box interrupts.
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Medifolha salvo!");
    const QString linha = j.app->painel().compartilhado->text();
    EXPECT_TRUE(linha.contains("uma pasta com esse nome")) << linha.toStdString();
    EXPECT_TRUE(linha.endsWith("1 receita aguardando o histórico")) << linha.toStdString();

    imprimir("recepcao");
    EXPECT_EQ(j.impressoras.enviados.size(), 1u);
    ASSERT_EQ(j.dialogos.caixas.size(), 2u);
    EXPECT_EQ(j.dialogos.caixas[1].titulo, "Impressão");
    EXPECT_TRUE(j.app->painel().compartilhado->text().endsWith("2 receitas aguardando o histórico"))
        << j.app->painel().compartilhado->text().toStdString();

    // The folder gone, both pages enter the history by themselves, once each, and the line
    // clears.
    ASSERT_TRUE(QDir(dir.arquivo("receitas.sqlite")).removeRecursively());
    EXPECT_TRUE(aguardar([&] { return j.app->painel().compartilhado->text().isEmpty(); }))
        << j.app->painel().compartilhado->text().toStdString();
    historico::Historico h(dir.arquivo("receitas.sqlite"));
    const auto lista = h.buscar({});
    ASSERT_EQ(lista.size(), 1u);
    const historico::Receita r = h.ler(lista[0].id);
    EXPECT_EQ(r.conteudo.descritivo, "Dipirona 1 g\nse dor");
    ASSERT_EQ(r.eventos.size(), 2u);
    EXPECT_EQ(r.eventos[1].destino, "recepcao");
    EXPECT_EQ(j.dialogos.caixas.size(), 2u);
}

} // namespace
