#include "app/medifolha_app.h"

#include "app/acomodacao.h"
#include "app/assinatura_assincrona.h"
#include "app/aviso_dados.h"
#include "app/banco_compartilhado.h"
#include "app/cabecalho.h"
#include "app/consultas_historico.h"
#include "app/data.h"
#include "app/doacao.h"
#include "app/editor_data.h"
#include "app/espera_visivel.h"
#include "app/estilo.h"
#include "app/exportacao_paciente.h"
#include "app/formulario.h"
#include "app/impressao_assincrona.h"
#include "app/interacao.h"
#include "app/janela_historico.h"
#include "app/linha_comandos.h"
#include "app/modelos_texto.h"
#include "app/painel_preview.h"
#include "app/receitas_emitidas.h"
#include "app/salvar_assinado.h"
#include "app/sugestao_pdf.h"
#include "app/textos.h"
#include "app/textos_receita.h"
#include "app/verificacao.h"
#include "arquivo/arquivo.h"
#include "assinatura/assinatura.h"
#include "assinatura/crm.h"
#include "document/avisos.h"
#include "document/cpf.h"
#include "document/imagem.h"
#include "document/leiaute.h"
#include "document/modelo.h"
#include "document/pagina.h"
#include "document/preparo.h"
#include "historico/textos.h"
#include "output/impressao.h"
#include "output/raster.h"
#include "preview/preview.h"
#include "settings/configuracoes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#ifdef _WIN32
#include "document/textos.h"
#include "output/trabalhos.h"

#include <QDir>
#include <filesystem>
#endif

namespace medifolha {

namespace {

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
    // The reason comes after the sentence that says what failed: a sentence of its own, with
    // its capital letter and its full stop (the reasons are written to go after a colon).
    QString frase = motivo.trimmed();
    const qsizetype lugar = modelo.indexOf(QLatin1String("%1"));
    if (lugar > 0 && !frase.isEmpty() && modelo.left(lugar).trimmed().endsWith(QLatin1Char('.'))) {
        frase[0] = frase[0].toUpper();
        if (!QStringLiteral(".!?").contains(frase.back()))
            frase += QLatin1Char('.');
    }
    return modelo.arg(frase);
}

// The prescriber's identity: the rows a new prescription keeps.
bool do_prescritor(const Campo& campo) {
    using C = documento::ConteudoPagina;
    return campo.na_pagina == &C::assinatura || campo.na_pagina == &C::especialidade ||
           campo.na_pagina == &C::documento;
}

// What the sheet keeps of the patient besides the name: filled in from their last
// prescription when the name is chosen from the history.
bool do_paciente(const Campo& campo) {
    using C = documento::ConteudoPagina;
    return campo.na_pagina == &C::endereco_paciente || campo.na_pagina == &C::cpf ||
           campo.na_pagina == &C::idade || campo.na_pagina == &C::sexo;
}

// A patient's name is completed from this many letters on.
constexpr int LETRAS_PARA_COMPLETAR = 2;

void escrever(QWidget* entrada, const QString& texto) {
    if (auto* linha = qobject_cast<QLineEdit*>(entrada)) {
        linha->setText(texto);
        linha->setCursorPosition(0);
    } else if (auto* corpo = qobject_cast<QPlainTextEdit*>(entrada)) {
        corpo->setPlainText(texto);
    } else if (auto* marca = qobject_cast<QCheckBox*>(entrada)) {
        marca->setChecked(!texto.isEmpty());
    }
}

} // namespace

// ---- construction ----

MedifolhaApp::MedifolhaApp(QMainWindow* janela, std::unique_ptr<Interacao> interacao,
                           std::unique_ptr<saida::ServicoImpressao> impressao)
    : root(janela), interacao_(interacao ? std::move(interacao) : std::make_unique<InteracaoQt>()),
      impressao_(impressao ? std::move(impressao) : saida::criar_servico_impressao()) {
    root->setWindowTitle(textos::titulo_janela);
    envio_ = new ImpressaoAssincrona(impressao_, this);
    // Opened on first use, so start-up does not wait for it.
    receitas_ = std::make_unique<ReceitasEmitidas>(*interacao_);
    envio_->segurar_fechamento(root, [this](const QString& texto) {
        interacao_->mensagem(root, Interacao::Tipo::Aviso, textos::titulo_aviso, texto);
    });
    assinatura_ = new AssinaturaAssincrona(this);
    // A token that stops answering does not hold the window for good.
    assinatura_->segurar_fechamento(root, ESPERA_ASSINATURA);
    // The commands that issue a sheet wait while the worker signs.
    connect(assinatura_, &AssinaturaAssincrona::ocupacao_mudou, this, [this](bool ocupada) {
        for (QPushButton* b : {botao_salvar, botao_salvar_assinado})
            if (b)
                b->setEnabled(!ocupada);
        if (botao_imprimir)
            botao_imprimir->setEnabled(!ocupada && envio_->pendentes() == 0);
    });
    if (preparar_em_segundo_plano) {
        try {
            preparo_ = std::make_unique<documento::PreparoEmSegundoPlano>([this] {
                // From the worker: the window's thread takes it from here.
                QMetaObject::invokeMethod(
                    this, [this] { ao_preparar_imagens(); }, Qt::QueuedConnection);
            });
        } catch (const std::exception&) {
            // No thread to be had: every refresh prepares its own images, as without a worker.
        }
    }
    // Read once; a file that cannot be used is set aside before anything could overwrite it,
    // and the user hears of it once the window is up.
    armazenamento::Carga carga =
        armazenamento::abrir_dados(QString::fromLatin1(armazenamento::CONFIG_FILE));
    dados_config = carga.dados;
    dados_lidos_ = carga.dados;
    if (carga.separado)
        avisar_dados_separados(this, root, *interacao_, *carga.separado);
    if (!carga.erro_leitura.isEmpty())
        avisar_dados_nao_lidos(this, root, *interacao_,
                               QString::fromLatin1(armazenamento::CONFIG_FILE), carga.erro_leitura);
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
    focar_inicio();
    iniciado_ = true;
    connect(receitas_.get(), &ReceitasEmitidas::linha_mudou, this,
            [this] { atualizar_linha_compartilhado(); });
    connect(receitas_.get(), &ReceitasEmitidas::banco_mudou, this, [this] {
        // A history window on a server that went away would wait on it at every key;
        // reopened, it reads the local history.
        if (janela_historico && janela_no_servidor_ && !receitas_->consultas_no_servidor())
            janela_historico->reject();
        // An export reads the history it started on.
        cancelar_exportacao();
        renovar_aviso_numero();
    });
    connect(receitas_.get(), &ReceitasEmitidas::registrada, this,
            [this] { renovar_aviso_numero(); });
    connect(receitas_.get(), &ReceitasEmitidas::senha_necessaria, this, [this] {
        // The person asked for the server's history: the password is asked now, and the
        // window opened again with it.
        if (janela_historico && janela_no_servidor_) {
            janela_historico->reject();
            proteger("abrir_historico", [this] { abrir_historico(); });
        }
    });
    receitas_->janela_principal = root;
    receitas_->pedir_senha = [this]() -> std::optional<QByteArray> {
        const DadosBanco b = banco_de(dados_config);
        return interacao_->pedir_segredo(root, textos::titulo_senha_banco,
                                         textos::pedir_senha_banco.arg(b.usuario, b.servidor),
                                         textos::botao_conectar);
    };
    receitas_->guardar_senha = [this](const QByteArray& senha) {
        apagar(senha_banco_);
        senha_banco_ = senha;
    };
    // What waits from an earlier run goes now, off the window's thread.
    trocar_banco();
}

void MedifolhaApp::focar_inicio() {
    // Where a person types first: the patient, once the prescriber's rows are filled in.
    QWidget* alvo = nullptr;
    for (const Campo& campo : campos()) {
        QWidget* w = entrada(QString::fromUtf8(campo.caption));
        if (!alvo && campo.na_pagina == &documento::ConteudoPagina::paciente)
            alvo = w;
        if (do_prescritor(campo) && Formulario::texto_de(w).trimmed().isEmpty()) {
            alvo = w;
            break;
        }
    }
    if (alvo)
        alvo->setFocus(Qt::OtherFocusReason);
}

MedifolhaApp::~MedifolhaApp() {
    // They belong to the window, which outlives this, and work on the history this holds.
    delete janela_historico;
    if (modelos_texto)
        delete modelos_texto->gerenciador();
    apagar(senha_banco_);
}

void MedifolhaApp::criar_paineis() {
    // Two exact halves, whatever their content.
    auto* central = new QWidget;
    auto* metades = new QHBoxLayout(central);
    metades->setContentsMargins(0, 0, 0, 0);
    metades->setSpacing(0);
    left_frame = new QWidget;
    painel_preview_ = new PainelPreview(guarda());
    right_frame = painel_preview_;
    for (QWidget* metade : {left_frame, right_frame}) {
        metade->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        metades->addWidget(metade, 1);
    }
    root->setCentralWidget(central);
    rotulo_preview = painel_preview_->rotulo;
    situacao_preview = painel_preview_->situacao;
    linha_compartilhado = painel_preview_->compartilhado;
    lembretes_preview = painel_preview_->lembretes;

    // The form scrolls vertically and always spans the visible width.
    auto* layout_esquerdo = new QVBoxLayout(left_frame);
    layout_esquerdo->setContentsMargins(0, 0, 0, 0);
    layout_esquerdo->setSpacing(0);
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
    layout_esquerdo->addWidget(canvas_form, 1);
    // Empty and hidden until the pane is too short for the whole column.
    base_comandos_ = new QWidget;
    auto* base = new QVBoxLayout(base_comandos_);
    // As wide as the form above it, which stops at the scrollbar.
    base->setContentsMargins(0, 0, scrollbar->sizeHint().width(), 0);
    base->setSpacing(0);
    base_comandos_->hide();
    layout_esquerdo->addWidget(base_comandos_);
    left_frame->installEventFilter(this);
}

void MedifolhaApp::criar_interface() {
    QVBoxLayout* coluna = estilo::coluna_justa(scrollable_frame);
    coluna_ = coluna;
    // The form always takes the pane's width, even narrower than its widest button: what does
    // not fit is cut at the right, the inputs still span the visible width.
    coluna->setSizeConstraint(QLayout::SetNoConstraint);
    scrollable_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    criar_botao_doacao(coluna);
    criar_escolha_tipo(coluna);

    formulario_ = new Formulario(dados_anteriores, guarda());
    coluna->addWidget(formulario_);
    entries = formulario_->entradas();
    mostrar_linhas_opcionais();
    for (const Campo& campo : campos()) {
        if (campo.tipo == TipoCampo::Corpo)
            modelos_texto = new ModelosTexto(
                qobject_cast<QPlainTextEdit*>(entrada(QString::fromUtf8(campo.caption))), guarda(),
                *interacao_, [this] { return historico_com_aviso(); });
    }
    criar_completar_paciente();
    conectar_protegido(formulario_, &Formulario::campo_deixado, this, guarda(), "atualizar_preview",
                       [this] { atualizar_preview(); });

    comandos_ = new LinhaComandos(
        impressao_, armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS)));
    coluna->addWidget(comandos_);
    conectar_comandos();
    ajustar_duas_vias();
    coluna->addStretch(1);
}

