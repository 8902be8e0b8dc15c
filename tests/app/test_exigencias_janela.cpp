// The practice's section of the settings, the optional patient's address row, the "2 vias"
// option and the reminders under the preview, in the real window.
#include "settings/configuracoes.h"
#include "storage/dados.h"
#include "support/janela.h"
#include "support/leitor_pdf.h"
#include "support/limites.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// Drives the prescription window as a person would, filling the form, saving settings, issuing a
// PDF or printing, and then checks what reached the widgets, the saved JSON, the page's values and
// the PDF. Settings flow from the dialog's save into the window's configuration and the file, and
// from there into the address row, the page and the reminder line. The tests share one working
// directory and one window through the fixture. Answers to dialogs must be queued before the click
// that asks for them.
const QString ENDERECO_PACIENTE = QStringLiteral("Endereço do paciente:");

class Exigencias : public ::testing::Test {
protected:
    DialogoConfiguracoes* abrir() {
        j.app->configuracoes().abrir_configuracoes();
        // The cast gives null when no window is open or it is of another class. EXPECT is used
        // because a fatal ASSERT cannot return from a function with a result, so callers check the
        // pointer again before using it.
        auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
        EXPECT_NE(d, nullptr);
        return d;
    }
    // Declared before the window, so the directory exists when the window is built and is
    // destroyed after it. Swapping the two would break that order.
    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(Exigencias, FormularioPadraoSemLinhaNovaEArquivoComoAntes) {
    // isHidden() reads the row's own flag, not whether it is on screen, so it is meaningful before
    // the window is shown.
    EXPECT_TRUE(j.app->entrada(ENDERECO_PACIENTE)->isHidden());
    EXPECT_FALSE(j.app->comandos().duas_vias->isChecked());
    // The hidden row leaves no room behind: from the patient's entry to the next caption is
    // the same step as from the number's entry to the date's caption.
    j.janela->show();
    // Positions are only settled once the window has been laid out, so the measurements below wait
    // for it to be exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    // Finds a caption's top in the scrolled frame's coordinates, the same origin the entry's
    // bottom uses, so the two can be subtracted. An absent caption records a failure and yields 0
    // instead of stopping the test.
    const auto topo_da_legenda = [&](const QString& texto) {
        for (QLabel* l : j.app->coluna().scrollable_frame->findChildren<QLabel*>()) {
            // A label's text may hold '&' as a shortcut marker, which would defeat a plain
            // comparison.
            if (QString(l->text()).remove(QLatin1Char('&')) == texto)
                return l->mapTo(j.app->coluna().scrollable_frame, QPoint(0, 0)).y();
        }
        ADD_FAILURE() << texto.toStdString();
        return 0;
    };
    const auto base_da_entrada = [&](const QString& caption) {
        QWidget* e = j.app->entrada(caption);
        return e->mapTo(j.app->coluna().scrollable_frame, QPoint(0, e->height())).y();
    };
    // Both sides are the gap between one row's entry and the next row's caption. If the hidden row
    // still kept, say, 6 pixels of spacing, the left side would be 6 larger.
    EXPECT_EQ(topo_da_legenda("Descritivo da receita:") - base_da_entrada("Paciente:"),
              topo_da_legenda("Data Emissão (DD/MM/AAAA):") - base_da_entrada("Numero:"));
    j.app->salvar_dados();
    const auto salvos = armazenamento::carregar_dados("dados_salvos.json");
    std::vector<std::string> chaves;
    for (const auto& [k, v] : salvos)
        chaves.push_back(k);
    // Comparing the whole list checks order as well as content: an untouched form must write
    // neither the address row nor keys such as duas_vias.
    EXPECT_EQ(chaves,
              (std::vector<std::string>{
                  "Numero:", "Data Emissão (DD/MM/AAAA):", "Paciente:", "Descritivo da receita:",
                  "Assinatura:", "Especialidade:", "Documento:", "logo_path", "watermark_path"}));
}

TEST_F(Exigencias, ConsultorioSalvoMostraALinhaEVoltaNaProximaVez) {
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    d->ent_endereco_linha1->setText("Av. Paulista, 1000");
    d->ent_endereco_linha2->setText("São Paulo/SP");
    d->ent_telefone->setText("(11) 3333-4444");
    d->ent_rqe->setText("98765");
    d->caixa_endereco_paciente->setChecked(true);
    d->caixa_logo_traz_endereco->setChecked(true);
    QTest::keyClicks(d->ent_instituicao, "Hospital Santa Clara");
    QTest::keyClicks(d->ent_instituicao_registro, "12.345.678/0001-95");
    // The dialog's own save has to store the values and show the row in the window already open,
    // without a restart.
    QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Sucesso");
    EXPECT_FALSE(j.app->entrada(ENDERECO_PACIENTE)->isHidden());

    j.linha(ENDERECO_PACIENTE)->setText("Rua das Flores, 10");
    j.app->comandos().duas_vias->setChecked(true);
    // The address and the copies option were set after the dialog's save, so they need a save of
    // their own before the file is read.
    j.app->salvar_dados();
    const auto salvos = armazenamento::carregar_dados("dados_salvos.json");
    // The two address lines are stored under one key, joined by a line break, and ticked boxes are
    // stored as "1".
    const std::pair<const char*, const char*> esperados[] = {
        {"Endereço do paciente:", "Rua das Flores, 10"},
        {"endereco_consultorio", "Av. Paulista, 1000\nSão Paulo/SP"},
        {"telefone_consultorio", "(11) 3333-4444"},
        {"rqe", "98765"},
        {"pedir_endereco_paciente", "1"},
        {"logo_traz_endereco", "1"},
        {"duas_vias", "1"},
        {"instituicao", "Hospital Santa Clara"},
        {"instituicao_registro", "12.345.678/0001-95"},
    };
    for (const auto& [chave, valor] : esperados)
        EXPECT_EQ(salvos.valor(chave), valor) << chave;

    // A new window reads it all back.
    Janela outra;
    EXPECT_FALSE(outra.app->entrada(ENDERECO_PACIENTE)->isHidden());
    EXPECT_EQ(outra.linha(ENDERECO_PACIENTE)->text(), "Rua das Flores, 10");
    EXPECT_TRUE(outra.app->comandos().duas_vias->isChecked());
    const documento::ConteudoPagina c = outra.app->conteudo_pagina();
    EXPECT_EQ(c.endereco_paciente, "Rua das Flores, 10");
    EXPECT_EQ(c.endereco_consultorio, "Av. Paulista, 1000\nSão Paulo/SP");
    EXPECT_EQ(c.rqe, "98765");
    EXPECT_TRUE(c.duas_vias);
    EXPECT_EQ(c.instituicao, "Hospital Santa Clara");
    EXPECT_EQ(c.instituicao_registro, "12.345.678/0001-95");
    // abrir() works on the fixture's window, so the second window's dialog is opened by hand.
    DialogoConfiguracoes* d2 = [&] {
        outra.app->configuracoes().abrir_configuracoes();
        return qobject_cast<DialogoConfiguracoes*>(outra.app->configuracoes().janela);
    }();
    ASSERT_NE(d2, nullptr);
    // The stored address is split again at its line break, which puts "São Paulo/SP" back in the
    // second entry.
    EXPECT_EQ(d2->ent_endereco_linha2->text(), "São Paulo/SP");
    EXPECT_TRUE(d2->caixa_logo_traz_endereco->isChecked());
    EXPECT_EQ(d2->ent_instituicao_registro->text(), "12.345.678/0001-95");
    d2->close();
}

// Hiding the row takes its value off the page and out of ler_campos(), but must not erase it from
// the file, so turning the setting back on loses nothing.
TEST_F(Exigencias, LinhaEscondidaGuardaOValorENaoVaiParaAPagina) {
    j.app->dados_config[armazenamento::PEDIR_ENDERECO_PACIENTE] = "1";
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    d->caixa_endereco_paciente->setChecked(true);
    QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
    j.linha(ENDERECO_PACIENTE)->setText("Rua A, 1");
    EXPECT_EQ(j.app->conteudo_pagina().endereco_paciente, "Rua A, 1");

    d = abrir();
    ASSERT_NE(d, nullptr);
    d->caixa_endereco_paciente->setChecked(false);
    QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
    EXPECT_TRUE(j.app->entrada(ENDERECO_PACIENTE)->isHidden());
    EXPECT_EQ(j.app->conteudo_pagina().endereco_paciente, "");
    EXPECT_FALSE(j.app->ler_campos().contains("Endereço do paciente:"));
    // The test calls no salvar_dados() itself: the dialog's second save, made with the row being
    // switched off, has to leave the typed address in the file.
    EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("Endereço do paciente:"),
              "Rua A, 1");
}

