// The history at the front desk: Ctrl+H's window (search as typed, arrows, Enter repeats,
// reprint and PDF of the page as issued, Escape), the patient's name completed, the body's text
// models and the numbers taken from the history. The database is read back to check.
#include "app/janela_historico.h"
#include "app/modelos_texto.h"
#include "historico/historico.h"
#include "support/historico_janela.h"
#include "support/janela.h"
#include "support/leitor_pdf.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// Drives the history window and the helpers that read the same database, receitas.sqlite:
// completion of the patient's name, text models for the body and the next number. Tests seed the
// database through historico::Historico before the window is created, act by keys and clicks, and
// then check widgets, written files, recorded dialogs and the database itself. Answers to file,
// text and yes/no dialogs must be queued before the action that asks for them. Windows need to be
// active for shortcuts and focus to work, so opening them includes waiting for that.
const QString HOJE = QDate::currentDate().toString("dd/MM/yyyy");

// Types `texto` key by key, accented letters included (keyClicks takes ASCII only).
void digitar(QWidget* alvo, const QString& texto) {
    for (const QChar ch : texto) {
        for (const QEvent::Type tipo : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // The character travels in the event's text and the key code says nothing, so a field
            // inserts the letter. sendEvent() delivers straight to the widget and returns once it
            // has been handled.
            QKeyEvent tecla(tipo, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(alvo, &tecla);
        }
    }
}

// A file that cannot be opened reads as empty, so callers first assert that the file exists where
// that matters.
QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the number, patient and body vary. The date is the same for all pages, so a search by date
// finds them together, and the kind of sheet is left empty, which means the simple prescription.
documento::ConteudoPagina receita(const std::string& numero, const std::string& paciente,
                                  const std::string& corpo) {
    documento::ConteudoPagina c;
    c.numero = numero;
    c.data_emissao = "10/03/2026";
    c.paciente = paciente;
    c.descritivo = corpo;
    c.assinatura = "Dra. Ana Lima";
    c.especialidade = "Clínica médica";
    c.documento = "CRM 123";
    return c;
}

// The instant is ISO text ending in Z, so it is UTC and does not depend on the machine's time
// zone. It is separate from the issue date printed on the page.
historico::Evento salvo(const char* quando) {
    return {historico::Evento::Tipo::Salvo, "/tmp/x.pdf",
            QDateTime::fromString(QString::fromLatin1(quando), Qt::ISODate)};
}

class JanelaDoHistorico : public ::testing::Test {
protected:
    DiretorioDeTrabalho dir;
    std::unique_ptr<Janela> j;

    // Three prescriptions issued before the window opens, the newest last.
    void preparar_historico() {
        historico::Historico h(dir.arquivo("receitas.sqlite"));
        h.registrar(receita("7", "João Conceição", "Losartana 50 mg"), {},
                    salvo("2026-03-01T10:00:00Z"));
        auto controle = receita("8", "Maria Souza", "Clonazepam 2 mg");
        controle.tipo_receita = "controle_especial";
        controle.cpf = "529.982.247-25";
        controle.endereco_paciente = "Rua das Flores, 10";
        h.registrar(controle, controle.tipo_receita, salvo("2026-03-02T10:00:00Z"));
        h.registrar(receita("9", "Joana Prado", "Dipirona 1 g"), {}, salvo("2026-03-03T10:00:00Z"));
    }
    void abrir_janela() {
        j = std::make_unique<Janela>();
        j->janela->resize(1366, 768);
        j->janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j->janela.get()));
        QApplication::setActiveWindow(j->janela.get());
    }
    JanelaHistorico* ctrl_h() {
        // Back in the main window (offscreen, closing a window activates no other).
        QApplication::setActiveWindow(j->janela.get());
        QWidget* alvo = QApplication::focusWidget();
        QTest::keyClick(alvo ? alvo : j->linha("Paciente:"), Qt::Key_H, Qt::ControlModifier);
        JanelaHistorico* w = j->app->historico().janela;
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        }
        return w;
    }
    static QStringList linhas(const JanelaHistorico* w) {
        QStringList l;
        for (int i = 0; i < w->lista->count(); ++i)
            l << w->lista->texto(i);
        return l;
    }
};

