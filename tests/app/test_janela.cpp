// The main window and its form, built for real (offscreen) in a private working directory.
#include "app/traducao.h"
#include "support/fecha_modal.h"
#include "support/janela.h"
#include "support/servidor_cups.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// Builds the main window in a private directory and checks its layout, fields, buttons, saved
// values and printer chooser. CAPTIONS holds the rows visible by default, in form order, and the
// same strings act as screen labels, as lookup names for the inputs and as keys in the saved file.
// The saved values and the printers are read when the window is built, so a test that needs them
// prepares both beforehand. Message boxes are recorded instead of shown, except in the test of the
// real Qt box, and the last tests fill the chooser from a private CUPS server.
const QStringList CAPTIONS = {"Numero:",     "Data Emissão (DD/MM/AAAA):",
                              "Paciente:",   "Descritivo da receita:",
                              "Assinatura:", "Especialidade:",
                              "Documento:"};

TEST(Janela, TituloEstadoEMetadesExatas) {
    DiretorioDeTrabalho dir;
    Janela j;
    EXPECT_EQ(j.janela->windowTitle(), "Medifolha - Versão 1.00");
    // windowState() is a set of flags, so the maximized one is tested by itself; it must be set
    // even before the window is shown.
    EXPECT_TRUE(j.janela->windowState() & Qt::WindowMaximized);
    j.janela->show();
    for (int largura : {1200, 801, 640}) {
        j.janela->resize(largura, 700);
        // A resize reaches the panes through queued events, which have to run before the widths
        // are measured.
        QTest::qWait(0);
        QApplication::processEvents();
        const int esquerda = j.app->coluna().width();
        const int direita = j.app->painel().width();
        // An odd width cannot be halved evenly: 801 pixels split into 400 and 401, hence the
        // tolerance of 1. The sum below must still be exact, with no gap between the panes.
        EXPECT_LE(std::abs(esquerda - direita), 1) << largura;
        EXPECT_EQ(esquerda + direita, j.janela->centralWidget()->width());
        // The form follows the pane's width; its inputs stretch with it.
        EXPECT_EQ(j.app->coluna().scrollable_frame->width(),
                  j.app->coluna().canvas_form->viewport()->width());
        // The inputs leave 50 pixels of the form's width free, so a form 400 pixels wide has
        // inputs of 350.
        EXPECT_EQ(j.linha("Paciente:")->width(), j.app->coluna().scrollable_frame->width() - 50)
            << largura;
    }
    EXPECT_EQ(j.app->painel().palette().color(QPalette::Window), QColor("#404040"));
}

TEST(Janela, BarraDeRolagemSegueAAlturaDoFormulario) {
    DiretorioDeTrabalho dir;
    Janela j;
    j.janela->show();
    j.janela->resize(900, 300); // far shorter than the form
    // Once the pane has the window's new height (the window shown may take a turn or two).
    const auto assentada = [&] {
        return aguardar([&] { return j.app->coluna().height() == j.janela->height(); });
    };
    ASSERT_TRUE(assentada());
    EXPECT_GT(j.app->coluna().scrollbar->maximum(), 0);
    // The scroll range is the part of the form that does not fit: a form 800 pixels high in a view
    // of 300 would give 500.
    EXPECT_EQ(j.app->coluna().scrollbar->maximum(),
              j.app->coluna().scrollable_frame->height() -
                  j.app->coluna().canvas_form->viewport()->height());
    // Taller than the form, so nothing is left to scroll.
    j.janela->resize(900, 3000);
    ASSERT_TRUE(assentada());
    EXPECT_EQ(j.app->coluna().scrollbar->maximum(), 0);
}