void MedifolhaApp::criar_botao_doacao(QVBoxLayout* coluna) {
    // It shares the column's top with the kind's chooser.
    cabecalho_ = new Cabecalho;
    coluna->addWidget(cabecalho_);
    botao_doacao = cabecalho_->doacao;
    conectar(botao_doacao, "doacao", &MedifolhaApp::mostrar_doacao);
}

void MedifolhaApp::conectar_comandos() {
    combo_printers = comandos_->impressoras;
    botao_imprimir = comandos_->imprimir;
    botao_salvar = comandos_->salvar;
    caixa_duas_vias = comandos_->duas_vias;
    botao_configuracoes = comandos_->configuracoes;
    conectar(botao_imprimir, "imprimir_direto", &MedifolhaApp::imprimir_direto);
    conectar(botao_salvar, "salvar_pdf_dialogo", &MedifolhaApp::salvar_pdf_dialogo);
    botao_salvar_assinado = comandos_->salvar_assinado;
    conectar(botao_salvar_assinado, "salvar_pdf_assinado", &MedifolhaApp::salvar_pdf_assinado);
    auto* atalho_assinado = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), root);
    conectar_protegido(atalho_assinado, &QShortcut::activated, this, guarda(),
                       "salvar_pdf_assinado", [this] { salvar_pdf_assinado(); });
    mostrar_comando_assinado();
    conectar(botao_configuracoes, "abrir_configuracoes", &MedifolhaApp::abrir_configuracoes);
    botao_nova_receita = comandos_->nova_receita;
    conectar(botao_nova_receita, "nova_receita", &MedifolhaApp::nova_receita);
    auto* atalho = new QShortcut(QKeySequence::New, root);
    conectar_protegido(atalho, &QShortcut::activated, this, guarda(), "nova_receita",
                       [this] { nova_receita(); });
    botao_historico = comandos_->historico;
    conectar(botao_historico, "abrir_historico", &MedifolhaApp::abrir_historico);
    auto* atalho_historico = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), root);
    conectar_protegido(atalho_historico, &QShortcut::activated, this, guarda(), "abrir_historico",
                       [this] { abrir_historico(); });
    // Remembered with the form's values, at the next save or print.
    conectar_protegido(caixa_duas_vias, &QCheckBox::toggled, this, guarda(), "atualizar_preview",
                       [this] {
                           dados_config[armazenamento::DUAS_VIAS] =
                               armazenamento::como_ligado(caixa_duas_vias->isChecked());
                           atualizar_preview();
                       });
}

bool MedifolhaApp::campo_visivel(const Campo& campo) const {
    return campo_visivel(campo, dados_config);
}

bool MedifolhaApp::campo_visivel(const Campo& campo, const Mapa& config) {
    return documento::visivel(
        documento::tipo_de_documento(config.valor(TIPO_RECEITA)), campo,
        [&](const char* chave) { return armazenamento::ligado(config.valor(chave)); });
}

void MedifolhaApp::criar_escolha_tipo(QVBoxLayout*) {
    escolha_tipo = cabecalho_->tipo;
    const std::string atual = dados_config.valor(TIPO_RECEITA);
    int escolhido = 0;
    const auto tipos = documento::tipos_de_documento();
    for (std::size_t i = 0; i < tipos.size(); ++i) {
        escolha_tipo->addItem(QString::fromUtf8(tipos[i]->nome.data(),
                                                static_cast<qsizetype>(tipos[i]->nome.size())));
        if (atual == tipos[i]->valor)
            escolhido = static_cast<int>(i);
    }
    // A kind this version does not know prints the simple sheet, and is shown as such.
    escolha_tipo->setCurrentIndex(escolhido);
    QObject::connect(escolha_tipo, &QComboBox::currentIndexChanged, this, [this](int indice) {
        if (indice >= 0)
            proteger("escolher_tipo", [&] { escolher_tipo(static_cast<std::size_t>(indice)); });
    });
}

void MedifolhaApp::escolher_tipo(std::size_t indice) {
    const std::string valor(documento::tipos_de_documento()[indice]->valor);
    if (valor == dados_config.valor(TIPO_RECEITA))
        return;
    // Remembered with the form's values, at the next save or print; the simple kind as no key
    // (salvar_dados leaves an empty kind out), so a file that never chose another keeps its old
    // keys.
    dados_config[TIPO_RECEITA] = valor;
    mostrar_linhas_opcionais();
    ajustar_duas_vias();
    atualizar_preview();
}

void MedifolhaApp::ajustar_duas_vias() {
    const documento::TipoDocumento& tipo =
        documento::tipo_de_documento(dados_config.valor(TIPO_RECEITA));
    const QSignalBlocker sem_sinais(caixa_duas_vias);
    caixa_duas_vias->setChecked(
        tipo.duas_vias(armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS))));
    caixa_duas_vias->setEnabled(tipo.vias == documento::Vias::Conforme_formulario);
}

void MedifolhaApp::mostrar_linhas_opcionais() {
    formulario_->mostrar_linhas_opcionais(
        documento::tipo_de_documento(dados_config.valor(TIPO_RECEITA)),
        [this](const Campo& c) { return campo_visivel(c); });
    // Before the window is shown the pane has no height of its own: showing it fits the column.
    if (left_frame->isVisible())
        acomodar_coluna();
}

bool MedifolhaApp::eventFilter(QObject* alvo, QEvent* evento) {
    if (alvo == left_frame && evento->type() == QEvent::Resize)
        proteger("acomodar_coluna", [this] { acomodar_coluna(); });
    return QObject::eventFilter(alvo, evento);
}

bool MedifolhaApp::comandos_fixos() const {
    return comandos_ && comandos_->parentWidget() == base_comandos_;
}

void MedifolhaApp::acomodar_coluna() {
    if (!formulario_ || !comandos_ || acomodando_)
        return;
    acomodando_ = true;
    const auto fim = qScopeGuard([this] { acomodando_ = false; });
    acomodar(
        {left_frame, canvas_form, coluna_, base_comandos_, cabecalho_, formulario_, comandos_});
}

QWidget* MedifolhaApp::entrada(const QString& caption) const {
    return formulario_->entrada(caption);
}

// ---- the guard ----

