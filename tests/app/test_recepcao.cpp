// A day at the front desk: a new prescription in one key, the keyboard alone, a screen reader,
// the date as people paste it, and the lines under the picture.
#include "app/painel_preview.h"
#include "settings/configuracoes.h"
#include "support/janela.h"

#include "app/campos.h"
#include "app/formulario.h"
#include "preview/preview.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

const QString DATA = "Data Emissão (DD/MM/AAAA):";

// The prescriber's rows filled, a number issued: the form as it opens on a working day.
void gravar_dia_anterior(const std::string& numero, bool com_assinatura = true) {
    armazenamento::Mapa m;
    m["Numero:"] = numero;
    m["Data Emissão (DD/MM/AAAA):"] = "02/01/2024";
    m["Paciente:"] = "Maria Souza";
    m["Descritivo da receita:"] = "Dipirona 500 mg";
    m["Assinatura:"] = com_assinatura ? "Dra. Ana Lima" : "";
    m["Especialidade:"] = "Pediatria";
    m["Documento:"] = "CRM 12345";
    armazenamento::gravar_dados(QString::fromLatin1(armazenamento::CONFIG_FILE), m);
}

struct Mostrada {
    explicit Mostrada(Janela& j) : j(j) {
        j.janela->resize(1366, 768);
        j.janela->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        QApplication::setActiveWindow(j.janela.get());
    }
    Janela& j;
};

TEST(Recepcao, NovaReceitaComCtrlNEComOBotao) {
    const struct {
        const char* ultimo;
        const char* proximo;
    } casos[] = {{"41", "42"}, {"0099", "0100"}, {"A-12", ""}, {"", ""}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ultimo);
        DiretorioDeTrabalho dir;
        gravar_dia_anterior(c.ultimo);
        Janela j;
        Mostrada m(j);
        // The form still opens with the last values.
        EXPECT_EQ(j.linha("Paciente:")->text(), "Maria Souza");
        j.linha("Especialidade:")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(j.linha("Numero:")->text(), c.proximo);
        EXPECT_EQ(j.data()->text(), QDate::currentDate().toString("dd/MM/yyyy"));
        EXPECT_EQ(j.linha("Paciente:")->text(), "");
        EXPECT_EQ(j.descritivo()->toPlainText(), "");
        EXPECT_EQ(j.linha("Assinatura:")->text(), "Dra. Ana Lima");
        EXPECT_EQ(j.linha("Especialidade:")->text(), "Pediatria");
        EXPECT_EQ(j.linha("Documento:")->text(), "CRM 12345");
        EXPECT_EQ(QApplication::focusWidget(), j.linha("Paciente:"));
        // Nothing issued since: a second new prescription takes the same number.
        j.app->comandos().nova_receita->setFocus(Qt::TabFocusReason);
        QTest::keyClick(j.app->comandos().nova_receita, Qt::Key_Return);
        EXPECT_EQ(j.linha("Numero:")->text(), c.proximo);
        EXPECT_EQ(QApplication::focusWidget(), j.linha("Paciente:"));
    }
}

TEST(Recepcao, NovaReceitaEsqueceOEnderecoDoPacienteOculto) {
    DiretorioDeTrabalho dir;
    gravar_dia_anterior("7");
    Janela j;
    j.app->dados_config["Endereço do paciente:"] = "Rua A, 1"; // kept while the row is hidden
    j.app->preenchimento().nova_receita();
    j.app->salvar_dados();
    EXPECT_EQ(j.app->dados_config.valor("Endereço do paciente:"), "");
    EXPECT_EQ(j.app->dados_config.valor("Numero:"), "8");
}

TEST(Recepcao, FocoInicialOndeSeDigitaPrimeiro) {
    for (bool com_assinatura : {true, false}) {
        SCOPED_TRACE(com_assinatura);
        DiretorioDeTrabalho dir;
        gravar_dia_anterior("1", com_assinatura);
        Janela j;
        Mostrada m(j);
        EXPECT_EQ(QApplication::focusWidget(),
                  j.linha(com_assinatura ? "Paciente:" : "Assinatura:"));
        QTest::keyClicks(QApplication::focusWidget(), "X");
        EXPECT_TRUE(j.linha(com_assinatura ? "Paciente:" : "Assinatura:")->text().contains("X"));
    }
}

