#include "app/medifolha_app.h"

#include "app/aviso_dados.h"
#include "app/data.h"
#include "app/doacao.h"
#include "app/impressao_assincrona.h"
#include "app/interacao.h"
#include "app/seletor_impressoras.h"
#include "app/textos.h"
#include "document/avisos.h"
#include "document/imagem.h"
#include "document/pagina.h"
#include "output/impressao.h"
#include "preview/preview.h"
#include "settings/configuracoes.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#ifdef _WIN32
#include "document/textos.h"
#include "output/trabalhos.h"

#include <QDir>
#include <filesystem>
#endif

namespace medifolha {

namespace {

const QString COR_FUNDO_PREVIEW = QStringLiteral("#404040");
const QString COR_ENTRADA = QStringLiteral("#f9f9f9");
constexpr int MARGEM_FORM = 25;
constexpr int LINHAS_DESCRITIVO = 14;
// How long the pane's size must hold still before the picture is fitted to it again.
constexpr int ESPERA_AJUSTE_MS = 150;

QFont arial(int pontos, bool negrito = false) {
    return QFont(QStringLiteral("Arial"), pontos, negrito ? QFont::Bold : QFont::Normal);
}

// Adds `w` to the form's column with Tk-like packing: left/right margins and space above and
// below that add up with the neighbours'.
void empilhar(QVBoxLayout* coluna, QWidget* w, int margem, int acima, int abaixo,
              Qt::Alignment alinhamento = {}) {
    auto* caixa = new QHBoxLayout;
    caixa->setContentsMargins(margem, acima, margem, abaixo);
    caixa->addWidget(w, 0, alinhamento);
    coluna->addLayout(caixa);
}

QLabel* legenda(const QString& texto, int pontos) {
    auto* rotulo = new QLabel(texto);
    rotulo->setFont(arial(pontos, true));
    rotulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return rotulo;
}

QPushButton* botao_comando(const QString& texto, const QString& cor, bool mao) {
    auto* b = new QPushButton(texto);
    const QFont fonte = arial(11, true);
    b->setFont(fonte);
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white;"
                                    " border: none; }"
                                    "QPushButton:pressed { padding-top: 2px; }")
                         .arg(cor));
    // Two text lines high.
    b->setFixedHeight(2 * QFontMetrics(fonte).lineSpacing() + 8);
    b->setCursor(mao ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A click alone must not take the focus from an input.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Moves the focus to the next (or previous) widget that Tab would reach.
void passar_foco(QWidget* de, bool adiante) {
    QWidget* w = de;
    do {
        w = adiante ? w->nextInFocusChain() : w->previousInFocusChain();
    } while (w != de && !((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
                          !w->focusProxy()));
    w->setFocus(adiante ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

QString texto_de(const QWidget* w) {
    if (const auto* linha = qobject_cast<const QLineEdit*>(w))
        return linha->text();
    if (const auto* texto = qobject_cast<const QPlainTextEdit*>(w))
        return texto->toPlainText();
    return {};
}

const Campo* campo_de(const QObject* entrada) {
    for (const Campo& c : campos()) {
        if (entrada && entrada->objectName() == QString::fromUtf8(c.caption))
            return &c;
    }
    return nullptr;
}

// Runs one step of a command; a failure becomes the text of the person's "Erro" box.
template <class F>
void etapa(const std::function<QString(const QString& motivo)>& mensagem, F&& f) {
    try {
        f();
    } catch (const FalhaVisivel&) {
        throw;
    } catch (const std::exception& e) {
        throw FalhaVisivel(mensagem(QString::fromUtf8(e.what())).toStdString());
    }
}

QString motivo_em(const QString& modelo, const QString& motivo) {
    return modelo.arg(motivo);
}

} // namespace

// ---- construction ----

MedifolhaApp::MedifolhaApp(QMainWindow* janela, std::unique_ptr<Interacao> interacao,
                           std::unique_ptr<saida::ServicoImpressao> impressao)
    : root(janela), interacao_(interacao ? std::move(interacao) : std::make_unique<InteracaoQt>()),
      impressao_(impressao ? std::move(impressao) : saida::criar_servico_impressao()) {
    root->setWindowTitle(textos::titulo_janela);
    envio_ = new ImpressaoAssincrona(impressao_, this);
    // Read once; a file that cannot be used is set aside before anything could overwrite it,
    // and the user hears of it once the window is up.
    armazenamento::Carga carga =
        armazenamento::abrir_dados(QString::fromLatin1(armazenamento::CONFIG_FILE));
    dados_config = carga.dados;
    if (carga.separado)
        avisar_dados_separados(this, root, *interacao_, *carga.separado);
    // Without a window manager nothing maximizes: fill the screen's free area all the same.
    if (const QScreen* tela = root->screen())
        root->setGeometry(tela->availableGeometry());
    root->setWindowState(root->windowState() | Qt::WindowMaximized);
    criar_paineis();
    for (const Campo& c : campos())
        labels << QString::fromUtf8(c.caption);
    dados_anteriores = dados_config;
    criar_interface();
    proteger("atualizar_preview", [this] { atualizar_preview(); });
}

MedifolhaApp::~MedifolhaApp() = default;

void MedifolhaApp::criar_paineis() {
    // Two exact halves, whatever their content.
    auto* central = new QWidget;
    auto* metades = new QHBoxLayout(central);
    metades->setContentsMargins(0, 0, 0, 0);
    metades->setSpacing(0);
    left_frame = new QWidget;
    right_frame = new QWidget;
    for (QWidget* metade : {left_frame, right_frame}) {
        metade->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        metades->addWidget(metade, 1);
    }
    root->setCentralWidget(central);

    // The form scrolls vertically and always spans the visible width.
    auto* layout_esquerdo = new QHBoxLayout(left_frame);
    layout_esquerdo->setContentsMargins(0, 0, 0, 0);
    canvas_form = new QScrollArea;
    canvas_form->setFrameShape(QFrame::NoFrame);
    canvas_form->setWidgetResizable(true);
    canvas_form->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas_form->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A click on a button or a caption would otherwise hand the focus to the scroll area, and
    // the input that loses it would refresh the preview.
    canvas_form->setFocusPolicy(Qt::NoFocus);
    scrollbar = canvas_form->verticalScrollBar();
    scrollable_frame = new QWidget;
    canvas_form->setWidget(scrollable_frame);
    layout_esquerdo->addWidget(canvas_form);

    criar_painel_preview();
}

void MedifolhaApp::criar_painel_preview() {
    right_frame->setAutoFillBackground(true);
    QPalette escura = right_frame->palette();
    escura.setColor(QPalette::Window, QColor(COR_FUNDO_PREVIEW));
    right_frame->setPalette(escura);
    auto* layout_direito = new QVBoxLayout(right_frame);
    layout_direito->setContentsMargins(0, 0, 0, 0);
    layout_direito->setSpacing(0);

    rotulo_preview = new QLabel;
    rotulo_preview->setAlignment(Qt::AlignCenter);
    rotulo_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    rotulo_preview->setStyleSheet(QStringLiteral("background-color: %1;").arg(COR_FUNDO_PREVIEW));
    rotulo_preview->installEventFilter(this);
    layout_direito->addWidget(rotulo_preview, 1);

    situacao_preview = new QLabel;
    situacao_preview->setTextFormat(Qt::PlainText);
    situacao_preview->setWordWrap(false);
    situacao_preview->setAlignment(Qt::AlignCenter);
    situacao_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    situacao_preview->setStyleSheet(
        QStringLiteral("background-color: #fff3cd; color: #5c4400; padding: 4px;"));
    situacao_preview->hide();
    layout_direito->addWidget(situacao_preview);

    lembretes_preview = new QLabel;
    lembretes_preview->setTextFormat(Qt::PlainText);
    // A reminder is read whole: it wraps rather than being cut at the pane's edges.
    lembretes_preview->setWordWrap(true);
    lembretes_preview->setAlignment(Qt::AlignCenter);
    lembretes_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lembretes_preview->setStyleSheet(
        QStringLiteral("background-color: %1; color: #d0d0d0; padding: 4px;")
            .arg(COR_FUNDO_PREVIEW));
    lembretes_preview->hide();
    layout_direito->addWidget(lembretes_preview);

    // Fitting the page again costs a Lanczos pass: wait until the resizing stops.
    ajuste_preview_ = new QTimer(this);
    ajuste_preview_->setSingleShot(true);
    ajuste_preview_->setInterval(ESPERA_AJUSTE_MS);
    connect(ajuste_preview_, &QTimer::timeout, this,
            [this] { proteger("ajustar_preview", [this] { ajustar_preview(); }); });
}

void MedifolhaApp::criar_interface() {
    QVBoxLayout* coluna = criar_coluna();
    criar_botao_doacao(coluna);
    criar_campos(coluna);
    criar_linha_impressora(coluna);
    criar_botoes_comando(coluna);
    coluna->addStretch(1);
}

QVBoxLayout* MedifolhaApp::criar_coluna() {
    auto* coluna = new QVBoxLayout(scrollable_frame);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    // The form always takes the pane's width, even narrower than its widest button: what does
    // not fit is cut at the right, the inputs still span the visible width.
    coluna->setSizeConstraint(QLayout::SetNoConstraint);
    scrollable_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return coluna;
}

void MedifolhaApp::criar_botao_doacao(QVBoxLayout* coluna) {
    botao_doacao = new QPushButton(textos::doacao);
    botao_doacao->setFont(arial(12, true));
    botao_doacao->setFocusPolicy(Qt::TabFocus);
    conectar(botao_doacao, "doacao", &MedifolhaApp::mostrar_doacao);
    empilhar(coluna, botao_doacao, 0, 0, 0, Qt::AlignHCenter);
}

void MedifolhaApp::criar_campos(QVBoxLayout* coluna) {
    for (const Campo& campo : campos()) {
        const QString caption = QString::fromUtf8(campo.caption);
        // An optional row lives in its own box, so that hidden it leaves no margins behind.
        QVBoxLayout* destino = coluna;
        QWidget* caixa = nullptr;
        if (campo.mostrar_se) {
            caixa = new QWidget;
            destino = new QVBoxLayout(caixa);
            destino->setContentsMargins(0, 0, 0, 0);
            destino->setSpacing(0);
            coluna->addWidget(caixa);
        }
        QLabel* rotulo = legenda(caption, 12);
        empilhar(destino, rotulo, MARGEM_FORM, 12, 0);
        QWidget* entrada = criar_entrada(campo);
        entrada->setFont(arial(12));
        entrada->setStyleSheet(QStringLiteral("background-color: %1;").arg(COR_ENTRADA));
        entrada->setObjectName(caption);
        entrada->installEventFilter(this);
        empilhar(destino, entrada, MARGEM_FORM, 2, 2);
        entries.emplace_back(caption, entrada);
        if (caixa)
            linhas_opcionais_.push_back({&campo, {caixa, rotulo, entrada}});
    }
    mostrar_linhas_opcionais();
}

bool MedifolhaApp::campo_visivel(const Campo& campo) const {
    return !campo.mostrar_se || armazenamento::ligado(dados_config.valor(campo.mostrar_se));
}

void MedifolhaApp::mostrar_linhas_opcionais() {
    // A hidden row's layout is empty and takes no room: the form looks as if it had none.
    for (const auto& [campo, widgets] : linhas_opcionais_) {
        for (QWidget* w : widgets)
            w->setVisible(campo_visivel(*campo));
    }
}

QWidget* MedifolhaApp::criar_entrada(const Campo& campo) {
    const auto anterior = dados_anteriores.find(campo.caption);
    const QString inicial =
        anterior != dados_anteriores.end() ? QString::fromStdString(anterior->second) : QString();
    if (campo.tipo == TipoCampo::Corpo) {
        auto* texto = new QPlainTextEdit;
        texto->setFont(arial(12));
        texto->setPlainText(inicial);
        const int moldura =
            2 * texto->frameWidth() + 2 * static_cast<int>(texto->document()->documentMargin());
        texto->setFixedHeight(LINHAS_DESCRITIVO * texto->fontMetrics().lineSpacing() + moldura);
        return texto;
    }
    auto* linha = new QLineEdit(inicial);
    linha->setCursorPosition(0);
    if (campo.tipo == TipoCampo::Data) {
        // Key presses are edited digit by digit in the event filter; whatever else changes the
        // text (the context menu's paste, undo, dropping text) is masked afterwards.
        connect(linha, &QLineEdit::textEdited, this, [this, linha] {
            proteger("formatar_data", [this, linha] { ao_editar_data(linha); });
        });
    }
    return linha;
}

void MedifolhaApp::criar_linha_impressora(QVBoxLayout* coluna) {
    empilhar(coluna, legenda(textos::selecione_impressora, 10), MARGEM_FORM, 25, 0);
    combo_printers = new SeletorImpressoras(impressao_);
    combo_printers->setFont(arial(12));
    combo_printers->lineEdit()->installEventFilter(this);
    empilhar(coluna, combo_printers, MARGEM_FORM, 5, 5);
    preencher_impressoras();
}

void MedifolhaApp::preencher_impressoras() {
    // The window does not wait for the print service: the list fills in when it answers.
    static_cast<SeletorImpressoras*>(combo_printers)->atualizar();
}

void MedifolhaApp::criar_botoes_comando(QVBoxLayout* coluna) {
    botao_imprimir = botao_comando(textos::botao_imprimir, QStringLiteral("#27ae60"), true);
    empilhar(coluna, botao_imprimir, MARGEM_FORM, 0, 0);
    botao_salvar = botao_comando(textos::botao_salvar, QStringLiteral("#3498db"), true);
    empilhar(coluna, botao_salvar, MARGEM_FORM, 15, 15);

    criar_opcao_vias(coluna);
    botao_configuracoes =
        botao_comando(textos::botao_configuracoes, QStringLiteral("#e67e22"), false);
    empilhar(coluna, botao_configuracoes, MARGEM_FORM, 0, 0);

    conectar(botao_imprimir, "imprimir_direto", &MedifolhaApp::imprimir_direto);
    conectar(botao_salvar, "salvar_pdf_dialogo", &MedifolhaApp::salvar_pdf_dialogo);
    conectar(botao_configuracoes, "abrir_configuracoes", &MedifolhaApp::abrir_configuracoes);
}

void MedifolhaApp::criar_opcao_vias(QVBoxLayout* coluna) {
    caixa_duas_vias = new QCheckBox(textos::duas_vias);
    caixa_duas_vias->setFont(arial(11, true));
    caixa_duas_vias->setFocusPolicy(Qt::TabFocus);
    caixa_duas_vias->setChecked(
        armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS)));
    // Remembered with the form's values, at the next save or print.
    conectar_protegido(caixa_duas_vias, &QCheckBox::toggled, this, guarda(), "atualizar_preview",
                       [this] {
                           dados_config[armazenamento::DUAS_VIAS] =
                               armazenamento::como_ligado(caixa_duas_vias->isChecked());
                           atualizar_preview();
                       });
    empilhar(coluna, caixa_duas_vias, MARGEM_FORM, 0, 15);
}

QWidget* MedifolhaApp::entrada(const QString& caption) const {
    for (const auto& [chave, w] : entries) {
        if (chave == caption)
            return w;
    }
    return nullptr;
}

// ---- the guard ----

void MedifolhaApp::proteger(const char* acao, const std::function<void()>& f) {
    executar_protegido(acao, f, [this](const QString& texto) {
        QWidget* pai = janela_configuracoes ? janela_configuracoes : root;
        interacao_->mensagem(pai, Interacao::Tipo::Erro, textos::titulo_erro, texto);
    });
}

Guarda MedifolhaApp::guarda() {
    return [this](const char* acao, const std::function<void()>& f) {
        proteger(acao, f);
    };
}

void MedifolhaApp::conectar(QPushButton* botao, const char* acao, void (MedifolhaApp::*metodo)()) {
    conectar_protegido(botao, &QPushButton::clicked, this, guarda(), acao,
                       [this, metodo] { (this->*metodo)(); });
}

// ---- events ----

bool MedifolhaApp::eventFilter(QObject* alvo, QEvent* evento) {
    bool usado = false;
    switch (evento->type()) {
    case QEvent::FocusOut:
        proteger("atualizar_preview", [&] { ao_perder_foco(alvo, evento); });
        break;
    case QEvent::KeyPress:
        proteger("tecla",
                 [&] { usado = ao_pressionar_tecla(alvo, static_cast<QKeyEvent*>(evento)); });
        break;
    case QEvent::Resize:
        if (alvo == rotulo_preview)
            ajuste_preview_->start();
        break;
    default:
        break;
    }
    return usado || QObject::eventFilter(alvo, evento);
}

void MedifolhaApp::ao_perder_foco(QObject* alvo, const QEvent* evento) {
    // A focus move inside the window refreshes; a dialog or another application taking the
    // window's focus does not.
    const auto motivo = static_cast<const QFocusEvent*>(evento)->reason();
    if (alvo != combo_printers->lineEdit() && motivo != Qt::ActiveWindowFocusReason &&
        motivo != Qt::PopupFocusReason)
        atualizar_preview();
}

bool MedifolhaApp::ao_pressionar_tecla(QObject* alvo, const QKeyEvent* tecla) {
    if (sair_do_corpo(alvo, tecla))
        return true;
    const Campo* campo = campo_de(alvo);
    if (campo && campo->tipo == TipoCampo::Data)
        return formatar_data(qobject_cast<QLineEdit*>(alvo), tecla);
    return false;
}

bool MedifolhaApp::sair_do_corpo(QObject* alvo, const QKeyEvent* tecla) {
    // Tab types a tab in the body; Ctrl+Tab and Ctrl+Shift+Tab leave it.
    const bool tab = tecla->key() == Qt::Key_Tab || tecla->key() == Qt::Key_Backtab;
    const Campo* campo = campo_de(alvo);
    if (!tab || !(tecla->modifiers() & Qt::ControlModifier) || !campo ||
        campo->tipo != TipoCampo::Corpo)
        return false;
    const bool voltar = tecla->key() == Qt::Key_Backtab || (tecla->modifiers() & Qt::ShiftModifier);
    passar_foco(static_cast<QWidget*>(alvo), !voltar);
    return true;
}

// ---- the form's values ----

MedifolhaApp::Mapa MedifolhaApp::ler_campos() const {
    Mapa m;
    for (const auto& [caption, w] : entries) {
        if (const Campo* campo = campo_de(w); campo && !campo_visivel(*campo))
            continue;
        m[caption.toStdString()] = texto_de(w).toStdString();
    }
    return m;
}

documento::ConteudoPagina MedifolhaApp::conteudo_pagina() const {
    const Mapa d = ler_campos();
    documento::ConteudoPagina c;
    for (const Campo& campo : campos())
        c.*campo.na_pagina = d.valor(campo.caption);
    c.logo_path = dados_config.valor(armazenamento::LOGO_PATH);
    c.watermark_path = dados_config.valor(armazenamento::WATERMARK_PATH);
    c.endereco_consultorio = dados_config.valor(armazenamento::ENDERECO_CONSULTORIO);
    c.telefone_consultorio = dados_config.valor(armazenamento::TELEFONE_CONSULTORIO);
    c.rqe = dados_config.valor(armazenamento::RQE);
    c.duas_vias = armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS));
    return c;
}