void MedifolhaApp::proteger(const char* acao, const std::function<void()>& f) {
    const auto observado = [this, &f] {
        try {
            f();
        } catch (const historico::ErroForaDoAr& e) {
            receitas_->falhou(e);
            throw;
        }
    };
    executar_protegido(acao, observado, [this](const QString& texto) {
        QWidget* pai = janela_configuracoes ? janela_configuracoes
                       : janela_historico   ? static_cast<QWidget*>(janela_historico)
                                            : root;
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

// ---- the form's values ----

MedifolhaApp::Mapa MedifolhaApp::ler_campos() const {
    return ler_campos(dados_config);
}

MedifolhaApp::Mapa MedifolhaApp::ler_campos(const Mapa& config) const {
    Mapa m;
    for (const auto& [caption, w] : entries) {
        const Campo* campo = Formulario::campo_de(w);
        if (campo && !campo_visivel(*campo, config))
            continue;
        const QString texto = Formulario::texto_de(w);
        // A check box left unchecked is no key at all.
        if (campo && campo->tipo == TipoCampo::Marca && texto.isEmpty())
            continue;
        m[caption.toStdString()] = texto.toStdString();
    }
    return m;
}

documento::ConteudoPagina MedifolhaApp::conteudo_pagina() const {
    const Mapa d = ler_campos();
    documento::ConteudoPagina c;
    // Only the rows shown: a hidden row of another kind may fill the same value.
    for (const Campo& campo : campos()) {
        if (d.contains(campo.caption))
            c.*campo.na_pagina = d.valor(campo.caption);
    }
    c.logo_path = dados_config.valor(armazenamento::LOGO_PATH);
    c.watermark_path = dados_config.valor(armazenamento::WATERMARK_PATH);
    c.endereco_consultorio = dados_config.valor(armazenamento::ENDERECO_CONSULTORIO);
    c.telefone_consultorio = dados_config.valor(armazenamento::TELEFONE_CONSULTORIO);
    c.rqe = dados_config.valor(armazenamento::RQE);
    c.instituicao = dados_config.valor(armazenamento::INSTITUICAO);
    c.instituicao_registro = dados_config.valor(armazenamento::INSTITUICAO_REGISTRO);
    c.duas_vias = armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS));
    c.tipo_receita = dados_config.valor(TIPO_RECEITA);
    documento::ajustar_ao_tipo(c);
    return c;
}

void MedifolhaApp::salvar_dados() {
    salvar_dados(dados_config);
}

void MedifolhaApp::salvar_dados(const Mapa& config) {
    Mapa m = ler_campos(config);
    for (const char* chave : {armazenamento::LOGO_PATH, armazenamento::WATERMARK_PATH})
        m[chave] = config.valor(chave);
    for (const char* chave : armazenamento::CHAVES_OPCIONAIS) {
        if (const std::string valor = config.valor(chave); !valor.empty())
            m[chave] = valor;
    }
    if (const std::string valor = config.valor(TIPO_RECEITA); !valor.empty())
        m[TIPO_RECEITA] = valor;
    // A row the settings hide keeps what it last held, for when it is shown again.
    for (const Campo& campo : campos()) {
        const std::string valor = config.valor(campo.caption);
        if (!campo_visivel(campo, config) && !valor.empty())
            m[campo.caption] = valor;
    }
    // Another window on the same folder may have saved meanwhile: what this one did not change
    // keeps the file's value.
    const QString arquivo = QString::fromLatin1(armazenamento::CONFIG_FILE);
    m = armazenamento::mesclar_com_arquivo(arquivo, dados_lidos_, m, [](std::string_view chave) {
        return std::ranges::find(armazenamento::CHAVES_OPCIONAIS, chave) !=
                   std::end(armazenamento::CHAVES_OPCIONAIS) ||
               std::ranges::any_of(campos(), [&](const Campo& c) { return chave == c.caption; });
    });
    // In use only once written: a failed write leaves the window as it was.
    armazenamento::gravar_dados(arquivo, m);
    dados_config = m;
    // The next save compares with what this window holds now: the settings as written, the
    // form as it stands on the screen.
    dados_lidos_ = m;
    for (const auto& [chave, valor] : ler_campos())
        dados_lidos_[chave] = valor;
}

void MedifolhaApp::construir_pdf(const QString& caminho, documento::Gravacao modo,
                                 std::string* falha_logo) {
    documento::construir_pdf(caminho.toStdString(), conteudo_pagina(), modo, falha_logo);
}

// ---- the preview ----

void MedifolhaApp::atualizar_preview() {
    const documento::ConteudoPagina conteudo = conteudo_pagina();
    // Images not prepared yet go to the worker; the page is drawn at once without them.
    documento::ConteudoPagina desenhado = conteudo;
    bool sem_logo = false, sem_marca = false;
    if (preparo_) {
        for (const auto& imagem : documento::imagens_por_preparar(conteudo)) {
            preparo_->pedir(imagem.caminho, imagem.caixa_largura, imagem.caixa_altura);
            if (imagem.papel == documento::ImagemDaPagina::Papel::Logo) {
                desenhado.logo_path.clear();
                sem_logo = true;
            } else {
                desenhado.watermark_path.clear();
                sem_marca = true;
            }
        }
    }
    if (sem_logo || sem_marca)
        aguardando_imagens_ = conteudo;
    else
        aguardando_imagens_.reset();
    const QString preparando = sem_logo && sem_marca ? textos::preparando_ambos
                               : sem_logo            ? textos::preparando_logo
                               : sem_marca           ? textos::preparando_marca
                                                     : QString();

    // New images are read and decoded by this refresh: a pause a person can see, so say so.
    const bool demorada =
        documento::imagens_a_preparar(desenhado.logo_path, desenhado.watermark_path);
    if (demorada)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restaurar = qScopeGuard([demorada] {
        if (demorada)
            QGuiApplication::restoreOverrideCursor();
    });
    std::string falha_logo;
    try {
        // A working file rewritten at every refresh: replaced atomically, not synced to disk.
        documento::construir_pdf(PREVIEW_FILE, desenhado, documento::Gravacao::Rapida, &falha_logo);
    } catch (const std::exception& e) {
        // The caller still gets the failure; the pane says it where the person looks.
        informar_preview(textos::preview_sem_pagina.arg(QString::fromUtf8(e.what())), {},
                         desenhado);
        throw;
    }
    std::string falha;
    const bool desenhou = desenhar_preview(&falha);
    informar_preview(desenhou ? QString()
                              : textos::preview_sem_imagem.arg(QString::fromStdString(falha)),
                     falha_logo, desenhado, preparando);
    if (desenhou)
        emit preview_atualizada();
}

void MedifolhaApp::ao_preparar_imagens() {
    emit imagens_preparadas();
    // A "Salvar" of the settings that waited for its images: pressed again, now that they may
    // be ready (it waits again for any still being prepared).
    if (DialogoConfiguracoes* dialogo = salvar_configuracoes_ao_preparar_;
        dialogo && dialogo == janela_configuracoes && dialogo->isVisible()) {
        salvar_configuracoes_ao_preparar_.clear();
        dialogo->unsetCursor();
        dialogo->botao_salvar->click();
    }
    // The full page, unless the form changed since the picture without the images.
    if (aguardando_imagens_ && *aguardando_imagens_ == conteudo_pagina() &&
        documento::imagens_por_preparar(*aguardando_imagens_).empty())
        proteger("atualizar_preview", [this] { atualizar_preview(); });
}

bool MedifolhaApp::esperar_imagens() {
    if (!preparo_ || !preparo_->ocupado())
        return true;
    bool logo = false, marca = false;
    for (const auto& imagem : documento::imagens_por_preparar(conteudo_pagina()))
        (imagem.papel == documento::ImagemDaPagina::Papel::Logo ? logo : marca) = true;
    const QString texto = logo && marca ? textos::preparando_ambos
                          : logo        ? textos::preparando_logo
                          : marca       ? textos::preparando_marca
                                        : textos::preparando_imagens;
    // Bounded; past it the page prepares what it still lacks itself, so it never goes without.
    return esperar_visivel(
        root, textos::titulo_preparando, texto, preparo_->pendentes(),
        [this] { return preparo_->pendentes(); }, std::chrono::seconds(120));
}

bool MedifolhaApp::desenhar_preview(std::string* falha) {
    // A failure here keeps the picture that is already shown.
    try {
        painel_preview_->mostrar_pagina(renderizar_pagina(PREVIEW_FILE));
        return true;
    } catch (const std::exception& e) {
        *falha = e.what();
        return false;
    }
}

qreal MedifolhaApp::escala_tela() const {
    return painel_preview_->escala_tela();
}

QSize MedifolhaApp::limite_preview() const {
    return painel_preview_->limite();
}

void MedifolhaApp::informar_preview(const QString& falha, const std::string& falha_logo,
                                    const documento::ConteudoPagina& conteudo,
                                    const QString& preparando) {
    ultimo_informe_ = Informe{falha, falha_logo, conteudo, preparando};
    QStringList partes;
    if (!preparando.isEmpty())
        partes << preparando;
    if (!falha.isEmpty()) {
        partes << falha;
        if (painel_preview_->tem_imagem())
            partes << textos::preview_antiga;
    }
    if (!falha_logo.empty())
        partes << textos::logo_omitido.arg(QString::fromStdString(falha_logo));
    if (const QString numero = aviso_numero(conteudo); !numero.isEmpty())
        partes << numero;
    for (const std::string& aviso : documento::avisos_pagina(conteudo))
        partes << QString::fromStdString(aviso);
    // Saving and printing will refuse such a date: say it before the person gets there.
    if (const QString data = QString::fromStdString(conteudo.data_emissao);
        !data.isEmpty() && !data_valida(data)) {
        const QString motivo = motivo_data_inexistente(data);
        partes << textos::aviso_data_invalida.arg(motivo.isEmpty() ? textos::use_formato_data
                                                                   : motivo);
    }
    QStringList lembretes;
    if (documento::tipo_de_documento(conteudo.tipo_receita).duas_vias(conteudo.duas_vias))
        lembretes << textos::duas_vias;
    std::vector<std::string documento::ConteudoPagina::*> ocultos;
    for (const Campo& campo : campos()) {
        if (!campo_visivel(campo))
            ocultos.push_back(campo.na_pagina);
    }
    const std::string faltas = documento::exigencias_faltantes(
        conteudo, armazenamento::ligado(dados_config.valor(armazenamento::LOGO_TRAZ_ENDERECO)),
        ocultos);
    if (!faltas.empty())
        lembretes << QString::fromStdString(faltas);
    lembretes << lembretes_do_formulario(*formulario_, conteudo);
    painel_preview_->informar(
        QString::fromStdString(arquivo::em_uma_linha(partes.join(textos::separador_avisos).toStdString())),
        lembretes.join(textos::separador_avisos));
}

// ---- the date field ----

bool MedifolhaApp::formatar_data(QLineEdit* linha, const QKeyEvent* tecla) {
    return EditorData::formatar(linha, tecla);
}

bool MedifolhaApp::validar_datas() {
    for (const Campo& campo : campos()) {
        if (campo.tipo != TipoCampo::Data || !campo_visivel(campo))
            continue;
        const QString caption = QString::fromUtf8(campo.caption);
        const QString texto = Formulario::texto_de(entrada(caption));
        if (texto.isEmpty() || data_valida(texto))
            continue;
        const QString motivo = motivo_data_inexistente(texto);
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                             motivo.isEmpty() ? textos::data_invalida.arg(caption)
                                              : textos::data_inexistente.arg(caption, motivo));
        return false;
    }
    // The CPF like the date, when the kind of sheet asks for it.
    for (const Campo& campo : campos()) {
        if (campo.tipo != TipoCampo::Cpf || !campo_visivel(campo))
            continue;
        const QString caption = QString::fromUtf8(campo.caption);
        const documento::ProblemaCpf problema =
            documento::verificar_cpf(Formulario::texto_de(entrada(caption)));
        if (problema == documento::ProblemaCpf::Nenhum)
            continue;
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                             documento::mensagem_cpf(problema, caption));
        return false;
    }
    if (!verificar_documento(conteudo_pagina(), *formulario_, *interacao_, root))
        return false;
    // A time as the date, when the kind asks for one.
    for (const Campo& campo : campos()) {
        if (campo.tipo != TipoCampo::Hora || !campo_visivel(campo))
            continue;
        const QString caption = QString::fromUtf8(campo.caption);
        const QString texto = Formulario::texto_de(entrada(caption));
        if (texto.isEmpty() || hora_valida(texto))
            continue;
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                             textos::hora_invalida.arg(caption));
        return false;
    }
    return true;
}

// ---- the commands ----

void MedifolhaApp::salvar_pdf_dialogo() {
    if (assinando_ || !validar_datas() || !confirmar_cortes())
        return;
    std::optional<PosseNumero> posse = reservar_numero();
    if (!posse)
        return;
    if (!confirmar_numero(conteudo_pagina()))
        return;
    const documento::ConteudoPagina sugerido = conteudo_pagina();
    const QString caminho = interacao_->arquivo_para_salvar(
        root, textos::filtro_pdf, textos::sufixo_pdf,
        sugestao_pdf(titulo_do_arquivo(sugerido), sugerido.numero, sugerido.paciente));
    if (caminho.isEmpty())
        return;
    if (!esperar_imagens())
        return;
    // The image files are read once: the page and its record in the history hold the same.
    documento::ConteudoPagina conteudo = conteudo_pagina();
    documento::fixar_imagens(conteudo);
    std::string falha_logo;
    etapa([](const QString& m) { return motivo_em(textos::pdf_nao_salvo, m); },
          [&] {
              documento::construir_pdf(caminho.toStdString(), conteudo,
                                       documento::Gravacao::Duravel, &falha_logo);
          });
    posse->emitida();
    lembrar_pasta_pdf(caminho, false);
    // The PDF is issued from here on: it enters the history (or the journal) before anything
    // is said, whatever happens to the saved values.
    std::optional<FalhaVisivel> esquecido;
    try {
        etapa([&](const QString& m) { return textos::dados_nao_lembrados.arg(caminho, m); },
              [&] { salvar_dados(); });
    } catch (const FalhaVisivel& f) {
        esquecido = f;
        relatar_falha("salvar_pdf_dialogo", f.what());
    }
    receitas_->registrar(
        root, conteudo, falha_logo,
        {historico::Evento::Tipo::Salvo, QFileInfo(caminho).absoluteFilePath().toStdString(), {}});
    if (esquecido)
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                             QString::fromUtf8(esquecido->what()));
    else
        interacao_->mensagem(root, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                             textos::pdf_salvo);
}

void MedifolhaApp::mostrar_comando_assinado() {
    botao_salvar_assinado->setVisible(assinatura_de(dados_config).ligada);
    // The command row's height changed.
    if (left_frame->isVisible())
        acomodar_coluna();
}