TEST(Recepcao, EnterAcionaOBotaoComFoco) {
    DiretorioDeTrabalho dir;
    Janela j;
    Mostrada m(j);
    j.app->comandos().salvar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(j.app->comandos().salvar, Qt::Key_Return);
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 1);
    j.app->comandos().imprimir->setFocus(Qt::TabFocusReason);
    QTest::keyClick(j.app->comandos().imprimir, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas.back().titulo, "Aviso");
}

TEST(Recepcao, ConfiguracoesEnterConfirmaEscPerguntaAntesDeDescartar) {
    DiretorioDeTrabalho dir;
    Janela j;
    Mostrada m(j);
    const auto abrir = [&] {
        j.app->configuracoes().abrir_configuracoes();
        auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
        EXPECT_NE(d, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        return d;
    };
    // Unchanged: Escape closes without asking.
    DialogoConfiguracoes* d = abrir();
    QTest::keyClick(d->ent_rqe, Qt::Key_Escape);
    EXPECT_TRUE(j.dialogos.perguntas.isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(j.app->configuracoes().janela, nullptr);

    // Changed: Escape asks; "Não" keeps the dialog and what was typed, "Sim" discards.
    d = abrir();
    d->ent_rqe->setFocus();
    QTest::keyClicks(d->ent_rqe, "123");
    QTest::keyClick(d->ent_rqe, Qt::Key_Escape);
    ASSERT_EQ(j.dialogos.perguntas.size(), 1);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->ent_rqe->text(), "123");
    j.dialogos.respostas_pergunta = {true};
    QTest::keyClick(d->ent_rqe, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(j.app->configuracoes().janela, nullptr);
    EXPECT_EQ(j.app->dados_config.valor(armazenamento::RQE), "");

    // Enter in an entry confirms: saved, closed, no question.
    d = abrir();
    d->ent_rqe->setFocus();
    QTest::keyClicks(d->ent_rqe, "456");
    QTest::keyClick(d->ent_rqe, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(j.dialogos.perguntas.size(), 2); // only the two Escapes above asked
    EXPECT_EQ(j.app->dados_config.valor(armazenamento::RQE), "456");
    EXPECT_EQ(j.app->configuracoes().janela, nullptr);
}

TEST(Recepcao, AtalhosAltUnicosLevamAoCampo) {
    DiretorioDeTrabalho dir;
    Janela j;
    Mostrada m(j);
    QSet<QChar> letras;
    const auto letra = [&](const QString& texto) {
        const int i = texto.indexOf(QLatin1Char('&'));
        if (i < 0 || i + 1 >= texto.size())
            return;
        const QChar c = texto[i + 1].toLower();
        EXPECT_FALSE(letras.contains(c)) << "Alt+" << QString(c).toStdString() << " twice";
        letras.insert(c);
    };
    int legendas = 0;
    for (QLabel* l : j.janela->findChildren<QLabel*>()) {
        if (l->buddy()) {
            letra(l->text());
            ++legendas;
        }
    }
    for (QAbstractButton* b : j.janela->findChildren<QAbstractButton*>())
        letra(b->text());
    // Every row of the form (those of the other kinds of sheet too) but a check box, which says
    // what it means itself, the kind's chooser and the printer chooser.
    const auto com_legenda = std::ranges::count_if(
        medifolha::campos(), [](const Campo& c) { return c.tipo != TipoCampo::Marca; });
    EXPECT_EQ(legendas, static_cast<int>(com_legenda) + 2);
    EXPECT_GE(letras.size(), 13);
    j.linha("Numero:")->setFocus();
    QTest::keyClick(j.linha("Numero:"), Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), j.linha("Paciente:"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), j.descritivo());
    // The body says how to leave it.
    EXPECT_TRUE(j.descritivo()->placeholderText().contains("Ctrl+Tab"));
}

TEST(Recepcao, NomesAcessiveis) {
    DiretorioDeTrabalho dir;
    Janela j;
    Mostrada m(j);
    const auto nome = [](QObject* o) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
        return i ? i->text(QAccessible::Name) : QString("(none)");
    };
    for (const auto& [caption, w] : j.app->formulario().entradas())
        EXPECT_EQ(nome(w), caption) << caption.toStdString();
    EXPECT_EQ(nome(j.app->comandos().impressoras), "Impressora");
    EXPECT_TRUE(nome(j.app->painel().rotulo).contains("Prévia"))
        << nome(j.app->painel().rotulo).toStdString();
    EXPECT_TRUE(nome(j.app->painel().rotulo).contains("página 1"));
    // The commands are named without the emoji their buttons show.
    const LinhaComandos& c = j.app->comandos();
    const std::pair<QWidget*, QString> comandos[] = {
        {c.imprimir, "Imprimir na impressora selecionada"},
        {c.salvar, "Salvar em PDF"},
        {c.salvar_assinado, "Salvar PDF assinado"},
        {c.configuracoes, "Configurações"},
        {c.nova_receita, "Nova receita"},
        {c.historico, "Histórico"},
        {c.menu, "Menu de comandos"},
        {j.app->coluna().botao_doacao, "Doação"},
    };
    for (const auto& [botao, esperado] : comandos)
        EXPECT_EQ(nome(botao), esperado);
}

// The menu lists every command with the key that runs it, and runs the same actions as the
// buttons and the keys.
TEST(Recepcao, MenuListaCadaComandoComSuaTecla) {
    DiretorioDeTrabalho dir;
    Janela j;
    Mostrada m(j);
    QStringList linhas;
    for (const QAction* a : j.app->acoes().menu->actions()) {
        if (!a->isSeparator())
            linhas << a->text() + " | " + a->shortcut().toString();
    }
    EXPECT_EQ(
        linhas,
        QStringList({"&Imprimir na impressora selecionada\tAlt+I | ", "&Salvar em PDF\tAlt+S | ",
                     "Salvar PDF &assinado | Ctrl+Shift+S", "&Nova receita | Ctrl+N",
                     "&Histórico | Ctrl+H", "&Configurações\tAlt+C | ", "&Doação | "}));
    EXPECT_EQ(j.app->comandos().menu->menu(), j.app->acoes().menu);

    // F10 opens it; its "Nova receita" empties the patient as Ctrl+N does.
    j.linha("Paciente:")->setFocus();
    QTest::keyClicks(j.linha("Paciente:"), "Ana");
    bool aberto = false;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        aberto = menu == j.app->acoes().menu;
        if (menu)
            QTest::keyClick(menu, Qt::Key_N);
    });
    QTest::keyClick(j.linha("Paciente:"), Qt::Key_F10);
    EXPECT_TRUE(aguardar([&] { return aberto && j.linha("Paciente:")->text().isEmpty(); }));
    EXPECT_TRUE(j.dialogos.caixas.empty());
}

