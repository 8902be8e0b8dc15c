// The room the window gives what is used, on the screens of the laptops it runs on: the
// patient's rows, the body and every command in sight; no caption or button cut; the history's
// window on the screen with its buttons. Each screen is the offscreen platform's own (its size
// in device pixels and the scale), in a child process: the window opens as it does at home,
// filling the screen, and the history's window takes its size from that screen.
#include "app/janela_historico.h"
#include "historico/historico.h"
#include "storage/dados.h"
#include "support/historico_janela.h"
#include "support/janela.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

struct Tela {
    const char* nome;
    int largura, altura; // in the screen's pixels
    const char* escala;  // QT_SCALE_FACTOR
    QSize logica;        // what the window gets
};

const Tela TELAS[] = {
    {"1280x720", 1280, 720, "1", {1280, 720}},
    {"1366x768 a 125 %", 1366, 768, "1.25", {1093, 614}},
    {"1093x614 (1366x768 a 125 %, sem escala)", 1093, 614, "1", {1093, 614}},
    {"1920x1080 a 150 %", 1920, 1080, "1.5", {1280, 720}},
};

// The patient's rows, and what the documents that are not prescriptions say of the visit.
const char* const LINHAS_DO_PACIENTE[] = {"Paciente:",
                                          "CPF:",
                                          "Idade:",
                                          "Sexo:",
                                          "Endereço do paciente:",
                                          "Dias de afastamento:",
                                          "Horário de chegada:",
                                          "Horário de saída:",
                                          "Encaminhado a:"};

QRect na_janela(const QWidget* w, const QWidget* janela) {
    return QRect(w->mapTo(janela, QPoint(0, 0)), w->size());
}

// Whether a person sees all of `w` without scrolling: inside the window and, in the scrolling
// form, inside its visible part.
bool inteiro_a_vista(const QWidget* janela, const QScrollArea* rolagem, const QWidget* w) {
    const QRect r = na_janela(w, janela);
    if (!w->isVisible() || !janela->rect().contains(r))
        return false;
    const QWidget* vp = rolagem ? rolagem->viewport() : nullptr;
    return !vp || !vp->isAncestorOf(w) || na_janela(vp, janela).contains(r);
}

QString sem_atalho(QString texto) {
    return texto.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

// What of `w`'s text does not fit it (empty when all of it does). A widget that the scrolling
// form hides is not looked at; one it shows must fit across the visible part.
std::string texto_cortado(const QWidget* janela, const QScrollArea* rolagem, const QWidget* w) {
    const QRect r = na_janela(w, janela);
    if (rolagem && rolagem->viewport()->isAncestorOf(w)) {
        const QRect vp = na_janela(rolagem->viewport(), janela);
        if (!vp.intersects(r))
            return {};
        if (r.left() < vp.left() || r.right() > vp.right())
            return "cut at the form's edge";
    } else if (!janela->rect().contains(r)) {
        return "outside the window";
    }
    const QFontMetrics fm = w->fontMetrics();
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty())
            return {};
        const QRect dentro = l->contentsRect();
        if (l->wordWrap())
            return l->heightForWidth(l->width()) <= l->height() ? std::string()
                                                                : "wrapped too tall";
        const QString texto =
            l->buddy() || l->textFormat() != Qt::PlainText ? sem_atalho(l->text()) : l->text();
        const QSize precisa = fm.size(0, texto);
        if (precisa.width() > dentro.width() || fm.height() > dentro.height())
            return "label " + std::to_string(precisa.width()) + "x" + std::to_string(fm.height()) +
                   " in " + std::to_string(dentro.width()) + "x" + std::to_string(dentro.height());
        return {};
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (b->sizeHint().width() > b->width() || fm.height() > b->height())
            return "button wants " + std::to_string(b->sizeHint().width()) + " wide, has " +
                   std::to_string(b->width()) + "x" + std::to_string(b->height());
        return {};
    }
    return {};
}

