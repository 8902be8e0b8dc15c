// Two windows of the program on one working folder, both saving to the same file.
#include "support/janela.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

armazenamento::Mapa no_arquivo() {
    return armazenamento::carregar_dados(QString::fromLatin1(armazenamento::CONFIG_FILE));
}

// Window B confirms a logo and a patient while A is open; A then saves a PDF with its own
// patient typed and prints: B's logo stays, A's patient is written, B's other values stay
// where A did not touch them, and what A itself clears stays cleared.
TEST(DuasJanelas, SalvarNumaNaoDesfazOQueAOutraGuardou) {
    DiretorioDeTrabalho dir;
    gravar_arquivo("dados_salvos.json", "{\"Numero:\": \"7\", \"Paciente:\": \"Ana\", "
                                        "\"Assinatura:\": \"Dra. Lia\", \"rqe\": \"123\"}");
    Janela a;
    Janela b;

    // B: the settings dialog's confirmation sets the logo and saves; its form changes too.
    b.linha("Assinatura:")->setText("Dr. Rui");
    b.app->dados_config["logo_path"] = "logo_b.png";
    b.app->dados_config["telefone_consultorio"] = "(11) 5555-0000";
    b.app->salvar_dados();
    ASSERT_EQ(no_arquivo().valor("logo_path"), "logo_b.png");

    // A: a new patient, the RQE cleared, and a PDF saved.
    a.linha("Paciente:")->setText("Bia");
    a.app->dados_config["rqe"] = "";
    a.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    QTest::mouseClick(a.app->comandos().salvar, Qt::LeftButton);
    ASSERT_FALSE(a.dialogos.caixas.empty());
    EXPECT_EQ(a.dialogos.caixas.back().texto, "Medifolha salvo!");

    armazenamento::Mapa m = no_arquivo();
    EXPECT_EQ(m.valor("Paciente:"), "Bia");                       // A's change
    EXPECT_EQ(m.valor("Numero:"), "7");                           // nobody's change
    EXPECT_EQ(m.valor("Assinatura:"), "Dr. Rui");                 // B's change
    EXPECT_EQ(m.valor("logo_path"), "logo_b.png");                // B's setting
    EXPECT_EQ(m.valor("telefone_consultorio"), "(11) 5555-0000"); // B's new setting
    EXPECT_FALSE(m.contains("rqe"));                              // cleared by A
    // A now draws the page with B's logo, as the file has it.
    EXPECT_EQ(a.app->dados_config.valor("logo_path"), "logo_b.png");

    // B saves again without touching the patient: A's patient stays, B's logo too.
    b.app->salvar_dados();
    m = no_arquivo();
    EXPECT_EQ(m.valor("Paciente:"), "Bia");
    EXPECT_EQ(m.valor("Assinatura:"), "Dr. Rui");
    EXPECT_FALSE(m.contains("rqe"));

    // A again, after B changed the logo once more: A still holds the logo it took from the
    // file, unchanged since, so B's new one stays.
    b.app->dados_config["logo_path"] = "logo_c.png";
    b.app->salvar_dados();
    a.app->salvar_dados();
    EXPECT_EQ(no_arquivo().valor("logo_path"), "logo_c.png");
    EXPECT_EQ(no_arquivo().valor("Paciente:"), "Bia");
}

} // namespace