TEST_F(JanelaDoHistorico, CtrlHBuscaEnquantoDigitaSetasEEnterRepete) {
    preparar_historico();
    abrir_janela();
    JanelaHistorico* w = ctrl_h();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Histórico de receitas");
    EXPECT_EQ(QApplication::focusWidget(), w->busca);
    // The search's clear button, an icon alone, is named for a screen reader.
    const auto limpar = w->busca->findChildren<QToolButton*>();
    ASSERT_FALSE(limpar.isEmpty());
    for (const QToolButton* b : limpar)
        EXPECT_EQ(b->accessibleName(), "Limpar a busca");
    // Newest first.
    EXPECT_EQ(linhas(w), QStringList({"Nº 9  ·  10/03/2026  ·  Simples  ·  Joana Prado",
                                      "Nº 8  ·  10/03/2026  ·  Controle especial  ·  Maria Souza",
                                      "Nº 7  ·  10/03/2026  ·  Simples  ·  João Conceição"}));
    // Fits a laptop's screen.
    EXPECT_LE(w->width(), 1366);
    EXPECT_LE(w->height(), 768);

    const struct {
        const char* termo;
        int achadas;
    } buscas[] = {{"joao", 1}, {"JO", 2}, {"8", 1}, {"10/03", 3}, {"xyz", 0}};
    for (const auto& b : buscas) {
        SCOPED_TRACE(b.termo);
        w->busca->clear();
        QTest::keyClicks(w->busca, b.termo);
        EXPECT_EQ(w->lista->count(), b.achadas);
        EXPECT_EQ(w->repetir->isEnabled(), b.achadas > 0);
    }
    EXPECT_TRUE(w->situacao->isVisible());
    EXPECT_EQ(w->situacao->text(), "Nenhuma receita encontrada.");

    // Arrows move the list; the focus stays where the person types.
    w->busca->clear();
    digitar(w->busca, QStringLiteral("jo"));
    ASSERT_EQ(w->lista->count(), 2);
    EXPECT_EQ(w->lista->currentRow(), 0);
    QTest::keyClick(w->busca, Qt::Key_Down);
    EXPECT_EQ(w->lista->currentRow(), 1);
    EXPECT_EQ(QApplication::focusWidget(), w->busca);
    QTest::keyClick(w->busca, Qt::Key_Up);
    QTest::keyClick(w->busca, Qt::Key_Down);
    // The selected page is drawn.
    w->desenhar_pagina();
    EXPECT_FALSE(w->pagina->pixmap().isNull());

    // Enter repeats João's prescription with today's date and the next number, and closes.
    QTest::keyClick(w->busca, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(j->app->historico().janela, nullptr);
    EXPECT_EQ(j->linha("Paciente:")->text(), "João Conceição");
    EXPECT_EQ(j->descritivo()->toPlainText(), "Losartana 50 mg");
    EXPECT_EQ(j->data()->text(), HOJE);
    EXPECT_EQ(j->linha("Numero:")->text(), "10");
    EXPECT_EQ(j->linha("Assinatura:")->text(), "Dra. Ana Lima");
}

// Every match is within the keys' reach: the list reads on as it is scrolled, a prescription
// recorded meanwhile neither repeats a row nor hides one, and the line under the list says how
// many there are.
TEST_F(JanelaDoHistorico, TodasAsReceitasAchadasAoRolarALista) {
    {
        historico::Historico h(dir.arquivo("receitas.sqlite"));
        preencher_historico(h, 534);
    }
    abrir_janela();
    JanelaHistorico* w = ctrl_h();
    ASSERT_NE(w, nullptr);
    const struct {
        const char* termo;
        const char* primeira;
        const char* contagem;
        std::size_t todas;
    } buscas[] = {
        {"", "Nº 534  ·  05/01/2026  ·  Simples  ·  Paciente 534 Prado",
         "100 de 534 receitas — role a lista para ver as mais antigas", 534},
        // With the page recorded meanwhile.
        {"prado", "Nº 535  ·  10/03/2026  ·  Simples  ·  Paciente 535 Prado",
         "100 de 535 receitas — role a lista para ver as mais antigas", 535},
    };
    for (const auto& b : buscas) {
        SCOPED_TRACE(b.termo);
        w->busca->clear();
        QTest::keyClicks(w->busca, b.termo);
        EXPECT_EQ(w->lista->texto(0).toStdString(), b.primeira);
        EXPECT_TRUE(w->contagem->isVisible());
        // Counted once the typing rests.
        EXPECT_EQ(w->contagem->text().toStdString(),
                  "Mais de 100 receitas — role a lista para ver as mais antigas");
        EXPECT_TRUE(aguardar([&] { return w->contagem->text().toStdString() == b.contagem; }))
            << w->contagem->text().toStdString();
        if (b.todas == 534) {
            // Another window records a page while this list is open: the newest, above.
            historico::Historico outra(dir.arquivo("receitas.sqlite"));
            outra.registrar(receita("535", "Paciente 535 Prado", "Dipirona"), {},
                            salvo("2026-06-01T10:00:00Z"));
        }
        const std::vector<qlonglong> ids = rolar_ate_o_fim(w);
        ASSERT_EQ(ids.size(), b.todas);
        EXPECT_EQ(std::set<qlonglong>(ids.begin(), ids.end()).size(), ids.size()) << "a row twice";
        EXPECT_EQ(w->lista->currentRow(), static_cast<int>(b.todas) - 1);
        EXPECT_EQ(w->lista->texto(w->lista->currentRow()).toStdString(),
                  "Nº 1  ·  05/01/2026  ·  Simples  ·  Paciente 1 Prado");
        EXPECT_EQ(w->contagem->text().toStdString(), std::to_string(b.todas) + " receitas");
    }
    // The oldest is there to use: Enter repeats it.
    QTest::keyClick(w->busca, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(j->linha("Paciente:")->text(), "Paciente 1 Prado");

    // Few: all at once, and said so.
    w = ctrl_h();
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(w->busca, "535");
    EXPECT_EQ(w->lista->count(), 1);
    EXPECT_EQ(w->contagem->text().toStdString(), "1 receita");
    w->busca->clear();
    QTest::keyClicks(w->busca, "xyz");
    EXPECT_FALSE(w->contagem->isVisible());
}

TEST_F(JanelaDoHistorico, RepetirTrazOTipoDeFolhaEOsDadosDoPacienteEscapeFecha) {
    preparar_historico();
    abrir_janela();
    JanelaHistorico* w = ctrl_h();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->busca, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(j->app->historico().janela, nullptr);

    w = ctrl_h();
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(w->busca, "maria");
    ASSERT_EQ(w->lista->count(), 1);
    QTest::mouseClick(w->repetir, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(j->app->historico().janela, nullptr);
    EXPECT_EQ(j->app->escolha_tipo->currentIndex(), 2);
    EXPECT_EQ(j->linha("CPF:")->text(), "529.982.247-25");
    EXPECT_EQ(j->linha("Endereço do paciente:")->text(), "Rua das Flores, 10");
    EXPECT_TRUE(j->linha("CPF:")->isVisible());
    const documento::ConteudoPagina c = j->app->conteudo_pagina();
    EXPECT_EQ(c.tipo_receita, "controle_especial");
    EXPECT_EQ(c.cpf, "529.982.247-25");
    EXPECT_EQ(c.numero, "10");
}

TEST_F(JanelaDoHistorico, ReimprimirESalvarPdfEmitemAPaginaComoFoiEmitida) {
    // A page issued with a logo, from the window.
    const QString logo = dir.arquivo("logo.png");
    QImage vermelho(60, 30, QImage::Format_RGB32);
    vermelho.fill(Qt::red);
    ASSERT_TRUE(vermelho.save(logo, "PNG"));
    abrir_janela();
    j->app->dados_config[armazenamento::LOGO_PATH] = logo.toStdString();
    j->app->dados_config[armazenamento::ENDERECO_CONSULTORIO] = "Rua A, 1";
    j->linha("Numero:")->setText("31");
    j->linha("Paciente:")->setText("Ana Beatriz");
    j->descritivo()->setPlainText("Amoxicilina 500 mg");
    j->dialogos.respostas_arquivo << dir.arquivo("emitida.pdf");
    QTest::mouseClick(j->app->comandos().salvar, Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(dir.arquivo("emitida.pdf")));

    // The clinic changes its logo and address since.
    QImage azul(40, 40, QImage::Format_RGB32);
    azul.fill(Qt::blue);
    ASSERT_TRUE(azul.save(logo, "PNG"));
    j->app->dados_config[armazenamento::ENDERECO_CONSULTORIO] = "Av. Nova, 99";
    j->dialogos.caixas.clear();

    JanelaHistorico* w = ctrl_h();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->lista->count(), 1);
    j->dialogos.respostas_arquivo << dir.arquivo("de_novo.pdf");
    // Alt+P presses "Salvar PDF" (a button pressed by its letter shows itself pressed first).
    QTest::keyClick(w->busca, Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(aguardar([&] { return QFile::exists(dir.arquivo("de_novo.pdf")); }));
    const PdfLido emitida(ler(dir.arquivo("emitida.pdf")));
    const PdfLido de_novo(ler(dir.arquivo("de_novo.pdf")));
    EXPECT_EQ(de_novo.fluxo_conteudo(), emitida.fluxo_conteudo());
    EXPECT_EQ(de_novo.renderizar(1.0), emitida.renderizar(1.0));

    j->app->comandos().impressoras->setEditText("recepcao");
    QTest::mouseClick(w->reimprimir, Qt::LeftButton);
    ASSERT_TRUE(j->aguardar_impressao());
    ASSERT_EQ(j->impressoras.enviados.size(), 1u);
    EXPECT_EQ(j->impressoras.enviados[0].second, "recepcao");
    EXPECT_EQ(
        PdfLido(ler(QString::fromStdString(j->impressoras.enviados[0].first))).fluxo_conteudo(),
        emitida.fluxo_conteudo());
    // The job itself is the page as saved, byte for byte, named as it was issued.
    ASSERT_EQ(j->impressoras.trabalhos.size(), 1u);
    const QByteArray salva = ler(dir.arquivo("emitida.pdf"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(j->impressoras.trabalhos[0].pdf.data()),
                         static_cast<qsizetype>(j->impressoras.trabalhos[0].pdf.size())),
              salva);
    EXPECT_EQ(j->impressoras.trabalhos[0].nome, "Medifolha — receita Nº 31");
    ASSERT_EQ(j->dialogos.caixas.size(), 2u);
    EXPECT_EQ(j->dialogos.caixas[0].texto, "Medifolha salvo!");
    EXPECT_EQ(j->dialogos.caixas[1].titulo, "Impressão");
    EXPECT_NE(j->app->historico().janela, nullptr); // reprinting keeps the window

    // One prescription, three events.
    historico::Historico h(dir.arquivo("receitas.sqlite"));
    const auto lista = h.buscar({});
    ASSERT_EQ(lista.size(), 1u);
    const auto eventos = h.ler(lista[0].id).eventos;
    ASSERT_EQ(eventos.size(), 3u);
    EXPECT_EQ(QString::fromStdString(eventos[1].destino),
              QFileInfo(dir.arquivo("de_novo.pdf")).absoluteFilePath());
    EXPECT_EQ(eventos[2].tipo, historico::Evento::Tipo::Impresso);
    EXPECT_EQ(eventos[2].destino, "recepcao");
}

// A patient's pages in one PDF, and a copy of the whole history, from the window's keys; a
// folder that cannot take the file is said in a box and nothing is left behind.
TEST_F(JanelaDoHistorico, ExportarPacienteECopiarOHistorico) {
    preparar_historico();
    {
        historico::Historico h(dir.arquivo("receitas.sqlite"));
        h.registrar(receita("10", "Maria Souza", "Sertralina 50 mg"), {},
                    salvo("2026-03-04T10:00:00Z"));
    }
    abrir_janela();
    JanelaHistorico* w = ctrl_h();
    ASSERT_NE(w, nullptr);
    digitar(w->busca, "maria");
    ASSERT_EQ(w->lista->count(), 2);

    j->dialogos.respostas_arquivo << dir.arquivo("maria.pdf");
    QTest::keyClick(w->busca, Qt::Key_X, Qt::AltModifier);
    // Made on the worker: the box says when it is done.
    ASSERT_TRUE(aguardar([&] { return !j->dialogos.caixas.empty(); }));
    const PdfLido exportado(ler(dir.arquivo("maria.pdf")));
    // The special-control sheet's two copies, then the simple one.
    EXPECT_EQ(exportado.paginas(), 3);
    EXPECT_EQ(j->dialogos.caixas.back().texto,
              "Todas as receitas emitidas para Maria Souza foram salvas no PDF, na ordem em que "
              "foram emitidas.");

    j->dialogos.respostas_arquivo << dir.arquivo("copia.sqlite");
    QTest::keyClick(w->busca, Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(aguardar([&] { return QFile::exists(dir.arquivo("copia.sqlite")); }));
    {
        historico::Historico copia(dir.arquivo("copia.sqlite"));
        EXPECT_EQ(copia.buscar({}).size(), 4u);
    }

    const auto caixas = j->dialogos.caixas.size();
    j->dialogos.respostas_arquivo << dir.arquivo("nao-existe/copia.sqlite");
    QTest::keyClick(w->busca, Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(aguardar([&] { return j->dialogos.caixas.size() == caixas + 1; }));
    EXPECT_TRUE(j->dialogos.caixas.back().texto.startsWith("A cópia do histórico não foi salva."))
        << j->dialogos.caixas.back().texto.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.arquivo("nao-existe")));
}

// The export is made while the window goes on: its progress is in the window's line, its
// button cancels it meanwhile (nothing is written then), and a failure is said in a box.
TEST_F(JanelaDoHistorico, ExportarPacienteEmSegundoPlanoComProgressoECancelavel) {
    {
        historico::Historico h(dir.arquivo("receitas.sqlite"));
        h.em_lote([&] {
            for (int n = 1; n <= 30; ++n)
                h.registrar(receita(std::to_string(100 + n), "Maria Souza", "Sertralina 50 mg"), {},
                            salvo("2026-03-04T10:00:00Z"));
        });
    }
    abrir_janela();
    JanelaHistorico* w = ctrl_h();
    ASSERT_NE(w, nullptr);
    digitar(w->busca, "maria");
    ASSERT_EQ(w->lista->count(), 30);
    EXPECT_FALSE(w->linha_exportacao->isVisible());

    // Clicked, and at once back to the window: nothing written yet, the line says where it is.
    j->dialogos.respostas_arquivo << dir.arquivo("cancelada.pdf");
    QTest::mouseClick(w->exportar_paciente, Qt::LeftButton);
    EXPECT_TRUE(w->linha_exportacao->isVisible());
    EXPECT_EQ(w->linha_exportacao->text().toStdString(),
              "Exportando as receitas de Maria Souza: 0 de 30…");
    EXPECT_EQ(w->exportar_paciente->text().toStdString(), "Cancelar e&xportação");
    // The window answers meanwhile.
    QTest::keyClick(w->busca, Qt::Key_Down);
    EXPECT_EQ(w->lista->currentRow(), 1);
    // Clicked again, it cancels.
    QTest::mouseClick(w->exportar_paciente, Qt::LeftButton);
    EXPECT_EQ(w->linha_exportacao->text().toStdString(),
              "Exportação cancelada: nenhum arquivo foi salvo.");
    EXPECT_EQ(w->exportar_paciente->text().toStdString(), "E&xportar paciente…");
    QTest::qWait(200);
    EXPECT_FALSE(QFileInfo::exists(dir.arquivo("cancelada.pdf")));
    EXPECT_TRUE(j->dialogos.caixas.empty());

    // To the end (Alt+X): the count moves on, then the box.
    j->dialogos.respostas_arquivo << dir.arquivo("maria.pdf");
    QTest::keyClick(w->busca, Qt::Key_X, Qt::AltModifier);
    ASSERT_TRUE(aguardar([&] { return w->linha_exportacao->isVisible(); }));
    QStringList vistas;
    ASSERT_TRUE(aguardar([&] {
        if (vistas.isEmpty() || vistas.back() != w->linha_exportacao->text())
            vistas << w->linha_exportacao->text();
        return !j->dialogos.caixas.empty();
    }));
    EXPECT_GE(vistas.size(), 2) << vistas.join(" | ").toStdString();
    EXPECT_EQ(j->dialogos.caixas.back().titulo.toStdString(), "Sucesso");
    EXPECT_EQ(PdfLido(ler(dir.arquivo("maria.pdf"))).paginas(), 30);
    EXPECT_FALSE(w->linha_exportacao->isVisible());

    // A folder that cannot take it: said in a box, nothing left behind.
    j->dialogos.respostas_arquivo << dir.arquivo("nao-existe/maria.pdf");
    QTest::keyClick(w->busca, Qt::Key_X, Qt::AltModifier);
    ASSERT_TRUE(aguardar([&] { return j->dialogos.caixas.size() == 2; }));
    EXPECT_EQ(j->dialogos.caixas[1].titulo.toStdString(), "Erro");
    EXPECT_TRUE(
        j->dialogos.caixas[1].texto.startsWith("As receitas do paciente não foram exportadas."))
        << j->dialogos.caixas[1].texto.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.arquivo("nao-existe")));
}

TEST_F(JanelaDoHistorico, NomeDoPacienteCompletaEPreencheOQueAFolhaGuarda) {
    preparar_historico();
    abrir_janela();
    j->escolher_tipo(2); // controle especial: CPF and address
    QLineEdit* paciente = j->linha("Paciente:");
    paciente->clear();
    paciente->setFocus();
    digitar(paciente, QStringLiteral("ma"));
    QAbstractItemView* popup = j->app->preenchimento().completar_paciente->popup();
    ASSERT_TRUE(popup->isVisible());
    ASSERT_EQ(popup->model()->rowCount(), 1);
    EXPECT_EQ(popup->model()->index(0, 0).data().toString(), "Maria Souza");
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(paciente->text(), "Maria Souza");
    EXPECT_EQ(j->linha("CPF:")->text(), "529.982.247-25");
    EXPECT_EQ(j->linha("Endereço do paciente:")->text(), "Rua das Flores, 10");

    // Accents and case do not matter; one letter is too few.
    paciente->clear();
    digitar(paciente, QStringLiteral("J"));
    EXPECT_FALSE(popup->isVisible());
    digitar(paciente, QStringLiteral("OA"));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->model()->rowCount(), 2); // Joana Prado, João Conceição
}

