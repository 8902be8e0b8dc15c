// "Imprimir na impressora selecionada" against a private, real print scheduler.
#include "support/janela.h"
#include "support/servidor_cups.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// Drives the window's print button against a real print service and checks both sides of each job:
// the message box the user gets, and the files or printed pages that result. Each test sets up its
// queues first and calls abrir() after, because the printer list has been read by the time abrir()
// returns. Then imprimir() clicks and waits, and ultima() reads the newest box. Printed pages are
// compared as text, which pdftotext writes to standard output when its second argument is "-".
QString texto_do_pdf(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class Imprimir : public ::testing::Test {
protected:
    void abrir() {
        j = std::make_unique<Janela>(saida::criar_servico_impressao());
        j->janela->show();
        j->linha("Paciente:")->setText("Maria Conceição");
        j->linha("Data Emissão (DD/MM/AAAA):")->setText("05/11/2026");
    }
    void imprimir() {
        QTest::mouseClick(j->app->botao_imprimir, Qt::LeftButton);
        // The click only starts the job and the answer arrives later, so boxes may be read only
        // after this wait.
        ASSERT_TRUE(j->aguardar_impressao()) << "the print service's answer never came";
    }
    // back() needs at least one box, so the tests assert on the list of boxes before calling this.
    const CaixaMostrada& ultima() { return j->dialogos.caixas.back(); }

    // Declaration order matters: the directory and the scheduler exist before any window, and
    // destruction runs in reverse, so the window goes away while both are still there.
    DiretorioDeTrabalho dir;
    ServidorCups cups;
    std::unique_ptr<Janela> j;
};

TEST_F(Imprimir, FilaPdfRecebeAPaginaDuasVezes) {
    cups.adicionar_fila_pdf("pdffile", "PDF da recepção");
    cups.definir_padrao("pdffile");
    abrir();
    ASSERT_EQ(j->app->combo_printers->currentText(), "pdffile");

    imprimir();
    ASSERT_EQ(j->dialogos.caixas.size(), 1u);
    EXPECT_EQ(ultima().tipo, Interacao::Tipo::Informacao);
    EXPECT_EQ(ultima().titulo, "Impressão");
    EXPECT_EQ(ultima().texto, "Documento enviado para: pdffile");
    EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("Paciente:"),
              "Maria Conceição");
    // The box only says that the job was sent. The printed PDF is read after the queue has worked
    // through it.
    ASSERT_TRUE(cups.aguardar_trabalhos("pdffile"));
    const QString impresso = texto_do_pdf(cups.arquivo_pdf("pdffile"));
    EXPECT_TRUE(impresso.contains("MEDIFOLHA")) << impresso.toStdString();
    EXPECT_TRUE(impresso.contains("Maria Conceição")) << impresso.toStdString();

    // Again, with another patient: print_job.pdf is rebuilt and the box names the printer.
    j->linha("Paciente:")->setText("João Batista");
    imprimir();
    ASSERT_EQ(j->dialogos.caixas.size(), 2u);
    EXPECT_EQ(ultima().texto, "Documento enviado para: pdffile");
    EXPECT_TRUE(texto_do_pdf("print_job.pdf").contains("João Batista"));
}

TEST_F(Imprimir, RecusaOuFilaRemovidaMostramOErroComNumero) {
    cups.adicionar_fila_nula("recusa");
    cups.adicionar_fila_nula("some");
    // This queue still exists but takes no jobs, while "some" is deleted below. The two failures
    // must show different numbers.
    cups.rejeitar("recusa");
    abrir();
    struct {
        const char* fila;
        const char* numero;
    } casos[] = {{"recusa", "0x0506"}, {"some", "0x0406"}};
    cups.remover_fila("some"); // after the list was read
    for (const auto& c : casos) {
        // Without this, the file left by the first case would satisfy the second case's check that
        // the form was saved.
        QFile::remove("dados_salvos.json");
        j->app->combo_printers->setEditText(c.fila);
        imprimir();
        ASSERT_FALSE(j->dialogos.caixas.empty());
        EXPECT_EQ(ultima().tipo, Interacao::Tipo::Erro);
        EXPECT_EQ(ultima().titulo, "Erro");
        EXPECT_TRUE(ultima().texto.startsWith("Erro ao processar impressão: ")) << c.fila;
        EXPECT_TRUE(ultima().texto.contains(c.numero)) << ultima().texto.toStdString();
        EXPECT_TRUE(ultima().texto.contains(c.fila)) << ultima().texto.toStdString();
        // The form was remembered before the printer said no.
        EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("Paciente:"),
                  "Maria Conceição");
    }
}

TEST_F(Imprimir, SemImpressoraOuDataInvalidaNaoSalvaNemImprime) {
    abrir();
    ASSERT_EQ(j->app->combo_printers->count(), 0);
    imprimir();
    ASSERT_EQ(j->dialogos.caixas.size(), 1u);
    EXPECT_EQ(ultima().tipo, Interacao::Tipo::Aviso);
    EXPECT_EQ(ultima().titulo, "Aviso");
    EXPECT_EQ(ultima().texto, "Selecione uma impressora na lista!");
    EXPECT_FALSE(QFile::exists("dados_salvos.json"));
    EXPECT_FALSE(QFile::exists("print_job.pdf"));

    j->app->combo_printers->setEditText("qualquer");
    // An existing queue is not needed to get this far: any text in the chooser passes the printer
    // check, so the date is what stops this attempt. 30 February has the right format but is no
    // calendar day.
    j->linha("Data Emissão (DD/MM/AAAA):")->setText("30/02/2026");
    imprimir();
    ASSERT_EQ(j->dialogos.caixas.size(), 2u);
    EXPECT_EQ(ultima().titulo, "Erro");
    EXPECT_TRUE(ultima().texto.startsWith("Data inválida: "));
    EXPECT_FALSE(QFile::exists("dados_salvos.json"));
    EXPECT_FALSE(QFile::exists("print_job.pdf"));
}

TEST_F(Imprimir, MarcaInvalidaSalvaOsDadosMasNaoImprime) {
    cups.adicionar_fila_nula("nula");
    cups.definir_padrao("nula");
    // The file exists and has an image's extension, so only its content can make the page fail.
    gravar_arquivo("texto.png", "não é imagem");
    abrir();
    j->app->dados_config["watermark_path"] = "texto.png";
    imprimir();
    // The person is told that nothing was printed, and why.
    ASSERT_EQ(j->dialogos.caixas.size(), 1u);
    EXPECT_EQ(ultima().titulo, "Erro");
    EXPECT_TRUE(ultima().texto.startsWith("Nada foi impresso: a página não pôde ser montada."));
    EXPECT_TRUE(ultima().texto.contains("texto.png")) << ultima().texto.toStdString();
    // Saving comes before the page is built, so the bad path is kept even though no print_job.pdf
    // appears.
    EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("watermark_path"),
              "texto.png");
    EXPECT_FALSE(QFile::exists("print_job.pdf"));
}

} // namespace
