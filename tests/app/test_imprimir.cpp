// "Imprimir na impressora selecionada" against a private, real print scheduler.
#include "storage/dados.h"
#include "support/janela.h"
#include "support/servidor_cups.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

QString texto_do_pdf(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    // If pdftotext does not start or finish within 30 seconds, the text is only what arrived by
    // then, normally nothing, so a caller's contains() check fails instead of passing.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class Imprimir : public ::testing::Test {
protected:
    // Called by each test once its queues are set up, because the window reads the list of
    // printers when it is built.
    void abrir() {
        j = std::make_unique<Janela>(saida::criar_servico_impressao());
        j->janela->show();
        j->linha("Paciente:")->setText("Maria Conceição");
        // A real calendar date is needed here: printing stops at the date check otherwise.
        j->linha("Data Emissão (DD/MM/AAAA):")->setText("05/11/2026");
    }
    // ASSERT_TRUE needs a function that returns void, and a failure returns from this helper, not
    // from the test that called it.
    void imprimir() {
        QTest::mouseClick(j->app->comandos().imprimir, Qt::LeftButton);
        ASSERT_TRUE(j->aguardar_impressao()) << "the print service's answer never came";
    }
    // Needs at least one recorded box, since back() on an empty list is undefined; the tests check
    // the count first.
    const CaixaMostrada& ultima() { return j->dialogos.caixas.back(); }

    // Members are destroyed in reverse order, so the window goes first, while the server and the
    // directory it uses still exist.
    DiretorioDeTrabalho dir;
    ServidorCups cups;
    std::unique_ptr<Janela> j;
};

TEST_F(Imprimir, FilaPdfRecebeAPaginaDuasVezes) {
    // The description differs from the queue's name, so the checks below also show that the name
    // is what gets listed and reported.
    cups.adicionar_fila_pdf("pdffile", "PDF da recepção");
    cups.definir_padrao("pdffile");
    abrir();
    ASSERT_EQ(j->app->comandos().impressoras->currentText(), "pdffile");

    imprimir();
    ASSERT_EQ(j->dialogos.caixas.size(), 1u);
    EXPECT_EQ(ultima().tipo, Interacao::Tipo::Informacao);
    EXPECT_EQ(ultima().titulo, "Impressão");
    EXPECT_EQ(ultima().texto, "Documento enviado para: pdffile");
    EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("Paciente:"),
              "Maria Conceição");
    // The box only says that the job was handed over; the queue must finish it before its PDF can
    // be read.
    ASSERT_TRUE(cups.aguardar_trabalhos("pdffile"));
    const QString impresso = texto_do_pdf(cups.arquivo_pdf("pdffile"));
    EXPECT_TRUE(impresso.contains("MEDIFOLHA")) << impresso.toStdString();
    EXPECT_TRUE(impresso.contains("Maria Conceição")) << impresso.toStdString();

    // Again, with another patient: print_job.pdf is rebuilt and the box names the printer.
    j->linha("Paciente:")->setText("João Batista");
    imprimir();
    ASSERT_EQ(j->dialogos.caixas.size(), 2u);
    EXPECT_EQ(ultima().texto, "Documento enviado para: pdffile");
    // This is the file the window itself builds in the working directory, so there is no need to
    // wait for the queue a second time.
    EXPECT_TRUE(texto_do_pdf("print_job.pdf").contains("João Batista"));
}

TEST_F(Imprimir, RecusaOuFilaRemovidaMostramOErroComNumero) {
    cups.adicionar_fila_nula("recusa");
    cups.adicionar_fila_nula("some");
    cups.rejeitar("recusa");
    abrir();
    // Two different failures: one queue exists but refuses jobs, the other is gone by the time of
    // printing. The number in the message tells them apart.
    struct {
        const char* fila;
        const char* numero;
    } casos[] = {{"recusa", "0x0506"}, {"some", "0x0406"}};
    cups.remover_fila("some"); // after the list was read
    for (const auto& c : casos) {
        // Without this, the second round could pass on the file saved by the first.
        QFile::remove("dados_salvos.json");
        j->app->comandos().impressoras->setEditText(c.fila);
        imprimir();
        ASSERT_FALSE(j->dialogos.caixas.empty());
        EXPECT_EQ(ultima().tipo, Interacao::Tipo::Erro);
        EXPECT_EQ(ultima().titulo, "Erro");
        // Only the prefix, the number and the queue's name are fixed; the rest of the wording is
        // left open.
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
    ASSERT_EQ(j->app->comandos().impressoras->count(), 0);
    // The date is valid at this point, so the empty chooser is the only thing that can stop the
    // job.
    imprimir();
    ASSERT_EQ(j->dialogos.caixas.size(), 1u);
    EXPECT_EQ(ultima().tipo, Interacao::Tipo::Aviso);
    EXPECT_EQ(ultima().titulo, "Aviso");
    EXPECT_EQ(ultima().texto, "Selecione uma impressora na lista!");
    // The refusal comes before the save and before the page is built, so neither file may exist.
    EXPECT_FALSE(QFile::exists("dados_salvos.json"));
    EXPECT_FALSE(QFile::exists("print_job.pdf"));

    // This name is in no list, yet it gets past the printer check, which lets the click reach the
    // date check.
    j->app->comandos().impressoras->setEditText("qualquer");
    // Fits the DD/MM/AAAA pattern but is not a day of the calendar, so a check of the digits alone
    // would let it through.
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
    // The name says PNG but the content is plain text, so the failure comes when the page is
    // built.
    gravar_arquivo("texto.png", "não é imagem");
    abrir();
    j->app->dados_config["watermark_path"] = "texto.png";
    imprimir();
    // The person is told that nothing was printed, and why.
    ASSERT_EQ(j->dialogos.caixas.size(), 1u);
    EXPECT_EQ(ultima().titulo, "Erro");
    EXPECT_TRUE(ultima().texto.startsWith("Nada foi impresso: a página não pôde ser montada."));
    EXPECT_TRUE(ultima().texto.contains("texto.png")) << ultima().texto.toStdString();
    // The save comes before the page is built, so the settings are kept, bad path included, even
    // though nothing is printed.
    EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("watermark_path"),
              "texto.png");
    EXPECT_FALSE(QFile::exists("print_job.pdf"));
}

} // namespace