void MedifolhaApp::salvar_dados() {
    Mapa m = ler_campos();
    for (const char* chave : {armazenamento::LOGO_PATH, armazenamento::WATERMARK_PATH})
        m[chave] = dados_config.valor(chave);
    for (const char* chave : armazenamento::CHAVES_OPCIONAIS) {
        if (const std::string valor = dados_config.valor(chave); !valor.empty())
            m[chave] = valor;
    }
    // A row the settings hide keeps what it last held, for when it is shown again.
    for (const Campo& campo : campos()) {
        const std::string valor = dados_config.valor(campo.caption);
        if (!campo_visivel(campo) && !valor.empty())
            m[campo.caption] = valor;
    }
    dados_config = m;
    armazenamento::gravar_dados(QString::fromLatin1(armazenamento::CONFIG_FILE), m);
}

void MedifolhaApp::construir_pdf(const QString& caminho, documento::Gravacao modo,
                                 std::string* falha_logo) {
    documento::construir_pdf(caminho.toStdString(), conteudo_pagina(), modo, falha_logo);
}

// ---- the preview ----

void MedifolhaApp::atualizar_preview() {
    const documento::ConteudoPagina conteudo = conteudo_pagina();
    // New images are read and decoded by this refresh: a pause a person can see, so say so.
    const bool demorada =
        documento::imagens_a_preparar(conteudo.logo_path, conteudo.watermark_path);
    if (demorada)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restaurar = qScopeGuard([demorada] {
        if (demorada)
            QGuiApplication::restoreOverrideCursor();
    });
    std::string falha_logo;
    try {
        // A working file rewritten at every refresh: replaced atomically, not synced to disk.
        documento::construir_pdf(PREVIEW_FILE, conteudo, documento::Gravacao::Rapida, &falha_logo);
    } catch (const std::exception& e) {
        // The caller still gets the failure; the pane says it where the person looks.
        informar_preview(textos::preview_sem_pagina.arg(QString::fromUtf8(e.what())), {}, conteudo);
        throw;
    }
    std::string falha;
    const bool desenhou = desenhar_preview(&falha);
    informar_preview(desenhou ? QString()
                              : textos::preview_sem_imagem.arg(QString::fromStdString(falha)),
                     falha_logo, conteudo);
    if (desenhou)
        emit preview_atualizada();
}