void MedifolhaApp::salvar_pdf_assinado() {
    // One at a time: the shortcut reaches here while the button waits.
    if (assinando_)
        return;
    const DadosAssinatura config = assinatura_de(dados_config);
    if (!config.ligada) {
        interacao_->mensagem(root, Interacao::Tipo::Aviso, textos::titulo_assinatura,
                             textos::assinatura_desligada);
        return;
    }
    const std::string tipo = dados_config.valor(TIPO_RECEITA);
    if (!pode_assinar(tipo, hoje())) {
        const std::string_view nome_tipo = documento::tipo_de_documento(tipo).nome;
        const QString nome =
            QString::fromUtf8(nome_tipo.data(), static_cast<qsizetype>(nome_tipo.size()));
        // Paper is what remains for these sheets: offered at once.
        const QString pergunta =
            documento::tipo_de_documento(tipo).assinavel
                ? textos::so_em_papel.arg(
                      nome, ULTIMO_DIA_ELETRONICA_CONTROLADA.toString(QStringLiteral("dd/MM/yyyy")))
                : textos::nunca_assinado.arg(nome);
        if (interacao_->perguntar(root, textos::titulo_assinatura, pergunta))
            imprimir_direto();
        return;
    }
    if (!validar_datas() || !confirmar_cortes())
        return;
    std::optional<PosseNumero> posse = reservar_numero();
    if (!posse)
        return;
    auto pedido = std::make_shared<PedidoAssinatura>();
    pedido->config = config;
    pedido->certificado = config.token ? config.modulo_a3 : config.arquivo_a1;
    pedido->cadeia = QString::fromStdString(dados_config.valor(armazenamento::ASSINATURA_CADEIA));
    if (pedido->certificado.isEmpty()) {
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                             textos::sem_certificado);
        return;
    }
    pedido->conteudo = conteudo_pagina();
    pedido->prescritor = {config.crm, config.uf,
                          QString::fromStdString(pedido->conteudo.especialidade)};
    assinatura::Prescritor& prescritor = pedido->prescritor;
    if (prescritor.crm.isEmpty() || prescritor.uf.isEmpty()) {
        if (const auto crm =
                assinatura::ler_crm(QString::fromStdString(pedido->conteudo.documento))) {
            prescritor.crm = crm->numero;
            prescritor.uf = crm->uf;
        }
    }
    if (prescritor.crm.isEmpty() || prescritor.uf.isEmpty()) {
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro, textos::sem_crm);
        return;
    }
    // A signed file cannot be corrected: what the pharmacy requires of this kind of sheet is
    // there before anything is asked.
    if (documento::tipo_de_documento(tipo).exige_para_assinar) {
        const std::vector<std::string> faltas = documento::exigencias_ausentes(
            pedido->conteudo,
            armazenamento::ligado(dados_config.valor(armazenamento::LOGO_TRAZ_ENDERECO)));
        if (!faltas.empty()) {
            QStringList nomes;
            for (const std::string& f : faltas)
                nomes << QString::fromStdString(f);
            const QString lista =
                nomes.size() == 1 ? nomes[0]
                                  : nomes.mid(0, nomes.size() - 1).join(textos::separador_faltas) +
                                        textos::ultimo_separador_faltas + nomes.last();
            interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                                 assinatura_incompleta(tipo, lista));
            return;
        }
    }
    // The password or PIN first: without it the certificate cannot even be read.
    std::optional<QByteArray> segredo =
        config.token ? interacao_->pedir_segredo(root, textos::titulo_pin, textos::pedir_pin)
                     : interacao_->pedir_segredo(
                           root, textos::titulo_senha,
                           textos::pedir_senha.arg(QFileInfo(pedido->certificado).fileName()));
    if (!segredo)
        return;
    pedido->segredo = std::move(*segredo);
    apagar(*segredo);
    pedido->opcoes.formato =
        config.formato_pbad ? assinatura::Formato::PbadPades : assinatura::Formato::CadesEtsi;
    const std::string_view oid =
        documento::tipo_de_documento(pedido->conteudo.tipo_receita).oid_documento;
    pedido->opcoes.tipo_documento = QByteArray(oid.data(), static_cast<qsizetype>(oid.size()));
    // Queued, never delivered from inside this call; a worker that cannot start is said as
    // any failure of the command.
    etapa([](const QString& m) { return motivo_em(textos::pdf_nao_assinado, m); },
          [&] {
              assinando_ = assinatura_->executar(
                  [pedido] { abrir_certificados(*pedido); },
                  [this, pedido] {
                      proteger("salvar_pdf_assinado", [&] { continuar_assinatura(pedido); });
                  });
          });
    // The worker's answer ends it now.
    if (assinando_)
        numero_assinatura_ = posse->passar();
}

void MedifolhaApp::continuar_assinatura(const std::shared_ptr<PedidoAssinatura>& pedido) {
    bool adiante = false;
    const auto fim = qScopeGuard([&] {
        if (!adiante) {
            soltar_numero(std::exchange(numero_assinatura_, std::nullopt), false);
            terminar_assinatura();
        }
    });
    // The window is closing: nothing more is asked.
    if (assinatura_->fechando())
        return;
    auto& abertos = *pedido->abertos;
    if (!abertos.ok()) {
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                             textos::pdf_nao_assinado.arg(abertos.erro().mensagem));
        return;
    }
    assinatura::Signatarios& validos = abertos.valor();
    std::size_t escolhido = 0;
    if (validos.size() > 1) {
        const QString lembrado =
            QString::fromStdString(dados_config.valor(armazenamento::ASSINATURA_ESCOLHIDA));
        QStringList opcoes;
        int inicial = 0;
        for (std::size_t i = 0; i < validos.size(); ++i) {
            opcoes << descrever(*validos[i]);
            if (validos[i]->identificador() == lembrado)
                inicial = static_cast<int>(i);
        }
        const std::optional<int> escolha =
            interacao_->escolher(root, textos::titulo_escolher_certificado,
                                 textos::escolher_certificado, opcoes, inicial);
        if (!escolha)
            return;
        escolhido = static_cast<std::size_t>(*escolha);
        dados_config[armazenamento::ASSINATURA_ESCOLHIDA] =
            validos[escolhido]->identificador().toStdString();
    }
    pedido->signatario = std::move(validos[escolhido]);
    validos.clear();
    assinatura::Signatario& s = *pedido->signatario;
    // Without its issuers a pharmacy's validator may not reach a root it trusts.
    while (!s.cadeia_completa()) {
        const QString falta = s.cadeia().empty()
                                  ? s.emissor()
                                  : assinatura::Signatario::emissor_de(s.cadeia().back());
        const std::optional<int> escolha = interacao_->escolher(
            root, textos::titulo_assinatura, textos::cadeia_incompleta.arg(s.titular(), falta),
            {textos::opcao_escolher_ac, textos::opcao_assinar_sem_ac}, 0);
        if (!escolha)
            return;
        if (*escolha == 1)
            break;
        const QString arquivo = interacao_->arquivo_para_abrir(root, textos::titulo_certificado_ac,
                                                               textos::filtro_certificado_ac);
        if (arquivo.isEmpty())
            continue;
        if (const auto erro = assinatura::completar_cadeia(s, arquivo)) {
            interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro, erro->mensagem);
            continue;
        }
        dados_config[armazenamento::ASSINATURA_CADEIA] = arquivo.toStdString();
    }

    const documento::ConteudoPagina sugerido = conteudo_pagina();
    pedido->caminho = interacao_->arquivo_para_salvar(
        root, textos::filtro_pdf, textos::sufixo_pdf,
        sugestao_pdf(titulo_do_arquivo(sugerido), sugerido.numero, sugerido.paciente));
    if (pedido->caminho.isEmpty())
        return;
    if (!esperar_imagens())
        return;
    // One copy, with the line that tells how to check it; the image files read once for the
    // page and its record.
    documento::ConteudoPagina& conteudo = pedido->conteudo;
    conteudo = conteudo_pagina();
    conteudo.assinada_digitalmente = true;
    conteudo.duas_vias = false;
    documento::fixar_imagens(conteudo);
    etapa([](const QString& m) { return motivo_em(textos::pdf_nao_assinado, m); },
          [&] { pedido->pagina = documento::compor_pagina(conteudo, &pedido->falha_logo); });
    etapa([](const QString& m) { return motivo_em(textos::pdf_nao_assinado, m); },
          [&] {
              adiante = assinatura_->executar([pedido] { gravar_assinado(*pedido); },
                                              [this, pedido] {
                                                  proteger("salvar_pdf_assinado",
                                                           [&] { concluir_assinatura(pedido); });
                                              });
          });
}

void MedifolhaApp::concluir_assinatura(const std::shared_ptr<PedidoAssinatura>& pedido) {
    const auto fim = qScopeGuard([this] { terminar_assinatura(); });
    // The signed file is written unless the worker says why not.
    soltar_numero(std::exchange(numero_assinatura_, std::nullopt), !pedido->erro);
    if (pedido->erro) {
        interacao_->mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                             textos::pdf_nao_assinado.arg(pedido->erro->mensagem));
        return;
    }
    lembrar_pasta_pdf(pedido->caminho, false);
    // Recorded before anything is said, the failure to keep the saved values included.
    const auto registrar = [&] {
        receitas_->registrar(root, pedido->conteudo, pedido->falha_logo,
                             {historico::Evento::Tipo::Assinado,
                              QFileInfo(pedido->caminho).absoluteFilePath().toStdString(),
                              {}});
    };
    try {
        etapa([&](const QString& m) { return textos::dados_nao_lembrados.arg(pedido->caminho, m); },
              [&] { salvar_dados(); });
    } catch (const FalhaVisivel&) {
        registrar();
        throw;
    }
    registrar();
    interacao_->mensagem(root, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                         textos::pdf_assinado_salvo);
}

void MedifolhaApp::terminar_assinatura() {
    assinando_ = false;
    // A "Salvar" of the settings that waited for the signature: pressed again, now.
    if (DialogoConfiguracoes* dialogo = salvar_configuracoes_ao_assinar_;
        dialogo && dialogo == janela_configuracoes && dialogo->isVisible()) {
        salvar_configuracoes_ao_assinar_.clear();
        QTimer::singleShot(0, dialogo, [dialogo] {
            dialogo->unsetCursor();
            dialogo->botao_salvar->click();
        });
    }
}

QString MedifolhaApp::sugestao_pdf(const QString& titulo, const std::string& numero,
                                   const std::string& paciente) const {
    return sugerir_arquivo_pdf(QString::fromStdString(dados_config.valor(armazenamento::PASTA_PDF)),
                               titulo, QString::fromStdString(numero),
                               QString::fromStdString(paciente));
}

void MedifolhaApp::lembrar_pasta_pdf(const QString& caminho, bool gravar) {
    const std::string pasta = QFileInfo(caminho).absolutePath().toStdString();
    dados_config[armazenamento::PASTA_PDF] = pasta;
    if (!gravar || dados_lidos_.valor(armazenamento::PASTA_PDF) == pasta)
        return;
    // Only this key changes in the file: whatever else it holds (another window's save
    // included) stays as it is there.
    try {
        const QString arquivo = QString::fromLatin1(armazenamento::CONFIG_FILE);
        Mapa meu = dados_lidos_;
        meu[armazenamento::PASTA_PDF] = pasta;
        armazenamento::gravar_dados(
            arquivo, armazenamento::mesclar_com_arquivo(arquivo, dados_lidos_, meu,
                                                        [](std::string_view) { return true; }));
        dados_lidos_[armazenamento::PASTA_PDF] = pasta;
    } catch (const std::exception& e) {
        // The PDF is saved; the next dialog opens there all the same in this run.
        relatar_falha("lembrar_pasta_pdf", e.what());
    }
}

