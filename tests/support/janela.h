#pragma once
// Builds the real application window in a private working directory, with scripted dialogs
// and a printing service chosen by the test.

#include "app/linha_comandos.h"
#include "app/medifolha_app.h"
#include "app/seletor_impressoras.h"
#include "support/aguardar.h"
#include "support/diretorio.h"
#include "support/impressoras.h"
#include "support/interacao_roteirizada.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace medifolha::teste {

class Janela {
public:
    // `impressao` null = a fixed, empty printer list. Unless told not to, waits (bounded) for
    // the printer list.
    explicit Janela(std::unique_ptr<saida::ServicoImpressao> impressao = {},
                    bool aguardar_lista = true) {
        if (!impressao)
            impressao = std::make_unique<ImpressaoFixa>(&impressoras);
        janela = std::make_unique<QMainWindow>();
        app = std::make_unique<MedifolhaApp>(
            janela.get(), std::make_unique<InteracaoRoteirizada>(&dialogos), std::move(impressao));
        // The printer list arrives from a worker thread; most tests want it there.
        if (aguardar_lista)
            aguardar_impressoras();
    }

    // Waits (bounded) until the printer chooser has the print service's answer; a test fails
    // when it never comes.
    void aguardar_impressoras() {
        const auto* seletor = qobject_cast<SeletorImpressoras*>(app->comandos().impressoras);
        ASSERT_NE(seletor, nullptr);
        EXPECT_TRUE(aguardar([&] { return !seletor->carregando(); }))
            << "the printer list never arrived";
    }

    // Waits (bounded) until a print job handed over has its answer (the button is back).
    bool aguardar_impressao() {
        return aguardar([&] { return app->comandos().imprimir->isEnabled(); });
    }
    ~Janela() {
        app.reset();
        janela.reset();
    }

    QLineEdit* linha(const QString& caption) const {
        return qobject_cast<QLineEdit*>(app->entrada(caption));
    }
    QPlainTextEdit* descritivo() const {
        return qobject_cast<QPlainTextEdit*>(
            app->entrada(QStringLiteral("Descritivo da receita:")));
    }
    // Waits (bounded) until the picture fits the pane as it is now: after a resize the window
    // fits it again only once the resizing has settled. False when the deadline passed.
    bool preview_assentada() const {
        return aguardar([this] {
            const QPixmap imagem = app->painel().rotulo->pixmap();
            if (imagem.isNull())
                return true;
            const QSize limite = app->painel().limite();
            // An A4 page rendered at 1.5.
            const auto [largura, altura] =
                preview::tamanho_reduzido(893, 1263, limite.width(), limite.height());
            return imagem.size() == QSize(largura, altura);
        });
    }
    // Chooses the kind of document tipos_de_documento()[indice] as a person does with the mouse: a
    // click opens the chooser's list, a click on the kind takes it. The window must be shown.
    void escolher_tipo(int indice) const {
        QComboBox* escolha = app->escolha_tipo;
        QTest::mouseClick(escolha, Qt::LeftButton);
        QAbstractItemView* lista = escolha->view();
        ASSERT_TRUE(aguardar([&] { return lista->isVisible(); })) << "the list never opened";
        const QRect item = lista->visualRect(escolha->model()->index(indice, 0));
        // The list takes no release while a double click of the click that opened it could
        // still come.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseMove(lista->viewport(), item.center());
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, item.center());
        ASSERT_TRUE(aguardar([&] { return !lista->isVisible(); })) << "the list stayed open";
        ASSERT_EQ(escolha->currentIndex(), indice);
    }
    QLineEdit* data() const { return linha(QStringLiteral("Data Emissão (DD/MM/AAAA):")); }

    InteracaoRoteirizada::Estado dialogos;
    ImpressaoFixa::Estado impressoras;
    std::unique_ptr<QMainWindow> janela;
    std::unique_ptr<MedifolhaApp> app;
};

} // namespace medifolha::teste
