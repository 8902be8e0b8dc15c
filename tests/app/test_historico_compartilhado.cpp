// The history shared by the practice's computers, from the window: its settings section (by
// keyboard, saved without a password), "Testar conexão" against a private PostgreSQL server,
// numbers decided by the server for two windows at once, a server that stops answering, the
// history window and the name completion on the server, and a server newer than the program.
#include "app/banco_compartilhado.h"
#include "app/salvar_assinado.h"
#include "settings/configuracoes.h"
#include "settings/secao_banco.h"
#include "storage/dados.h"
#include "support/fecha_modal.h"
#include "support/janela.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// The label that names `entrada` for a screen reader and gives it its mnemonic.
QLabel* rotulo_de(QWidget* dialogo, QWidget* entrada) {
    for (QLabel* l : dialogo->findChildren<QLabel*>()) {
        if (l->buddy() == entrada)
            return l;
    }
    return nullptr;
}

class ConfiguracoesDoBanco : public ::testing::Test {
protected:
    DialogoConfiguracoes* abrir() {
        j.janela->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        j.app->abrir_configuracoes();
        auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->janela_configuracoes);
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            QApplication::setActiveWindow(d);
        }
        return d;
    }
    // Tab from the focused widget; the widget it lands on.
    static QWidget* tab() {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    }
    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(ConfiguracoesDoBanco, DesligadaPorPadraoETodoCampoPeloTeclado) {
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    SecaoBanco* s = d->secao_banco;
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->caixa_ligado->isChecked());
    EXPECT_EQ(s->ent_porta->text(), "5432");
    for (QWidget* w : std::initializer_list<QWidget*>{s->ent_servidor, s->ent_porta, s->ent_banco,
                                                      s->ent_usuario, s->caixa_verificar,
                                                      s->botao_testar})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();

    // From the signing section's last control, Tab goes into this section; Space turns it on,
    // and then every field follows in the order of the screen.
    d->secao_assinatura->caixa_formato_pbad->setEnabled(true);
    d->secao_assinatura->caixa_formato_pbad->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(tab(), s->caixa_ligado);
    QTest::keyClick(s->caixa_ligado, Qt::Key_Space);
    EXPECT_TRUE(s->caixa_ligado->isChecked());
    const struct {
        QLineEdit* entrada;
        const char* nome;
        const char* rotulo;
        const char* digitado;
    } campos[] = {{s->ent_servidor, "Servidor", "Ser&vidor:", "servidor.clinica.local"},
                  {s->ent_porta, "Porta", "P&orta:", "6543"},
                  {s->ent_banco, "Banco de dados", "&Banco de dados:", "clinica"},
                  {s->ent_usuario, "Usuário", "Usuár&io:", "recepcao"}};
    for (const auto& c : campos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(tab(), c.entrada);
        EXPECT_EQ(c.entrada->accessibleName(), QString::fromUtf8(c.nome));
        QLabel* r = rotulo_de(d, c.entrada);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->text(), QString::fromUtf8(c.rotulo));
        QTest::keyClick(c.entrada, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(c.entrada, QString::fromUtf8(c.digitado));
        EXPECT_EQ(c.entrada->text(), QString::fromUtf8(c.digitado));
        // The dialog scrolls: what has the focus is in sight.
        const QRect visivel = d->rolagem->viewport()->rect();
        const QRect onde(c.entrada->mapTo(d->rolagem->viewport(), QPoint(0, 0)),
                         c.entrada->size());
        EXPECT_TRUE(visivel.contains(onde)) << onde.y() << " of " << visivel.height();
    }
    ASSERT_EQ(tab(), s->caixa_verificar);
    QTest::keyClick(s->caixa_verificar, Qt::Key_Space);
    EXPECT_EQ(tab(), s->botao_testar);
    // Only digits make a port.
    s->ent_porta->clear();
    QTest::keyClicks(s->ent_porta, "54x32");
    EXPECT_EQ(s->ent_porta->text(), "5432");

    const DadosBanco b = d->banco();
    EXPECT_TRUE(b.ligado);
    EXPECT_EQ(b.servidor, "servidor.clinica.local");
    EXPECT_EQ(b.porta, 5432);
    EXPECT_EQ(b.banco, "clinica");
    EXPECT_EQ(b.usuario, "recepcao");
    EXPECT_TRUE(b.verificar_certificado);
    EXPECT_TRUE(d->alterado());
}

TEST_F(ConfiguracoesDoBanco, SalvoEReabertoSemSenhaEDesligadoNaoDeixaChave) {
    const struct {
        const char* caso;
        DadosBanco banco;
        armazenamento::Mapa esperado; // the shared history's keys in the file
    } casos[] = {
        {"ligado, porta própria",
         {true, "10.0.0.5", 6000, "clinica", "sala1", true},
         {{"banco_compartilhado", "1"},
          {"banco_servidor", "10.0.0.5"},
          {"banco_porta", "6000"},
          {"banco_nome", "clinica"},
          {"banco_usuario", "sala1"},
          {"banco_verificar_certificado", "1"}}},
        {"ligado, porta de sempre",
         {true, "servidor", 5432, "clinica", "recepcao", false},
         {{"banco_compartilhado", "1"},
          {"banco_servidor", "servidor"},
          {"banco_nome", "clinica"},
          {"banco_usuario", "recepcao"}}},
        {"desligado e vazio", {}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        DialogoConfiguracoes* d = abrir();
        ASSERT_NE(d, nullptr);
        SecaoBanco* s = d->secao_banco;
        s->caixa_ligado->setChecked(c.banco.ligado);
        s->ent_servidor->setText(c.banco.servidor);
        s->ent_porta->setText(QString::number(c.banco.porta));
        s->ent_banco->setText(c.banco.banco);
        s->ent_usuario->setText(c.banco.usuario);
        s->caixa_verificar->setChecked(c.banco.verificar_certificado);
        // A password typed this run stays in memory only.
        s->guardar_senha("segredo-da-sala");
        QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
        EXPECT_EQ(j.app->janela_configuracoes, nullptr);

        const QByteArray bruto = ler_arquivo("dados_salvos.json");
        EXPECT_FALSE(bruto.contains("segredo-da-sala"));
        EXPECT_FALSE(bruto.contains("senha"));
        armazenamento::Mapa do_banco;
        for (const auto& [chave, valor] : armazenamento::carregar_dados("dados_salvos.json")) {
            if (chave.starts_with("banco_"))
                do_banco[chave] = valor;
        }
        EXPECT_EQ(do_banco, c.esperado);
        EXPECT_EQ(banco_de(armazenamento::carregar_dados("dados_salvos.json")), c.banco);

        // Read back as saved.
        d = abrir();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->banco(), c.banco);
        EXPECT_FALSE(d->alterado());
        d->close();
    }
}

} // namespace