saida::Trabalho MedifolhaApp::gravar_trabalho_impressao(const documento::ConteudoPagina& conteudo,
                                                        std::string* falha_logo) {
    saida::Trabalho trabalho;
    trabalho.pdf = documento::compor_pagina(conteudo, falha_logo);
    trabalho.nome = saida::nome_do_trabalho(
        documento::tipo_de_documento(conteudo.tipo_receita).nome_trabalho, conteudo.numero);
    trabalho.via = armazenamento::ligado(dados_config.valor(armazenamento::IMPRIMIR_PROGRAMA_PDF))
                       ? saida::Via::ProgramaPdf
                       : saida::Via::Spooler;
    const auto nao_gravado = [](const QString& pasta, const char* motivo) {
        const std::string_view modelo = documento::textos::erro_gravar;
        return std::runtime_error(
            QString::fromUtf8(modelo.data(), static_cast<qsizetype>(modelo.size()))
                .arg(QDir::toNativeSeparators(pasta), QString::fromUtf8(motivo))
                .toStdString());
    };
#ifdef _WIN32
    // Drawn by this program for the spooler: no file is needed.
    if (trabalho.via == saida::Via::Spooler)
        return trabalho;
    // The shell answers once the PDF program has started, which may open the file seconds
    // later: each job goes to a file of its own, so the next print cannot take its place.
    const std::filesystem::path pasta(QDir::currentPath().toStdWString());
    saida::remover_trabalhos_antigos(pasta);
    try {
        trabalho.arquivo =
            QString::fromStdWString(saida::gravar_trabalho(pasta, trabalho.pdf).wstring())
                .toStdString();
    } catch (const saida::ErroTrabalho& e) {
        throw nao_gravado(QDir::currentPath(), e.what());
    }
#else
    // A folder removed under the program has no absolute path to give.
    if (!arquivo::pasta_de_trabalho_existe())
        throw std::runtime_error(arquivo::pasta_de_trabalho_sumiu().toStdString());
    const QString temp = QFileInfo(QString::fromLatin1(PRINT_FILE)).absoluteFilePath();
    try {
        arquivo::gravar(temp, QByteArrayView(trabalho.pdf.data(), std::ssize(trabalho.pdf)),
                        arquivo::Tipo::Trabalho, arquivo::Espera::Rapida);
    } catch (const arquivo::ErroGravacao& e) {
        throw nao_gravado(temp, e.what());
    }
    trabalho.arquivo = temp.toStdString();
#endif
    return trabalho;
}

void MedifolhaApp::enviar_paginas(saida::Trabalho trabalho, const std::string& impressora,
                                  std::function<void(const saida::ResultadoEnvio&)> pronto) {
    const bool pelo_programa = trabalho.via == saida::Via::ProgramaPdf;
    // Kept for a second try straight to the spooler; the bytes are the same.
    auto de_novo = std::make_shared<saida::Trabalho>(trabalho);
    envio_->enviar(
        std::move(trabalho), impressora,
        [this, impressora, pronto, pelo_programa, de_novo](const saida::ResultadoEnvio& r) {
            if (r.aceito || !pelo_programa || !r.sem_programa_pdf) {
                pronto(r);
                return;
            }
            botao_imprimir->setEnabled(true);
            proteger("enviar_paginas", [&] {
                // The box says why, and offers the other way; "Não" leaves it at that.
                QWidget* pai = janela_historico ? static_cast<QWidget*>(janela_historico) : root;
                if (!interacao_->perguntar(
                        pai, textos::titulo_erro,
                        textos::sem_programa_pdf.arg(QString::fromStdString(r.descricao))))
                    return;
                de_novo->via = saida::Via::Spooler;
                envio_->enviar(std::move(*de_novo), impressora, pronto);
                if (envio_->pendentes() > 0)
                    botao_imprimir->setEnabled(false);
            });
        });
}

void MedifolhaApp::imprimir_direto() {
    if (assinando_ || !validar_datas() || !confirmar_cortes())
        return;
    const QString impressora = combo_printers->currentText();
    if (impressora.isEmpty()) {
        interacao_->mensagem(root, Interacao::Tipo::Aviso, textos::titulo_aviso,
                             textos::sem_impressora);
        return;
    }
    std::optional<PosseNumero> posse = reservar_numero();
    if (!posse)
        return;
    if (!confirmar_numero(conteudo_pagina()))
        return;
    etapa([](const QString& m) { return motivo_em(textos::impressao_sem_dados, m); },
          [&] { salvar_dados(); });
    saida::Trabalho trabalho;
    if (!esperar_imagens())
        return;
    documento::ConteudoPagina conteudo = conteudo_pagina();
    documento::fixar_imagens(conteudo);
    std::string falha_logo;
    etapa([](const QString& m) { return motivo_em(textos::impressao_sem_pagina, m); },
          [&] { trabalho = gravar_trabalho_impressao(conteudo, &falha_logo); });
    // The service may take its time: the window goes on while the job is handed over (drawn
    // for the spooler on the print worker), and the button waits for the answer so the job
    // file is not rebuilt under the service.
    // Held while the job is on its way: given back only when the service refused it.
    enviar_paginas(std::move(trabalho), impressora.toStdString(),
                   [this, impressora, conteudo, falha_logo,
                    numero = posse->passar()](const saida::ResultadoEnvio& r) {
                       botao_imprimir->setEnabled(true);
                       soltar_numero(numero, r.aceito);
                       proteger("imprimir_direto", [&] {
                           if (r.aceito) {
                               receitas_->registrar(root, conteudo, falha_logo,
                                                    {historico::Evento::Tipo::Impresso,
                                                     impressora.toStdString(),
                                                     {}});
                               interacao_->mensagem(root, Interacao::Tipo::Informacao,
                                                    textos::titulo_impressao,
                                                    textos::enviado_para.arg(impressora));
                           } else
                               interacao_->mensagem(
                                   root, Interacao::Tipo::Erro, textos::titulo_erro,
                                   textos::erro_impressao.arg(QString::fromStdString(r.descricao)));
                       });
                   });
    // Only a job really on its way holds the button; one whose thread could not start has its
    // answer (the failure) queued already.
    if (envio_->pendentes() > 0)
        botao_imprimir->setEnabled(false);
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
    consultorio.instituicao = valor(a::INSTITUICAO);
    consultorio.instituicao_registro = valor(a::INSTITUICAO_REGISTRO);
    DadosAssinatura dados_assinatura = assinatura_de(dados_config);
    // The registration as the "Documento" row writes it, until the person sets it here.
    if (dados_assinatura.crm.isEmpty() && dados_assinatura.uf.isEmpty()) {
        if (const auto crm =
                assinatura::ler_crm(QString::fromStdString(conteudo_pagina().documento))) {
            dados_assinatura.crm = crm->numero;
            dados_assinatura.uf = crm->uf;
        }
    }
    auto* dialogo = new DialogoConfiguracoes(
        root, valor(a::LOGO_PATH), valor(a::WATERMARK_PATH),
        [this]() -> QString {
            return interacao_->arquivo_para_abrir(
                janela_configuracoes, textos::titulo_selecionar_imagem, textos::filtro_imagens);
        },
        [this](DialogoConfiguracoes* d) {
            confirmar_salvamento(d, d->texto_logo(), d->texto_marca(), d->consultorio(),
                                 d->assinatura(), d->banco());
        },
        guarda(), consultorio, dados_assinatura, banco_de(dados_config));
    preparar_teste_conexao(dialogo->secao_banco);
    dialogo->secao_assinatura->escolher_certificado = [this]() -> QString {
        return interacao_->arquivo_para_abrir(janela_configuracoes, textos::titulo_certificado,
                                              textos::filtro_certificado);
    };
    dialogo->secao_assinatura->oferecer_modulos(modulos_oferecidos(dados_assinatura.modulo_a3));
#ifdef _WIN32
    dialogo->oferecer_programa_pdf(a::ligado(dados_config.valor(a::IMPRIMIR_PROGRAMA_PDF)));
#endif
    dialogo->confirmar_descarte = [this, dialogo] {
        return interacao_->perguntar(dialogo, textos::titulo_configuracoes_descartar,
                                     textos::configuracoes_descartar);
    };
    // An image is prepared as soon as it is chosen, so that "Salvar" seldom has to wait.
    for (QLineEdit* entrada : {dialogo->ent_logo, dialogo->ent_water})
        connect(entrada, &QLineEdit::textChanged, this, [this, dialogo] {
            imagens_do_dialogo_prontas(dialogo->texto_logo(), dialogo->texto_marca());
        });
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialogo, &QDialog::finished, this, [this] { janela_configuracoes = nullptr; });
    janela_configuracoes = dialogo;
    dialogo->show();
}

void MedifolhaApp::verificar_imagem(const QString& caminho, const QString& modelo,
                                    const documento::leiaute::Caixa& caixa) {
    // A path to nothing is allowed (the page goes without it); a file that is there must draw.
    // Prepared for the box it is drawn in, the same preparation the page then finds ready.
    const std::string c = caminho.toStdString();
    if (!documento::existe(c))
        return;
    etapa([&](const QString& m) { return motivo_em(modelo, m); },
          [&] { documento::carregar_imagem(c, caixa.largura, caixa.altura); });
}

bool MedifolhaApp::imagens_do_dialogo_prontas(const QString& logo, const QString& marca) {
    if (!preparo_)
        return true; // checked, and prepared, on this thread
    const documento::ModeloFolha& modelo =
        documento::modelo_da_folha(dados_config.valor(TIPO_RECEITA));
    bool prontas = true;
    for (const auto& [caminho, caixa] :
         {std::pair{logo, modelo.caixa_logo}, std::pair{marca, modelo.caixa_marca}}) {
        const std::string c = caminho.toStdString();
        if (documento::existe(c) && !documento::imagem_disponivel(c, caixa.largura, caixa.altura)) {
            preparo_->pedir(c, caixa.largura, caixa.altura);
            prontas = false;
        }
    }
    return prontas;
}