bool MedifolhaApp::desenhar_preview(std::string* falha) {
    // A failure here keeps the picture that is already shown.
    try {
        preview::ImagemRgb pagina = renderizar_pagina(PREVIEW_FILE);
        mostrar_reduzida(pagina);
        pagina_renderizada_ = std::move(pagina);
        return true;
    } catch (const std::exception& e) {
        *falha = e.what();
        return false;
    }
}

QSize MedifolhaApp::limite_preview() const {
    const QSize fixo(preview::LARGURA_MAXIMA, preview::ALTURA_MAXIMA);
    // Before the window is on screen the pane has no real size yet.
    if (!rotulo_preview->isVisible())
        return fixo;
    return fixo.boundedTo(rotulo_preview->contentsRect().size()).expandedTo(QSize(1, 1));
}

void MedifolhaApp::ajustar_preview() {
    const preview::ImagemRgb& pagina = pagina_renderizada_;
    if (pagina.amostras.empty())
        return;
    const QSize limite = limite_preview();
    const auto [largura, altura] =
        preview::tamanho_reduzido(pagina.largura, pagina.altura, limite.width(), limite.height());
    if (rotulo_preview->pixmap().size() != QSize(largura, altura))
        mostrar_reduzida(pagina);
}

void MedifolhaApp::mostrar_reduzida(const preview::ImagemRgb& pagina) {
    const QSize limite = limite_preview();
    const preview::ImagemRgb r = preview::reduzir_lanczos(pagina, limite.width(), limite.height());
    const QImage quadro(r.amostras.data(), r.largura, r.altura, 3 * r.largura,
                        QImage::Format_RGB888);
    rotulo_preview->setPixmap(QPixmap::fromImage(quadro)); // copies the pixels
}

