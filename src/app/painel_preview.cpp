#include "app/painel_preview.h"

#include "app/estilo.h"

#include <QAccessible>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace medifolha {

namespace {

using namespace estilo;

// The warning line grows to this many lines at most; the rest is in its tooltip.
constexpr int LINHAS_SITUACAO = 3;

// `texto` wrapped at `largura` into at most `linhas` lines, the last one ending with "…" when
// something was left out. The start is always there: it says why the picture is old.
QString em_linhas(const QString& texto, const QFont& fonte, int largura, int linhas) {
    if (texto.isEmpty() || largura <= 0)
        return texto;
    QTextLayout layout(texto, fonte);
    QTextOption opcao;
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    layout.beginLayout();
    QList<QTextLine> feitas;
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(largura);
        feitas << l;
    }
    layout.endLayout();
    if (feitas.size() <= linhas)
        return texto;
    const QTextLine ultima = feitas[linhas - 1];
    const QString inicio = texto.left(ultima.textStart());
    const QString resto = texto.mid(ultima.textStart()).simplified();
    const QFontMetrics medidas(fonte);
    // The last line shown ends with the ellipsis, cut wherever it falls.
    return inicio + medidas.elidedText(resto + QStringLiteral(" …"), Qt::ElideRight, largura);
}

// How long the pane's size must hold still before the picture is fitted to it again.
constexpr int ESPERA_AJUSTE_MS = 150;

QLabel* linha_de_texto(bool quebrar, QSizePolicy::Policy vertical, const QString& estilo) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(quebrar);
    l->setAlignment(Qt::AlignCenter);
    l->setSizePolicy(QSizePolicy::Ignored, vertical);
    l->setStyleSheet(estilo);
    l->hide();
    return l;
}

void mostrar_texto(QLabel* l, const QString& texto) {
    l->setText(texto);
    l->setToolTip(texto);
    l->setVisible(!texto.isEmpty());
}

// The text fits inside the label's padding (4 px on each side).
int largura_util(const QLabel* l) {
    return l->contentsRect().width() - 8;
}

} // namespace

PainelPreview::PainelPreview(Guarda guarda, QWidget* pai)
    : QWidget(pai), guarda_(std::move(guarda)) {
    setAutoFillBackground(true);
    QPalette escura = palette();
    escura.setColor(QPalette::Window, QColor(COR_FUNDO_PREVIEW));
    setPalette(escura);
    QVBoxLayout* layout = coluna_justa(this);

    rotulo = new QLabel;
    rotulo->setAlignment(Qt::AlignCenter);
    rotulo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    rotulo->setStyleSheet(QStringLiteral("background-color: %1;").arg(COR_FUNDO_PREVIEW));
    rotulo->installEventFilter(this);
    rotulo->setAccessibleName(QStringLiteral("Prévia da receita impressa, página 1"));
    layout->addWidget(rotulo, 1);

    // Wraps like the reminders, up to a few lines.
    situacao =
        linha_de_texto(true, QSizePolicy::Preferred,
                       QStringLiteral("background-color: #fff3cd; color: #5c4400; padding: 4px;"));
    situacao->installEventFilter(this);
    layout->addWidget(situacao);
    // A reminder is read whole: it wraps rather than being cut at the pane's edges.
    lembretes = linha_de_texto(true, QSizePolicy::Preferred,
                               QStringLiteral("background-color: %1; color: #d0d0d0; padding: 4px;")
                                   .arg(COR_FUNDO_PREVIEW));
    layout->addWidget(lembretes);
    // The shared history's news: records waiting for the server, a number it changed.
    compartilhado =
        linha_de_texto(true, QSizePolicy::Preferred,
                       QStringLiteral("background-color: #dbe9f6; color: #123a5c; padding: 4px;"));
    compartilhado->setAccessibleName(QStringLiteral("Histórico compartilhado"));
    layout->addWidget(compartilhado);

    // Fitting the page again costs a Lanczos pass: wait until the resizing stops.
    ajuste_ = new QTimer(this);
    ajuste_->setSingleShot(true);
    ajuste_->setInterval(ESPERA_AJUSTE_MS);
    conectar_protegido(ajuste_, &QTimer::timeout, this, guarda_, "ajustar_preview",
                       [this] { ajustar(); });
}

