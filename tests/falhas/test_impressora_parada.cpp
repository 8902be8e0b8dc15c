// The print scheduler goes away after the printer list was read, or stops answering.
#include "app/seletor_impressoras.h"
#include "support/aguardar.h"
#include "support/janela.h"
#include "support/pausa.h"
#include "support/servidor_cups.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

TEST(ImpressoraParada, AgendadorParadoDepoisDaListaMostraOErroComNumero) {
    DiretorioDeTrabalho dir;
    ServidorCups cups;
    cups.adicionar_fila_nula("recepcao");
    cups.definir_padrao("recepcao");
    Janela j(saida::criar_servico_impressao());
    ASSERT_EQ(j.app->comandos().impressoras->currentText(), "recepcao");
    j.linha("Paciente:")->setText("Maria Conceição");

    cups.parar();
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(j.aguardar_impressao());

    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].tipo, Interacao::Tipo::Erro);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Erro ao processar impressão: erro 1282 (0x0502): o "
                                          "serviço de impressão não está disponível");
    // The form was remembered, and the page built, before the scheduler was asked.
    EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("Paciente:"),
              "Maria Conceição");
    EXPECT_TRUE(ler_arquivo("print_job.pdf").startsWith("%PDF-"));
}

// A scheduler that accepts connections and never answers: the window appears at once, the
// chooser says what is going on, printing ends with an "Erro" box, and the window keeps
// taking keys meanwhile.
TEST(ImpressoraParada, AgendadorQueNaoRespondeNaoPrendeAJanela) {
    using namespace std::chrono_literals;
    DiretorioDeTrabalho dir;
    ServidorCups cups;
    cups.adicionar_fila_nula("recepcao");
    cups.definir_padrao("recepcao");
    auto servico = saida::criar_servico_impressao();
    servico->definir_espera(2s);

    std::optional<Janela> j;
    std::optional<Pausa> pausa(cups.pid());
    {
        // An unbounded wait would take minutes; the watchdog resumes the scheduler long before.
        const Vigia vigia(cups.pid(), 20s);
        j.emplace(std::move(servico), false);
        ASSERT_FALSE(vigia.disparou()) << "the window waited for the print service";
    }
    auto* seletor = qobject_cast<SeletorImpressoras*>(j->app->comandos().impressoras);
    ASSERT_NE(seletor, nullptr);
    EXPECT_TRUE(seletor->carregando());
    EXPECT_EQ(seletor->lineEdit()->placeholderText(), "Procurando impressoras…");
    ASSERT_TRUE(aguardar([&] { return !seletor->carregando(); }));
    EXPECT_EQ(seletor->lineEdit()->placeholderText(), "O serviço de impressão não respondeu");
    EXPECT_EQ(seletor->currentText(), "");
    EXPECT_EQ(seletor->count(), 0);

    // A printer chosen before the service stopped answering.
    j->janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j->janela.get()));
    seletor->setEditText("recepcao");
    j->linha("Paciente:")->setText("Maria");
    j->linha("Paciente:")->setFocus();
    {
        const Vigia vigia(cups.pid(), 20s);
        QTest::mouseClick(j->app->comandos().imprimir, Qt::LeftButton);
        ASSERT_FALSE(vigia.disparou()) << "the click waited for the print service";
    }
    EXPECT_FALSE(j->app->comandos().imprimir->isEnabled()); // the job is being handed over
    QTest::keyClicks(j->linha("Paciente:"), " Souza");
    EXPECT_EQ(j->linha("Paciente:")->text(), "Maria Souza");
    ASSERT_TRUE(j->aguardar_impressao()) << "the print service's answer never came";
    ASSERT_EQ(j->dialogos.caixas.size(), 1u);
    EXPECT_EQ(j->dialogos.caixas[0].tipo, Interacao::Tipo::Erro);
    EXPECT_EQ(j->dialogos.caixas[0].titulo, "Erro");
    EXPECT_TRUE(j->dialogos.caixas[0].texto.startsWith("Erro ao processar impressão: erro "))
        << j->dialogos.caixas[0].texto.toStdString();
    EXPECT_TRUE(j->dialogos.caixas[0].texto.endsWith("o serviço de impressão não respondeu em 2 s"))
        << j->dialogos.caixas[0].texto.toStdString();

    // Answering again: opening the chooser reads the list anew, and printing works.
    pausa.reset();
    QTest::mouseClick(seletor->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(aguardar([&] { return !seletor->carregando(); }));
    EXPECT_EQ(seletor->count(), 1);
    EXPECT_EQ(seletor->currentText(), "recepcao");
    EXPECT_EQ(seletor->lineEdit()->placeholderText(), "");
    seletor->hidePopup();
    QTest::mouseClick(j->app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(j->aguardar_impressao());
    ASSERT_EQ(j->dialogos.caixas.size(), 2u);
    EXPECT_EQ(j->dialogos.caixas[1].texto, "Documento enviado para: recepcao");
}

} // namespace