namespace {

// The job handed to the print service: the page's bytes (the same the job's file holds),
// named after its kind and number, never its patient; the spooler's way unless the setting
// asks for the PDF program.
TEST(ImprimirTrabalho, NomeDaEspecieENumeroEOsBytesDaPagina) {
    DiretorioDeTrabalho dir;
    Janela j;
    // The window was built before this list was set, so the queue's name is put into the chooser
    // directly.
    j.impressoras.lista = {{"recepcao"}, "recepcao", {}};
    j.app->comandos().impressoras->setEditText("recepcao");
    j.janela->show();
    j.linha("Paciente:")->setText("Maria Conceição");
    j.linha("Numero:")->setText("0042");
    const char* esperados[] = {"Medifolha — receita Nº 0042",
                               "Medifolha — receita de antimicrobiano Nº 0042",
                               "Medifolha — receituário de controle especial Nº 0042"};
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    // The prescriptions first.
    ASSERT_GE(static_cast<std::size_t>(j.app->escolha_tipo->count()), std::size(esperados));
    for (std::size_t i = 0; i < std::size(esperados); ++i) {
        j.escolher_tipo(static_cast<int>(i));
        // Written again after each change of kind, so the expected name does not depend on what
        // the change does to the field.
        j.linha("Numero:")->setText("0042");
        j.dialogos.respostas_pergunta.assign(4, true); // whatever the sheet asks, go on
        QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
        ASSERT_TRUE(j.aguardar_impressao());
        // The service keeps the jobs of earlier rounds, so round i must leave i + 1 of them;
        // exactly one is added per click.
        ASSERT_EQ(j.impressoras.trabalhos.size(), i + 1) << esperados[i];
        const saida::Trabalho& t = j.impressoras.trabalhos.back();
        EXPECT_EQ(t.nome, esperados[i]);
        EXPECT_EQ(t.nome.find("Maria"), std::string::npos);
        EXPECT_EQ(t.via, saida::Via::Spooler);
        QFile f(QString::fromStdString(t.arquivo));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << t.arquivo;
        const QByteArray arquivo = f.readAll();
        // The length is passed explicitly because PDF data may hold zero bytes, at which a plain C
        // string would end.
        EXPECT_EQ(arquivo, QByteArray(reinterpret_cast<const char*>(t.pdf.data()),
                                      static_cast<qsizetype>(t.pdf.size())));
    }
}

// "Imprimir pelo programa de PDF do Windows" on and no program answering: the box says so and
// offers the spooler; "Sim" sends the same page there, "Não" sends nothing more.
TEST(ImprimirTrabalho, SemProgramaDePdfOfereceImprimirDireto) {
    DiretorioDeTrabalho dir;
    Janela j;
    j.impressoras.lista = {{"recepcao"}, "recepcao", {}};
    j.app->comandos().impressoras->setEditText("recepcao");
    j.janela->show();
    j.app->dados_config[armazenamento::IMPRIMIR_PROGRAMA_PDF] = armazenamento::LIGADO;
    const saida::ResultadoEnvio sem_programa{
        false, "erro 31: nenhum aplicativo associado para imprimir arquivos PDF", true};

    for (const bool sim : {false, true}) {
        // Both answers are tried in the same window, so the records are emptied for the counts
        // below to cover one round only.
        j.impressoras.trabalhos.clear();
        j.dialogos.caixas.clear();
        j.dialogos.perguntas.clear();
        // Only the first job gets this failure; the one sent after "Sim" finds no prepared answer
        // left and succeeds.
        j.impressoras.respostas = {sem_programa};
        j.dialogos.respostas_pergunta = {sim};
        QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
        // The question appears only after the first job has failed, so it is awaited before the
        // end of the printing.
        ASSERT_TRUE(aguardar([&] { return !j.dialogos.perguntas.isEmpty(); }));
        ASSERT_TRUE(j.aguardar_impressao());
        EXPECT_TRUE(j.dialogos.perguntas[0].startsWith(
            "Erro ao processar impressão: erro 31: nenhum aplicativo associado"))
            << j.dialogos.perguntas[0].toStdString();
        EXPECT_TRUE(j.dialogos.perguntas[0].contains("Imprimir direto pela impressora"));
        if (!sim) {
            EXPECT_EQ(j.impressoras.trabalhos.size(), 1u);
            EXPECT_TRUE(j.dialogos.caixas.empty());
            continue;
        }
        // The second job reports its success later, through a box of its own.
        ASSERT_TRUE(aguardar([&] { return !j.dialogos.caixas.empty(); }));
        ASSERT_EQ(j.impressoras.trabalhos.size(), 2u);
        EXPECT_EQ(j.impressoras.trabalhos[0].via, saida::Via::ProgramaPdf);
        EXPECT_EQ(j.impressoras.trabalhos[1].via, saida::Via::Spooler);
        EXPECT_EQ(j.impressoras.trabalhos[1].pdf, j.impressoras.trabalhos[0].pdf);
        EXPECT_EQ(j.dialogos.caixas.back().texto, "Documento enviado para: recepcao");
    }
}

// Every job runs on the print worker, one thread that outlives the job (it draws with MuPDF for
// the spooler on Windows), never on the window's.
TEST(ImprimirTrabalho, TrabalhosNoFioDeImpressaoNuncaNoDaJanela) {
    struct NoFio : ImpressaoFixa {
        using ImpressaoFixa::ImpressaoFixa;
        saida::ResultadoEnvio enviar(const saida::Trabalho& t, const std::string& i) override {
            // Counted per thread: a thread id may be reused once its thread has ended, what a
            // thread has seen may not.
            thread_local int neste_fio = 0;
            // The list is filled on the print thread and read on the test's thread, so both sides
            // take this lock.
            const std::lock_guard trava(*mutex);
            fios->push_back({std::this_thread::get_id(), ++neste_fio});
            return ImpressaoFixa::enviar(t, i);
        }
        // The service is moved into the window and out of the test's reach, so it writes to the
        // test's own variables through these pointers. They must be set before the first job.
        std::mutex* mutex = nullptr;
        std::vector<std::pair<std::thread::id, int>>* fios = nullptr;
    };
    // Declared before the window, and so destroyed after it: the service points at both.
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, int>> fios;
    DiretorioDeTrabalho dir;
    ImpressaoFixa::Estado estado;
    estado.lista = {{"recepcao"}, "recepcao", {}};
    auto servico = std::make_unique<NoFio>(&estado);
    servico->mutex = &mutex;
    servico->fios = &fios;
    Janela j(std::move(servico));
    j.janela->show();
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
        ASSERT_TRUE(j.aguardar_impressao());
    }
    const std::lock_guard trava(mutex);
    ASSERT_EQ(fios.size(), 2u);
    EXPECT_NE(fios[0].first, std::this_thread::get_id());
    EXPECT_EQ(fios[1].first, fios[0].first);
    // One lasting thread gives counts such as 1 and then 2. A new thread for each job would give 1
    // and 1, even if the system reused the thread id.
    EXPECT_EQ(fios[1].second, fios[0].second + 1) << "each job on a thread of its own";
}

