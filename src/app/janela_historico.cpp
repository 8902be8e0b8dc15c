#include "app/janela_historico.h"

#include "app/estilo.h"
#include "app/textos.h"
#include "document/pagina.h"
#include "historico/textos.h"
#include "preview/preview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace medifolha {

namespace {

// How long the selection must rest before its page is drawn: holding an arrow key walks the
// list without drawing every page on the way.
constexpr int ESPERA_PAGINA_MS = 80;

QPushButton* botao(const QString& texto) {
    auto* b = new QPushButton(texto);
    b->setAutoDefault(false);
    estilo::acionar_com_enter(b);
    return b;
}

} // namespace

ModeloHistorico* ListaHistorico::modelo() const {
    return qobject_cast<ModeloHistorico*>(model());
}

int ListaHistorico::count() const {
    return model() ? model()->rowCount() : 0;
}

int ListaHistorico::currentRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void ListaHistorico::setCurrentRow(int linha) {
    if (model())
        setCurrentIndex(model()->index(linha, 0));
}

QString ListaHistorico::texto(int linha) const {
    return model() ? model()->index(linha, 0).data().toString() : QString();
}

namespace {

// The local history answers at once.
JanelaHistorico::Fonte fonte_de(historico::Historico& banco) {
    JanelaHistorico::Fonte f;
    f.busca = std::make_unique<FonteNoHistorico>(banco);
    f.ler_para_ver = [&banco](QObject*, std::int64_t id, const auto& resposta) {
        std::optional<historico::Receita> r;
        QString erro;
        try {
            r = banco.ler(id);
        } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
        }
        resposta(std::move(r), erro);
    };
    f.ler = [&banco](std::int64_t id) {
        return banco.ler(id);
    };
    return f;
}

} // namespace

JanelaHistorico::JanelaHistorico(historico::Historico& banco, Guarda guarda, Acoes acoes,
                                 QWidget* pai)
    : JanelaHistorico(fonte_de(banco), std::move(guarda), std::move(acoes), pai) {}