bool PainelPreview::eventFilter(QObject* alvo, QEvent* evento) {
    if (alvo == rotulo && evento->type() == QEvent::Resize)
        ajuste_->start();
    if (alvo == situacao && evento->type() == QEvent::Resize)
        cortar_situacao();
    return QWidget::eventFilter(alvo, evento);
}

void PainelPreview::mostrar_pagina(preview::ImagemRgb pagina) {
    mostrar_reduzida(pagina);
    pagina_ = std::move(pagina);
}

bool PainelPreview::tem_imagem() const {
    return !rotulo->pixmap().isNull();
}

QSize PainelPreview::limite() const {
    const QSize fixo(preview::LARGURA_MAXIMA, preview::ALTURA_MAXIMA);
    // Before the window is on screen the pane has no real size yet.
    if (!rotulo->isVisible())
        return fixo;
    return fixo.boundedTo(rotulo->contentsRect().size()).expandedTo(QSize(1, 1));
}

qreal PainelPreview::escala_tela() const {
    return rotulo->devicePixelRatioF();
}

namespace {

// The bound in the screen's own pixels: the picture is made for them, not enlarged.
QSize em_pixels_da_tela(QSize logico, qreal escala) {
    return QSize(std::max(1, static_cast<int>(logico.width() * escala)),
                 std::max(1, static_cast<int>(logico.height() * escala)));
}

} // namespace

void PainelPreview::ajustar() {
    if (pagina_.amostras.empty())
        return;
    const QSize l = em_pixels_da_tela(limite(), escala_tela());
    const auto [largura, altura] =
        preview::tamanho_reduzido(pagina_.largura, pagina_.altura, l.width(), l.height());
    const QPixmap atual = rotulo->pixmap();
    if (atual.size() != QSize(largura, altura) || atual.devicePixelRatio() != escala_tela())
        mostrar_reduzida(pagina_);
}

void PainelPreview::mostrar_reduzida(const preview::ImagemRgb& pagina) {
    const qreal escala = escala_tela();
    const QSize l = em_pixels_da_tela(limite(), escala);
    const preview::ImagemRgb r = preview::reduzir_lanczos(pagina, l.width(), l.height());
    const QImage quadro(r.amostras.data(), r.largura, r.altura, 3 * r.largura,
                        QImage::Format_RGB888);
    QPixmap imagem = QPixmap::fromImage(quadro); // copies the pixels
    imagem.setDevicePixelRatio(escala);
    rotulo->setPixmap(imagem);
}

void PainelPreview::informar(const QString& texto_situacao, const QString& texto_lembretes) {
    const bool mudou = texto_situacao != situacao_inteira_;
    situacao_inteira_ = texto_situacao;
    mostrar_texto(situacao, texto_situacao);
    cortar_situacao();
    mostrar_texto(lembretes, texto_lembretes);
    // A screen reader reads the warning when it changes, wherever the focus is.
    if (mudou && !texto_situacao.isEmpty()) {
        if (anunciar)
            anunciar(situacao);
    }
}

void PainelPreview::informar_compartilhado(const QString& texto) {
    const bool mudou = texto != compartilhado->text();
    mostrar_texto(compartilhado, texto);
    if (mudou && !texto.isEmpty() && anunciar)
        anunciar(compartilhado);
}

QString PainelPreview::situacao_completa() const {
    return situacao_inteira_;
}

void PainelPreview::cortar_situacao() {
    // Not laid out yet: its width means nothing; the resize that shows it cuts it.
    const QString cortado = situacao->isVisible()
                                ? em_linhas(situacao_inteira_, situacao->font(),
                                            largura_util(situacao), LINHAS_SITUACAO)
                                : situacao_inteira_;
    if (situacao->text() != cortado)
        situacao->setText(cortado);
}

} // namespace medifolha