void conferir_textos(const QWidget* janela, const QScrollArea* rolagem) {
    for (const QWidget* w : janela->findChildren<QWidget*>()) {
        if (!w->isVisible() ||
            !(qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)))
            continue;
        const std::string corte = texto_cortado(janela, rolagem, w);
        const QString texto = qobject_cast<const QLabel*>(w)
                                  ? static_cast<const QLabel*>(w)->text()
                                  : static_cast<const QAbstractButton*>(w)->text();
        EXPECT_EQ(corte, "") << texto.toStdString();
    }
}

// Everything a person uses at every prescription, in sight, at the window's size now.
void conferir_janela(const Janela& j) {
    const QWidget* janela = j.janela.get();
    const QScrollArea* rolagem = j.app->coluna().canvas_form;
    for (const char* caption : LINHAS_DO_PACIENTE) {
        const QWidget* w = j.app->entrada(QString::fromUtf8(caption));
        if (!w->isHidden()) {
            EXPECT_TRUE(inteiro_a_vista(janela, rolagem, w)) << caption;
        }
    }
    const std::initializer_list<const QWidget*> comandos = {
        j.app->comandos().impressoras,  j.app->comandos().imprimir,     j.app->comandos().salvar,
        j.app->comandos().duas_vias,    j.app->comandos().nova_receita, j.app->comandos().historico,
        j.app->comandos().configuracoes};
    for (const QWidget* w : comandos)
        EXPECT_TRUE(inteiro_a_vista(janela, rolagem, w)) << w->metaObject()->className();
    if (!j.app->comandos().salvar_assinado->isHidden()) {
        EXPECT_TRUE(inteiro_a_vista(janela, rolagem, j.app->comandos().salvar_assinado));
    }
    // The body's text area, as much of it as is in sight, when the kind has one.
    const QPlainTextEdit* corpo = j.descritivo();
    if (!corpo->isHidden()) {
        const QRect visto = na_janela(corpo->viewport(), janela)
                                .intersected(na_janela(rolagem->viewport(), janela));
        EXPECT_GE(visto.height(), 6 * corpo->fontMetrics().lineSpacing());
    }
    // The kind's chooser holds its longest kind.
    EXPECT_GE(j.app->escolha_tipo->width(), j.app->escolha_tipo->sizeHint().width());
    conferir_textos(janela, rolagem);
}

