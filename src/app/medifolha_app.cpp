#include "app/medifolha_app.h"

#include "app/assinatura_assincrona.h"
#include "app/aviso_dados.h"
#include "app/banco_compartilhado.h"
#include "app/comandos.h"
#include "app/consultas_historico.h"
#include "app/data.h"
#include "app/doacao.h"
#include "app/editor_data.h"
#include "app/espera_visivel.h"
#include "app/estilo.h"
#include "app/etapa.h"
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
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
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
#include <QRadioButton>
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
    }
}

} // namespace

// ---- construction ----

MedifolhaApp::MedifolhaApp(QMainWindow* janela, std::unique_ptr<Interacao> interacao,
                           std::unique_ptr<saida::ServicoImpressao> impressao)
    : root(janela), interacao_(interacao ? std::move(interacao) : std::make_unique<InteracaoQt>()),
      impressao_(impressao ? std::move(impressao) : saida::criar_servico_impressao()) {
    root->setWindowTitle(textos::titulo_janela);
    // Opened on first use, so start-up does not wait for it.
    receitas_ = std::make_unique<ReceitasEmitidas>(*interacao_);
    criar_emissao();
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

void MedifolhaApp::criar_emissao() {
    Emissao::Janela janela;
    janela.principal = root;
    janela.do_historico = [this]() -> QWidget* {
        return janela_historico ? static_cast<QWidget*>(janela_historico) : root;
    };
    janela.conteudo = [this] {
        return conteudo_pagina();
    };
    janela.validar = [this] {
        return validar_datas();
    };
    janela.esperar_imagens = [this] {
        return esperar_imagens();
    };
    janela.lembrar_formulario = [this] {
        salvar_dados();
    };
    janela.lembrar_pasta = [this](const QString& caminho, bool gravar) {
        lembrar_pasta_pdf(caminho, gravar);
    };
    janela.impressora = [this] {
        return combo_printers->currentText();
    };
    janela.por_numero = [this](const std::string& numero) {
        for (const Campo& campo : campos()) {
            if (campo.na_pagina == &documento::ConteudoPagina::numero)
                escrever(entrada(QString::fromUtf8(campo.caption)), QString::fromStdString(numero));
        }
        atualizar_preview();
    };
    janela.esperando_servidor = [this](bool esperando) {
        if (esperando)
            comandos_->setCursor(Qt::BusyCursor);
        else
            comandos_->unsetCursor();
    };
    janela.linha_mudou = [this] {
        atualizar_linha_compartilhado();
    };
    janela.hoje = [this] {
        return hoje();
    };
    emissao_ = new Emissao(std::move(janela), *interacao_, *receitas_, impressao_, dados_config,
                           guarda(), this);
    connect(emissao_, &Emissao::assinatura_terminada, this, [this] {
        // A "Salvar" of the settings that waited for the signature: pressed again, now.
        if (DialogoConfiguracoes* dialogo = salvar_configuracoes_ao_assinar_;
            dialogo && dialogo == janela_configuracoes && dialogo->isVisible()) {
            salvar_configuracoes_ao_assinar_.clear();
            QTimer::singleShot(0, dialogo, [dialogo] {
                dialogo->unsetCursor();
                dialogo->botao_salvar->click();
            });
        }
    });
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
    botao_doacao = new QPushButton(textos::doacao);
    botao_doacao->setFont(estilo::arial(12, true));
    botao_doacao->setFocusPolicy(Qt::TabFocus);
    estilo::acionar_com_enter(botao_doacao);
    estilo::empilhar(coluna, botao_doacao, 0, 0, 0, Qt::AlignHCenter);
}

void MedifolhaApp::conectar_comandos() {
    combo_printers = comandos_->impressoras;
    botao_imprimir = comandos_->imprimir;
    botao_salvar = comandos_->salvar;
    caixa_duas_vias = comandos_->duas_vias;
    botao_configuracoes = comandos_->configuracoes;
    botao_salvar_assinado = comandos_->salvar_assinado;
    botao_nova_receita = comandos_->nova_receita;
    botao_historico = comandos_->historico;
    acoes_ = new Comandos(root);
    const std::pair<QAction*, std::pair<const char*, void (MedifolhaApp::*)()>> comandos[] = {
        {acoes_->imprimir, {"imprimir_direto", &MedifolhaApp::imprimir_direto}},
        {acoes_->salvar, {"salvar_pdf_dialogo", &MedifolhaApp::salvar_pdf_dialogo}},
        {acoes_->salvar_assinado, {"salvar_pdf_assinado", &MedifolhaApp::salvar_pdf_assinado}},
        {acoes_->configuracoes, {"abrir_configuracoes", &MedifolhaApp::abrir_configuracoes}},
        {acoes_->nova_receita, {"nova_receita", &MedifolhaApp::nova_receita}},
        {acoes_->historico, {"abrir_historico", &MedifolhaApp::abrir_historico}},
        {acoes_->doacao, {"doacao", &MedifolhaApp::mostrar_doacao}},
    };
    for (const auto& [acao, comando] : comandos)
        conectar_protegido(acao, &QAction::triggered, this, guarda(), comando.first,
                           [this, metodo = comando.second] { (this->*metodo)(); });
    for (const auto& [botao, acao] :
         {std::pair<QAbstractButton*, QAction*>{botao_imprimir, acoes_->imprimir},
          {botao_salvar, acoes_->salvar},
          {botao_salvar_assinado, acoes_->salvar_assinado},
          {botao_configuracoes, acoes_->configuracoes},
          {botao_nova_receita, acoes_->nova_receita},
          {botao_historico, acoes_->historico},
          {botao_doacao, acoes_->doacao}})
        Comandos::ligar(botao, acao);
    comandos_->menu->setMenu(acoes_->menu);
    connect(acoes_->abrir_menu, &QAction::triggered, comandos_->menu, &QPushButton::showMenu);
    connect(emissao_, &Emissao::estado_mudou, this,
            [this] { acoes_->acompanhar(emissao_->assinando(), emissao_->imprimindo()); });
    mostrar_comando_assinado();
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
    if (!campo.no_tipo.empty() && campo.no_tipo == config.valor(TIPO_RECEITA))
        return true;
    if (!campo.no_tipo.empty() && !campo.mostrar_se)
        return false;
    return !campo.mostrar_se || armazenamento::ligado(config.valor(campo.mostrar_se));
}

void MedifolhaApp::criar_escolha_tipo(QVBoxLayout* coluna) {
    estilo::empilhar(coluna, estilo::legenda(textos::tipo_de_receita, 12), estilo::MARGEM_FORM, 12,
                     0);
    auto* linha = new QWidget;
    auto* botoes = new QHBoxLayout(linha);
    botoes->setContentsMargins(0, 0, 0, 0);
    auto* grupo = new QButtonGroup(linha);
    const std::string atual = dados_config.valor(TIPO_RECEITA);
    std::size_t escolhido = 0;
    for (std::size_t i = 0; i < std::size(TIPOS_RECEITA); ++i) {
        auto* botao = new QRadioButton(QString::fromUtf8(TIPOS_RECEITA[i].texto));
        botao->setFont(estilo::arial(12));
        botao->setFocusPolicy(Qt::StrongFocus);
        grupo->addButton(botao, static_cast<int>(i));
        botoes->addWidget(botao);
        botoes_tipo.push_back(botao);
        if (atual == TIPOS_RECEITA[i].valor)
            escolhido = i;
    }
    botoes->addStretch(1);
    // A kind this version does not know prints the simple sheet, and is shown as such.
    botoes_tipo[escolhido]->setChecked(true);
    estilo::empilhar(coluna, linha, estilo::MARGEM_FORM, 2, 2);
    QObject::connect(grupo, &QButtonGroup::idToggled, this, [this](int id, bool marcado) {
        if (marcado)
            proteger("escolher_tipo", [&] { escolher_tipo(static_cast<std::size_t>(id)); });
    });
}

void MedifolhaApp::escolher_tipo(std::size_t indice) {
    const std::string valor = TIPOS_RECEITA[indice].valor;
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
    const bool sempre =
        documento::modelo_da_folha(dados_config.valor(TIPO_RECEITA)).sempre_duas_vias;
    const QSignalBlocker sem_sinais(caixa_duas_vias);
    caixa_duas_vias->setChecked(
        sempre || armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS)));
    caixa_duas_vias->setEnabled(!sempre);
}

