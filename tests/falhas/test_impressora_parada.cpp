// The print scheduler goes away after the printer list was read.
#include "support/janela.h"
#include "support/servidor_cups.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

TEST(ImpressoraParada, AgendadorParadoDepoisDaListaMostraOErroComNumero) {
    DiretorioDeTrabalho dir;
    ServidorCups cups;
    cups.adicionar_fila_nula("recepcao");
    cups.definir_padrao("recepcao");
    Janela j(saida::criar_servico_impressao());
    ASSERT_EQ(j.app->combo_printers->currentText(), "recepcao");
    j.linha("Paciente:")->setText("Maria Conceição");

    cups.parar();
    QTest::mouseClick(j.app->botao_imprimir, Qt::LeftButton);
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

} // namespace
