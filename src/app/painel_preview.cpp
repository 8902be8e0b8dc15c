#include "app/painel_preview.h"

#include "app/estilo.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace medifolha {

namespace {

using namespace estilo;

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
    layout->addWidget(rotulo, 1);

    situacao =
        linha_de_texto(false, QSizePolicy::Fixed,
                       QStringLiteral("background-color: #fff3cd; color: #5c4400; padding: 4px;"));
    layout->addWidget(situacao);
    // A reminder is read whole: it wraps rather than being cut at the pane's edges.
    lembretes = linha_de_texto(true, QSizePolicy::Preferred,
                               QStringLiteral("background-color: %1; color: #d0d0d0; padding: 4px;")
                                   .arg(COR_FUNDO_PREVIEW));
    layout->addWidget(lembretes);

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

void PainelPreview::ajustar() {
    if (pagina_.amostras.empty())
        return;
    const QSize l = limite();
    const auto [largura, altura] =
        preview::tamanho_reduzido(pagina_.largura, pagina_.altura, l.width(), l.height());
    if (rotulo->pixmap().size() != QSize(largura, altura))
        mostrar_reduzida(pagina_);
}

void PainelPreview::mostrar_reduzida(const preview::ImagemRgb& pagina) {
    const QSize l = limite();
    const preview::ImagemRgb r = preview::reduzir_lanczos(pagina, l.width(), l.height());
    const QImage quadro(r.amostras.data(), r.largura, r.altura, 3 * r.largura,
                        QImage::Format_RGB888);
    rotulo->setPixmap(QPixmap::fromImage(quadro)); // copies the pixels
}

void PainelPreview::informar(const QString& texto_situacao, const QString& texto_lembretes) {
    mostrar_texto(situacao, texto_situacao);
    mostrar_texto(lembretes, texto_lembretes);
}

} // namespace medifolha
