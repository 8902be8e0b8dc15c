// The live preview and the logo/watermark settings, in the real window.
#include "document/imagem.h"
#include "document/pagina.h"
#include "document/preparo.h"
#include "preview/preview.h"
#include "settings/configuracoes.h"
#include "support/aguardar.h"
#include "support/janela.h"
#include "support/limites.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

QImage mostrada(const Janela& j) {
    if (!j.app->painel().rotulo)
        return {};
    return j.app->painel().rotulo->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
}

// What the preview must show for a PDF: MuPDF's render at 1.5, shrunk with Lanczos to fit
// `limite` (the fixed bound unless the pane is smaller).
QImage esperada(const QString& pdf,
                QSize limite = {preview::LARGURA_MAXIMA, preview::ALTURA_MAXIMA}) {
    const preview::ImagemRgb r = preview::reduzir_lanczos(
        preview::renderizar_primeira_pagina(pdf.toStdString()), limite.width(), limite.height());
    return QImage(r.amostras.data(), r.largura, r.altura, 3 * r.largura, QImage::Format_RGB888)
        .copy();
}

// A picture that is dark where a logo would be: black square, 300 x 300.
void gravar_logo(const QString& caminho) {
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(Qt::black);
    ASSERT_TRUE(img.save(caminho, "PNG"));
}

class Preview : public ::testing::Test {
protected:
    DiretorioDeTrabalho dir;
};

TEST_F(Preview, InicioMostraOArquivoRealDaPaginaVazia) {
    Janela j;
    ASSERT_TRUE(QFile::exists("preview_cache.pdf"));
    const QImage img = mostrada(j);
    EXPECT_EQ(img.size(), QSize(707, 1000));
    EXPECT_EQ(img, esperada("preview_cache.pdf"));

    // An empty form shows exactly the empty page.
    documento::construir_pdf("vazia.pdf", {});
    EXPECT_EQ(img, esperada("vazia.pdf"));
    EXPECT_EQ(j.app->painel().rotulo->alignment(), Qt::AlignCenter);
}

TEST_F(Preview, SaidaDeFocoAtualizaUmaVezEReescreveOArquivo) {
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_TRUE(j.preview_assentada());
    // The window opens with the focus in a row: moving it there is a refresh of its own.
    j.linha("Paciente:")->setFocus();
    QSignalSpy atualizacoes(j.app.get(), &MedifolhaApp::preview_atualizada);
    QTest::keyClicks(j.linha("Paciente:"), "Ana Souza");
    EXPECT_EQ(atualizacoes.count(), 0); // never while typing
    QFile::remove("preview_cache.pdf");
    j.descritivo()->setFocus();
    EXPECT_EQ(atualizacoes.count(), 1);
    ASSERT_TRUE(QFile::exists("preview_cache.pdf"));
    EXPECT_EQ(mostrada(j), esperada("preview_cache.pdf", j.app->painel().limite()));

    // Leaving a field refreshes also when nothing changed.
    j.linha("Numero:")->setFocus();
    EXPECT_EQ(atualizacoes.count(), 2);
}

// Clicking a command or a caption leaves the focus where it was: no refresh.
TEST_F(Preview, CliqueEmBotaoOuLegendaNaoTiraOFocoNemAtualiza) {
    Janela j;
    j.janela->resize(1200, 1400); // every button inside the window, where clicks land
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_TRUE(j.preview_assentada());
    QApplication::setActiveWindow(j.janela.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(j.janela.get()));
    j.linha("Paciente:")->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), j.linha("Paciente:"));
    QSignalSpy atualizacoes(j.app.get(), &MedifolhaApp::preview_atualizada);
    QLabel* legenda = j.app->coluna().scrollable_frame->findChildren<QLabel*>().constFirst();
    for (QWidget* alvo : std::initializer_list<QWidget*>{j.app->comandos().salvar, legenda,
                                                         j.app->coluna().scrollable_frame}) {
        j.app->coluna().canvas_form->ensureWidgetVisible(alvo);
        QTest::mouseClick(alvo, Qt::LeftButton, {}, QPoint(5, 5));
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), j.linha("Paciente:"))
            << alvo->metaObject()->className();
    }
    // The settings dialog takes the focus away from the window: that is no refresh either.
    QTest::mouseClick(j.app->comandos().configuracoes, Qt::LeftButton);
    ASSERT_NE(j.app->configuracoes().janela, nullptr);
    j.app->configuracoes().janela->close();
    QApplication::processEvents();
    EXPECT_EQ(atualizacoes.count(), 0);
}