void MedifolhaApp::mostrar_linhas_opcionais() {
    formulario_->mostrar_linhas_opcionais([this](const Campo& c) { return campo_visivel(c); });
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
    const int altura = left_frame->height();
    const int corpo_cheio = formulario_->altura_corpo(Formulario::LINHAS_CORPO);
    const int corpo_minimo = formulario_->altura_corpo(Formulario::LINHAS_CORPO_MINIMAS);
    const int comandos = comandos_->sizeHint().height();
    // The column without the body and the commands.
    coluna_->invalidate();
    // As the scroll area measures the column: for its width when a wrapped line makes the
    // height depend on it, never under its minimum.
    const int largura = canvas_form->viewport()->width();
    const int coluna =
        coluna_->hasHeightForWidth()
            ? coluna_->totalHeightForWidth(largura)
            : std::max(coluna_->totalSizeHint().height(), coluna_->totalMinimumSize().height());
    const int resto =
        coluna - formulario_->altura_corpo_atual() - (comandos_fixos() ? 0 : comandos);
    const int corpo = std::clamp(altura - resto - comandos, corpo_minimo, corpo_cheio);
    formulario_->definir_altura_corpo(corpo);
    // Laid out now, not at the next turn of the event loop: the scroll area otherwise
    // measures the column with the body's previous height, and the form scrolls by the
    // difference until then.
    coluna_->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const bool fixos = resto + corpo + comandos > altura;
    if (fixos == comandos_fixos())
        return;
    // The commands move between the end of the form and the foot of the pane; the order Tab
    // follows is the same either way (nothing after them takes the focus).
    if (fixos) {
        coluna_->removeWidget(comandos_);
        base_comandos_->layout()->addWidget(comandos_);
        base_comandos_->show();
    } else {
        base_comandos_->layout()->removeWidget(comandos_);
        base_comandos_->hide();
        // Back where it was built: after the donation button's row and the form.
        coluna_->insertWidget(2, comandos_);
    }
    comandos_->show();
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

// ---- the form's values ----

MedifolhaApp::Mapa MedifolhaApp::ler_campos() const {
    return ler_campos(dados_config);
}

MedifolhaApp::Mapa MedifolhaApp::ler_campos(const Mapa& config) const {
    Mapa m;
    for (const auto& [caption, w] : entries) {
        if (const Campo* campo = Formulario::campo_de(w); campo && !campo_visivel(*campo, config))
            continue;
        m[caption.toStdString()] = Formulario::texto_de(w).toStdString();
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
    c.instituicao = dados_config.valor(armazenamento::INSTITUICAO);
    c.instituicao_registro = dados_config.valor(armazenamento::INSTITUICAO_REGISTRO);
    c.duas_vias = armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS));
    c.tipo_receita = dados_config.valor(TIPO_RECEITA);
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
    if (conteudo.duas_vias || documento::modelo_da_folha(conteudo.tipo_receita).sempre_duas_vias)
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
    painel_preview_->informar(
        QString::fromStdString(em_uma_linha(partes.join(textos::separador_avisos).toStdString())),
        lembretes.join(textos::separador_avisos));
}