// Run by the test below in a child process, on the screen it was given.
TEST(EspacoNaTelaFilho, TudoAVista) {
    const QString esperada = qEnvironmentVariable("MEDIFOLHA_TESTE_TELA");
    if (esperada.isEmpty())
        GTEST_SKIP() << "run by EspacoNaTela.CadaTela";
    const QStringList lados = esperada.split(QLatin1Char('x'));
    const QSize logica(lados.value(0).toInt(), lados.value(1).toInt());
    DiretorioDeTrabalho dir;
    {
        historico::Historico h(dir.arquivo("receitas.sqlite"));
        preencher_historico(h, 3);
        // The longest kind's name beside a long name and number.
        documento::ConteudoPagina c;
        c.numero = "000123";
        c.data_emissao = "05/01/2026";
        c.paciente = "Maria Aparecida dos Santos Conceição";
        c.tipo_receita = "controle_especial";
        c.descritivo = "Clonazepam 2 mg";
        h.registrar(c, c.tipo_receita, {historico::Evento::Tipo::Salvo, "/tmp/x.pdf", {}});
    }
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    QApplication::setActiveWindow(j.janela.get());
    // The window fills the screen (but for the offscreen platform's thin frame).
    ASSERT_NEAR(j.janela->width(), logica.width(), 8);
    ASSERT_NEAR(j.janela->height(), logica.height(), 8);

    // Every kind of sheet, each with the rows it asks for, with and without the signed PDF's
    // command (one more button).
    for (const bool assinatura : {false, true}) {
        j.app->dados_config[armazenamento::ASSINATURA_LIGADA] =
            armazenamento::como_ligado(assinatura);
        j.app->mostrar_comando_assinado();
        for (int tipo = 0; tipo < j.app->escolha_tipo->count(); ++tipo) {
            SCOPED_TRACE(j.app->escolha_tipo->itemText(tipo).toStdString() +
                         (assinatura ? ", assinatura" : ""));
            j.app->escolha_tipo->setFocus(Qt::TabFocusReason);
            QTest::keyClick(j.app->escolha_tipo, Qt::Key_Home);
            for (int i = 0; i < tipo; ++i)
                QTest::keyClick(j.app->escolha_tipo, Qt::Key_Down);
            ASSERT_EQ(j.app->escolha_tipo->currentIndex(), tipo);
            QApplication::processEvents();
            conferir_janela(j);
        }
    }

    // The history's window on the same screen, with every button inside it.
    QTest::keyClick(j.janela.get(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_NE(j.app->historico().janela, nullptr);
    JanelaHistorico* h = j.app->historico().janela;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h));
    QApplication::processEvents();
    EXPECT_TRUE(h->screen()->availableGeometry().contains(h->frameGeometry()))
        << h->width() << "x" << h->height();
    h->reenviar->show();
    QApplication::processEvents();
    for (const QPushButton* b : h->findChildren<QPushButton*>()) {
        if (b->isVisible()) {
            EXPECT_TRUE(h->rect().contains(na_janela(b, h))) << b->text().toStdString();
        }
    }
    conferir_textos(h, nullptr);
    // The rows in sight: a common one whole; a long name, which comes last, cut at its end
    // only, with the number, the date, the kind and its first names shown.
    ASSERT_EQ(h->lista->count(), 4);
    for (int i = 0; i < h->lista->count(); ++i) {
        const QString texto = h->lista->texto(i);
        const bool longa = texto.contains(QStringLiteral("Aparecida"));
        const QString a_vista = longa ? texto.left(texto.indexOf(QStringLiteral(" dos "))) : texto;
        EXPECT_LE(h->lista->fontMetrics().horizontalAdvance(a_vista),
                  h->lista->visualRect(h->lista->model()->index(i, 0)).width())
            << texto.toStdString();
    }
    EXPECT_EQ(h->lista->textElideMode(), Qt::ElideRight);
    QTest::keyClick(h->busca, Qt::Key_Escape);
}

TEST(EspacoNaTela, CadaTela) {
    for (const Tela& tela : TELAS) {
        SCOPED_TRACE(tela.nome);
        DiretorioDeTrabalho dir;
        const QString config = dir.arquivo("tela.json");
        gravar_arquivo(config, QStringLiteral(R"({"screens": [{"name": "tela", "x": 0, "y": 0,
                                   "width": %1, "height": %2, "logicalDpi": 96,
                                   "logicalBaseDpi": 96}]})")
                                   .arg(tela.largura)
                                   .arg(tela.altura)
                                   .toUtf8());
        QProcess filho;
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        amb.insert("QT_SCALE_FACTOR", tela.escala);
        amb.insert("MEDIFOLHA_TESTE_TELA",
                   QStringLiteral("%1x%2").arg(tela.logica.width()).arg(tela.logica.height()));
        filho.setProcessEnvironment(amb);
        filho.setProcessChannelMode(QProcess::MergedChannels);
        filho.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=EspacoNaTelaFilho.TudoAVista"});
        ASSERT_TRUE(filho.waitForFinished(120000));
        const QString saida = QString::fromUtf8(filho.readAll());
        EXPECT_EQ(filho.exitCode(), 0) << saida.toStdString();
        EXPECT_TRUE(saida.contains("[  PASSED  ] 1 test")) << saida.toStdString();
        EXPECT_FALSE(saida.contains("SKIPPED")) << saida.toStdString();
    }
}

} // namespace