JanelaHistorico::JanelaHistorico(Fonte fonte, Guarda guarda, Acoes acoes, QWidget* pai)
    : QDialog(pai), guarda_(std::move(guarda)), fonte_(std::move(fonte)), acoes_(std::move(acoes)) {
    setWindowTitle(textos::titulo_historico);

    auto* rotulo_busca = new QLabel(textos::rotulo_busca);
    busca = new QLineEdit;
    busca->setAccessibleName(textos::nome_busca);
    busca->setClearButtonEnabled(true);
    // The clear button shows an icon alone: named for a screen reader.
    for (QToolButton* limpar : busca->findChildren<QToolButton*>()) {
        limpar->setAccessibleName(textos::nome_limpar_busca);
        limpar->setToolTip(textos::nome_limpar_busca);
    }
    rotulo_busca->setBuddy(busca);
    busca->installEventFilter(this);

    modelo_ = new ModeloHistorico(*fonte_.busca, guarda_, this);
    lista = new ListaHistorico;
    lista->setModel(modelo_);
    lista->setAccessibleName(textos::nome_lista_historico);
    lista->setUniformItemSizes(true);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The search box keeps the focus; a click still selects.
    lista->setFocusPolicy(Qt::ClickFocus);

    situacao = new QLabel;
    situacao->setWordWrap(true);
    situacao->setTextFormat(Qt::PlainText);
    situacao->hide();
    contagem = new QLabel;
    contagem->setTextFormat(Qt::PlainText);
    contagem->hide();
    linha_exportacao = new QLabel;
    linha_exportacao->setTextFormat(Qt::PlainText);
    linha_exportacao->setWordWrap(true);
    linha_exportacao->hide();

    repetir = botao(textos::botao_repetir);
    reimprimir = botao(textos::botao_reimprimir);
    salvar_pdf = botao(textos::botao_salvar_pdf_historico);
    exportar_paciente = botao(textos::botao_exportar_paciente);
    copiar_historico = botao(textos::botao_copiar_historico);
    fechar = botao(textos::botao_fechar);
    reenviar = botao(textos::botao_reenviar);
    reenviar->hide();
    auto* botoes = new QHBoxLayout;
    for (QPushButton* b : {repetir, reimprimir, salvar_pdf})
        botoes->addWidget(b);
    botoes->addStretch(1);
    botoes->addWidget(fechar);
    // What is done less often, on a row of its own.
    auto* outros = new QHBoxLayout;
    outros->addWidget(exportar_paciente);
    outros->addWidget(copiar_historico);
    outros->addWidget(reenviar);
    outros->addStretch(1);

    auto* esquerda = new QVBoxLayout;
    esquerda->addWidget(rotulo_busca);
    esquerda->addWidget(busca);
    esquerda->addWidget(lista, 1);
    esquerda->addWidget(contagem);
    esquerda->addWidget(situacao);
    esquerda->addLayout(botoes);
    esquerda->addLayout(outros);
    esquerda->addWidget(linha_exportacao);

    pagina = new QLabel;
    pagina->setAlignment(Qt::AlignCenter);
    pagina->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pagina->setMinimumSize(300, 420);
    pagina->setAccessibleName(textos::nome_pagina_historico);
    pagina->setStyleSheet(QStringLiteral("background-color: %1;").arg(estilo::COR_FUNDO_PREVIEW));

    auto* metades = new QHBoxLayout(this);
    metades->addLayout(esquerda, 1);
    metades->addWidget(pagina, 1);

    // Fits a 1366 x 768 screen with its task bar.
    QSize tamanho(1100, 680);
    if (const QScreen* tela = pai ? pai->screen() : QGuiApplication::primaryScreen())
        tamanho = tamanho.boundedTo(tela->availableGeometry().size() - QSize(40, 60));
    resize(tamanho);

    espera_pagina_ = new QTimer(this);
    espera_pagina_->setSingleShot(true);
    espera_pagina_->setInterval(ESPERA_PAGINA_MS);
    conectar_protegido(espera_pagina_, &QTimer::timeout, this, guarda_, "pagina_do_historico",
                       [this] { desenhar_pagina(); });
    conectar_protegido(busca, &QLineEdit::textChanged, this, guarda_, "filtrar_historico",
                       [this] { filtrar(); });
    conectar_protegido(lista->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                       guarda_, "selecionar_no_historico", [this] { selecao_mudou(); });
    conectar_protegido(modelo_, &ModeloHistorico::buscou, this, guarda_, "filtrar_historico",
                       [this] {
                           if (modelo_->rowCount() > 0)
                               lista->setCurrentRow(0);
                           selecao_mudou();
                           mostrar_contagem();
                       });
    conectar_protegido(modelo_, &ModeloHistorico::cresceu, this, guarda_, "filtrar_historico",
                       [this] { mostrar_contagem(); });
    connect(lista, &QListView::doubleClicked, this,
            [this] { executar("repetir_receita", acoes_.repetir, true); });
    connect(repetir, &QPushButton::clicked, this,
            [this] { executar("repetir_receita", acoes_.repetir, true); });
    connect(reimprimir, &QPushButton::clicked, this,
            [this] { executar("reimprimir_receita", acoes_.reimprimir, false); });
    connect(salvar_pdf, &QPushButton::clicked, this,
            [this] { executar("salvar_pdf_do_historico", acoes_.salvar_pdf, false); });
    connect(exportar_paciente, &QPushButton::clicked, this, [this] {
        if (exportando_ && acoes_.cancelar_exportacao)
            guarda_("cancelar_exportacao", acoes_.cancelar_exportacao);
        else
            executar("exportar_paciente", acoes_.exportar_paciente, false);
    });
    connect(copiar_historico, &QPushButton::clicked, this, [this] {
        if (acoes_.copiar_historico)
            guarda_("copiar_historico", acoes_.copiar_historico);
    });
    connect(reenviar, &QPushButton::clicked, this, [this] {
        if (acoes_.reenviar)
            guarda_("reenviar_ao_compartilhado", acoes_.reenviar);
        reenviar->hide();
    });
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);

    guarda_("filtrar_historico", [this] { filtrar(); });
    busca->setFocus(Qt::OtherFocusReason);
}

void JanelaHistorico::filtrar() {
    // The first rows arrive through ModeloHistorico::buscou, which selects the first.
    modelo_->buscar(busca->text());
}

void JanelaHistorico::mostrar_contagem() {
    const int lidas = modelo_->rowCount();
    const std::optional<long long> total = modelo_->total();
    if (lidas == 0) {
        contagem->hide();
        return;
    }
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    if (!total)
        contagem->setText(textos::receitas_achadas_sem_total.arg(brasil.toString(lidas)));
    else if (modelo_->completo() || lidas >= *total)
        contagem->setText(*total == 1 ? textos::uma_receita_achada
                                      : textos::receitas_achadas.arg(brasil.toString(*total)));
    else
        contagem->setText(
            textos::receitas_achadas_em_parte.arg(brasil.toString(lidas), brasil.toString(*total)));
    contagem->show();
}