TEST(Recepcao, LinhaDeAvisoQuebradaECortada) {
    DiretorioDeTrabalho dir;
    Janela j;
    Mostrada m(j);
    auto* painel = &j.app->painel();
    ASSERT_NE(painel, nullptr);
    QString longo = "A página não pôde ser montada: disco cheio";
    for (int i = 0; i < 60; ++i)
        longo += QString(" · aviso número %1 sobre o texto").arg(i);
    painel->informar(longo, {});
    QApplication::processEvents();
    QLabel* s = j.app->painel().situacao;
    EXPECT_TRUE(s->wordWrap());
    EXPECT_TRUE(s->text().startsWith("A página não pôde ser montada")) << s->text().toStdString();
    EXPECT_TRUE(s->text().endsWith("…"));
    EXPECT_EQ(s->toolTip(), longo);
    EXPECT_LE(s->height(), 4 * s->fontMetrics().lineSpacing() + 8 + 4);
    EXPECT_GE(s->height(), 2 * s->fontMetrics().lineSpacing());
    // A short one is whole.
    painel->informar("Logotipo não incluído: x", {});
    EXPECT_EQ(s->text(), "Logotipo não incluído: x");
}

// What a screen reader hears: a warning that changes is announced from the warning line, once,
// wherever the focus is; the same warning again, or none, is not.
TEST(Recepcao, AvisoNovoEAnunciadoAoLeitorDeTela) {
    DiretorioDeTrabalho dir;
    Janela j;
    Mostrada m(j);
    auto* painel = &j.app->painel();
    ASSERT_NE(painel, nullptr);
    std::vector<QObject*> anunciados;
    painel->anunciar = [&](QObject* origem) {
        anunciados.push_back(origem);
    };
    j.linha("Paciente:")->setFocus();
    painel->informar("Data de emissão inválida: 31/04 não existe", {});
    painel->informar("Data de emissão inválida: 31/04 não existe", {});
    painel->informar({}, {});
    ASSERT_EQ(anunciados.size(), 1u);
    EXPECT_EQ(anunciados[0], j.app->painel().situacao);
    painel->informar("Logotipo não incluído: x", {});
    EXPECT_EQ(anunciados.size(), 2u);
}

