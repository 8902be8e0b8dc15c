#include "app/medifolha_app.h"

#include "app/data.h"
#include "app/doacao.h"
#include "app/interacao.h"
#include "document/pagina.h"
#include "output/impressao.h"
#include "preview/preview.h"
#include "settings/configuracoes.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <exception>
#include <iostream>

namespace medifolha {

namespace {

const QString COR_FUNDO_PREVIEW = QStringLiteral("#404040");
const QString COR_ENTRADA = QStringLiteral("#f9f9f9");
constexpr int MARGEM_FORM = 25;
constexpr int LINHAS_DESCRITIVO = 14;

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

} // namespace

template <class F> void MedifolhaApp::proteger(const char* acao, F&& f) {
    // Qt must never see an exception: a failure ends the handler with one line on stderr.
    try {
        f();
    } catch (const std::exception& e) {
        std::cerr << "Medifolha: " << acao << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Medifolha: " << acao << ": erro desconhecido" << std::endl;
    }
}

MedifolhaApp::MedifolhaApp(QMainWindow* janela, std::unique_ptr<Interacao> interacao,
                           std::unique_ptr<saida::ServicoImpressao> impressao)
    : root(janela), interacao_(interacao ? std::move(interacao) : std::make_unique<InteracaoQt>()),
      impressao_(impressao ? std::move(impressao) : saida::criar_servico_impressao()) {
    root->setWindowTitle(QStringLiteral("Medifolha - Versão 1.00"));
    dados_config = carregar_dados();
    // Without a window manager nothing maximizes: fill the screen's free area all the same.
    if (const QScreen* tela = root->screen())
        root->setGeometry(tela->availableGeometry());
    root->setWindowState(root->windowState() | Qt::WindowMaximized);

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
    right_frame->setAutoFillBackground(true);
    QPalette escura = right_frame->palette();
    escura.setColor(QPalette::Window, QColor(COR_FUNDO_PREVIEW));
    right_frame->setPalette(escura);
    auto* layout_direito = new QVBoxLayout(right_frame);
    layout_direito->setContentsMargins(0, 0, 0, 0);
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

    labels = {CAMPO_NUMERO,     CAMPO_DATA,          CAMPO_PACIENTE, CAMPO_DESCRITIVO,
              CAMPO_ASSINATURA, CAMPO_ESPECIALIDADE, CAMPO_DOCUMENTO};
    dados_anteriores = carregar_dados();
    criar_interface();
    proteger("atualizar_preview", [this] { atualizar_preview(); });
}

MedifolhaApp::~MedifolhaApp() = default;

void MedifolhaApp::criar_interface() {
    auto* coluna = new QVBoxLayout(scrollable_frame);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    // The form always takes the pane's width, even narrower than its widest button: what does
    // not fit is cut at the right, the inputs still span the visible width.
    coluna->setSizeConstraint(QLayout::SetNoConstraint);
    scrollable_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    botao_doacao = new QPushButton(QStringLiteral("$$"));
    botao_doacao->setFont(arial(12, true));
    botao_doacao->setFocusPolicy(Qt::TabFocus);
    connect(botao_doacao, &QPushButton::clicked, this,
            [this] { proteger("doacao", [this] { mostrar_doacao(); }); });
    empilhar(coluna, botao_doacao, 0, 0, 0, Qt::AlignHCenter);

    for (const QString& caption : std::as_const(labels)) {
        auto* rotulo = new QLabel(caption);
        rotulo->setFont(arial(12, true));
        rotulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        empilhar(coluna, rotulo, MARGEM_FORM, 12, 0);

        QWidget* entrada;
        const auto anterior = dados_anteriores.find(caption.toStdString());
        const QString inicial = anterior != dados_anteriores.end()
                                    ? QString::fromStdString(anterior->second)
                                    : QString();
        if (caption == CAMPO_DESCRITIVO) {
            auto* texto = new QPlainTextEdit;
            texto->setFont(arial(12));
            texto->setPlainText(inicial);
            const int moldura =
                2 * texto->frameWidth() + 2 * static_cast<int>(texto->document()->documentMargin());
            texto->setFixedHeight(LINHAS_DESCRITIVO * texto->fontMetrics().lineSpacing() + moldura);
            entrada = texto;
        } else {
            auto* linha = new QLineEdit(inicial);
            linha->setFont(arial(12));
            linha->setCursorPosition(0);
            entrada = linha;
        }
        entrada->setStyleSheet(QStringLiteral("background-color: %1;").arg(COR_ENTRADA));
        entrada->setObjectName(caption);
        entrada->installEventFilter(this);
        empilhar(coluna, entrada, MARGEM_FORM, 2, 2);
        entries.emplace_back(caption, entrada);
    }

    auto* rotulo_impressora = new QLabel(QStringLiteral("Selecione a Impressora:"));
    rotulo_impressora->setFont(arial(10, true));
    rotulo_impressora->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    empilhar(coluna, rotulo_impressora, MARGEM_FORM, 25, 0);

    // The user only picks from the list, yet the default printer is shown even when it is not
    // among the values: an editable box whose text cannot be typed into.
    combo_printers = new QComboBox;
    combo_printers->setFont(arial(12));
    combo_printers->setEditable(true);
    combo_printers->setInsertPolicy(QComboBox::NoInsert);
    combo_printers->lineEdit()->setReadOnly(true);
    combo_printers->lineEdit()->installEventFilter(this);
    empilhar(coluna, combo_printers, MARGEM_FORM, 5, 5);
    preencher_impressoras();

    botao_imprimir = botao_comando(QStringLiteral("🖨️ Imprimir na impressora selecionada"),
                                   QStringLiteral("#27ae60"), true);
    empilhar(coluna, botao_imprimir, MARGEM_FORM, 0, 0);
    botao_salvar =
        botao_comando(QStringLiteral("💾 Salvar em PDF"), QStringLiteral("#3498db"), true);
    empilhar(coluna, botao_salvar, MARGEM_FORM, 15, 15);
    botao_configuracoes =
        botao_comando(QStringLiteral("⚙️ Configurações"), QStringLiteral("#e67e22"), false);
    empilhar(coluna, botao_configuracoes, MARGEM_FORM, 0, 0);
    coluna->addStretch(1);

    connect(botao_imprimir, &QPushButton::clicked, this,
            [this] { proteger("imprimir_direto", [this] { imprimir_direto(); }); });
    connect(botao_salvar, &QPushButton::clicked, this,
            [this] { proteger("salvar_pdf_dialogo", [this] { salvar_pdf_dialogo(); }); });
    connect(botao_configuracoes, &QPushButton::clicked, this,
            [this] { proteger("abrir_configuracoes", [this] { abrir_configuracoes(); }); });
}

void MedifolhaApp::preencher_impressoras() {
    const saida::ListaImpressoras lista = impressao_->listar_impressoras();
    for (const std::string& nome : lista.nomes)
        combo_printers->addItem(QString::fromStdString(nome));
    // The default printer is the selection even when the list does not hold it.
    combo_printers->setCurrentIndex(-1);
    combo_printers->setEditText(lista.padrao ? QString::fromStdString(*lista.padrao) : QString());
}

QWidget* MedifolhaApp::entrada(const QString& caption) const {
    for (const auto& [chave, w] : entries) {
        if (chave == caption)
            return w;
    }
    return nullptr;
}

bool MedifolhaApp::eventFilter(QObject* alvo, QEvent* evento) {
    switch (evento->type()) {
    case QEvent::FocusOut: {
        // A focus move inside the window refreshes; a dialog or another application taking
        // the window's focus does not.
        const auto motivo = static_cast<QFocusEvent*>(evento)->reason();
        if (alvo != combo_printers->lineEdit() && motivo != Qt::ActiveWindowFocusReason &&
            motivo != Qt::PopupFocusReason)
            proteger("atualizar_preview", [this] { atualizar_preview(); });
        break;
    }
    case QEvent::KeyPress: {
        // Tab types a tab in the body; Ctrl+Tab and Ctrl+Shift+Tab leave it.
        const auto* tecla = static_cast<QKeyEvent*>(evento);
        const bool tab = tecla->key() == Qt::Key_Tab || tecla->key() == Qt::Key_Backtab;
        if (tab && (tecla->modifiers() & Qt::ControlModifier) &&
            alvo == entrada(CAMPO_DESCRITIVO)) {
            const bool voltar =
                tecla->key() == Qt::Key_Backtab || (tecla->modifiers() & Qt::ShiftModifier);
            passar_foco(static_cast<QWidget*>(alvo), !voltar);
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
        if (alvo->objectName().contains(QStringLiteral("DD/MM/AAAA")))
            proteger("formatar_data", [this, alvo] { formatar_data(alvo); });
        break;
    case QEvent::MouseButtonPress:
        if (alvo == combo_printers->lineEdit()) {
            combo_printers->showPopup();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(alvo, evento);
}

MedifolhaApp::Mapa MedifolhaApp::ler_campos() const {
    Mapa m;
    for (const auto& [caption, w] : entries)
        m[caption.toStdString()] = texto_de(w).toStdString();
    return m;
}

MedifolhaApp::Mapa MedifolhaApp::carregar_dados() const {
    return armazenamento::carregar_dados(QString::fromLatin1(armazenamento::CONFIG_FILE));
}

void MedifolhaApp::salvar_dados() {
    Mapa m = ler_campos();
    for (const char* chave : {"logo_path", "watermark_path"})
        m[chave] = dados_config.valor(chave);
    dados_config = m;
    armazenamento::gravar_dados(QString::fromLatin1(armazenamento::CONFIG_FILE), m);
}

void MedifolhaApp::construir_pdf(const QString& caminho, documento::Gravacao modo) {
    const Mapa d = ler_campos();
    documento::ConteudoPagina c;
    c.numero = d.valor(CAMPO_NUMERO.toStdString());
    c.data_emissao = d.valor(CAMPO_DATA.toStdString());
    c.paciente = d.valor(CAMPO_PACIENTE.toStdString());
    c.descritivo = d.valor(CAMPO_DESCRITIVO.toStdString());
    c.assinatura = d.valor(CAMPO_ASSINATURA.toStdString());
    c.especialidade = d.valor(CAMPO_ESPECIALIDADE.toStdString());
    c.documento = d.valor(CAMPO_DOCUMENTO.toStdString());
    c.logo_path = dados_config.valor("logo_path");
    c.watermark_path = dados_config.valor("watermark_path");
    documento::construir_pdf(caminho.toStdString(), c, modo);
}

void MedifolhaApp::atualizar_preview() {
    // A working file rewritten at every refresh: replaced atomically, but not synced to disk.
    construir_pdf(QString::fromLatin1(PREVIEW_FILE), documento::Gravacao::Rapida);

    // From here on a failure keeps the picture that is already shown.
    QPixmap imagem;
    try {
        const preview::ImagemRgb reduzida = preview::renderizar_preview(PREVIEW_FILE);
        const QImage quadro(reduzida.amostras.data(), reduzida.largura, reduzida.altura,
                            3 * reduzida.largura, QImage::Format_RGB888);
        imagem = QPixmap::fromImage(quadro); // copies the pixels
    } catch (const std::exception&) {
        return;
    }
    if (imagem.isNull())
        return;
    if (!rotulo_preview) {
        rotulo_preview = new QLabel;
        rotulo_preview->setAlignment(Qt::AlignCenter);
        rotulo_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        rotulo_preview->setStyleSheet(
            QStringLiteral("background-color: %1;").arg(COR_FUNDO_PREVIEW));
        right_frame->layout()->addWidget(rotulo_preview);
    }
    rotulo_preview->setPixmap(imagem);
    emit preview_atualizada();
}

void MedifolhaApp::formatar_data(QObject* alvo) {
    auto* linha = qobject_cast<QLineEdit*>(alvo);
    if (!linha)
        return;
    linha->setText(aplicar_mascara_data(linha->text()));
    linha->setCursorPosition(static_cast<int>(linha->text().size()));
}

bool MedifolhaApp::validar_datas() {
    for (const QString& caption : {CAMPO_DATA}) {
        const QString texto = texto_de(entrada(caption));
        if (texto.isEmpty() || data_valida(texto))
            continue;
        interacao_->mensagem(root, Interacao::Tipo::Erro, QStringLiteral("Erro"),
                             QStringLiteral("Data inválida: ") + caption +
                                 QStringLiteral("\nUse o formato DD/MM/AAAA"));
        return false;
    }
    return true;
}

void MedifolhaApp::salvar_pdf_dialogo() {
    if (!validar_datas())
        return;
    const QString caminho =
        interacao_->arquivo_para_salvar(root, QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    if (caminho.isEmpty())
        return;
    construir_pdf(caminho);
    salvar_dados();
    interacao_->mensagem(root, Interacao::Tipo::Informacao, QStringLiteral("Sucesso"),
                         QStringLiteral("Medifolha salvo!"));
}

void MedifolhaApp::imprimir_direto() {
    if (!validar_datas())
        return;
    const QString impressora = combo_printers->currentText();
    if (impressora.isEmpty()) {
        interacao_->mensagem(root, Interacao::Tipo::Aviso, QStringLiteral("Aviso"),
                             QStringLiteral("Selecione uma impressora na lista!"));
        return;
    }
    salvar_dados();
#ifdef _WIN32
    // The PDF program may still hold the previous job open, and Windows does not replace a file
    // that is open: this job then goes to the next name beside it.
    QString temp;
    for (int n = 1;; ++n) {
        temp = QFileInfo(n == 1 ? QString::fromLatin1(PRINT_FILE)
                                : QStringLiteral("print_job-%1.pdf").arg(n))
                   .absoluteFilePath();
        try {
            construir_pdf(temp);
            break;
        } catch (const std::exception&) {
            // Only a file that is there and could not be replaced moves the job on.
            if (n >= 10 || !QFileInfo::exists(temp))
                throw;
        }
    }
#else
    const QString temp = QFileInfo(QString::fromLatin1(PRINT_FILE)).absoluteFilePath();
    construir_pdf(temp);
#endif
    const saida::ResultadoEnvio r =
        impressao_->enviar_pdf(temp.toStdString(), impressora.toStdString());
    if (r.aceito)
        interacao_->mensagem(root, Interacao::Tipo::Informacao, QStringLiteral("Impressão"),
                             QStringLiteral("Documento enviado para: ") + impressora);
    else
        interacao_->mensagem(root, Interacao::Tipo::Erro, QStringLiteral("Erro"),
                             QStringLiteral("Erro ao processar impressão: ") +
                                 QString::fromStdString(r.descricao));
}

void MedifolhaApp::abrir_configuracoes() {
    const auto valor = [this](const char* chave) {
        return QString::fromStdString(dados_config.valor(chave));
    };
    auto* dialogo = new DialogoConfiguracoes(
        root, valor("logo_path"), valor("watermark_path"),
        [this]() -> QString {
            return interacao_->arquivo_para_abrir(
                janela_configuracoes, QStringLiteral("Selecionar Imagem"),
                QStringLiteral("Arquivos de Imagem (*.png *.jpg *.jpeg *.bmp *.gif)"));
        },
        [this](DialogoConfiguracoes* d) {
            proteger("confirmar_salvamento",
                     [this, d] { confirmar_salvamento(d, d->texto_logo(), d->texto_marca()); });
        });
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialogo, &QDialog::finished, this, [this] { janela_configuracoes = nullptr; });
    janela_configuracoes = dialogo;
    dialogo->show();
}

void MedifolhaApp::confirmar_salvamento(QWidget* dialogo, const QString& logo,
                                        const QString& marca) {
    dados_config["logo_path"] = logo.toStdString();
    dados_config["watermark_path"] = marca.toStdString();
    salvar_dados();
    atualizar_preview();
    dialogo->close();
    interacao_->mensagem(root, Interacao::Tipo::Informacao, QStringLiteral("Sucesso"),
                         QStringLiteral("Configurações salva!"));
}

void MedifolhaApp::mostrar_doacao() {
    interacao_->mensagem(root, Interacao::Tipo::Aviso, QStringLiteral("Doação"),
                         QStringLiteral("Ajude a manter este app\n"
                                        "Envie um PIX de qualquer valor para\n"
                                        "CPF %1 - %2")
                             .arg(QString::fromUtf8(DOACAO_CPF), QString::fromUtf8(DOACAO_NOME)));
}

} // namespace medifolha