void MedifolhaApp::confirmar_salvamento(QWidget* dialogo, const QString& logo, const QString& marca,
                                        const DadosConsultorio& consultorio,
                                        const DadosAssinatura& assinatura,
                                        const DadosBanco& banco) {
    namespace a = armazenamento;
    // A signature under way finishes with the history and the settings it started with: the
    // settings are applied once it is done.
    if (assinando_ && !salvar_mesmo_assinando_) {
        auto* d = qobject_cast<DialogoConfiguracoes*>(dialogo);
        salvar_configuracoes_ao_assinar_ = d;
        dialogo->setCursor(Qt::BusyCursor);
        // Bounded like the close: a token that stops answering does not keep them waiting.
        QTimer::singleShot(ESPERA_ASSINATURA, dialogo, [this, d] {
            if (!assinando_ || salvar_configuracoes_ao_assinar_ != d || !d->isVisible())
                return;
            salvar_configuracoes_ao_assinar_.clear();
            d->unsetCursor();
            salvar_mesmo_assinando_ = true;
            const auto fim = qScopeGuard([this] { salvar_mesmo_assinando_ = false; });
            d->botao_salvar->click();
        });
        return;
    }
    // A newly chosen image is prepared by the worker, not here: the dialog stays alive
    // meanwhile, and "Salvar" goes on by itself once the images are ready.
    if (!imagens_do_dialogo_prontas(logo, marca)) {
        salvar_configuracoes_ao_preparar_ = qobject_cast<DialogoConfiguracoes*>(dialogo);
        dialogo->setCursor(Qt::BusyCursor);
        return;
    }
    const documento::ModeloFolha& modelo =
        documento::modelo_da_folha(dados_config.valor(TIPO_RECEITA));
    verificar_imagem(logo, textos::imagem_logo_invalida, modelo.caixa_logo);
    verificar_imagem(marca, textos::imagem_marca_invalida, modelo.caixa_marca);
    // The new settings are built apart and used only once they are written: a file that
    // cannot be written leaves the window, its rows and the next page as they were.
    Mapa novo = dados_config;
    // A row about to be hidden keeps what it holds (salvar_dados reads only the rows shown).
    const Mapa antes = ler_campos();
    for (const Campo& campo : campos()) {
        if (campo.mostrar_se && antes.contains(campo.caption))
            novo[campo.caption] = antes.valor(campo.caption);
    }
    novo[a::LOGO_PATH] = logo.toStdString();
    novo[a::WATERMARK_PATH] = marca.toStdString();
    QStringList endereco;
    for (const QString& linha : {consultorio.endereco_linha1, consultorio.endereco_linha2}) {
        if (!linha.trimmed().isEmpty())
            endereco << linha;
    }
    novo[a::ENDERECO_CONSULTORIO] = endereco.join(QLatin1Char('\n')).toStdString();
    novo[a::TELEFONE_CONSULTORIO] = consultorio.telefone.toStdString();
    novo[a::RQE] = consultorio.rqe.toStdString();
    novo[a::PEDIR_ENDERECO_PACIENTE] = a::como_ligado(consultorio.pedir_endereco_paciente);
    novo[a::LOGO_TRAZ_ENDERECO] = a::como_ligado(consultorio.logo_traz_endereco);
    novo[a::INSTITUICAO] = consultorio.instituicao.toStdString();
    novo[a::INSTITUICAO_REGISTRO] = consultorio.instituicao_registro.toStdString();
    if (const auto* d = qobject_cast<DialogoConfiguracoes*>(dialogo); d && d->caixa_programa_pdf)
        novo[a::IMPRIMIR_PROGRAMA_PDF] = a::como_ligado(d->imprimir_pelo_programa_pdf());
    guardar_assinatura(novo, assinatura);
    // A password given by "Testar conexão" serves from now on too.
    const bool banco_mudou = banco != banco_de(dados_config) || versao_senha_ != senha_aplicada_;
    guardar_banco(novo, banco);
    etapa([](const QString& m) { return motivo_em(textos::configuracoes_nao_salvas, m); },
          [&] { salvar_dados(novo); });
    mostrar_linhas_opcionais();
    mostrar_comando_assinado();
    etapa([](const QString& m) { return motivo_em(textos::configuracoes_sem_preview, m); },
          [&] { atualizar_preview(); });
    dialogo->close();
    interacao_->mensagem(root, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                         textos::configuracoes_salvas);
    if (banco_mudou)
        trocar_banco();
}

void MedifolhaApp::preparar_teste_conexao(SecaoBanco* secao) {
    if (!historico::servidor_disponivel()) {
        // Says why in the same words "Testar conexão" would.
        secao->indisponivel(historico::testar_conexao({}, {}).texto);
        return;
    }
    secao->testar = [](const DadosBanco& dados, const QByteArray& senha) {
        const historico::Diagnostico d =
            historico::testar_conexao(servidor_de(dados), QString::fromUtf8(senha));
        using C = historico::Conexao;
        using T = ResultadoTeste::Tipo;
        const T tipo = d.resultado == C::Ok            ? T::Ok
                       : d.resultado == C::SemSenha    ? T::SemSenha
                       : d.resultado == C::SenhaErrada ? T::SenhaErrada
                                                       : T::Outro;
        return ResultadoTeste{tipo, d.texto};
    };
    secao->senha_guardada = [this] {
        return senha_banco_;
    };
    secao->guardar_senha = [this](const QByteArray& senha) {
        apagar(senha_banco_);
        senha_banco_ = senha;
        ++versao_senha_;
    };
    secao->pedir_senha = [this, secao]() -> std::optional<QByteArray> {
        const DadosBanco b = secao->dados();
        return interacao_->pedir_segredo(secao, textos::titulo_senha_banco,
                                         textos::pedir_senha_banco.arg(b.usuario, b.servidor),
                                         textos::botao_conectar);
    };
}

void MedifolhaApp::trocar_banco() {
    const DadosBanco b = banco_de(dados_config);
    std::optional<historico::Servidor> servidor;
    // A build without a server's library keeps to the local history, whatever is set.
    if (b.ligado && !b.servidor.isEmpty() && historico::servidor_disponivel())
        servidor = servidor_de(b);
    // The windows that read the history being left go with it.
    delete janela_historico;
    if (modelos_texto)
        delete modelos_texto->gerenciador();
    banco_da_janela_ = nullptr;
    senha_aplicada_ = versao_senha_;
    receitas_->usar_servidor(servidor, QString::fromUtf8(senha_banco_), espera_servidor_ms);
}

MedifolhaApp::PosseNumero::PosseNumero(MedifolhaApp* app, std::optional<std::string> numero)
    : app_(app), numero_(std::move(numero)) {
    if (numero_)
        ++app_->numeros_segurados_[*numero_];
}

MedifolhaApp::PosseNumero::PosseNumero(PosseNumero&& outra) noexcept
    : app_(outra.app_), numero_(outra.passar()) {}

MedifolhaApp::PosseNumero::~PosseNumero() {
    app_->soltar_numero(numero_, false);
}

void MedifolhaApp::PosseNumero::emitida() {
    app_->soltar_numero(passar(), true);
}

void MedifolhaApp::soltar_numero(const std::optional<std::string>& numero, bool emitida) {
    if (!numero)
        return;
    if (emitida)
        numeros_emitidos_.insert(*numero);
    const auto i = numeros_segurados_.find(*numero);
    if (i == numeros_segurados_.end() || --i->second > 0)
        return;
    numeros_segurados_.erase(i);
    // A page that went out (recorded, or waiting in the journal) keeps its number taken.
    if (!numeros_emitidos_.count(*numero))
        receitas_->liberar_numero_local(*numero);
}

std::optional<MedifolhaApp::PosseNumero> MedifolhaApp::reservar_numero() {
    const documento::ConteudoPagina conteudo = conteudo_pagina();
    const bool servidor = receitas_->servidor_em_uso();
    std::optional<std::string> numero;
    if (servidor) {
        // The one wait on the server a command may have (bounded by its deadline): the command
        // row says so meanwhile.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        comandos_->setCursor(Qt::BusyCursor);
        const auto restaurar = qScopeGuard([this] {
            comandos_->unsetCursor();
            QGuiApplication::restoreOverrideCursor();
        });
        numero = receitas_->reservar_numero(conteudo);
    }
    const bool pelo_servidor = servidor && numero;
    bool do_bloco = false;
    // The server away, or not answering now (right after start nobody knows yet): a number it
    // keeps for this computer, so that no other room prints it; past the last one (or with the
    // block out of reach), the person decides. Never a local number in silence.
    if (receitas_->numera_pelo_servidor() && (receitas_->fora_do_ar() || !pelo_servidor) &&
        !conteudo.numero.empty()) {
        const ReceitasEmitidas::NumeroDoBloco b = receitas_->numero_do_bloco(conteudo);
        if (b.numero) {
            numero = b.numero;
            do_bloco = true;
        } else if (!interacao_->perguntar(
                       root, textos::titulo_numero_usado,
                       textos::bloco_esgotado.arg(QString::fromStdString(conteudo.numero)))) {
            return std::nullopt;
        }
    }
    std::optional<std::string> local;
    if (!pelo_servidor && !do_bloco) {
        numero = receitas_->reservar_numero_local(conteudo, conteudo.numero == numero_proposto_);
        if (numero && !numero->empty())
            local = numero;
    }
    PosseNumero posse(this, local);
    nota_numero_.clear();
    if (numero && *numero != conteudo.numero) {
        for (const Campo& campo : campos()) {
            if (campo.na_pagina == &documento::ConteudoPagina::numero)
                escrever(entrada(QString::fromUtf8(campo.caption)),
                         QString::fromStdString(*numero));
        }
        if (!conteudo.numero.empty())
            nota_numero_ =
                (do_bloco        ? textos::numero_do_bloco
                 : pelo_servidor ? textos::numero_trocado
                                 : textos::numero_trocado_janela)
                    .arg(QString::fromStdString(conteudo.numero), QString::fromStdString(*numero));
        numero_proposto_ = *numero;
        atualizar_preview();
    }
    atualizar_linha_compartilhado();
    return posse;
}

void MedifolhaApp::atualizar_linha_compartilhado() {
    QStringList partes;
    if (!nota_numero_.isEmpty())
        partes << nota_numero_;
    if (const QString linha = receitas_->linha(); !linha.isEmpty())
        partes << linha;
    painel_preview_->informar_compartilhado(partes.join(QLatin1Char('\n')));
}

QString MedifolhaApp::proximo_numero() const {
    // The history knows every number issued, by this program and by another in the same
    // folder; the last one remembered covers what was issued before there was a history.
    std::optional<long long> maior;
    // A history that cannot be used is said in the line: a box here would take the keys of the
    // name typed next.
    if (historico::Historico* h = receitas_->banco_sem_aviso()) {
        try {
            // On the server, this computer's block comes first.
            if (const std::optional<long long> b =
                    h->no_servidor() ? h->primeiro_do_bloco(receitas_->sessao_bloco(),
                                                            receitas_->numeros_a_caminho())
                                     : std::nullopt)
                maior = *b - 1;
            else
                maior = h->maior_numero();
        } catch (const std::exception& e) {
            receitas_->falhou(e);
            relatar_falha("proximo_numero", e.what());
        }
    }
    // Pages issued that still wait to enter the history hold their numbers too.
    if (const std::optional<long long> aguardando = receitas_->maior_aguardando();
        aguardando && (!maior || *aguardando > *maior))
        maior = aguardando;
    return numero_seguinte(maior);
}

QString MedifolhaApp::numero_seguinte(std::optional<long long> maior) const {
    QString ultimo;
    for (const Campo& campo : campos()) {
        if (campo.na_pagina == &documento::ConteudoPagina::numero)
            ultimo = QString::fromStdString(dados_config.valor(campo.caption)).trimmed();
    }
    // Only digits, few enough to add one to; the zeros in front are kept ("0041" -> "0042").
    const bool lembrado =
        !ultimo.isEmpty() && ultimo.size() <= 18 &&
        std::all_of(ultimo.begin(), ultimo.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!lembrado && !maior)
        return {};
    long long seguinte = lembrado ? ultimo.toLongLong() + 1 : 0;
    if (maior && *maior + 1 > seguinte)
        seguinte = *maior + 1;
    return QStringLiteral("%1").arg(seguinte, lembrado ? static_cast<int>(ultimo.size()) : 0, 10,
                                    QLatin1Char('0'));
}