TEST(Janela, CamposNaOrdemComLegendasComoChaves) {
    DiretorioDeTrabalho dir;
    Janela j;
    // The optional rows are there, hidden until the settings or the kind of sheet ask for
    // them: the patient's address, and the CPF, age and sex of the other kinds of sheet.
    QStringList com_opcional = CAPTIONS;
    // Index 3 is the place just after "Paciente:". Each insertion pushes the earlier ones down, so
    // the rows end up in the reverse of this order: CPF, Idade, Sexo, Endereço.
    com_opcional.insert(3, "Endereço do paciente:");
    com_opcional.insert(3, "Sexo:");
    com_opcional.insert(3, "Idade:");
    com_opcional.insert(3, "CPF:");
    // Other kinds of document may add rows of their own among them.
    QStringList labels, entradas, visiveis;
    for (const QString& l : j.app->rotulos()) {
        if (com_opcional.contains(l))
            labels << l;
    }
    EXPECT_EQ(labels, com_opcional);
    for (const auto& [caption, entrada] : j.app->formulario().entradas()) {
        if (com_opcional.contains(caption))
            entradas << caption;
        // The window is not shown in this test, so isVisible() would be false for every input;
        // isHidden() is true only for those hidden on purpose. This list is not filtered, so an
        // unexpected visible row makes the test fail.
        if (!entrada->isHidden())
            visiveis << caption;
    }
    EXPECT_EQ(entradas, com_opcional);
    EXPECT_EQ(visiveis, CAPTIONS);
    EXPECT_NE(j.descritivo(), nullptr);
    for (const QString& c : CAPTIONS) {
        // The description is a multi-line editor reached through descritivo(), so it is left out
        // of the single-line lookup.
        if (c != "Descritivo da receita:") {
            EXPECT_NE(j.linha(c), nullptr) << c.toStdString();
        }
    }
    // The captions are shown above the inputs, in the same order.
    QStringList mostradas;
    for (QLabel* l : j.app->coluna().scrollable_frame->findChildren<QLabel*>()) {
        if (!l->isHidden())
            mostradas << QString(l->text()).remove(QLatin1Char('&')); // the Alt letter's mark
    }
    // The choice of the kind of sheet comes first.
    EXPECT_EQ(mostradas.value(0), "Tipo de documento:");
    // The label of the kind is at 0 and the seven captions at 1 to 7, which puts the printer's
    // label at 8. value() gives an empty string when the list is too short, so the check fails
    // without stopping the program.
    EXPECT_EQ(mostradas.mid(1, 7), CAPTIONS);
    EXPECT_EQ(mostradas.value(8), "Selecione a Impressora:");
}

TEST(Janela, BotoesComTextoCorECursor) {
    DiretorioDeTrabalho dir;
    Janela j;
    struct {
        QPushButton* botao;
        QString texto, cor;
        Qt::CursorShape cursor;
    } casos[] = {
        {j.app->comandos().imprimir, "🖨️ &Imprimir na impressora selecionada", "#27ae60",
         Qt::PointingHandCursor},
        {j.app->comandos().salvar, "💾 &Salvar em PDF", "#3498db", Qt::PointingHandCursor},
        {j.app->comandos().configuracoes, "⚙️ &Configurações", "#e67e22", Qt::ArrowCursor},
    };
    for (const auto& c : casos) {
        // The ampersand marks the Alt letter and is part of what text() returns.
        EXPECT_EQ(c.botao->text(), c.texto);
        EXPECT_TRUE(c.botao->styleSheet().contains(c.cor)) << c.texto.toStdString();
        EXPECT_EQ(c.botao->cursor().shape(), c.cursor) << c.texto.toStdString();
        // The buttons can be reached with Tab, but a click on one does not take the focus away
        // from the field being edited.
        EXPECT_EQ(c.botao->focusPolicy(), Qt::TabFocus);
        EXPECT_EQ(c.botao->font().family(), "Arial");
        EXPECT_TRUE(c.botao->font().bold());
        EXPECT_EQ(c.botao->font().pointSize(), 11);
    }
    EXPECT_EQ(j.app->coluna().botao_doacao->text(), "$$");
}

TEST(Janela, PreencheSoOsCamposSalvos) {
    DiretorioDeTrabalho dir;
    // The file mixes two form fields, a path setting and a key the program does not know, and
    // leaves the other fields out; those must come up empty.
    gravar_arquivo("dados_salvos.json", R"({
    "Paciente:": "Ana",
    "Descritivo da receita:": "linha 1\nlinha 2",
    "logo_path": "/tmp/logo.png",
    "tema": "escuro"
})");
    Janela j;
    for (const QString& c : CAPTIONS) {
        if (c == "Paciente:")
            EXPECT_EQ(j.linha(c)->text(), "Ana");
        else if (c == "Descritivo da receita:")
            EXPECT_EQ(j.descritivo()->toPlainText(), "linha 1\nlinha 2");
        else
            EXPECT_EQ(j.linha(c)->text(), "") << c.toStdString();
    }
    // The unknown key stays in the settings map until the next save.
    EXPECT_EQ(j.app->dados_config.valor("tema"), "escuro");
    EXPECT_EQ(j.app->dados_config.valor("logo_path"), "/tmp/logo.png");
}

TEST(Janela, MapasCarregadosSeparadamente) {
    DiretorioDeTrabalho dir;
    gravar_arquivo("dados_salvos.json", R"({"Paciente:": "Ana"})");
    Janela j;
    // The two maps must be separate copies: a change to the settings may not show up in the values
    // loaded earlier.
    j.app->dados_config["Paciente:"] = "Outra";
    EXPECT_EQ(j.app->dados_anteriores.valor("Paciente:"), "Ana");
}

