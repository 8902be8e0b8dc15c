// The date field as typed by a user, the date check, and "Salvar em PDF".
#include "app/textos.h"
#include "settings/configuracoes.h"
#include "support/fecha_modal.h"
#include "support/janela.h"
#include "support/limites.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <sstream>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

const QString DATA = "Data Emissão (DD/MM/AAAA):";
const QString ERRO_DATA = "Data inválida: Data Emissão (DD/MM/AAAA):\nUse o formato DD/MM/AAAA";

class Comandos : public ::testing::Test {
protected:
    void SetUp() override {
        j.janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        data()->setFocus();
    }
    QLineEdit* data() { return j.linha(DATA); }

    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(Comandos, MascaraAoDigitar) {
    const char* const mostrado[] = {"1",        "12/",       "12/3",       "12/34/",    "12/34/5",
                                    "12/34/56", "12/34/567", "12/34/5678", "12/34/5678"};
    const QString digitos = "123456789";
    for (int i = 0; i < digitos.size(); ++i) {
        QTest::keyClick(data(), digitos[i].toLatin1());
        EXPECT_EQ(data()->text(), mostrado[i]) << "after " << i + 1 << " digits";
        EXPECT_EQ(data()->cursorPosition(), data()->text().size());
    }
    data()->clear();
    QTest::keyClicks(data(), "a1b2");
    EXPECT_EQ(data()->text(), "12/");
}

// Presses the keys written in `teclas` (blank-separated) on the focused widget: a single
// character is typed; BS, DEL, LEFT, RIGHT, HOME, END and TAB are those keys; "S-" adds Shift
// and "C-" Control (C-A, C-V, S-LEFT, ...).
void pressionar(const QString& teclas) {
    static const std::map<QString, Qt::Key> nomes = {
        {"BS", Qt::Key_Backspace}, {"DEL", Qt::Key_Delete}, {"LEFT", Qt::Key_Left},
        {"RIGHT", Qt::Key_Right},  {"HOME", Qt::Key_Home},  {"END", Qt::Key_End},
        {"TAB", Qt::Key_Tab},      {"A", Qt::Key_A},        {"V", Qt::Key_V},
        {"SPACE", Qt::Key_Space}};
    for (QString t : teclas.split(' ', Qt::SkipEmptyParts)) {
        Qt::KeyboardModifiers mods;
        if (t.size() > 2 && t.startsWith("S-")) {
            mods |= Qt::ShiftModifier;
            t = t.mid(2);
        } else if (t.size() > 2 && t.startsWith("C-")) {
            mods |= Qt::ControlModifier;
            t = t.mid(2);
        }
        QWidget* alvo = QApplication::focusWidget();
        ASSERT_NE(alvo, nullptr);
        if (nomes.count(t) && (t.size() > 1 || mods))
            QTest::keyClick(alvo, nomes.at(t), mods);
        else
            QTest::keyClick(alvo, t.at(0).toLatin1(), mods);
    }
}

// The date entry edits like any text field, through its digits: keys in, text, insertion
// point and selection out.
TEST_F(Comandos, EdicaoDaDataComTeclasReais) {
    const struct {
        const char* nome;
        const char* inicial;
        int cursor;         // -1: reached with Tab from the field above
        int selecao_inicio; // with selecao_tamanho, a selection made before the keys
        int selecao_tamanho;
        const char* area_de_transferencia;
        const char* teclas;
        const char* texto;
        int cursor_final;
        const char* selecionado;
    } casos[] = {
        // The daily case: yesterday's date, Tab in, type today's.
        {"tab_e_digitar_substitui", "14/03/2025", -1, 0, 0, "", "1 5 0 3 2 0 2 5", "15/03/2025", 10,
         ""},
        {"tab_seleciona_tudo", "14/03/2025", -1, 0, 0, "", "", "14/03/2025", 10, "14/03/2025"},
        {"digitar_adiante", "", 0, 0, 0, "", "1 2 3 4 5 6 7 8 9", "12/34/5678", 10, ""},
        {"letras_entre_digitos", "", 0, 0, 0, "", "a 1 b 2", "12/", 3, ""},
        {"backspace_passa_a_barra", "15/03/", 6, 0, 0, "", "BS", "15/0", 4, ""},
        {"dez_backspaces_esvaziam", "12/34/5678", 10, 0, 0, "", "BS BS BS BS BS BS BS BS BS BS", "",
         0, ""},
        {"ctrl_a_e_backspace", "15/03/", 6, 0, 0, "", "C-A BS", "", 0, ""},
        {"delete_passa_a_barra", "12/34/5678", 2, 0, 0, "", "DEL", "12/45/678", 2, ""},
        {"backspace_depois_da_barra", "15/0", 4, 0, 0, "", "BS", "15/", 3, ""},
        {"backspace_pula_a_barra", "12/34/5678", 3, 0, 0, "", "BS", "13/45/678", 1, ""},
        {"delete_no_fim_nada", "12/34/", 6, 0, 0, "", "DEL", "12/34/", 6, ""},
        {"setas_home_end", "12/34/5678", 4, 0, 0, "", "LEFT", "12/34/5678", 3, ""},
        {"home", "12/34/5678", 4, 0, 0, "", "HOME", "12/34/5678", 0, ""},
        {"end", "12/34/5678", 4, 0, 0, "", "HOME END", "12/34/5678", 10, ""},
        {"shift_setas_selecionam", "12/34/5678", 10, 0, 0, "", "S-LEFT S-LEFT", "12/34/5678", 8,
         "78"},
        {"letra_nao_muda_nada", "12/34/5678", 0, 3, 2, "", "x", "12/34/5678", 5, "34"},
        {"espaco_nao_muda_nada", "12/34/5678", 4, 0, 0, "", "SPACE", "12/34/5678", 4, ""},
        // A full date: the digit typed takes the place of the one after the insertion point.
        {"digito_no_meio_substitui", "12/34/5678", 3, 0, 0, "", "9", "12/94/5678", 4, ""},
        {"digito_antes_da_barra", "12/34/5678", 2, 0, 0, "", "9", "12/94/5678", 4, ""},
        {"digito_no_inicio", "12/34/5678", 0, 0, 0, "", "0 1", "01/34/5678", 3, ""},
        {"nono_digito_no_fim_recusado", "12/34/5678", 10, 0, 0, "", "9", "12/34/5678", 10, ""},
        {"selecao_substituida", "12/34/5678", 0, 3, 2, "", "9", "12/95/678", 4, ""},
        {"inserir_no_meio_de_data_incompleta", "12/34/", 0, 0, 0, "", "9", "91/23/4", 1, ""},
        {"backspace_na_selecao", "12/34/5678", 0, 3, 4, "", "BS", "12/67/8", 3, ""},
        // A whole date as another program writes it is read as that date.
        {"colar_data_inteira", "", 0, 0, 0, "1/5/2024", "C-V", "01/05/2024", 10, ""},
        {"colar_mascara", "", 0, 0, 0, "1.5.2024", "C-V", "15/20/24", 8, ""},
        {"colar_sobre_tudo", "14/03/2025", 0, 0, 10, "25122025", "C-V", "25/12/2025", 10, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        j.linha("Numero:")->setFocus();
        data()->setText(QString::fromUtf8(c.inicial));
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.area_de_transferencia));
        if (c.cursor < 0) {
            pressionar("TAB");
            ASSERT_EQ(QApplication::focusWidget(), data());
        } else {
            data()->setFocus();
            data()->setCursorPosition(c.cursor);
            if (c.selecao_tamanho)
                data()->setSelection(c.selecao_inicio, c.selecao_tamanho);
        }
        pressionar(QString::fromUtf8(c.teclas));
        EXPECT_EQ(data()->text(), QString::fromUtf8(c.texto));
        EXPECT_EQ(data()->cursorPosition(), c.cursor_final);
        EXPECT_EQ(data()->selectedText(), QString::fromUtf8(c.selecionado));
    }
}