TEST_F(Exigencias, DuasViasNoPdfSalvoENaLinhaDaPrevia) {
    j.linha("Paciente:")->setText("Ana");
    j.app->comandos().duas_vias->setChecked(true); // refreshes the preview
    // Only the start is compared, because the reminders about missing data follow the separator on
    // this nearly empty form.
    EXPECT_TRUE(j.app->painel().lembretes->text().startsWith("2 vias · "))
        << j.app->painel().lembretes->text().toStdString();
    j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    const QByteArray pdf = ler_arquivo(dir.arquivo("receita.pdf"));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(PdfLido(pdf).paginas(), 2);
    // Issuing the PDF also saves the form, including the copies option.
    EXPECT_EQ(armazenamento::carregar_dados("dados_salvos.json").valor("duas_vias"), "1");

    j.app->comandos().duas_vias->setChecked(false);
    EXPECT_FALSE(j.app->painel().lembretes->text().contains("2 vias"));
}

TEST_F(Exigencias, LembreteQuietoConformeOQueFalta) {
    // Each case prepares a fresh window and gives the exact line expected. The last two differ
    // only in the RQE: with "Pediatria" and no RQE it is the one thing asked for, and with "1" the
    // line is empty. The first case has no specialty, so RQE is not mentioned.
    const struct {
        const char* nome;
        std::function<void(Janela&)> preparar;
        QString esperado;
    } casos[] = {
        {"formulário vazio", [](Janela&) {},
         "Falta o que a farmácia pede: endereço do paciente (ative em Configurações), endereço do "
         "consultório e data de emissão."},
        {"logotipo traz o endereço e há data",
         [](Janela& j) {
             j.app->dados_config[armazenamento::LOGO_TRAZ_ENDERECO] = "1";
             j.data()->setText("05/03/2024");
         },
         "Falta o que a farmácia pede: endereço do paciente (ative em Configurações)."},
        {"especialidade sem RQE",
         [](Janela& j) {
             j.app->dados_config[armazenamento::PEDIR_ENDERECO_PACIENTE] = "1";
             j.app->dados_config[armazenamento::ENDERECO_CONSULTORIO] = "Rua B, 2";
             j.linha("Endereço do paciente:")->setText("Rua A, 1");
             j.data()->setText("05/03/2024");
             j.linha("Especialidade:")->setText("Pediatria");
         },
         "Falta o que a farmácia pede: RQE da especialidade."},
        {"nada falta",
         [](Janela& j) {
             j.app->dados_config[armazenamento::PEDIR_ENDERECO_PACIENTE] = "1";
             j.app->dados_config[armazenamento::ENDERECO_CONSULTORIO] = "Rua B, 2";
             j.app->dados_config[armazenamento::RQE] = "1";
             j.linha("Endereço do paciente:")->setText("Rua A, 1");
             j.data()->setText("05/03/2024");
             j.linha("Especialidade:")->setText("Pediatria");
         },
         ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A directory per case, created before its window, keeps one case's saved data from being
        // loaded by the next.
        DiretorioDeTrabalho pasta;
        Janela janela;
        caso.preparar(janela);
        // The cases write to dados_config directly, bypassing the dialog, so the preview is
        // refreshed explicitly before the line is read.
        janela.app->atualizar_preview();
        EXPECT_EQ(janela.app->painel().lembretes->text(), caso.esperado);
        EXPECT_EQ(janela.app->painel().lembretes->isHidden(), caso.esperado.isEmpty());
        // A reminder, never a block: the warning line is untouched.
        EXPECT_EQ(janela.app->painel().situacao->text(), "");
    }
}

} // namespace

namespace {

// Two copies travel as one job holding a two-page PDF, not as two jobs.
TEST_F(Exigencias, DuasViasVaoNumSoTrabalhoDeImpressao) {
    j.app->comandos().duas_vias->setChecked(true);
    j.app->comandos().impressoras->setEditText("recepcao");
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    // The print service answers after the click has returned, so the job list is read only once
    // the answer is in.
    ASSERT_TRUE(j.aguardar_impressao()) << "the print service's answer never came";
    ASSERT_EQ(j.impressoras.enviados.size(), 1u);
    EXPECT_EQ(j.impressoras.enviados[0].second, "recepcao");
    const PdfLido pdf(ler_arquivo(QString::fromStdString(j.impressoras.enviados[0].first)));
    EXPECT_EQ(pdf.paginas(), 2);
}

} // namespace