TEST(Janela, LerCamposDevolveOTextoSemAparar) {
    DiretorioDeTrabalho dir;
    Janela j;
    j.janela->show();
    j.descritivo()->setFocus();
    QTest::keyClicks(j.descritivo(), "a");
    // Return typed in the editor must come back as a single "\n", with none added at the end of
    // the text.
    QTest::keyClick(j.descritivo(), Qt::Key_Return);
    QTest::keyClicks(j.descritivo(), "b");
    j.linha("Paciente:")->setText("  Ana  ");
    const armazenamento::Mapa m = j.app->ler_campos();
    // Seven is the number of visible rows, so the hidden optional ones are not part of the result.
    ASSERT_EQ(m.size(), 7u);
    auto it = m.begin();
    // The map is walked in step with CAPTIONS, which proves that it keeps the order of the form;
    // the size check above keeps the iterator in range.
    for (const QString& c : CAPTIONS)
        EXPECT_EQ((it++)->first, c.toStdString());
    EXPECT_EQ(m.valor("Descritivo da receita:"), "a\nb");
    EXPECT_EQ(m.valor("Paciente:"), "  Ana  ");
}

TEST(Janela, SalvarDadosGravaOFormularioEOsCaminhos) {
    DiretorioDeTrabalho dir;
    gravar_arquivo("dados_salvos.json", R"({"tema": "escuro", "logo_path": "l.png"})");
    Janela j;
    j.linha("Paciente:")->setText("José");
    j.descritivo()->setPlainText("a\nb");
    j.app->salvar_dados();
    // Compared byte by byte: fields in form order, then the two paths, four spaces of indentation,
    // accents unescaped and no final line break. watermark_path was not in the file read, yet it
    // is written, as an empty string.
    const QByteArray esperado = "{\n"
                                "    \"Numero:\": \"\",\n"
                                "    \"Data Emissão (DD/MM/AAAA):\": \"\",\n"
                                "    \"Paciente:\": \"José\",\n"
                                "    \"Descritivo da receita:\": \"a\\nb\",\n"
                                "    \"Assinatura:\": \"\",\n"
                                "    \"Especialidade:\": \"\",\n"
                                "    \"Documento:\": \"\",\n"
                                "    \"logo_path\": \"l.png\",\n"
                                "    \"watermark_path\": \"\"\n"
                                "}";
    EXPECT_EQ(ler_arquivo("dados_salvos.json"), esperado);
    // Saving also rebuilds the settings map in memory, which drops the unknown key and leaves
    // seven fields plus two paths, nine in all.
    EXPECT_FALSE(j.app->dados_config.contains("tema"));
    EXPECT_EQ(j.app->dados_config.size(), 9u);
}

// The kind of sheet travels with the saved values: absent for the simple prescription (the
// file keeps its old keys, above), and kept as it was read otherwise.
TEST(Janela, TipoDeReceitaGuardadoComOsValores) {
    DiretorioDeTrabalho dir;
    gravar_arquivo("dados_salvos.json",
                   R"({"Paciente:": "Ana", "tipo_receita": "controle_especial"})");
    Janela j;
    EXPECT_EQ(j.app->conteudo_pagina().tipo_receita, "controle_especial");
    // The kind is not one of the form's text fields, so the save has to add it to them by itself.
    j.app->salvar_dados();
    EXPECT_TRUE(
        ler_arquivo("dados_salvos.json").contains("\"tipo_receita\": \"controle_especial\""));
}

TEST(Janela, FecharSemComandoNaoGravaNada) {
    DiretorioDeTrabalho dir;
    {
        // The inner scope destroys the window as well, so the check below covers both closing it
        // and tearing it down.
        Janela j;
        j.janela->show();
        j.linha("Paciente:")->setFocus();
        QTest::keyClicks(j.linha("Paciente:"), "Ana");
        j.janela->close();
    }
    EXPECT_FALSE(QFile::exists("dados_salvos.json"));
}

TEST(Janela, DoacaoMostraOAvisoComCpfENome) {
    DiretorioDeTrabalho dir;
    Janela j;
    j.janela->show();
    QTest::mouseClick(j.app->coluna().botao_doacao, Qt::LeftButton);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    const CaixaMostrada& c = j.dialogos.caixas.front();
    EXPECT_EQ(c.tipo, Interacao::Tipo::Aviso);
    EXPECT_EQ(c.titulo, "Doação");
    const QStringList linhas = c.texto.split('\n');
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(linhas[0], "Ajude a manter este app");
    EXPECT_EQ(linhas[1], "Envie um PIX de qualquer valor para");
    // Only the shape is checked: digits in groups of 3, 3, 3 and 2, then a name that does not
    // start with a blank.
    EXPECT_TRUE(QRegularExpression("^CPF \\d{3}\\.\\d{3}\\.\\d{3}-\\d{2} - \\S.*$")
                    .match(linhas[2])
                    .hasMatch())
        << linhas[2].toStdString();
}