// The daily case through to the page's values: what was typed is what will be printed.
TEST_F(Comandos, DataDigitadaEhADataDaPagina) {
    data()->setText("14/03/2025");
    j.linha("Numero:")->setFocus();
    pressionar("TAB 1 5 0 3 2 0 2 5");
    EXPECT_EQ(j.app->conteudo_pagina().data_emissao, "15/03/2025");
    EXPECT_TRUE(j.app->validar_datas());
}

TEST_F(Comandos, MascaraSoNoCampoDeData) {
    j.linha("Numero:")->setFocus();
    QTest::keyClicks(j.linha("Numero:"), "12345");
    EXPECT_EQ(j.linha("Numero:")->text(), "12345");
}

TEST_F(Comandos, ValidarDatasMostraOErroExato) {
    // A well-formed date that names no day says why; a malformed one asks for the format.
    const struct {
        const char* texto;
        bool valida;
        const char* inexistente = nullptr;
    } casos[] = {{"", true},
                 {"29/02/2024", true},
                 {"1/5/2024", true},
                 {"29/02/2023", false, "29/02/2023 não existe: 2023 não é bissexto"},
                 {"31/04/2024", false, "31/04 não existe: abril tem 30 dias"},
                 {"00/01/2024", false, "00/01/2024 não existe: não há dia 00"},
                 {"12/13/2024", false, "12/13/2024 não existe: o ano tem 12 meses"},
                 {"12/05/24", false},
                 {"01/01/0000", false, "01/01/0000 não existe: não há ano 0000"},
                 {"01/01/2024 ", false}};
    for (const auto& c : casos) {
        j.dialogos.caixas.clear();
        data()->setText(c.texto); // as prefilled: no key release reshapes it
        EXPECT_EQ(j.app->validar_datas(), c.valida) << c.texto;
        if (c.valida) {
            EXPECT_TRUE(j.dialogos.caixas.empty()) << c.texto;
        } else {
            ASSERT_EQ(j.dialogos.caixas.size(), 1u) << c.texto;
            EXPECT_EQ(j.dialogos.caixas[0].tipo, Interacao::Tipo::Erro);
            EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
            EXPECT_EQ(j.dialogos.caixas[0].texto,
                      c.inexistente
                          ? "Data inválida: " + DATA + "\n" + QString::fromUtf8(c.inexistente)
                          : ERRO_DATA);
        }
        EXPECT_EQ(data()->text(), c.texto); // the check changes nothing
    }
}