void MedifolhaApp::nova_receita() {
    using C = documento::ConteudoPagina;
    // What the server said of the last page's number is not about this one.
    if (!nota_numero_.isEmpty()) {
        nota_numero_.clear();
        atualizar_linha_compartilhado();
    }
    QWidget* paciente = nullptr;
    // On the server the history's number comes when it comes: the one after the last
    // remembered meanwhile, replaced unless the person changed it.
    const bool no_servidor = receitas_->consultas_no_servidor();
    QWidget* numero = nullptr;
    QString numero_posto;
    for (const Campo& campo : campos()) {
        if (do_prescritor(campo))
            continue;
        QWidget* w = entrada(QString::fromUtf8(campo.caption));
        QString novo;
        if (campo.tipo == TipoCampo::Data) {
            novo = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        } else if (campo.na_pagina == &C::numero) {
            // The server away: the first number it keeps for this computer.
            const std::optional<long long> do_bloco =
                receitas_->compartilhado() && receitas_->fora_do_ar()
                    ? receitas_->primeiro_do_bloco()
                    : std::nullopt;
            novo = do_bloco      ? numero_seguinte(*do_bloco - 1)
                   : no_servidor ? numero_seguinte(std::nullopt)
                                 : proximo_numero();
            numero_proposto_ = novo.toStdString();
            numero = w;
            numero_posto = novo;
        }
        escrever(w, novo);
        // A hidden row's last value belongs to the last patient too.
        if (!campo_visivel(campo))
            dados_config[campo.caption] = std::string();
        if (campo.na_pagina == &C::paciente)
            paciente = w;
    }
    if (paciente)
        paciente->setFocus(Qt::ShortcutFocusReason);
    atualizar_preview();
    if (no_servidor && numero) {
        // The first of this computer's block on the server, or the one after the highest.
        receitas_->consultas()->pedir<std::optional<long long>>(
            QStringLiteral("proximo_numero"), this,
            [sessao = receitas_->sessao_bloco(),
             evitar = receitas_->numeros_a_caminho()](historico::Historico& h) {
                if (const std::optional<long long> b = h.primeiro_do_bloco(sessao, evitar))
                    return std::optional<long long>(*b - 1);
                // Past what this computer issued that is still on its way, too.
                std::optional<long long> maior = h.maior_numero();
                for (const long long n : evitar) {
                    if (!maior || n > *maior)
                        maior = n;
                }
                return maior;
            },
            [this, numero, numero_posto](std::optional<std::optional<long long>> maior) {
                if (!maior || Formulario::texto_de(numero) != numero_posto)
                    return;
                if (const QString n = numero_seguinte(*maior); n != numero_posto) {
                    numero_proposto_ = n.toStdString();
                    escrever(numero, n);
                    proteger("atualizar_preview", [this] { atualizar_preview(); });
                }
            });
    }
}

void MedifolhaApp::mostrar_doacao() {
    interacao_->mensagem(
        root, Interacao::Tipo::Aviso, textos::titulo_doacao,
        textos::texto_doacao.arg(QString::fromUtf8(DOACAO_CPF), QString::fromUtf8(DOACAO_NOME)));
}

// ---- the history ----

historico::Historico* MedifolhaApp::historico_com_aviso() {
    return receitas_->banco(janela_historico ? static_cast<QWidget*>(janela_historico) : root);
}

QString MedifolhaApp::aviso_numero(const documento::ConteudoPagina& conteudo) {
    // Start-up draws the first picture without opening the history.
    if (!iniciado_ || conteudo.numero.empty()) {
        numero_perguntado_.reset();
        linha_numero_.clear();
        return {};
    }
    if (numero_perguntado_ != conteudo.numero) {
        numero_perguntado_ = conteudo.numero;
        linha_numero_.clear();
        perguntar_numero(conteudo);
    }
    return linha_numero_;
}

void MedifolhaApp::perguntar_numero(const documento::ConteudoPagina& conteudo) {
    // What the history compares: the values, never the images (which it does not read).
    documento::ConteudoPagina valores = conteudo;
    valores.logo_bytes = nullptr;
    valores.watermark_bytes = nullptr;
    receitas_->consultas()->pedir<std::optional<historico::Resumo>>(
        QStringLiteral("numero_usado"), this,
        [valores](historico::Historico& h) { return h.numero_de_outra(valores); },
        [this](std::optional<std::optional<historico::Resumo>> outra) {
            const QString linha =
                outra && *outra ? historico::descrever_numero_usado(**outra) : QString();
            if (linha == linha_numero_ || !ultimo_informe_)
                return;
            linha_numero_ = linha;
            const Informe i = *ultimo_informe_;
            proteger("numero_usado",
                     [&] { informar_preview(i.falha, i.falha_logo, i.conteudo, i.preparando); });
        },
        ConsultasHistorico::ESPERA_TECLAS_MS);
}

void MedifolhaApp::renovar_aviso_numero() {
    if (!iniciado_)
        return;
    numero_perguntado_.reset();
    if (ultimo_informe_)
        aviso_numero(ultimo_informe_->conteudo);
}

bool MedifolhaApp::confirmar_numero(const documento::ConteudoPagina& conteudo) {
    if (conteudo.numero.empty())
        return true;
    historico::Historico* h = receitas_->banco_sem_aviso();
    if (!h)
        return true;
    std::optional<historico::Resumo> outra;
    try {
        outra = h->numero_de_outra(conteudo);
    } catch (const std::exception& e) {
        // Recording will say what is wrong with the history; the page is not held up by it.
        receitas_->falhou(e);
        relatar_falha("numero_usado", e.what());
    }
    if (!outra)
        return true;
    return interacao_->perguntar(
        root, textos::titulo_numero_usado,
        textos::emitir_numero_usado.arg(historico::descrever_numero_usado(*outra)));
}

bool MedifolhaApp::confirmar_cortes() {
    const std::vector<std::string> cortes = documento::campos_cortados(conteudo_pagina());
    if (cortes.empty())
        return true;
    QStringList frases;
    for (const std::string& frase : cortes)
        frases << QString::fromStdString(frase);
    return interacao_->perguntar(root, textos::titulo_folha_cortada,
                                 textos::emitir_cortado.arg(frases.join(QLatin1Char(' '))));
}