// ---- the date field ----

bool MedifolhaApp::formatar_data(QLineEdit* linha, const QKeyEvent* tecla) {
    return EditorData::formatar(linha, tecla);
}

bool MedifolhaApp::validar_datas() {
    for (const Campo& campo : campos()) {
        if (campo.tipo != TipoCampo::Data)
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
    return true;
}

// ---- the commands ----

void MedifolhaApp::salvar_pdf_dialogo() {
    emissao_->salvar_pdf();
}

void MedifolhaApp::imprimir_direto() {
    emissao_->imprimir();
}

void MedifolhaApp::salvar_pdf_assinado() {
    emissao_->assinar();
}

void MedifolhaApp::reimprimir_receita(const historico::Receita& receita) {
    emissao_->reimprimir(receita, banco_da_janela_);
}

void MedifolhaApp::salvar_pdf_receita(const historico::Receita& receita) {
    emissao_->salvar_pdf(receita, banco_da_janela_);
}

void MedifolhaApp::mostrar_comando_assinado() {
    botao_salvar_assinado->setVisible(assinatura_de(dados_config).ligada);
    // The command row's height changed.
    if (left_frame->isVisible())
        acomodar_coluna();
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
    if (emissao_->assinando() && !salvar_mesmo_assinando_) {
        auto* d = qobject_cast<DialogoConfiguracoes*>(dialogo);
        salvar_configuracoes_ao_assinar_ = d;
        dialogo->setCursor(Qt::BusyCursor);
        // Bounded like the close: a token that stops answering does not keep them waiting.
        QTimer::singleShot(ESPERA_ASSINATURA, dialogo, [this, d] {
            if (!emissao_->assinando() || salvar_configuracoes_ao_assinar_ != d || !d->isVisible())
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

void MedifolhaApp::atualizar_linha_compartilhado() {
    QStringList partes;
    if (const QString& nota = emissao_->nota_numero(); !nota.isEmpty())
        partes << nota;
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
    if (emissao_->esquecer_nota())
        atualizar_linha_compartilhado();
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
            emissao_->propor_numero(novo.toStdString());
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
                    emissao_->propor_numero(n.toStdString());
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
    for (std::size_t i = 0; i < std::size(TIPOS_RECEITA); ++i) {
        if (c.tipo_receita == TIPOS_RECEITA[i].valor)
            tipo = i;
    }
    botoes_tipo[tipo]->setChecked(true);
    const QString numero = proximo_numero();
    emissao_->propor_numero(numero.toStdString());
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