std::optional<std::int64_t> JanelaHistorico::selecionada() const {
    const QModelIndex atual = lista->currentIndex();
    if (!atual.isValid())
        return std::nullopt;
    return atual.data(ModeloHistorico::PAPEL_ID).toLongLong();
}

void JanelaHistorico::selecao_mudou() {
    const bool alguma = selecionada().has_value();
    for (QPushButton* b : {repetir, reimprimir, salvar_pdf, exportar_paciente})
        b->setEnabled(alguma);
    // An export under way can be cancelled whatever is selected.
    exportar_paciente->setEnabled(alguma || exportando_);
    situacao->setText(alguma ? QString() : textos::nenhuma_receita);
    situacao->setVisible(!alguma);
    if (!alguma) {
        pagina->clear();
        desenhada_.reset();
        espera_pagina_->stop();
        return;
    }
    if (selecionada() != desenhada_)
        espera_pagina_->start();
}

void JanelaHistorico::desenhar_pagina() {
    espera_pagina_->stop();
    const std::optional<std::int64_t> id = selecionada();
    if (!id)
        return;
    desenhada_ = id;
    fonte_.ler_para_ver(this, *id,
                        [this, id](std::optional<historico::Receita> r, const QString& erro) {
                            // Another was selected meanwhile: its own answer draws it.
                            if (selecionada() != id)
                                return;
                            if (!r) {
                                pagina->clear();
                                situacao->setText(textos::pagina_historico_sem_imagem.arg(erro));
                                situacao->show();
                                return;
                            }
                            mostrar_pagina(*r);
                        });
}

void JanelaHistorico::mostrar_pagina(const historico::Receita& r) {
    try {
        // The stored values and images: the page as it was issued.
        const std::vector<unsigned char> pdf = documento::compor_pagina(r.conteudo);
        const qreal escala = devicePixelRatioF();
        const QSize limite = pagina->contentsRect().size().expandedTo(QSize(1, 1)) * escala;
        const preview::ImagemRgb inteira =
            preview::renderizar_primeira_pagina(pdf, static_cast<float>(escala));
        const preview::ImagemRgb r2 =
            preview::reduzir_lanczos(inteira, limite.width(), limite.height());
        const QImage quadro(r2.amostras.data(), r2.largura, r2.altura, 3 * r2.largura,
                            QImage::Format_RGB888);
        QPixmap imagem = QPixmap::fromImage(quadro);
        imagem.setDevicePixelRatio(escala);
        pagina->setPixmap(imagem);
        situacao->hide();
    } catch (const std::exception& e) {
        pagina->clear();
        situacao->setText(textos::pagina_historico_sem_imagem.arg(QString::fromUtf8(e.what())));
        situacao->show();
    }
}

void JanelaHistorico::informar_exportacao(const QString& texto, bool em_curso) {
    exportando_ = em_curso;
    exportar_paciente->setText(em_curso ? textos::botao_cancelar_exportacao
                                        : textos::botao_exportar_paciente);
    exportar_paciente->setEnabled(em_curso || selecionada().has_value());
    linha_exportacao->setText(texto);
    linha_exportacao->setVisible(!texto.isEmpty());
}

void JanelaHistorico::mostrar_nao_enviadas(int quantas) {
    reenviar->setVisible(quantas > 0 && acoes_.reenviar);
}

void JanelaHistorico::executar(const char* acao,
                               const std::function<void(const historico::Receita&)>& f,
                               bool fechar_depois) {
    const std::optional<std::int64_t> id = selecionada();
    if (!id || !f) {
        QApplication::beep();
        return;
    }
    bool feito = false;
    guarda_(acao, [&] {
        const historico::Receita r = fonte_.ler(*id);
        f(r);
        feito = true;
    });
    if (feito && fechar_depois)
        accept();
}

bool JanelaHistorico::eventFilter(QObject* alvo, QEvent* evento) {
    if (alvo == busca && evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(evento);
        switch (tecla->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The list moves; the focus stays where the person types.
            QApplication::sendEvent(lista, tecla);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!(tecla->modifiers() & ~Qt::KeypadModifier)) {
                executar("repetir_receita", acoes_.repetir, true);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(alvo, evento);
}

} // namespace medifolha