TEST(Recepcao, DataColadaDesfeitaEInexistente) {
    DiretorioDeTrabalho dir;
    Janela j;
    Mostrada m(j);
    QLineEdit* d = j.data();
    const struct {
        const char* colado;
        const char* texto;
    } casos[] = {
        {"2024-03-15", "15/03/2024"},   {" 1/5/2024 ", "01/05/2024"},
        {"\t2024-3-5\n", "05/03/2024"}, {"15.03.2024", "15/03/2024"}, // masked as always
        {"abc", "10/10/2020"},                                        // nothing to insert
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.colado);
        d->setText("10/10/2020");
        d->setFocus();
        d->selectAll();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.colado));
        QTest::keyClick(d, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(d->text(), c.texto);
        // Ctrl+Z brings back what was there.
        QTest::keyClick(d, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(d->text(), "10/10/2020");
    }
    // Typed digits are undone too.
    d->setText("");
    QTest::keyClicks(d, "1503");
    EXPECT_EQ(d->text(), "15/03/");
    QTest::keyClick(d, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(d->text(), "15/03/");

    // A day that does not exist is marked under the picture.
    d->setText("29/02/2023");
    j.app->atualizar_preview();
    EXPECT_TRUE(j.app->painel().situacao->toolTip().contains(
        "Data de emissão inválida: 29/02/2023 não existe: 2023 não é bissexto"))
        << j.app->painel().situacao->toolTip().toStdString();
    d->setText("29/02/2024");
    j.app->atualizar_preview();
    EXPECT_FALSE(j.app->painel().situacao->toolTip().contains("Data de emissão"));
}

// Where a widget stands in the window, and whether a person sees all of it without scrolling.
bool inteiro_a_vista(const Janela& j, const QWidget* w) {
    const QRect r(w->mapTo(j.janela.get(), QPoint(0, 0)), w->size());
    if (!w->isVisible() || !j.janela->rect().contains(r))
        return false;
    const QWidget* vp = j.app->coluna().canvas_form->viewport();
    if (!vp->isAncestorOf(w))
        return true;
    return QRect(vp->mapTo(j.janela.get(), QPoint(0, 0)), vp->size()).contains(r);
}

TEST(Recepcao, ComandosSempreAVista) {
    DiretorioDeTrabalho dir;
    Janela j;
    // Shown at that size from the start, as the window opens on a laptop.
    j.janela->resize(1366, 768);
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    const int linha = j.descritivo()->fontMetrics().lineSpacing();
    for (const QSize tela : {QSize(1366, 768), QSize(1280, 720), QSize(1024, 600)}) {
        SCOPED_TRACE(tela.height());
        if (tela != j.janela->size())
            j.janela->resize(tela);
        QApplication::processEvents();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 j.app->comandos().impressoras, j.app->comandos().imprimir,
                 j.app->comandos().salvar, j.app->comandos().duas_vias,
                 j.app->comandos().nova_receita, j.app->comandos().historico,
                 j.app->comandos().configuracoes})
            EXPECT_TRUE(inteiro_a_vista(j, w)) << w->metaObject()->className();
        // The body keeps at least six lines in sight.
        EXPECT_TRUE(inteiro_a_vista(j, j.descritivo()));
        EXPECT_GE(j.descritivo()->height(), 6 * linha);
        // Whatever does not fit scrolls into sight.
        EXPECT_EQ(j.app->coluna().scrollbar->maximum(),
                  j.app->coluna().scrollable_frame->height() -
                      j.app->coluna().canvas_form->viewport()->height());
    }
    // Tall enough: the column as built, the commands under the form, the body at 14 lines.
    j.janela->resize(1366, 1400);
    QApplication::processEvents();
    EXPECT_FALSE(j.app->coluna().comandos_fixos());
    EXPECT_TRUE(j.app->coluna().scrollable_frame->isAncestorOf(j.app->comandos().imprimir));
    EXPECT_EQ(j.descritivo()->height(),
              14 * linha + 2 * j.descritivo()->frameWidth() +
                  2 * static_cast<int>(j.descritivo()->document()->documentMargin()));
    EXPECT_EQ(j.app->coluna().scrollbar->maximum(), 0);
    // Back where they were built: after the form's last row.
    EXPECT_GT(j.app->comandos().imprimir->mapTo(j.janela.get(), QPoint()).y(),
              j.linha("Documento:")->mapTo(j.janela.get(), QPoint()).y());
    // Tab still goes from the last row to the printer, whichever way the column stands.
    j.janela->resize(1366, 600);
    QApplication::processEvents();
    ASSERT_TRUE(j.app->coluna().comandos_fixos());
    QApplication::setActiveWindow(j.janela.get());
    j.linha("Documento:")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(j.linha("Documento:"), Qt::Key_Tab);
    QWidget* foco = QApplication::focusWidget();
    EXPECT_TRUE(foco == j.app->comandos().impressoras ||
                j.app->comandos().impressoras->isAncestorOf(foco));
}