// The generic PDF printer's paper is Letter: the page the window prints arrives on A4, named
// for the queue by its kind and number.
TEST(ImprimirTrabalho, FilaCartaRecebeA4PelaJanela) {
    DiretorioDeTrabalho dir;
    ServidorCups cups;
    cups.adicionar_fila_pdf("carta");
    cups.definir_padrao("carta");
    Janela j(saida::criar_servico_impressao());
    j.janela->show();
    j.linha("Paciente:")->setText("Maria Conceição");
    j.linha("Numero:")->setText("77");
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(j.aguardar_impressao());
    ASSERT_TRUE(cups.aguardar_trabalhos("carta"));
    QProcess info;
    info.start("pdfinfo", {cups.arquivo_pdf("carta")});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString saida = QString::fromUtf8(info.readAllStandardOutput());
    // pdfinfo writes the name of a paper size it recognises in parentheses after the measurements.
    EXPECT_TRUE(saida.contains("(A4)")) << saida.toStdString();
    cups_job_t* trabalhos = nullptr;
    // The job has already finished, so completed jobs must be asked for too; the 0 includes the
    // jobs of every user.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabalhos, "carta", 0, CUPS_WHICHJOBS_ALL);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(trabalhos[0].title, "Medifolha — receita Nº 77");
    // CUPS allocated the array, titles included, so it is freed only after the last title is read.
    cupsFreeJobs(n, trabalhos);
}

} // namespace