TEST_F(Preview, FalhaNaMontagemMantemAImagemAnterior) {
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_TRUE(j.preview_assentada());
    const QImage antes = mostrada(j);
    gravar_arquivo("texto.png", "não é imagem");
    j.app->dados_config["watermark_path"] = "texto.png";
    j.linha("Paciente:")->setFocus();
    QTest::keyClicks(j.linha("Paciente:"), "Ana");
    CapturaErro erro;
    j.descritivo()->setFocus();
    EXPECT_EQ(mostrada(j), antes);
    EXPECT_EQ(erro.linhas(), 1) << erro.texto();
    // No box on a focus change; the line under the picture says why and that it is old.
    EXPECT_TRUE(j.dialogos.caixas.empty());
    // The whole line (what is shown may be cut short with "…"; its tooltip holds it all).
    const QString situacao = j.app->painel().situacao->toolTip();
    EXPECT_TRUE(j.app->painel().situacao->isVisible());
    EXPECT_TRUE(j.app->painel().situacao->text().startsWith("A página não pôde ser montada: "));
    EXPECT_TRUE(situacao.startsWith("A página não pôde ser montada: ")) << situacao.toStdString();
    EXPECT_TRUE(situacao.contains("texto.png")) << situacao.toStdString();
    EXPECT_TRUE(situacao.contains("antes desta alteração")) << situacao.toStdString();

    // Mended, the next refresh shows the page and the line goes away.
    j.app->dados_config["watermark_path"] = "";
    j.linha("Paciente:")->setFocus();
    EXPECT_NE(mostrada(j), antes);
    EXPECT_FALSE(j.app->painel().situacao->isVisible());
    EXPECT_EQ(j.app->painel().situacao->text(), "");
}

// The page was written, then drawing it failed: the old picture stays, marked as old.
TEST_F(Preview, FalhaAoDesenharDepoisDeGravarMantemAImagemMarcada) {
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_TRUE(j.preview_assentada());
    const QImage antes = mostrada(j);
    ASSERT_FALSE(antes.isNull());
    const QByteArray arquivo_antes = ler_arquivo("preview_cache.pdf");
    j.app->previa().renderizar_pagina = [](const std::string&) -> preview::ImagemRgb {
        throw std::runtime_error("sem memória para desenhar");
    };
    // The window opens with the focus in a row: moving it there is a refresh of its own.
    j.linha("Paciente:")->setFocus();
    QSignalSpy atualizacoes(j.app.get(), &MedifolhaApp::preview_atualizada);
    QTest::keyClicks(j.linha("Paciente:"), "Ana");
    CapturaErro erro;
    j.descritivo()->setFocus();
    EXPECT_NE(ler_arquivo("preview_cache.pdf"), arquivo_antes); // the write did happen
    EXPECT_EQ(mostrada(j), antes);
    EXPECT_EQ(atualizacoes.count(), 0);
    EXPECT_TRUE(j.dialogos.caixas.empty());
    const QString situacao = j.app->painel().situacao->text();
    EXPECT_TRUE(situacao.startsWith("A prévia não pôde ser desenhada: sem memória para desenhar"))
        << situacao.toStdString();
    EXPECT_TRUE(situacao.contains("antes desta alteração")) << situacao.toStdString();
}

// A logo that cannot be drawn is left off the page and named under the picture.
TEST_F(Preview, LogoOmitidoEhNomeadoNaLinha) {
    gravar_arquivo("logo.png", "não é imagem");
    gravar_arquivo("dados_salvos.json", R"({"logo_path": "logo.png"})");
    Janela j;
    EXPECT_FALSE(mostrada(j).isNull()); // the page itself is shown
    const QString situacao = j.app->painel().situacao->text();
    EXPECT_TRUE(situacao.startsWith("Logotipo não incluído: ")) << situacao.toStdString();
    EXPECT_TRUE(situacao.contains("logo.png")) << situacao.toStdString();
    EXPECT_FALSE(situacao.contains('\n'));

    j.app->dados_config["logo_path"] = "";
    j.app->atualizar_preview();
    EXPECT_EQ(j.app->painel().situacao->text(), "");
}