// At every height, the commands are either in the column with nothing to scroll, or at the
// pane's foot; at the foot the body is in sight under the rows above it (the prescriber's rows
// under it scroll), unless it is down to its fewest lines.
TEST(Recepcao, ColunaNaoRolaComOsComandosDentro) {
    DiretorioDeTrabalho dir;
    Janela j;
    j.janela->resize(1366, 768);
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    const int linha = j.descritivo()->fontMetrics().lineSpacing();
    for (int altura = 1400; altura >= 560; altura -= 7) {
        j.janela->resize(1366, altura);
        QApplication::processEvents();
        SCOPED_TRACE(altura);
        if (!j.app->coluna().comandos_fixos()) {
            EXPECT_EQ(j.app->coluna().scrollbar->maximum(), 0);
        } else if (!inteiro_a_vista(j, j.descritivo())) {
            EXPECT_LT(j.descritivo()->height(), 7 * linha);
        }
    }
}

// Run by the test below in a child process whose screen is scaled to 200 %.
TEST(RecepcaoAmpliada, PaginaNitidaNaEscalaDaTela) {
    if (qEnvironmentVariable("MEDIFOLHA_TESTE_AMPLIADA") != "1")
        GTEST_SKIP() << "run by ImagemEmPixelsDaTela";
    DiretorioDeTrabalho dir;
    Janela j;
    j.janela->resize(1366, 768);
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_EQ(j.app->painel().rotulo->devicePixelRatioF(), 2.0);
    // MuPDF's render at 1.5 x 2 shrunk to the pane's bound in device pixels.
    const preview::ImagemRgb pagina =
        preview::renderizar_primeira_pagina("preview_cache.pdf", 2 * preview::ESCALA_RENDER);
    QImage esperada;
    const bool assentada = aguardar([&] {
        const QSize l = j.app->painel().limite() * 2;
        const auto [w, h] =
            preview::tamanho_reduzido(pagina.largura, pagina.altura, l.width(), l.height());
        return j.app->painel().rotulo->pixmap().size() == QSize(w, h);
    });
    ASSERT_TRUE(assentada);
    const QSize l = j.app->painel().limite() * 2;
    const preview::ImagemRgb r = preview::reduzir_lanczos(pagina, l.width(), l.height());
    esperada =
        QImage(r.amostras.data(), r.largura, r.altura, 3 * r.largura, QImage::Format_RGB888).copy();
    const QPixmap mostrada = j.app->painel().rotulo->pixmap();
    EXPECT_EQ(mostrada.devicePixelRatio(), 2.0);
    // Twice as many pixels as the logical bound: sharp, not enlarged.
    EXPECT_GT(mostrada.width(), j.app->painel().limite().width());
    EXPECT_EQ(mostrada.toImage().convertToFormat(QImage::Format_RGB888), esperada);
}

TEST(Recepcao, ImagemEmPixelsDaTela) {
    QProcess filho;
    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    amb.insert("QT_SCALE_FACTOR", "2");
    amb.insert("MEDIFOLHA_TESTE_AMPLIADA", "1");
    amb.insert("QT_QPA_PLATFORM", "offscreen");
    filho.setProcessEnvironment(amb);
    filho.setProcessChannelMode(QProcess::MergedChannels);
    filho.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RecepcaoAmpliada.PaginaNitidaNaEscalaDaTela"});
    ASSERT_TRUE(filho.waitForFinished(120000));
    const QString saida = QString::fromUtf8(filho.readAll());
    EXPECT_EQ(filho.exitCode(), 0) << saida.toStdString();
    EXPECT_TRUE(saida.contains("[  PASSED  ] 1 test")) << saida.toStdString();
    EXPECT_FALSE(saida.contains("SKIPPED")) << saida.toStdString();
}

} // namespace