void MedifolhaApp::informar_preview(const QString& falha, const std::string& falha_logo,
                                    const documento::ConteudoPagina& conteudo) {
    QStringList partes;
    if (!falha.isEmpty()) {
        partes << falha;
        if (!rotulo_preview->pixmap().isNull())
            partes << textos::preview_antiga;
    }
    if (!falha_logo.empty())
        partes << textos::logo_omitido.arg(QString::fromStdString(falha_logo));
    for (const std::string& aviso : documento::avisos_pagina(conteudo))
        partes << QString::fromStdString(aviso);
    const QString texto =
        QString::fromStdString(em_uma_linha(partes.join(textos::separador_avisos).toStdString()));
    situacao_preview->setText(texto);
    situacao_preview->setToolTip(texto);
    situacao_preview->setVisible(!texto.isEmpty());

    QStringList lembretes;
    if (conteudo.duas_vias)
        lembretes << textos::duas_vias;
    const std::string faltas = documento::exigencias_faltantes(
        conteudo, armazenamento::ligado(dados_config.valor(armazenamento::LOGO_TRAZ_ENDERECO)));
    if (!faltas.empty())
        lembretes << QString::fromStdString(faltas);
    const QString quieto = lembretes.join(textos::separador_avisos);
    lembretes_preview->setText(quieto);
    lembretes_preview->setToolTip(quieto);
    lembretes_preview->setVisible(!quieto.isEmpty());
}

