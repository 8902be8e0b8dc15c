// A saved-data file that cannot be read just now, and a working folder removed while the program
// runs: the person is told in Portuguese, and nothing of what was saved is lost.
#include "falhas/condicoes.h"
#include "settings/configuracoes.h"
#include "support/aguardar.h"
#include "support/janela.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

QStringList separados() {
    return QDir().entryList({"dados_salvos.json.ilegivel-*"},
                            QDir::Files | QDir::System | QDir::Hidden);
}

TEST(LeituraEPasta, DadosSemPermissaoSaoAvisadosENuncaSubstituidos) {
    DiretorioDeTrabalho dir;
    const QByteArray salvo =
        "{\n    \"Paciente:\": \"Ana\",\n    \"logo_path\": \"logo.png\",\n    \"rqe\": \"123\"\n}";
    gravar_arquivo("dados_salvos.json", salvo);
    std::optional<ArquivoSemPermissao> sem_permissao("dados_salvos.json");
    Janela j;
    j.impressoras.lista = {{"recepcao"}, "recepcao", {}};
    j.app->comandos().impressoras->setEditText("recepcao");

    // Told once the window is up; the form starts empty, the file stays as and where it is.
    ASSERT_TRUE(aguardar([&] { return !j.dialogos.caixas.empty(); }));
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Aviso");
    const QString aviso = j.dialogos.caixas[0].texto;
    EXPECT_TRUE(aviso.contains("não pôde ser lido")) << aviso.toStdString();
    EXPECT_TRUE(aviso.contains("permissão negada (Permission denied)")) << aviso.toStdString();
    EXPECT_EQ(j.linha("Paciente:")->text(), "");
    EXPECT_TRUE(separados().isEmpty());

    // Printing would replace it: refused, with a box, and nothing printed.
    j.linha("Paciente:")->setText("Bia");
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_EQ(j.dialogos.caixas.size(), 2u);
    EXPECT_EQ(j.dialogos.caixas[1].titulo, "Erro");
    EXPECT_TRUE(j.dialogos.caixas[1].texto.contains("não foi substituído"))
        << j.dialogos.caixas[1].texto.toStdString();
    EXPECT_TRUE(j.impressoras.enviados.empty());
    sem_permissao.reset();
    EXPECT_EQ(ler_arquivo("dados_salvos.json"), salvo);
    EXPECT_TRUE(separados().isEmpty());

    // Readable again: the patient typed is saved, and the settings the file held are kept.
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(j.aguardar_impressao());
    const armazenamento::Mapa m = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(m.valor("Paciente:"), "Bia");
    EXPECT_EQ(m.valor("logo_path"), "logo.png");
    EXPECT_EQ(m.valor("rqe"), "123");
}

// The working folder removed under the running program: printing says so in Portuguese, and a
// PDF saved to a folder that does not exist gets the Portuguese cause with the system's text.
TEST(LeituraEPasta, PastaDeTrabalhoRemovidaEDitaEmPortugues) {
    DiretorioDeTrabalho dir;
    ASSERT_TRUE(QDir().mkpath("consultorio"));
    const QString pasta = dir.arquivo("consultorio");
    const NaPasta na_pasta(pasta);
    Janela j;
    j.impressoras.lista = {{"recepcao"}, "recepcao", {}};
    j.app->comandos().impressoras->setEditText("recepcao");
    ASSERT_TRUE(QDir(pasta).removeRecursively());

    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
    const QString texto = j.dialogos.caixas[0].texto;
    EXPECT_TRUE(texto.startsWith("Nada foi impresso")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("a pasta de trabalho \"" + pasta + "\" não existe mais"))
        << texto.toStdString();
    EXPECT_TRUE(j.impressoras.enviados.empty());

    j.dialogos.respostas_arquivo << dir.arquivo("sumiu/receita.pdf");
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    ASSERT_EQ(j.dialogos.caixas.size(), 2u);
    EXPECT_EQ(j.dialogos.caixas[1].titulo, "Erro");
    EXPECT_TRUE(j.dialogos.caixas[1].texto.contains(
        "arquivo ou pasta não encontrado (No such file or directory)"))
        << j.dialogos.caixas[1].texto.toStdString();
}

// "Salvar" in the settings when the saved-data file cannot be written: the box says nothing was
// saved, and nothing was put to use either (memory, the form's rows, the next page); the dialog
// keeps what was typed, and saving again once the folder can be written applies it all.
TEST(LeituraEPasta, ConfiguracoesSoValemDepoisDeGravadas) {
    DiretorioDeTrabalho dir;
    const QByteArray salvo = "{\n    \"Paciente:\": \"Ana\",\n    \"rqe\": \"111\"\n}";
    gravar_arquivo("dados_salvos.json", salvo);
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    const QString endereco = QStringLiteral("Endereço do paciente:");
    ASSERT_TRUE(j.app->entrada(endereco)->isHidden());
    j.app->configuracoes().abrir_configuracoes();
    auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    d->ent_rqe->clear();
    QTest::keyClicks(d->ent_rqe, "98765");
    QTest::keyClicks(d->ent_endereco_linha1, "Av. Paulista, 1000");
    d->caixa_endereco_paciente->setFocus();
    QTest::keyClick(d->caixa_endereco_paciente, Qt::Key_Space);
    ASSERT_TRUE(d->caixa_endereco_paciente->isChecked());

    {
        const PastaSomenteLeitura somente_leitura(dir.caminho());
        ASSERT_TRUE(somente_leitura.efetiva());
        QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
    }
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
    EXPECT_TRUE(j.dialogos.caixas[0].texto.startsWith("As configurações não foram salvas."))
        << j.dialogos.caixas[0].texto.toStdString();
    EXPECT_EQ(ler_arquivo("dados_salvos.json"), salvo);
    EXPECT_EQ(j.app->dados_config.valor("rqe"), "111");
    EXPECT_EQ(j.app->dados_config.valor("endereco_consultorio"), "");
    EXPECT_TRUE(j.app->entrada(endereco)->isHidden()) << "the row of a setting not saved";
    const documento::ConteudoPagina c = j.app->conteudo_pagina();
    EXPECT_EQ(c.rqe, "111");
    EXPECT_EQ(c.endereco_consultorio, "");
    // Still open with what was typed.
    ASSERT_EQ(j.app->configuracoes().janela, d);
    EXPECT_EQ(d->ent_rqe->text(), "98765");

    QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
    ASSERT_EQ(j.dialogos.caixas.size(), 2u);
    EXPECT_EQ(j.dialogos.caixas[1].titulo, "Sucesso");
    EXPECT_EQ(j.app->dados_config.valor("rqe"), "98765");
    EXPECT_FALSE(j.app->entrada(endereco)->isHidden());
    EXPECT_EQ(j.app->conteudo_pagina().endereco_consultorio, "Av. Paulista, 1000");
    const armazenamento::Mapa m = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(m.valor("rqe"), "98765");
    EXPECT_EQ(m.valor("Paciente:"), "Ana");
}

} // namespace