TEST_F(Comandos, SalvarEscreveOPdfEOsDados) {
    j.linha("Paciente:")->setText("Ana");
    data()->setText("15/03/2026");
    j.app->dados_config["logo_path"] = "logo.png";
    j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    const QByteArray preview_antes = ler_arquivo("preview_cache.pdf");
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);

    EXPECT_EQ(j.dialogos.ultimo_filtro, "PDF (*.pdf)");
    EXPECT_TRUE(ler_arquivo("receita.pdf").startsWith("%PDF"));
    const auto salvos = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(salvos.valor("Paciente:"), "Ana");
    EXPECT_EQ(salvos.valor(DATA.toStdString()), "15/03/2026");
    EXPECT_EQ(salvos.valor("logo_path"), "logo.png");
    EXPECT_TRUE(salvos.contains("watermark_path"));
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].tipo, Interacao::Tipo::Informacao);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Sucesso");
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Medifolha salvo!");
    // Saving does not refresh the preview.
    EXPECT_EQ(ler_arquivo("preview_cache.pdf"), preview_antes);
}

TEST_F(Comandos, SalvarCanceladoOuDataInvalidaNaoEscreveNada) {
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton); // no answer queued: cancelled
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 1);
    EXPECT_TRUE(j.dialogos.caixas.empty());

    data()->setText("31/02/2024");
    j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 1); // the dialog never opened
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].texto,
              "Data inválida: " + DATA + "\n31/02 não existe: fevereiro tem 29 dias");
    EXPECT_FALSE(QFile::exists("receita.pdf"));
    EXPECT_FALSE(QFile::exists("dados_salvos.json"));
}

