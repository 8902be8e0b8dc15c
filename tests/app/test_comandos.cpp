// The date field as typed by a user, the date check, and "Salvar em PDF".
#include "support/janela.h"
#include "support/limites.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <iostream>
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

TEST_F(Comandos, BackspaceSetasEColar) {
    QTest::keyClicks(data(), "12");
    ASSERT_EQ(data()->text(), "12/");
    QTest::keyClick(data(), Qt::Key_Backspace); // removes the slash; the release puts it back
    EXPECT_EQ(data()->text(), "12/");

    data()->setText("12/34/5678");
    data()->setCursorPosition(4);
    QTest::keyClick(data(), Qt::Key_Left);
    EXPECT_EQ(data()->text(), "12/34/5678");
    EXPECT_EQ(data()->cursorPosition(), 10);

    data()->clear();
    QGuiApplication::clipboard()->setText("1/5/2024");
    QTest::keyClick(data(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(data()->text(), "15/20/24");
    EXPECT_FALSE(j.app->validar_datas());
}

TEST_F(Comandos, MascaraSoNoCampoDeData) {
    j.linha("Numero:")->setFocus();
    QTest::keyClicks(j.linha("Numero:"), "12345");
    EXPECT_EQ(j.linha("Numero:")->text(), "12345");
}

TEST_F(Comandos, ValidarDatasMostraOErroExato) {
    const struct {
        const char* texto;
        bool valida;
    } casos[] = {{"", true},
                 {"29/02/2024", true},
                 {"1/5/2024", true},
                 {"29/02/2023", false},
                 {"31/04/2024", false},
                 {"00/01/2024", false},
                 {"12/13/2024", false},
                 {"12/05/24", false},
                 {"01/01/0000", false},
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
            EXPECT_EQ(j.dialogos.caixas[0].texto, ERRO_DATA);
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
    QTest::mouseClick(j.app->botao_salvar, Qt::LeftButton);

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
    QTest::mouseClick(j.app->botao_salvar, Qt::LeftButton); // no answer queued: cancelled
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 1);
    EXPECT_TRUE(j.dialogos.caixas.empty());

    data()->setText("31/02/2024");
    j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    QTest::mouseClick(j.app->botao_salvar, Qt::LeftButton);
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 1); // the dialog never opened
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].texto, ERRO_DATA);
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
    };
    for (const auto& c : casos) {
        j.dialogos.caixas.clear();
        j.app->dados_config["watermark_path"] = c.watermark.toStdString();
        j.linha("Paciente:")->setText("novo");
        j.dialogos.respostas_arquivo << c.destino;
        CapturaErro erro;
        QTest::mouseClick(j.app->botao_salvar, Qt::LeftButton);
        EXPECT_TRUE(j.dialogos.caixas.empty()) << c.nome;
        EXPECT_FALSE(QFile::exists("receita.pdf")) << c.nome;
        EXPECT_EQ(ler_arquivo("dados_salvos.json"), dados_antes) << c.nome;
        const std::string linhas = erro.texto();
        EXPECT_EQ(std::count(linhas.begin(), linhas.end(), '\n'), 1) << c.nome << ": " << linhas;
    }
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
    QTimer tempo;
    QObject::connect(&tempo, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialogo = qobject_cast<QFileDialog*>(modal)) {
            viu_dialogo = true;
            auto* nome = dialogo->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(nome, nullptr);
            QTest::keyClicks(nome, "receita");
            QTest::keyClick(nome, Qt::Key_Return);
        } else if (auto* caixa = qobject_cast<QMessageBox*>(modal)) {
            caixa_sucesso = caixa->text();
            caixa->button(QMessageBox::Ok)->click();
        }
    });
    tempo.start(50);
    QTest::mouseClick(app.botao_salvar, Qt::LeftButton);
    tempo.stop();
    EXPECT_TRUE(viu_dialogo);
    EXPECT_EQ(caixa_sucesso, "Medifolha salvo!");
    EXPECT_TRUE(QFile::exists("receita.pdf"));
    EXPECT_FALSE(QFile::exists("receita"));
}

} // namespace