void MedifolhaApp::abrir_historico() {
    if (janela_historico) {
        janela_historico->raise();
        janela_historico->activateWindow();
        janela_historico->busca->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // On the server, the window opens at once: its search and pages come from the worker, and
    // its commands connect when they are used.
    const bool no_servidor = receitas_->consultas_no_servidor();
    historico::Historico* h = no_servidor ? nullptr : receitas_->banco(root);
    if (!h && !no_servidor)
        return;
    const auto banco = [this, h]() -> historico::Historico& {
        if (h)
            return *h;
        historico::Historico* agora = receitas_->banco(janela_historico);
        if (!agora || !agora->no_servidor())
            throw FalhaVisivel(textos::historico_mudou.toStdString());
        banco_da_janela_ = agora;
        return *agora;
    };
    JanelaHistorico::Acoes acoes{
        [this](const historico::Receita& r) { repetir_receita(r); },
        [this](const historico::Receita& r) { reimprimir_receita(r); },
        [this](const historico::Receita& r) { salvar_pdf_receita(r); },
        [this, banco](const historico::Receita& r) { exportar_paciente(banco(), r); },
        [this, banco] { copiar_historico(banco()); },
        [this] { cancelar_exportacao(); },
        [this] { receitas_->reenviar(); },
    };
    JanelaHistorico* janela = nullptr;
    if (h) {
        janela = new JanelaHistorico(*h, guarda(), std::move(acoes), root);
    } else {
        JanelaHistorico::Fonte fonte;
        ConsultasHistorico* consultas = receitas_->consultas();
        fonte.busca = std::make_unique<FonteNasConsultas>(*consultas);
        fonte.ler_para_ver = [consultas](QObject* janela, std::int64_t id, auto resposta) {
            consultas->pedir_ou_erro<historico::Receita>(
                QStringLiteral("pagina_historico"), janela,
                [id](historico::Historico& b) { return b.ler(id); }, std::move(resposta));
        };
        fonte.ler = [banco](std::int64_t id) {
            return banco().ler(id);
        };
        janela = new JanelaHistorico(std::move(fonte), guarda(), std::move(acoes), root);
    }
    banco_da_janela_ = h;
    janela_no_servidor_ = no_servidor || (h && h->no_servidor());
    janela->setAttribute(Qt::WA_DeleteOnClose);
    connect(janela, &QObject::destroyed, this, [this, janela] {
        if (janela_historico == janela)
            janela_historico = nullptr;
    });
    connect(janela, &QDialog::finished, this, [this, janela] {
        if (janela_historico == janela)
            janela_historico = nullptr;
    });
    janela_historico = janela;
    // An export started from an earlier window goes on: this one shows it.
    if (exportacao_ || !linha_exportacao_.isEmpty())
        janela->informar_exportacao(linha_exportacao_, exportacao_ != nullptr);
    janela->mostrar_nao_enviadas(receitas_->nao_enviadas());
    connect(receitas_.get(), &ReceitasEmitidas::nao_enviadas_mudou, janela,
            &JanelaHistorico::mostrar_nao_enviadas);
    // Its list may have found the file damaged, and its readable pages kept in a new one.
    receitas_->conferir_separado(root);
    janela->show();
    janela->activateWindow();
    janela->busca->setFocus(Qt::ShortcutFocusReason);
}

void MedifolhaApp::repetir_receita(const historico::Receita& receita) {
    using C = documento::ConteudoPagina;
    const C& c = receita.conteudo;
    // The kind first: it shows the rows the values go to. A kind this version does not know
    // is the simple sheet, as everywhere.
    std::size_t tipo = 0;
    const auto tipos = documento::tipos_de_documento();
    for (std::size_t i = 0; i < tipos.size(); ++i) {
        if (c.tipo_receita == tipos[i]->valor)
            tipo = i;
    }
    escolha_tipo->setCurrentIndex(static_cast<int>(tipo));
    const QString numero = proximo_numero();
    numero_proposto_ = numero.toStdString();
    QWidget* corpo = nullptr;
    for (const Campo& campo : campos()) {
        QWidget* w = entrada(QString::fromUtf8(campo.caption));
        QString valor = QString::fromStdString(c.*campo.na_pagina);
        if (campo.tipo == TipoCampo::Data)
            valor = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        else if (campo.na_pagina == &C::numero)
            valor = numero;
        escrever(w, valor);
        // A hidden row keeps it for when it is shown again, as it keeps its own value.
        if (!campo_visivel(campo))
            dados_config[campo.caption] = valor.toStdString();
        if (campo.tipo == TipoCampo::Corpo)
            corpo = w;
    }
    // The body is where a repeated prescription is most often changed.
    if (corpo)
        corpo->setFocus(Qt::OtherFocusReason);
    atualizar_preview();
}

void MedifolhaApp::reimprimir_receita(const historico::Receita& receita) {
    const auto pai = [this]() -> QWidget* {
        return janela_historico ? static_cast<QWidget*>(janela_historico) : root;
    };
    const QString impressora = combo_printers->currentText();
    if (impressora.isEmpty()) {
        interacao_->mensagem(pai(), Interacao::Tipo::Aviso, textos::titulo_aviso,
                             textos::sem_impressora);
        return;
    }
    // A job still on its way holds the job's file.
    if (!botao_imprimir->isEnabled()) {
        QApplication::beep();
        return;
    }
    saida::Trabalho trabalho;
    std::string falha_logo;
    // The stored values and images: the same bytes as the page issued.
    etapa([](const QString& m) { return motivo_em(textos::impressao_sem_pagina, m); },
          [&] { trabalho = gravar_trabalho_impressao(receita.conteudo, &falha_logo); });
    const historico::Historico* origem = banco_da_janela_;
    enviar_paginas(std::move(trabalho), impressora.toStdString(),
                   [this, pai, impressora, origem, receita](const saida::ResultadoEnvio& r) {
                       botao_imprimir->setEnabled(true);
                       proteger("reimprimir_receita", [&] {
                           if (r.aceito) {
                               receitas_->registrar_evento(pai(), origem, receita,
                                                           {historico::Evento::Tipo::Impresso,
                                                            impressora.toStdString(),
                                                            {}});
                               interacao_->mensagem(pai(), Interacao::Tipo::Informacao,
                                                    textos::titulo_impressao,
                                                    textos::enviado_para.arg(impressora));
                           } else
                               interacao_->mensagem(
                                   pai(), Interacao::Tipo::Erro, textos::titulo_erro,
                                   textos::erro_impressao.arg(QString::fromStdString(r.descricao)));
                       });
                   });
    if (envio_->pendentes() > 0)
        botao_imprimir->setEnabled(false);
}

void MedifolhaApp::salvar_pdf_receita(const historico::Receita& receita) {
    QWidget* pai = janela_historico ? static_cast<QWidget*>(janela_historico) : root;
    const QString caminho = interacao_->arquivo_para_salvar(
        pai, textos::filtro_pdf, textos::sufixo_pdf,
        sugestao_pdf(titulo_do_arquivo(receita.conteudo), receita.conteudo.numero,
                     receita.conteudo.paciente));
    if (caminho.isEmpty())
        return;
    // The stored values and images: the page as it was issued, whatever the settings say now.
    etapa([](const QString& m) { return motivo_em(textos::pdf_nao_salvo, m); },
          [&] {
              documento::construir_pdf(caminho.toStdString(), receita.conteudo,
                                       documento::Gravacao::Duravel);
          });
    lembrar_pasta_pdf(caminho, true);
    receitas_->registrar_evento(
        pai, banco_da_janela_, receita,
        {historico::Evento::Tipo::Salvo, QFileInfo(caminho).absoluteFilePath().toStdString(), {}});
    interacao_->mensagem(pai, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                         textos::pdf_salvo);
}

void MedifolhaApp::exportar_paciente(historico::Historico& banco,
                                     const historico::Receita& receita) {
    QWidget* pai = janela_historico ? static_cast<QWidget*>(janela_historico) : root;
    if (exportacao_) {
        QApplication::beep();
        return;
    }
    const QString caminho = interacao_->arquivo_para_salvar(
        pai, textos::filtro_pdf, textos::sufixo_pdf,
        sugestao_pdf(textos::nome_arquivo_paciente, {}, receita.conteudo.paciente));
    if (caminho.isEmpty())
        return;
    const QString paciente = QString::fromStdString(receita.conteudo.paciente);
    std::vector<std::int64_t> ids;
    etapa([](const QString& m) { return motivo_em(textos::exportacao_nao_salva, m); },
          [&] {
              for (const historico::Resumo& r :
                   banco.receitas_do_paciente(receita.conteudo.paciente))
                  ids.push_back(r.id);
              if (ids.empty())
                  throw historico::ErroHistorico(
                      historico::textos::NENHUMA_RECEITA.arg(paciente).toStdString());
          });
    // Composed and joined on the worker; the rows are read here, one between two events. The
    // history it reads from is the window's: a change of history ends the export.
    auto* exportacao = new ExportacaoPaciente(
        std::move(ids), [&banco](std::int64_t id) { return banco.ler(id).conteudo; }, caminho,
        this);
    connect(exportacao, &ExportacaoPaciente::progresso, this,
            [this, paciente](int feitas, int total) {
                informar_exportacao(textos::exportando.arg(paciente).arg(feitas).arg(total), true);
            });
    connect(exportacao, &ExportacaoPaciente::terminou, this,
            [this, exportacao, paciente, caminho](const QString& erro, bool cancelada) {
                exportacao->deleteLater();
                exportacao_.clear();
                informar_exportacao(cancelada ? textos::exportacao_cancelada : QString(), false);
                if (cancelada)
                    return;
                QWidget* pai = janela_historico ? static_cast<QWidget*>(janela_historico) : root;
                if (!erro.isEmpty()) {
                    relatar_falha("exportar_paciente", erro.toStdString());
                    interacao_->mensagem(pai, Interacao::Tipo::Erro, textos::titulo_erro,
                                         textos::exportacao_nao_salva.arg(erro));
                    return;
                }
                lembrar_pasta_pdf(caminho, true);
                interacao_->mensagem(pai, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                                     textos::paciente_exportado.arg(paciente));
            });
    exportacao_ = exportacao;
    exportacao->iniciar();
}

void MedifolhaApp::cancelar_exportacao() {
    if (exportacao_)
        exportacao_->cancelar();
}

void MedifolhaApp::informar_exportacao(const QString& texto, bool em_curso) {
    linha_exportacao_ = texto;
    if (janela_historico)
        janela_historico->informar_exportacao(texto, em_curso);
}

void MedifolhaApp::copiar_historico(historico::Historico& banco) {
    QWidget* pai = janela_historico ? static_cast<QWidget*>(janela_historico) : root;
    const QString caminho =
        interacao_->arquivo_para_salvar(pai, textos::filtro_historico, textos::sufixo_historico);
    if (caminho.isEmpty())
        return;
    etapa([](const QString& m) { return motivo_em(textos::copia_nao_salva, m); },
          [&] { banco.copiar_para(caminho); });
    interacao_->mensagem(pai, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                         textos::historico_copiado);
}

void MedifolhaApp::criar_completar_paciente() {
    QLineEdit* linha = nullptr;
    for (const Campo& campo : campos()) {
        if (campo.na_pagina == &documento::ConteudoPagina::paciente)
            linha = qobject_cast<QLineEdit*>(entrada(QString::fromUtf8(campo.caption)));
    }
    if (!linha)
        return;
    nomes_pacientes_ = new QStringListModel(this);
    completar_paciente = new QCompleter(nomes_pacientes_, this);
    // The history has already chosen the names (without accents or case): shown as they are.
    completar_paciente->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completar_paciente->setWidget(linha);
    completar_paciente->popup()->setAccessibleName(QStringLiteral("Pacientes do histórico"));
    connect(linha, &QLineEdit::textEdited, this, [this](const QString& texto) {
        proteger("completar_paciente", [&] { sugerir_pacientes(texto); });
    });
    connect(completar_paciente, qOverload<const QString&>(&QCompleter::activated), this,
            [this, linha](const QString& nome) {
                proteger("preencher_paciente", [&] {
                    linha->setText(nome);
                    preencher_paciente(nome);
                });
            });
}

void MedifolhaApp::sugerir_pacientes(const QString& inicio) {
    QStringList nomes;
    if (receitas_->consultas_no_servidor()) {
        // The server answers when it answers; a key typed meanwhile makes the answer stale.
        if (inicio.trimmed().size() < LETRAS_PARA_COMPLETAR) {
            receitas_->consultas()->pedir<QStringList>(
                QStringLiteral("completar_paciente"), this,
                [](historico::Historico&) { return QStringList(); },
                [](std::optional<QStringList>) {});
            mostrar_sugestoes(inicio, {});
            return;
        }
        receitas_->consultas()->pedir<QStringList>(
            QStringLiteral("completar_paciente"), this,
            [inicio](historico::Historico& h) {
                QStringList achados;
                for (const historico::Paciente& p : h.completar_paciente(inicio))
                    achados << QString::fromStdString(p.nome);
                return achados;
            },
            [this, inicio](std::optional<QStringList> achados) {
                if (achados)
                    proteger("completar_paciente", [&] { mostrar_sugestoes(inicio, *achados); });
            },
            ConsultasHistorico::ESPERA_TECLAS_MS);
        return;
    }
    if (inicio.trimmed().size() >= LETRAS_PARA_COMPLETAR) {
        if (historico::Historico* h = receitas_->banco_sem_aviso()) {
            try {
                for (const historico::Paciente& p : h->completar_paciente(inicio))
                    nomes << QString::fromStdString(p.nome);
            } catch (const std::exception& e) {
                receitas_->falhou(e);
                relatar_falha("completar_paciente", e.what());
            }
        }
    }
    mostrar_sugestoes(inicio, nomes);
}

void MedifolhaApp::mostrar_sugestoes(const QString& inicio, QStringList nomes) {
    // Only the name typed exactly is nothing to offer.
    if (nomes.size() == 1 && nomes.front() == inicio)
        nomes.clear();
    nomes_pacientes_->setStringList(nomes);
    if (nomes.isEmpty())
        completar_paciente->popup()->hide();
    else
        completar_paciente->complete();
}

void MedifolhaApp::preencher_paciente(const QString& nome) {
    if (receitas_->consultas_no_servidor()) {
        receitas_->consultas()->pedir<std::optional<historico::Receita>>(
            QStringLiteral("preencher_paciente"), this,
            [nome](historico::Historico& h) { return h.ultima_do_paciente(nome.toStdString()); },
            [this, nome](std::optional<std::optional<historico::Receita>> ultima) {
                if (ultima && *ultima)
                    proteger("preencher_paciente", [&] { preencher_com(nome, **ultima); });
            });
        return;
    }
    historico::Historico* h = receitas_->banco_sem_aviso();
    if (!h)
        return;
    const std::optional<historico::Receita> ultima = h->ultima_do_paciente(nome.toStdString());
    if (!ultima)
        return;
    preencher_com(nome, *ultima);
}

void MedifolhaApp::preencher_com(const QString& nome, const historico::Receita& receita) {
    // The person may have typed on since: only the name they chose is filled in.
    for (const Campo& campo : campos()) {
        if (campo.na_pagina == &documento::ConteudoPagina::paciente &&
            Formulario::texto_de(entrada(QString::fromUtf8(campo.caption))) != nome)
            return;
    }
    const std::optional<historico::Receita> ultima = receita;
    for (const Campo& campo : campos()) {
        if (!do_paciente(campo))
            continue;
        const QString valor = QString::fromStdString(ultima->conteudo.*campo.na_pagina);
        escrever(entrada(QString::fromUtf8(campo.caption)), valor);
        if (!campo_visivel(campo))
            dados_config[campo.caption] = valor.toStdString();
    }
    atualizar_preview();
}

} // namespace medifolha