TEST_F(Comandos, FalhaAoMontarOuGravarNaoTocaNosDados) {
    gravar_arquivo("dados_salvos.json", R"({"Paciente:": "antigo"})");
    gravar_arquivo("nao_imagem.png", "isto é texto");
    const QByteArray dados_antes = ler_arquivo("dados_salvos.json");
    QDir().mkdir("pasta.pdf");
    struct {
        const char* nome;
        QString watermark, destino;
    } casos[] = {
        {"watermark_texto", "nao_imagem.png", dir.arquivo("receita.pdf")},
        {"destino_diretorio", "", dir.arquivo("pasta.pdf")},
        {"pasta_inexistente", "", dir.arquivo("nao/existe/receita.pdf")},
        // A line break in the path: the report on standard error is still one line.
        {"quebra_no_caminho", "", dir.arquivo("nao\nexiste/receita.pdf")},
    };
    for (const auto& c : casos) {
        j.dialogos.caixas.clear();
        j.app->dados_config["watermark_path"] = c.watermark.toStdString();
        j.linha("Paciente:")->setText("novo");
        j.dialogos.respostas_arquivo << c.destino;
        CapturaErro erro;
        QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
        // The person sees it: an error box that says the PDF was not saved, and why.
        ASSERT_EQ(j.dialogos.caixas.size(), 1u) << c.nome;
        EXPECT_EQ(j.dialogos.caixas[0].tipo, Interacao::Tipo::Erro);
        EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
        EXPECT_TRUE(j.dialogos.caixas[0].texto.startsWith("O PDF não foi salvo.\n")) << c.nome;
        EXPECT_GT(j.dialogos.caixas[0].texto.size(), QString("O PDF não foi salvo.\n").size());
        // The reason is a sentence of its own.
        const QString motivo =
            j.dialogos.caixas[0].texto.mid(QString("O PDF não foi salvo.\n").size());
        EXPECT_FALSE(motivo.isEmpty() || motivo[0].isLower()) << motivo.toStdString();
        EXPECT_TRUE(motivo.endsWith(QLatin1Char('.'))) << motivo.toStdString();
        if (QString(c.nome) == "pasta_inexistente") {
            EXPECT_TRUE(motivo.startsWith("Não foi possível gravar o PDF em \"" + c.destino +
                                          "\": arquivo ou pasta não encontrado"))
                << motivo.toStdString();
        }
        EXPECT_FALSE(QFile::exists("receita.pdf")) << c.nome;
        EXPECT_EQ(ler_arquivo("dados_salvos.json"), dados_antes) << c.nome;
        const std::string linhas = erro.texto();
        EXPECT_EQ(std::count(linhas.begin(), linhas.end(), '\n'), 1) << c.nome << ": " << linhas;
    }
}

