// The printer chooser driven as a person does: real clicks and keys through the window, and a
// list that changes in the print service while the program runs.
#include "app/seletor_impressoras.h"
#include "support/aguardar.h"
#include "support/janela.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

class Seletor : public ::testing::Test {
protected:
    void abrir_janela(saida::ListaImpressoras lista) {
        estado.lista = std::move(lista);
        j.emplace(std::make_unique<ImpressaoFixa>(&estado));
        seletor = qobject_cast<SeletorImpressoras*>(j->app->comandos().impressoras);
        ASSERT_NE(seletor, nullptr);
        j->janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j->janela.get()));
    }
    // Where a click on the chooser's text lands, in the window's coordinates.
    QPoint no_texto() const {
        return seletor->lineEdit()->mapTo(j->janela.get(), seletor->lineEdit()->rect().center());
    }
    // Press and release through the window system, as a real click: while the list is open,
    // the window system hands the mouse to the list.
    void clicar() {
        QTest::mouseClick(j->janela->windowHandle(), Qt::LeftButton, {}, no_texto());
        // Whatever the click would do later (a release that closes the list) has happened.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    }
    bool aberto() const { return seletor->view()->isVisible(); }
    QStringList valores() const {
        QStringList v;
        for (int i = 0; i < seletor->count(); ++i)
            v << seletor->itemText(i);
        return v;
    }

    DiretorioDeTrabalho dir;
    ImpressaoFixa::Estado estado;
    std::optional<Janela> j;
    SeletorImpressoras* seletor = nullptr;
};

TEST_F(Seletor, UmCliqueAbreAListaEElaFicaAberta) {
    abrir_janela({{"alfa", "beta"}, "beta", {}});
    ASSERT_FALSE(aberto());
    clicar();
    EXPECT_TRUE(aberto());
    EXPECT_EQ(seletor->currentText(), "beta");

    // A click on the chooser while the list is open closes it and does not open it again.
    clicar();
    EXPECT_FALSE(aberto());
}

TEST_F(Seletor, TecladoAbreALista) {
    abrir_janela({{"alfa", "beta"}, "alfa", {}});
    const struct {
        const char* nome;
        Qt::Key tecla;
        Qt::KeyboardModifiers modificadores;
    } casos[] = {{"alt_baixo", Qt::Key_Down, Qt::AltModifier},
                 {"f4", Qt::Key_F4, Qt::NoModifier},
                 {"espaco", Qt::Key_Space, Qt::NoModifier}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        seletor->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(aguardar([&] { return seletor->hasFocus(); }));
        QTest::keyClick(j->janela->windowHandle(), c.tecla, c.modificadores);
        EXPECT_TRUE(aguardar([&] { return aberto(); }));
        EXPECT_EQ(seletor->currentText(), "alfa"); // opening changes nothing
        QTest::keyClick(j->janela->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(aguardar([&] { return !aberto(); }));
        EXPECT_TRUE(aguardar([&] { return !seletor->carregando(); }));
    }
}

// Opening the list reads it again from the service: a printer added after start-up can be
// chosen, the choice stays while it exists, and falls back to the default when it is gone.
TEST_F(Seletor, AbrirLeAListaDeNovoEGuardaAEscolha) {
    abrir_janela({{"alfa", "beta"}, "beta", {}});
    ASSERT_EQ(valores(), (QStringList{"alfa", "beta"}));

    const struct {
        const char* nome;
        saida::ListaImpressoras lista;
        QStringList valores;
        QString escolha;
    } casos[] = {
        {"impressora_nova_escolha_mantida",
         {{"alfa", "beta", "gama"}, "alfa", {}},
         {"alfa", "beta", "gama"},
         "beta"},
        {"escolha_removida_volta_ao_padrao",
         {{"alfa", "gama"}, "gama", {}},
         {"alfa", "gama"},
         "gama"},
        {"sem_resposta_mantem_o_que_havia",
         {{}, std::nullopt, "sem resposta"},
         {"alfa", "gama"},
         "gama"},
        {"padrao_fora_da_lista", {{"alfa"}, "fantasma", {}}, {"alfa"}, "fantasma"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        estado.lista = c.lista; // no call is running: the last answer has come
        clicar();
        ASSERT_TRUE(aguardar([&] { return !seletor->carregando(); }));
        EXPECT_TRUE(aberto());
        EXPECT_EQ(valores(), c.valores);
        EXPECT_EQ(seletor->currentText(), c.escolha);
        QTest::keyClick(j->janela->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(aguardar([&] { return !aberto(); }));
    }

    // Picking from the list with the mouse makes it the choice.
    clicar();
    ASSERT_TRUE(aguardar([&] { return !seletor->carregando(); }));
    const QModelIndex alfa = seletor->model()->index(0, 0);
    const QPoint ponto = seletor->view()->visualRect(alfa).center();
    QTest::mouseClick(seletor->view()->viewport(), Qt::LeftButton, {}, ponto);
    EXPECT_TRUE(aguardar([&] { return !aberto(); }));
    EXPECT_EQ(seletor->currentText(), "alfa");
}

} // namespace