// The picture fits the pane: the fixed 707 x 1000 where the pane holds it, the same render
// shrunk further where it does not, fitted again once a resize settles.
TEST_F(Preview, PaginaInteiraCabeNoPainel) {
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_TRUE(j.preview_assentada());
    const struct {
        const char* nome;
        QSize janela;
        bool inteira; // today's 707 x 1000
    } casos[] = {
        {"grande", {1600, 1200}, true},
        {"notebook_1366x768", {1366, 768}, false},
        {"estreita", {900, 1100}, false},
        {"de_volta_grande", {1700, 1300}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        j.janela->resize(c.janela);
        const QSize painel = j.app->painel().rotulo->size();
        ASSERT_TRUE(aguardar([&] {
            const QSize s = mostrada(j).size();
            return s.width() <= painel.width() && s.height() <= painel.height() &&
                   (s.width() == painel.width() || s.height() == painel.height() ||
                    s == QSize(707, 1000));
        })) << "shown "
            << mostrada(j).width() << "x" << mostrada(j).height() << " in " << painel.width() << "x"
            << painel.height();
        const QImage img = mostrada(j);
        if (c.inteira)
            EXPECT_EQ(img.size(), QSize(707, 1000));
        else
            EXPECT_LT(img.height(), 1000);
        EXPECT_EQ(img, esperada("preview_cache.pdf", j.app->painel().limite()));
    }
}

TEST_F(Preview, ArquivoDeTrabalhoImpossivelDeGravarNaoMudaATela) {
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_TRUE(j.preview_assentada());
    const QImage antes = mostrada(j);
    ASSERT_TRUE(QFile::remove("preview_cache.pdf"));
    ASSERT_TRUE(QDir().mkdir("preview_cache.pdf"));
    j.linha("Paciente:")->setFocus();
    QTest::keyClicks(j.linha("Paciente:"), "Ana");
    CapturaErro erro;
    j.descritivo()->setFocus();
    EXPECT_EQ(mostrada(j), antes);
    EXPECT_EQ(erro.linhas(), 1);
}

TEST_F(Preview, InicioComMarcaInvalidaAbreComPainelVazio) {
    gravar_arquivo("texto.png", "não é imagem");
    gravar_arquivo("dados_salvos.json", R"({"watermark_path": "texto.png"})");
    CapturaErro erro;
    Janela j;
    EXPECT_TRUE(mostrada(j).isNull());
    EXPECT_EQ(j.app->formulario().entradas().size(),
              campos().size()); // the window was built all the same
    EXPECT_EQ(erro.linhas(), 1);
    // The empty pane says why; there is no older picture to call old.
    const QString situacao = j.app->painel().situacao->text();
    EXPECT_TRUE(situacao.startsWith("A página não pôde ser montada: ")) << situacao.toStdString();
    EXPECT_FALSE(situacao.contains("antes desta alteração"));
}

class Configuracoes : public ::testing::Test {
protected:
    DialogoConfiguracoes* abrir() {
        j.janela->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        EXPECT_TRUE(j.preview_assentada());
        j.app->configuracoes().abrir_configuracoes();
        auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
        EXPECT_NE(d, nullptr);
        return d;
    }
    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(Configuracoes, DialogoModalDeTamanhoFixo) {
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Configurações");
    // Grown for the practice's and signing's sections; within a 1366 × 768 screen with its
    // title bar and taskbar, and nothing in it squeezed below the height it asks for.
    EXPECT_EQ(d->size(), QSize(700, 690));
    EXPECT_LE(d->layout()->sizeHint().height(), d->height());
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(d->parentWidget(), j.janela.get());
    EXPECT_EQ(d->ent_logo->text(), "");
    EXPECT_EQ(d->ent_water->text(), "");
    EXPECT_EQ(d->botao_localizar_logo->text(), "🔍 Localizar Logo");
    EXPECT_EQ(d->botao_localizar_marca->text(), "🔍 Localizar Marca");
    EXPECT_EQ(d->botao_salvar->text(), "Salvar");
    QStringList rotulos;
    for (QLabel* l : d->findChildren<QLabel*>()) {
        if (!l->isHidden())
            rotulos << l->text();
    }
    EXPECT_EQ(rotulos,
              (QStringList{"Arquivo de Logotipo:", "Arquivo de Marca d'água:", "Consultório",
                           "Endereço do consultório (até duas linhas):", "Telefone:", "RQE:",
                           "Instituição que emite, e seu CNPJ ou CNES (controle especial; "
                           "opcional):",

                           "Assinatura digital", "CRM:", "UF:",
                           "A senha do certificado ou o PIN do token é pedido a cada assinatura "
                           "e nunca é guardado. Certificados em nuvem precisam de internet e não "
                           "são atendidos.",
                           "Banco de dados compartilhado",
                           "Ser&vidor:", "P&orta:", "&Banco de dados:", "Usuár&io:",
                           "A senha não é guardada: use o arquivo de senhas do PostgreSQL "
                           "(~/.pgpass) ou digite-a uma vez por sessão. Sem o servidor, as "
                           "receitas ficam no histórico deste computador e são enviadas quando "
                           "ele voltar."}));
}

// A person opens the settings and types the logo's path at once: the first field has the focus
// (the scroll area around the sections once took it, and the typing went nowhere).
TEST_F(Configuracoes, AbreComOFocoNoLogotipoEDigitarPreencheOCampo) {
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    // What has the focus once the dialog is the active window (the offscreen platform does not
    // hand the application's focus to a dialog by itself).
    ASSERT_EQ(d->focusWidget(), d->ent_logo);
    QTest::keyClicks(d->focusWidget(), "C:\\imagens\\logo.png");
    EXPECT_EQ(d->ent_logo->text(), "C:\\imagens\\logo.png");
}

TEST_F(Configuracoes, LocalizarPreencheAEntradaFecharDescarta) {
    j.app->dados_config["logo_path"] = "antigo.png";
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ent_logo->text(), "antigo.png");
    const QImage antes = mostrada(j);
    const QByteArray preview_antes = ler_arquivo("preview_cache.pdf");

    j.dialogos.respostas_arquivo << dir.arquivo("logo.png");
    QTest::mouseClick(d->botao_localizar_logo, Qt::LeftButton);
    EXPECT_EQ(d->ent_logo->text(), dir.arquivo("logo.png"));
    EXPECT_EQ(j.dialogos.ultimo_titulo_abrir, "Selecionar Imagem");
    EXPECT_EQ(j.dialogos.ultimo_filtro, "Arquivos de Imagem (*.png *.jpg *.jpeg *.bmp *.gif)");
    QTest::mouseClick(d->botao_localizar_marca, Qt::LeftButton); // cancelled: unchanged
    EXPECT_EQ(d->ent_water->text(), "");

    // Closing with a change asks first; "Sim" discards.
    j.dialogos.respostas_pergunta = {true};
    d->close();
    QApplication::processEvents();
    EXPECT_EQ(j.dialogos.perguntas.size(), 1);
    EXPECT_EQ(j.app->configuracoes().janela, nullptr);
    EXPECT_EQ(j.app->dados_config.valor("logo_path"), "antigo.png");
    EXPECT_FALSE(QFile::exists("dados_salvos.json"));
    EXPECT_EQ(mostrada(j), antes);
    EXPECT_EQ(ler_arquivo("preview_cache.pdf"), preview_antes);
}

TEST_F(Configuracoes, SalvarGravaAtualizaFechaEDepoisAvisa) {
    gravar_logo(dir.arquivo("logo.png"));
    j.linha("Paciente:")->setText("Ana");
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    const QImage antes = mostrada(j);
    d->ent_logo->setText(dir.arquivo("logo.png"));
    d->ent_water->setText("nenhum.png");
    bool dialogo_aberto_na_caixa = true;
    QPointer<DialogoConfiguracoes> vigia(d);
    j.dialogos.ao_mostrar_caixa = [&] {
        dialogo_aberto_na_caixa = vigia && vigia->isVisible();
    };
    QTest::mouseClick(d->botao_salvar, Qt::LeftButton);

    const auto salvos = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(salvos.valor("logo_path"), dir.arquivo("logo.png").toStdString());
    EXPECT_EQ(salvos.valor("watermark_path"), "nenhum.png");
    EXPECT_EQ(salvos.valor("Paciente:"), "Ana");
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Sucesso");
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Configurações salva!");
    EXPECT_FALSE(dialogo_aberto_na_caixa);
    QApplication::processEvents();
    EXPECT_EQ(j.app->configuracoes().janela, nullptr);

    // The logo is on the picture now: its box (top left of the page) went dark.
    const QImage depois = mostrada(j);
    EXPECT_NE(depois, antes);
    EXPECT_EQ(depois, esperada("preview_cache.pdf", j.app->painel().limite()));
    const QColor no_logo = depois.pixelColor(depois.width() * 25 / 210, depois.height() * 30 / 297);
    EXPECT_LT(no_logo.lightness(), 60);
}

TEST_F(Configuracoes, SalvarComEntradasVaziasTiraAsImagens) {
    j.app->dados_config["logo_path"] = "a.png";
    j.app->dados_config["watermark_path"] = "b.png";
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    d->ent_logo->clear();
    d->ent_water->clear();
    QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
    const auto salvos = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(salvos.valor("logo_path"), "");
    EXPECT_EQ(salvos.valor("watermark_path"), "");
    EXPECT_TRUE(salvos.contains("logo_path") && salvos.contains("watermark_path"));
}

// An image that is there but cannot be drawn: a box names it, the dialog stays open and nothing
// is stored.
TEST_F(Configuracoes, ImagemInvalidaMostraACaixaEODialogoFicaAberto) {
    gravar_arquivo("texto.png", "não é imagem");
    gravar_logo(dir.arquivo("bom.png"));
    const struct {
        const char* nome;
        const char* logo;
        const char* marca;
        const char* caixa;
    } casos[] = {
        {"marca", "", "texto.png", "A imagem da marca d'água não pode ser usada.\n"},
        {"logo", "texto.png", "bom.png", "A imagem do logotipo não pode ser usada.\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        j.dialogos.caixas.clear();
        DialogoConfiguracoes* d = abrir();
        ASSERT_NE(d, nullptr);
        d->ent_logo->setText(c.logo);
        d->ent_water->setText(c.marca);
        CapturaErro erro;
        QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(j.app->configuracoes().janela, d);
        EXPECT_TRUE(d->isVisible());
        ASSERT_EQ(j.dialogos.caixas.size(), 1u);
        EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
        EXPECT_TRUE(j.dialogos.caixas[0].texto.startsWith(QString::fromUtf8(c.caixa)))
            << j.dialogos.caixas[0].texto.toStdString();
        EXPECT_TRUE(j.dialogos.caixas[0].texto.contains("texto.png"));
        EXPECT_EQ(j.app->dados_config.valor("watermark_path"), "");
        EXPECT_EQ(j.app->dados_config.valor("logo_path"), "");
        EXPECT_FALSE(QFile::exists("dados_salvos.json"));
        EXPECT_EQ(erro.linhas(), 1) << erro.texto();
        d->close();
        QApplication::processEvents();
    }
}

// A path to nothing is accepted as before, but the dialog says the file does not exist.
TEST_F(Configuracoes, CaminhoParaNadaEhAceitoMasAvisado) {
    gravar_logo(dir.arquivo("logo.png"));
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    const struct {
        QLineEdit* entrada;
        QLabel* nota;
    } secoes[] = {{d->ent_logo, d->nota_logo}, {d->ent_water, d->nota_marca}};
    for (const auto& s : secoes) {
        EXPECT_FALSE(s.nota->isVisible()); // empty: no image, nothing to say
        s.entrada->setText("nenhum.png");
        EXPECT_TRUE(s.nota->isVisible());
        EXPECT_EQ(s.nota->text(), "O arquivo não existe: a página sairá sem esta imagem.");
        s.entrada->setText(dir.arquivo("logo.png"));
        EXPECT_FALSE(s.nota->isVisible());
    }
    d->ent_logo->setText("nenhum.png");
    QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].titulo, "Sucesso");
    EXPECT_EQ(j.app->dados_config.valor("logo_path"), "nenhum.png");
}