// The form's values cannot be remembered (a folder where the saved-data file goes): each
// command says so in an "Erro" box, and says what did or did not happen besides.
TEST_F(Comandos, MemoriaDoFormularioImpossivelEhDitaPorCadaComando) {
    ASSERT_TRUE(QDir().mkdir("dados_salvos.json"));
    j.linha("Paciente:")->setText("Ana");
    j.app->comandos().impressoras->setEditText("recepcao");
    const struct {
        const char* nome;
        std::function<void()> acao;
        QString caixa;
    } casos[] = {
        {"salvar",
         [&] {
             j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
             QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
         },
         "O PDF foi salvo em \"" + dir.arquivo("receita.pdf") +
             "\", mas os valores do formulário não puderam ser guardados para a próxima vez.\n"},
        {"imprimir", [&] { QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton); },
         "Nada foi impresso: os valores do formulário não puderam ser guardados.\n"},
        {"configuracoes",
         [&] {
             j.app->configuracoes().abrir_configuracoes();
             auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
             ASSERT_NE(d, nullptr);
             QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
             EXPECT_TRUE(d->isVisible()); // stays open
             d->close();
         },
         "As configurações não foram salvas.\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        j.dialogos.caixas.clear();
        CapturaErro erro;
        c.acao();
        ASSERT_EQ(j.dialogos.caixas.size(), 1u);
        EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
        EXPECT_TRUE(j.dialogos.caixas[0].texto.startsWith(c.caixa))
            << j.dialogos.caixas[0].texto.toStdString();
        EXPECT_EQ(erro.linhas(), 1) << erro.texto();
    }
    EXPECT_TRUE(ler_arquivo("receita.pdf").startsWith("%PDF"));
    EXPECT_TRUE(j.impressoras.enviados.empty());
    EXPECT_FALSE(QFile::exists("print_job.pdf"));
}

// The real Qt file dialog: a name typed without extension gets ".pdf".
TEST(ComandosDialogoReal, NomeSemExtensaoGanhaPdf) {
    DiretorioDeTrabalho dir;
    QMainWindow janela;
    ImpressaoFixa::Estado impressoras;
    MedifolhaApp app(&janela, std::make_unique<InteracaoQt>(),
                     std::make_unique<ImpressaoFixa>(&impressoras));
    janela.show();
    bool viu_dialogo = false;
    QString caixa_sucesso;
    {
        // First the file dialog, then the success box; a deadline fails the test rather than
        // leaving it blocked in a dialog that nobody closes.
        FechaModal fechar(
            [&](QWidget* modal) {
                if (auto* dialogo = qobject_cast<QFileDialog*>(modal)) {
                    auto* nome = dialogo->findChild<QLineEdit*>("fileNameEdit");
                    if (!nome)
                        return false;
                    viu_dialogo = true;
                    QTest::keyClicks(nome, "receita");
                    QTest::keyClick(nome, Qt::Key_Return);
                    return true;
                }
                if (auto* caixa = qobject_cast<QMessageBox*>(modal)) {
                    caixa_sucesso = caixa->text();
                    caixa->button(QMessageBox::Ok)->click();
                    return true;
                }
                return false;
            },
            2);
        QTest::mouseClick(app.comandos().salvar, Qt::LeftButton);
    }
    EXPECT_TRUE(viu_dialogo);
    EXPECT_EQ(caixa_sucesso, "Medifolha salvo!");
    EXPECT_TRUE(QFile::exists("receita.pdf"));
    EXPECT_FALSE(QFile::exists("receita"));
}

// The real choice dialog with the longest question it asks (a chain without its issuer): the
// text wraps, and the dialog with its buttons stays on the screen.
TEST(ComandosDialogoReal, EscolhaComPerguntaLongaCabeNaTela) {
    QWidget pai;
    pai.show();
    const QString pergunta =
        textos::cadeia_incompleta.arg(QStringLiteral("FULANA DE TAL DA SILVA PEREIRA:12345678909"),
                                      QStringLiteral("AC Intermediaria de Teste do Brasil"));
    int largura = 0;
    std::optional<int> escolha = -1;
    {
        FechaModal fechar([&](QWidget* modal) {
            modal->adjustSize();
            largura = modal->frameGeometry().width();
            QTest::keyClick(modal, Qt::Key_Escape);
            return true;
        });
        escolha =
            InteracaoQt().escolher(&pai, textos::titulo_assinatura, pergunta,
                                   {textos::opcao_escolher_ac, textos::opcao_assinar_sem_ac}, 0);
    }
    EXPECT_EQ(escolha, std::nullopt);
    ASSERT_GT(largura, 0);
    EXPECT_LE(largura, pai.screen()->availableGeometry().width());
}

} // namespace