// ---- the date field ----

bool MedifolhaApp::formatar_data(QLineEdit* linha, const QKeyEvent* tecla) {
    if (!linha || linha->isReadOnly())
        return false;
    EdicaoData edicao;
    QString inserido;
    const Qt::KeyboardModifiers mods = tecla->modifiers();
    if (tecla->matches(QKeySequence::Paste)) {
        edicao = EdicaoData::Inserir;
        inserido = QApplication::clipboard()->text();
    } else if (tecla->key() == Qt::Key_Backspace && !(mods & ~Qt::ShiftModifier)) {
        edicao = EdicaoData::ApagarAntes;
    } else if (tecla->key() == Qt::Key_Delete && !(mods & ~Qt::KeypadModifier)) {
        edicao = EdicaoData::ApagarDepois;
    } else if (!tecla->text().isEmpty() && tecla->text().front().isPrint() &&
               !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        edicao = EdicaoData::Inserir;
        inserido = tecla->text();
    } else {
        return false; // moving, selecting, copying: the entry's own business
    }
    const EstadoData antes{linha->text(), linha->cursorPosition(),
                           linha->hasSelectedText()
                               ? (linha->selectionStart() == linha->cursorPosition()
                                      ? linha->selectionEnd()
                                      : linha->selectionStart())
                               : linha->cursorPosition()};
    const std::optional<EstadoData> depois = editar_data(antes, edicao, inserido);
    if (depois) {
        linha->setText(depois->texto);
        linha->setCursorPosition(depois->cursor);
    } else if (edicao == EdicaoData::Inserir &&
               std::any_of(inserido.begin(), inserido.end(),
                           [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        // The date is full: say so rather than lose the digit without a sign.
        QApplication::beep();
    }
    return true;
}

void MedifolhaApp::ao_editar_data(QLineEdit* linha) {
    const EstadoData e = remascarar_data(linha->text(), linha->cursorPosition());
    if (e.texto == linha->text())
        return;
    linha->setText(e.texto);
    linha->setCursorPosition(e.cursor);
}

bool MedifolhaApp::validar_datas() {
    for (const Campo& campo : campos()) {
        if (campo.tipo != TipoCampo::Data)
            continue;
        const QString caption = QString::fromUtf8(campo.caption);
        const QString texto = texto_de(entrada(caption));
        if (texto.isEmpty() || data_valida(texto))
            continue;
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                             textos::data_invalida.arg(caption));
        return false;
    }
    return true;
}

// ---- the commands ----

void MedifolhaApp::salvar_pdf_dialogo() {
    if (!validar_datas())
        return;
    const QString caminho =
        interacao_->arquivo_para_salvar(root, textos::filtro_pdf, textos::sufixo_pdf);
    if (caminho.isEmpty())
        return;
    etapa([](const QString& m) { return motivo_em(textos::pdf_nao_salvo, m); },
          [&] { construir_pdf(caminho); });
    etapa([&](const QString& m) { return textos::dados_nao_lembrados.arg(caminho, m); },
          [&] { salvar_dados(); });
    interacao_->mensagem(root, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                         textos::pdf_salvo);
}

QString MedifolhaApp::gravar_trabalho_impressao() {
#ifdef _WIN32
    // The shell answers once the PDF program has started, which may open the file seconds
    // later: each job goes to a file of its own, so the next print cannot take its place. The
    // page is built once, whatever name it is written under.
    const std::vector<unsigned char> pdf = documento::compor_pagina(conteudo_pagina());
    const std::filesystem::path pasta(QDir::currentPath().toStdWString());
    saida::remover_trabalhos_antigos(pasta);
    try {
        return QString::fromStdWString(saida::gravar_trabalho(pasta, pdf).wstring());
    } catch (const saida::ErroTrabalho& e) {
        const std::string_view modelo = documento::textos::erro_gravar;
        throw std::runtime_error(
            QString::fromUtf8(modelo.data(), static_cast<qsizetype>(modelo.size()))
                .arg(QDir::toNativeSeparators(QDir::currentPath()), QString::fromUtf8(e.what()))
                .toStdString());
    }
#else
    const QString temp = QFileInfo(QString::fromLatin1(PRINT_FILE)).absoluteFilePath();
    construir_pdf(temp, documento::Gravacao::Rapida);
    return temp;
#endif
}

void MedifolhaApp::imprimir_direto() {
    if (!validar_datas())
        return;
    const QString impressora = combo_printers->currentText();
    if (impressora.isEmpty()) {
        interacao_->mensagem(root, Interacao::Tipo::Aviso, textos::titulo_aviso,
                             textos::sem_impressora);
        return;
    }
    etapa([](const QString& m) { return motivo_em(textos::impressao_sem_dados, m); },
          [&] { salvar_dados(); });
    QString temp;
    etapa([](const QString& m) { return motivo_em(textos::impressao_sem_pagina, m); },
          [&] { temp = gravar_trabalho_impressao(); });
    // The service may take its time: the window goes on while the job is handed over, and the
    // button waits for the answer so the job file is not rebuilt under the service.
    botao_imprimir->setEnabled(false);
    envio_->enviar(temp.toStdString(), impressora.toStdString(),
                   [this, impressora](const saida::ResultadoEnvio& r) {
                       botao_imprimir->setEnabled(true);
                       proteger("imprimir_direto", [&] {
                           if (r.aceito)
                               interacao_->mensagem(root, Interacao::Tipo::Informacao,
                                                    textos::titulo_impressao,
                                                    textos::enviado_para.arg(impressora));
                           else
                               interacao_->mensagem(
                                   root, Interacao::Tipo::Erro, textos::titulo_erro,
                                   textos::erro_impressao.arg(QString::fromStdString(r.descricao)));
                       });
                   });
}

void MedifolhaApp::abrir_configuracoes() {
    const auto valor = [this](const char* chave) {
        return QString::fromStdString(dados_config.valor(chave));
    };
    namespace a = armazenamento;
    // The practice's address is kept as one value of up to two lines.
    const QStringList endereco = valor(a::ENDERECO_CONSULTORIO).split(QLatin1Char('\n'));
    DadosConsultorio consultorio;
    consultorio.endereco_linha1 = endereco.value(0);
    consultorio.endereco_linha2 = endereco.mid(1).join(QLatin1Char(' '));
    consultorio.telefone = valor(a::TELEFONE_CONSULTORIO);
    consultorio.rqe = valor(a::RQE);
    consultorio.pedir_endereco_paciente = a::ligado(dados_config.valor(a::PEDIR_ENDERECO_PACIENTE));
    consultorio.logo_traz_endereco = a::ligado(dados_config.valor(a::LOGO_TRAZ_ENDERECO));
    auto* dialogo = new DialogoConfiguracoes(
        root, valor(a::LOGO_PATH), valor(a::WATERMARK_PATH),
        [this]() -> QString {
            return interacao_->arquivo_para_abrir(
                janela_configuracoes, textos::titulo_selecionar_imagem, textos::filtro_imagens);
        },
        [this](DialogoConfiguracoes* d) {
            confirmar_salvamento(d, d->texto_logo(), d->texto_marca(), d->consultorio());
        },
        guarda(), consultorio);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialogo, &QDialog::finished, this, [this] { janela_configuracoes = nullptr; });
    janela_configuracoes = dialogo;
    dialogo->show();
}