TEST(Janela, ListaDeImpressorasEPadrao) {
    struct Caso {
        const char* nome;
        std::vector<std::string> nomes;
        std::optional<std::string> padrao;
        QString esperado;
    } casos[] = {
        {"padrao_na_lista", {"A", "B", "C"}, "B", "B"},
        {"padrao_fora_da_lista", {"A", "B"}, "Remota", "Remota"},
        {"sem_padrao", {"A", "B"}, std::nullopt, ""},
        {"nada", {}, std::nullopt, ""},
    };
    for (const Caso& caso : casos) {
        DiretorioDeTrabalho dir;
        // The service keeps a pointer to this state, so it is declared before the window and
        // outlives it.
        ImpressaoFixa::Estado estado;
        estado.lista = {caso.nomes, caso.padrao, {}};
        Janela j(std::make_unique<ImpressaoFixa>(&estado));
        QStringList valores;
        for (int i = 0; i < j.app->comandos().impressoras->count(); ++i)
            valores << j.app->comandos().impressoras->itemText(i);
        QStringList esperados;
        for (const auto& n : caso.nomes)
            esperados << QString::fromStdString(n);
        EXPECT_EQ(valores, esperados) << caso.nome;
        // A default outside the list is shown without being added to it. With no default the text
        // stays empty, although Qt selects the first item of a freshly filled combo box unless
        // told otherwise.
        EXPECT_EQ(j.app->comandos().impressoras->currentText(), caso.esperado) << caso.nome;
        // The chooser must be editable to show a name that is not among its items, and read-only
        // so that the user cannot type one.
        EXPECT_TRUE(j.app->comandos().impressoras->lineEdit()->isReadOnly());
    }
}

// The real Qt message box, closed as a user would: its button reads Portuguese and its text is
// shown as typed, never as markup.
TEST(Janela, CaixaDeMensagemRealEmPortugues) {
    // Must come before the box is created, since its button takes its text at that moment.
    ASSERT_TRUE(instalar_traducoes(*QCoreApplication::instance()));
    QString texto_botao, texto;
    // Starts as the opposite of the expected value, so the final check cannot pass unless the box
    // was really seen.
    Qt::TextFormat formato = Qt::RichText;
    {
        // mensagem() blocks until the box is closed, so the closer has to be in place first. It
        // returns false for a modal window of another type, and reads the box before the click
        // that ends it.
        FechaModal fechar([&](QWidget* modal) {
            auto* caixa = qobject_cast<QMessageBox*>(modal);
            if (!caixa)
                return false;
            texto_botao = caixa->button(QMessageBox::Ok)->text();
            texto = caixa->text();
            formato = caixa->textFormat();
            caixa->button(QMessageBox::Ok)->click();
            return true;
        });
        InteracaoQt().mensagem(nullptr, Interacao::Tipo::Aviso, "Aviso",
                               "Documento enviado para: <b>x");
    }
    // Some styles add an Alt letter's mark to standard buttons, so it is removed before comparing.
    EXPECT_EQ(texto_botao.remove('&'), "OK");
    EXPECT_EQ(texto, "Documento enviado para: <b>x");
    EXPECT_EQ(formato, Qt::PlainText);
    // These two texts belong to other parts of Qt, the standard buttons and the file dialog, and
    // show that the translations reach beyond the message box.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancelar");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), "Salvar como");
}

} // namespace

namespace {

// The chooser filled by the real printing service from a private scheduler.
TEST(JanelaCups, FilasNaOrdemComAPadraoSelecionada) {
    DiretorioDeTrabalho dir;
    ServidorCups cups;
    // The queues are added out of alphabetical order and the default sorts last, so neither the
    // order nor the selection can come out right by chance.
    cups.adicionar_fila_nula("beta");
    cups.adicionar_fila_nula("alfa", "Impressora da recepção");
    cups.adicionar_fila_pdf("gama");
    cups.definir_padrao("gama");
    Janela j(saida::criar_servico_impressao());
    QStringList valores;
    for (int i = 0; i < j.app->comandos().impressoras->count(); ++i)
        valores << j.app->comandos().impressoras->itemText(i);
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(valores, (QStringList{"alfa", "beta", "gama"}));
    EXPECT_EQ(j.app->comandos().impressoras->currentText(), "gama");
}

TEST(JanelaCups, SemFilasNemPadraoOEscolhedorFicaVazio) {
    DiretorioDeTrabalho dir;
    // The server runs without queues, so the empty chooser comes from a real answer and not from
    // the printers of the machine running the test.
    ServidorCups cups;
    Janela j(saida::criar_servico_impressao());
    EXPECT_EQ(j.app->comandos().impressoras->count(), 0);
    EXPECT_EQ(j.app->comandos().impressoras->currentText(), "");
}

} // namespace