// A failure inside "Localizar" ends that handler only: one line on stderr, the dialog goes on.
TEST_F(Configuracoes, FalhaAoLocalizarFicaNaGuarda) {
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    j.dialogos.ao_abrir_arquivo = [] {
        throw std::runtime_error("diálogo\nquebrado");
    };
    for (QPushButton* botao : {d->botao_localizar_logo, d->botao_localizar_marca}) {
        CapturaErro erro;
        QTest::mouseClick(botao, Qt::LeftButton);
        EXPECT_EQ(erro.linhas(), 1) << erro.texto();
        EXPECT_NE(erro.texto().find("diálogo quebrado"), std::string::npos) << erro.texto();
    }
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->ent_logo->text(), "");
}

} // namespace

namespace {

// The refresh that reads and decodes new images shows the busy cursor while it works; the
// refreshes after it, with the same images, do not; nothing is left set afterwards.
TEST_F(Preview, CursorDeEsperaSoQuandoAsImagensMudam) {
    gravar_logo(dir.arquivo("logo.png"));
    gravar_logo(dir.arquivo("marca.png"));
    Janela j;
    std::vector<int> cursores; // the override cursor's shape during each refresh, -1 for none
    QObject::connect(j.app.get(), &MedifolhaApp::preview_atualizada, [&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        cursores.push_back(c ? static_cast<int>(c->shape()) : -1);
    });
    j.app->dados_config["logo_path"] = dir.arquivo("logo.png").toStdString();
    j.app->dados_config["watermark_path"] = dir.arquivo("marca.png").toStdString();
    j.app->atualizar_preview(); // new images
    j.app->atualizar_preview(); // the same ones
    QImage outra(200, 100, QImage::Format_RGB32);
    outra.fill(Qt::darkRed);
    ASSERT_TRUE(outra.save(dir.arquivo("marca.png"), "PNG"));
    j.app->atualizar_preview(); // the watermark changed on disk
    j.app->dados_config["watermark_path"] = "";
    j.app->atualizar_preview(); // fewer images: nothing to decode
    EXPECT_EQ(cursores, (std::vector<int>{Qt::WaitCursor, -1, Qt::WaitCursor, -1}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace

namespace {

// A scan-like picture: gradients and noise, big enough that preparing it takes a moment.
void gravar_foto(const QString& caminho, int lado) {
    QImage img(lado, lado, QImage::Format_RGB32);
    unsigned ruido = 7;
    for (int y = 0; y < lado; ++y)
        for (int x = 0; x < lado; ++x) {
            ruido = ruido * 1664525u + 1013904223u;
            const int r = static_cast<int>(ruido >> 28);
            img.setPixel(x, y, qRgb((x / 9 + r) & 255, (y / 7 + r) & 255, (x + y) / 13 & 255));
        }
    ASSERT_TRUE(img.save(caminho, "PNG"));
}

// The window as the program makes it: images prepared on a worker thread and kept in a cache
// folder of the test's own.
class PreparoDasImagens : public ::testing::Test {
protected:
    PreparoDasImagens() {
        MedifolhaApp::preparar_em_segundo_plano = true;
        documento::usar_cache_em_disco(dir.arquivo(QStringLiteral("cache")));
        documento::esvaziar_cache_de_imagens();
    }
    ~PreparoDasImagens() override {
        // The window did not wait for the worker; the next test must not find it still busy.
        EXPECT_TRUE(documento::PreparoEmSegundoPlano::esperar_todos(std::chrono::seconds(120)));
        MedifolhaApp::preparar_em_segundo_plano = false;
        documento::usar_cache_em_disco({});
        documento::esvaziar_cache_de_imagens();
    }
    DiretorioDeTrabalho dir;
};

TEST_F(PreparoDasImagens, PaginaSaiLogoSemAMarcaEDepoisCompleta) {
    ASSERT_NO_FATAL_FAILURE(gravar_foto(dir.arquivo("marca.png"), 2400));
    gravar_arquivo("dados_salvos.json", R"({"watermark_path": "marca.png"})");
    Janela j;
    // Drawn at once, without the watermark, and saying so.
    ASSERT_FALSE(j.app->painel().rotulo->pixmap().isNull());
    EXPECT_EQ(j.app->painel().situacao->text().toStdString(), "Preparando a marca d'água…");
    EXPECT_FALSE(ler_arquivo("preview_cache.pdf").contains("/Im2"));

    ASSERT_TRUE(aguardar([&] { return ler_arquivo("preview_cache.pdf").contains("/Im2"); },
                         std::chrono::seconds(120)))
        << "the full page never came";
    EXPECT_EQ(j.app->painel().situacao->text().toStdString(), "");
    EXPECT_EQ(mostrada(j), esperada("preview_cache.pdf"));

    // The next window finds it prepared: the full page at once.
    documento::esvaziar_cache_de_imagens();
    Janela outra;
    EXPECT_TRUE(ler_arquivo("preview_cache.pdf").contains("/Im2"));
    EXPECT_EQ(outra.app->painel().situacao->text().toStdString(), "");
}

TEST_F(PreparoDasImagens, FormularioMudadoNaoRecebeAPaginaAntiga) {
    ASSERT_NO_FATAL_FAILURE(gravar_foto(dir.arquivo("logo.png"), 1600));
    gravar_arquivo("dados_salvos.json", R"({"logo_path": "logo.png"})");
    // The worker holds the logo until the form has changed, however fast it would be.
    documento::PreparoEmSegundoPlano::segurar(true);
    const auto soltar = qScopeGuard([] { documento::PreparoEmSegundoPlano::segurar(false); });
    Janela j;
    QSignalSpy preparadas(j.app.get(), &MedifolhaApp::imagens_preparadas);
    EXPECT_EQ(j.app->painel().situacao->text().toStdString(), "Preparando o logotipo…");
    j.linha("Paciente:")->setText("Ana"); // typed, not yet left
    documento::PreparoEmSegundoPlano::segurar(false);
    ASSERT_TRUE(aguardar([&] { return preparadas.count() > 0; }, std::chrono::seconds(120)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ler_arquivo("preview_cache.pdf").contains("/Im1"))
        << "a page of values the form no longer holds";
}

// Closing the window while its watermark is being prepared does not wait for it; the worker
// finishes the image for the next start and posts nothing to the window that is gone.
TEST_F(PreparoDasImagens, FecharDuranteOPreparoNaoEspera) {
    ASSERT_NO_FATAL_FAILURE(gravar_foto(dir.arquivo("marca.png"), 1600));
    gravar_arquivo("dados_salvos.json", R"({"watermark_path": "marca.png"})");
    documento::PreparoEmSegundoPlano::segurar(true);
    const auto soltar = qScopeGuard([] { documento::PreparoEmSegundoPlano::segurar(false); });
    {
        Janela j;
        ASSERT_TRUE(aguardar([] { return documento::PreparoEmSegundoPlano::segurado(); }));
    } // closed with the watermark under way and held there: waiting for it would never end
    EXPECT_FALSE(documento::PreparoEmSegundoPlano::esperar_todos(std::chrono::milliseconds(0)));
    documento::PreparoEmSegundoPlano::segurar(false);
    ASSERT_TRUE(documento::PreparoEmSegundoPlano::esperar_todos(std::chrono::seconds(120)));
    QApplication::processEvents();

    documento::esvaziar_cache_de_imagens();
    Janela outra;
    EXPECT_TRUE(ler_arquivo("preview_cache.pdf").contains("/Im2"))
        << "the image under way did not reach the cache";
    EXPECT_EQ(outra.app->painel().situacao->text().toStdString(), "");
}

// A newly chosen image is prepared by the worker, not by the dialog's "Salvar": the click
// returns with the dialog still there to use, and saving goes on by itself once the image is
// ready, or names the image that cannot be drawn.
TEST_F(PreparoDasImagens, SalvarConfiguracoesNaoPreparaNaJanela) {
    ASSERT_NO_FATAL_FAILURE(gravar_foto(dir.arquivo("marca.png"), 2400));
    gravar_arquivo("texto.png", "não é imagem");
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    const struct {
        const char* nome;
        const char* logo;
        const char* marca;
        const char* titulo;
        const char* texto;
    } casos[] = {
        {"não é imagem", "texto.png", "", "Erro", "A imagem do logotipo não pode ser usada.\n"},
        {"foto", "", "marca.png", "Sucesso", "Configurações salva!"},
    };
    const auto soltar = qScopeGuard([] { documento::PreparoEmSegundoPlano::segurar(false); });
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        j.dialogos.caixas.clear();
        documento::PreparoEmSegundoPlano::segurar(true);
        j.app->configuracoes().abrir_configuracoes();
        QPointer<DialogoConfiguracoes> d =
            qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
        ASSERT_NE(d, nullptr);
        d->ent_logo->setText(c.logo);
        d->ent_water->setText(c.marca);
        const long antes = documento::preparos_feitos();
        QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(documento::preparos_feitos(), antes) << "prepared on the window's thread";
        EXPECT_TRUE(d && d->isVisible());
        EXPECT_TRUE(j.dialogos.caixas.empty());
        EXPECT_EQ(d->cursor().shape(), Qt::BusyCursor);

        documento::PreparoEmSegundoPlano::segurar(false);
        ASSERT_TRUE(aguardar([&] { return !j.dialogos.caixas.empty(); }, std::chrono::seconds(120)))
            << "saving never went on";
        EXPECT_EQ(j.dialogos.caixas[0].titulo.toStdString(), c.titulo);
        EXPECT_TRUE(j.dialogos.caixas[0].texto.startsWith(QString::fromUtf8(c.texto)))
            << j.dialogos.caixas[0].texto.toStdString();
        if (d) {
            EXPECT_NE(d->cursor().shape(), Qt::BusyCursor);
            j.dialogos.respostas_pergunta = {true};
            d->close();
        }
        QApplication::processEvents();
    }
    EXPECT_EQ(j.app->dados_config.valor("logo_path"), "");
    EXPECT_EQ(j.app->dados_config.valor("watermark_path"), "marca.png");
    EXPECT_TRUE(ler_arquivo("preview_cache.pdf").contains("/Im2"));
}

TEST_F(PreparoDasImagens, SalvarDuranteOPreparoEsperaELevaAImagem) {
    ASSERT_NO_FATAL_FAILURE(gravar_foto(dir.arquivo("marca.png"), 2400));
    gravar_arquivo("dados_salvos.json", R"({"watermark_path": "marca.png"})");
    Janela j;
    ASSERT_EQ(j.app->painel().situacao->text().toStdString(), "Preparando a marca d'água…");
    j.dialogos.respostas_arquivo << dir.arquivo("receita.pdf");
    std::optional<Qt::CursorShape> cursor_ao_salvar;
    j.dialogos.ao_mostrar_caixa = [&] {
        if (!cursor_ao_salvar)
            cursor_ao_salvar = QGuiApplication::overrideCursor()
                                   ? QGuiApplication::overrideCursor()->shape()
                                   : Qt::ArrowCursor;
    };
    QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
    EXPECT_TRUE(ler_arquivo(dir.arquivo("receita.pdf")).contains("/Im2"))
        << "saved without the watermark";
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].titulo.toStdString(), "Sucesso");
    EXPECT_EQ(cursor_ao_salvar, Qt::ArrowCursor) << "the busy cursor outlived the wait";
}

// Saving while the watermark is still being prepared waits where the person sees it: a dialog
// names what is awaited and counts it, and Escape ends the wait and the command (nothing
// written, nothing said); left to finish, the page goes out with its image.
TEST_F(PreparoDasImagens, EsperaPelasImagensMostraOProgressoEPodeSerCancelada) {
    ASSERT_NO_FATAL_FAILURE(gravar_foto(dir.arquivo("marca.png"), 2400));
    gravar_arquivo("dados_salvos.json", R"({"watermark_path": "marca.png"})");
    documento::PreparoEmSegundoPlano::segurar(true);
    const auto soltar = qScopeGuard([] { documento::PreparoEmSegundoPlano::segurar(false); });
    Janela j;
    j.impressoras.lista = {{"recepcao"}, "recepcao", {}};
    j.aguardar_impressoras();
    j.app->comandos().impressoras->setEditText("recepcao");
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_TRUE(aguardar([] { return documento::PreparoEmSegundoPlano::segurado(); }));

    const struct {
        const char* nome;
        QPushButton* botao;
        bool cancelar;
    } casos[] = {
        {"imprimir, cancelado", j.app->comandos().imprimir, true},
        {"salvar, cancelado", j.app->comandos().salvar, true},
        {"salvar, até o fim", j.app->comandos().salvar, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        j.dialogos.caixas.clear();
        const QString arquivo = dir.arquivo(c.cancelar ? "cancelada.pdf" : "receita.pdf");
        j.dialogos.respostas_arquivo = QStringList{arquivo};
        QString titulo, texto;
        int maximo = -1;
        QTimer procura;
        procura.setInterval(10);
        QObject::connect(&procura, &QTimer::timeout, [&] {
            auto* espera = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!espera || !espera->isVisible())
                return;
            procura.stop();
            titulo = espera->windowTitle();
            texto = espera->labelText();
            maximo = espera->maximum();
            if (c.cancelar)
                QTest::keyClick(espera, Qt::Key_Escape);
            else
                documento::PreparoEmSegundoPlano::segurar(false);
        });
        procura.start();
        QTest::mouseClick(c.botao, Qt::LeftButton);
        procura.stop();
        EXPECT_EQ(titulo.toStdString(), "Preparando imagens");
        EXPECT_EQ(texto.toStdString(), "Preparando a marca d'água…");
        EXPECT_EQ(maximo, 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (c.cancelar) {
            EXPECT_FALSE(QFileInfo::exists(arquivo));
            EXPECT_TRUE(j.impressoras.enviados.empty());
            EXPECT_TRUE(j.dialogos.caixas.empty());
        } else {
            EXPECT_TRUE(ler_arquivo(arquivo).contains("/Im2")) << "saved without the watermark";
            ASSERT_EQ(j.dialogos.caixas.size(), 1u);
            EXPECT_EQ(j.dialogos.caixas[0].titulo.toStdString(), "Sucesso");
        }
    }
}

} // namespace