void MedifolhaApp::verificar_imagem(const QString& caminho, const QString& modelo) {
    // A path to nothing is allowed (the page goes without it); a file that is there must draw.
    const std::string c = caminho.toStdString();
    if (!documento::existe(c))
        return;
    etapa([&](const QString& m) { return motivo_em(modelo, m); },
          [&] { documento::carregar_imagem(c); });
}

void MedifolhaApp::confirmar_salvamento(QWidget* dialogo, const QString& logo, const QString& marca,
                                        const DadosConsultorio& consultorio) {
    namespace a = armazenamento;
    verificar_imagem(logo, textos::imagem_logo_invalida);
    verificar_imagem(marca, textos::imagem_marca_invalida);
    // A row about to be hidden keeps what it holds (salvar_dados reads only the rows shown).
    const Mapa antes = ler_campos();
    for (const auto& [campo, widgets] : linhas_opcionais_) {
        if (antes.contains(campo->caption))
            dados_config[campo->caption] = antes.valor(campo->caption);
    }
    dados_config[a::LOGO_PATH] = logo.toStdString();
    dados_config[a::WATERMARK_PATH] = marca.toStdString();
    QStringList endereco;
    for (const QString& linha : {consultorio.endereco_linha1, consultorio.endereco_linha2}) {
        if (!linha.trimmed().isEmpty())
            endereco << linha;
    }
    dados_config[a::ENDERECO_CONSULTORIO] = endereco.join(QLatin1Char('\n')).toStdString();
    dados_config[a::TELEFONE_CONSULTORIO] = consultorio.telefone.toStdString();
    dados_config[a::RQE] = consultorio.rqe.toStdString();
    dados_config[a::PEDIR_ENDERECO_PACIENTE] = a::como_ligado(consultorio.pedir_endereco_paciente);
    dados_config[a::LOGO_TRAZ_ENDERECO] = a::como_ligado(consultorio.logo_traz_endereco);
    mostrar_linhas_opcionais();
    etapa([](const QString& m) { return motivo_em(textos::configuracoes_nao_salvas, m); },
          [&] { salvar_dados(); });
    etapa([](const QString& m) { return motivo_em(textos::configuracoes_sem_preview, m); },
          [&] { atualizar_preview(); });
    dialogo->close();
    interacao_->mensagem(root, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                         textos::configuracoes_salvas);
}

void MedifolhaApp::mostrar_doacao() {
    interacao_->mensagem(
        root, Interacao::Tipo::Aviso, textos::titulo_doacao,
        textos::texto_doacao.arg(QString::fromUtf8(DOACAO_CPF), QString::fromUtf8(DOACAO_NOME)));
}

} // namespace medifolha