TEST_F(JanelaDoHistorico, ModelosDeTextoSalvosInseridosComCtrlEspacoRenomeadosExcluidos) {
    abrir_janela();
    QPlainTextEdit* corpo = j->descritivo();
    ModelosTexto* m = j->app->historico().modelos_texto;
    ASSERT_NE(m, nullptr);
    // In the body's context menu.
    EXPECT_TRUE(corpo->actions().contains(m->acao_salvar));
    EXPECT_TRUE(corpo->actions().contains(m->acao_gerenciar));

    // The selection only.
    corpo->setPlainText("Paciente em jejum\nDipirona 500 mg\nTomar se dor");
    QTextCursor c = corpo->textCursor();
    c.setPosition(18);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    corpo->setTextCursor(c);
    j->dialogos.respostas_texto << "Dipirona adulto";
    m->acao_salvar->trigger();
    ASSERT_EQ(j->dialogos.pedidos_texto.size(), 1);
    EXPECT_EQ(j->dialogos.pedidos_texto[0], "Dipirona 500 mg"); // the first line, as a start
    // The whole text when nothing is selected.
    corpo->setPlainText("Amoxicilina 500 mg\n1 cápsula de 8/8 h");
    j->dialogos.respostas_texto << "Amoxicilina";
    m->acao_salvar->trigger();
    {
        historico::Historico h(dir.arquivo("receitas.sqlite"));
        const auto modelos = h.modelos();
        ASSERT_EQ(modelos.size(), 2u);
        EXPECT_EQ(modelos[1].nome, "Dipirona adulto");
        EXPECT_EQ(modelos[1].texto, "Dipirona 500 mg\nTomar se dor");
        EXPECT_EQ(modelos[0].texto, "Amoxicilina 500 mg\n1 cápsula de 8/8 h");
    }

    // Ctrl+Space lists the models for the word before the cursor; Enter puts it there.
    corpo->setPlainText("Uso oral:\ndip");
    corpo->moveCursor(QTextCursor::End);
    corpo->setFocus();
    QTest::keyClick(corpo, Qt::Key_Space, Qt::ControlModifier);
    QListWidget* lista = m->lista();
    ASSERT_NE(lista, nullptr);
    ASSERT_TRUE(lista->isVisible());
    ASSERT_EQ(lista->count(), 1);
    QTest::keyClick(lista, Qt::Key_Return);
    EXPECT_EQ(corpo->toPlainText(), "Uso oral:\nDipirona 500 mg\nTomar se dor");
    EXPECT_EQ(QApplication::focusWidget(), corpo);
    // One step of undo.
    QTest::keyClick(corpo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(corpo->toPlainText(), "Uso oral:\ndip");

    // With no word, every model; arrows choose; Escape leaves the text alone.
    corpo->setPlainText("");
    QTest::keyClick(corpo, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_NE(m->lista(), nullptr);
    EXPECT_EQ(m->lista()->count(), 2);
    QTest::keyClick(m->lista(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(m->lista(), nullptr);
    EXPECT_EQ(corpo->toPlainText(), "");
    // No model for the word: nothing listed.
    corpo->setPlainText("xyz");
    corpo->moveCursor(QTextCursor::End);
    QTest::keyClick(corpo, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(m->lista(), nullptr);

    // Renamed and deleted in the models' window.
    m->acao_gerenciar->trigger();
    auto* g = qobject_cast<GerenciadorModelos*>(m->gerenciador());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->lista->count(), 2);
    g->lista->setCurrentRow(0);
    j->dialogos.respostas_texto << "Amoxi 8/8";
    QTest::mouseClick(g->botao_renomear, Qt::LeftButton);
    g->lista->setCurrentRow(1);
    j->dialogos.respostas_pergunta = {true};
    QTest::mouseClick(g->botao_excluir, Qt::LeftButton);
    EXPECT_EQ(g->lista->count(), 1);
    historico::Historico h(dir.arquivo("receitas.sqlite"));
    const auto modelos = h.modelos();
    ASSERT_EQ(modelos.size(), 1u);
    EXPECT_EQ(modelos[0].nome, "Amoxi 8/8");
}

TEST_F(JanelaDoHistorico, NumeroSeguinteDoHistoricoENumeroUsadoPerguntaAntes) {
    preparar_historico();
    abrir_janela();
    // The history's highest number wins over the last one remembered.
    j->linha("Paciente:")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(j->linha("Numero:")->text(), "10");

    // A number another prescription holds is said under the picture...
    j->linha("Numero:")->setText("8");
    j->linha("Paciente:")->setText("Pedro");
    j->descritivo()->setPlainText("Outra coisa");
    j->app->atualizar_preview();
    // Asked off the window's thread: it comes a moment later.
    EXPECT_TRUE(aguardar([&] {
        return j->app->painel().situacao->toolTip().contains(
            "Número já usado na receita de 10/03/2026 para Maria Souza");
    })) << j->app->painel().situacao->toolTip().toStdString();
    // ...and issuing it asks first: "Não" issues nothing.
    j->dialogos.respostas_arquivo << dir.arquivo("a.pdf");
    j->dialogos.respostas_pergunta = {false};
    QTest::mouseClick(j->app->comandos().salvar, Qt::LeftButton);
    ASSERT_EQ(j->dialogos.perguntas.size(), 1);
    EXPECT_TRUE(j->dialogos.perguntas[0].startsWith(
        "Número já usado na receita de 10/03/2026 para Maria Souza"));
    EXPECT_EQ(j->dialogos.dialogos_arquivo, 0);
    j->app->comandos().impressoras->setEditText("recepcao");
    j->dialogos.respostas_pergunta = {false};
    QTest::mouseClick(j->app->comandos().imprimir, Qt::LeftButton);
    EXPECT_TRUE(j->impressoras.enviados.empty());
    // "Sim" issues it.
    j->dialogos.respostas_pergunta = {true};
    QTest::mouseClick(j->app->comandos().salvar, Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(dir.arquivo("a.pdf")));

    // A number free: nothing said, nothing asked.
    j->linha("Numero:")->setText("11");
    j->app->atualizar_preview();
    EXPECT_FALSE(j->app->painel().situacao->toolTip().contains("Número já usado"));
    const int perguntas = j->dialogos.perguntas.size();
    j->dialogos.respostas_arquivo << dir.arquivo("b.pdf");
    QTest::mouseClick(j->app->comandos().salvar, Qt::LeftButton);
    EXPECT_EQ(j->dialogos.perguntas.size(), perguntas);
    EXPECT_TRUE(QFile::exists(dir.arquivo("b.pdf")));
}

TEST_F(JanelaDoHistorico, PaginaSalvaEntraNoHistoricoMesmoSemGuardarOsValores) {
    ASSERT_TRUE(QDir().mkdir("dados_salvos.json"));
    abrir_janela();
    j->linha("Numero:")->setText("55");
    j->linha("Paciente:")->setText("Ana");
    j->dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    QTest::mouseClick(j->app->comandos().salvar, Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(dir.arquivo("receita.pdf")));
    ASSERT_EQ(j->dialogos.caixas.size(), 1u);
    EXPECT_EQ(j->dialogos.caixas[0].titulo, "Erro");
    EXPECT_TRUE(j->dialogos.caixas[0].texto.contains("não puderam ser guardados"));
    historico::Historico h(dir.arquivo("receitas.sqlite"));
    const auto lista = h.buscar({});
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].numero, "55");
    EXPECT_EQ(lista[0].paciente, "Ana");
}

} // namespace

namespace {

TEST(NumeroDaNovaReceita, OMaiorEntreOHistoricoEOUltimoLembrado) {
    const struct {
        const char* lembrado;
        const char* proximo;
    } casos[] = {
        {"0005", "0010"}, // the history's is higher; the zeros in front stay
        {"41", "42"},     // issued before there was a history
        {"A-12", "10"},   // not a number: the history's
        {"", "10"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.lembrado);
        DiretorioDeTrabalho dir;
        {
            historico::Historico h(dir.arquivo("receitas.sqlite"));
            h.registrar(receita("9", "Ana", "Dipirona"), {}, salvo("2026-03-01T10:00:00Z"));
            h.registrar(receita("B-3", "Bia", "Dipirona"), {}, salvo("2026-03-02T10:00:00Z"));
        }
        armazenamento::gravar_dados(QString::fromLatin1(armazenamento::CONFIG_FILE),
                                    {{"Numero:", c.lembrado}});
        Janela j;
        j.app->preenchimento().nova_receita();
        EXPECT_EQ(j.linha("Numero:")->text(), c.proximo);
    }
}

} // namespace

// Each kind of document through the history: listed with the kind's name, found by a word of
// it, saved again and reprinted as the page issued, repeated into the form with its rows.
TEST_F(JanelaDoHistorico, CadaTipoDeDocumentoListadoAchadoReemitidoERepetido) {
    const struct {
        const char* tipo;
        const char* palavra; // typed in the search
        const char* nome;    // as the list shows it
        void (*preencher)(documento::ConteudoPagina&);
    } casos[] = {
        {"atestado", "atestado", "Atestado",
         [](documento::ConteudoPagina& c) {
             c.dias_afastamento = "3";
             c.inicio_afastamento = "10/03/2026";
             c.cid = "J11";
             c.cid_autorizado = "1";
         }},
        {"comparecimento", "declaração", "Comparecimento",
         [](documento::ConteudoPagina& c) {
             c.horario_chegada = "08:30";
             c.horario_saida = "10:15";
             c.acompanhante_de = "Pedro Lima";
         }},
        {"exames", "EXAME", "Exames",
         [](documento::ConteudoPagina& c) {
             c.descritivo = "Hemograma completo\nGlicemia de jejum";
             c.indicacao_clinica = "Check-up anual";
             c.cid = "Z00";
         }},
        {"encaminhamento", "encam", "Encaminhamento",
         [](documento::ConteudoPagina& c) {
             c.descritivo = "Dor lombar há 3 meses, sem melhora.";
             c.encaminhado_a = "Ortopedia";
         }},
    };
    // A page of each kind issued before, as the window records it, and its saved file.
    std::vector<documento::ConteudoPagina> emitidas;
    {
        historico::Historico h(dir.arquivo("receitas.sqlite"));
        h.registrar(receita("20", "Rita Moura", "Dipirona 1 g"), {}, salvo("2026-03-01T10:00:00Z"));
        int n = 21;
        for (const auto& caso : casos) {
            documento::ConteudoPagina c =
                receita(std::to_string(n), std::string("Rita Moura ") + caso.tipo, "");
            c.tipo_receita = caso.tipo;
            caso.preencher(c);
            const std::vector<unsigned char> pdf = documento::compor_pagina(c);
            QFile f(dir.arquivo(QStringLiteral("%1.pdf").arg(caso.tipo)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(pdf.data()), std::ssize(pdf));
            f.close();
            h.registrar(c, c.tipo_receita,
                        salvo(QStringLiteral("2026-03-0%1T10:00:00Z").arg(n - 19).toLatin1()));
            emitidas.push_back(c);
            ++n;
        }
    }
    abrir_janela();
    j->app->comandos().impressoras->setEditText("recepcao");
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const auto& caso = casos[i];
        SCOPED_TRACE(caso.tipo);
        JanelaHistorico* w = ctrl_h();
        ASSERT_NE(w, nullptr);
        digitar(w->busca, QString::fromUtf8(caso.palavra));
        ASSERT_EQ(linhas(w),
                  QStringList({QStringLiteral("Nº %1  ·  10/03/2026  ·  %2  ·  Rita Moura %3")
                                   .arg(21 + i)
                                   .arg(caso.nome, caso.tipo)}));
        const QByteArray salva = ler(dir.arquivo(QStringLiteral("%1.pdf").arg(caso.tipo)));

        // "Salvar PDF" writes the page as issued, byte for byte.
        const QString de_novo = dir.arquivo(QStringLiteral("%1_de_novo.pdf").arg(caso.tipo));
        j->dialogos.respostas_arquivo << de_novo;
        QTest::mouseClick(w->salvar_pdf, Qt::LeftButton);
        ASSERT_TRUE(aguardar([&] { return QFile::exists(de_novo) && !ler(de_novo).isEmpty(); }));
        EXPECT_EQ(ler(de_novo), salva);

        // The reprint's job is the same bytes.
        const std::size_t antes = j->impressoras.trabalhos.size();
        QTest::mouseClick(w->reimprimir, Qt::LeftButton);
        ASSERT_TRUE(aguardar([&] { return j->impressoras.trabalhos.size() > antes; }));
        const auto& trabalho = j->impressoras.trabalhos.back().pdf;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(trabalho.data()),
                             static_cast<qsizetype>(trabalho.size())),
                  salva);

        // "Repetir": the form takes the kind and every value of its rows (dates are today's,
        // the number the next one).
        const auto tipos = documento::tipos_de_documento();
        const bool oferecido = std::ranges::any_of(
            tipos, [&](const documento::TipoDocumento* t) { return t->valor == caso.tipo; });
        QTest::mouseClick(w->repetir, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(j->app->historico().janela, nullptr);
        if (!oferecido)
            continue; // the chooser does not list it yet: repeated as the simple sheet
        const documento::ConteudoPagina c = j->app->conteudo_pagina();
        EXPECT_EQ(c.tipo_receita, caso.tipo);
        for (const documento::Campo& campo : documento::tipo_de_documento(caso.tipo).campos) {
            if (campo.tipo == documento::TipoCampo::Data ||
                campo.na_pagina == &documento::ConteudoPagina::numero)
                continue;
            EXPECT_EQ(c.*campo.na_pagina, emitidas[i].*campo.na_pagina) << campo.caption;
        }
    }
    // The simple prescription by its name, and the name's word still finds every kind.
    JanelaHistorico* w = ctrl_h();
    ASSERT_NE(w, nullptr);
    digitar(w->busca, QStringLiteral("simples"));
    EXPECT_EQ(linhas(w), QStringList({"Nº 20  ·  10/03/2026  ·  Simples  ·  Rita Moura"}));
    w->busca->clear();
    digitar(w->busca, QStringLiteral("moura"));
    EXPECT_EQ(w->lista->count(), 5);
}
