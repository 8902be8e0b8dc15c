/*
 * Assembles the main window and wires its parts together: form, command row, preview, issuing,
 * settings and history. The parts reach one another through this object or through lambdas that
 * look up a member when they are called, which makes the order of construction matter. The
 * settings and the form's remembered values live in dados_config; choosing a kind or the number of
 * copies changes that map and refreshes the preview, while writing to disk is left to
 * salvar_dados. Commands run through proteger, which turns an exception into an error box.
 */
#include "app/medifolha_app.h"

#include "app/aviso_dados.h"
#include "app/banco_compartilhado.h"
#include "app/cabecalho.h"
#include "app/coluna_formulario.h"
#include "app/comandos.h"
#include "app/doacao.h"
#include "app/editor_data.h"
#include "app/entradas.h"
#include "app/estilo.h"
#include "app/formulario.h"
#include "app/lado_configuracoes.h"
#include "app/lado_historico.h"
#include "app/linha_comandos.h"
#include "app/painel_preview.h"
#include "app/preenchimento.h"
#include "app/receitas_emitidas.h"
#include "app/salvar_assinado.h"
#include "app/sugestao_pdf.h"
#include "app/textos.h"
#include "app/textos_receita.h"
#include "app/valores_janela.h"
#include "document/modelo.h"
#include "document/tipos.h"
#include "settings/configuracoes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace medifolha {

// ---- construction ----

MedifolhaApp::MedifolhaApp(QMainWindow* janela, std::unique_ptr<Interacao> interacao,
                           std::unique_ptr<saida::ServicoImpressao> servico)
    : root(janela), interacao_(interacao ? std::move(interacao) : std::make_unique<InteracaoQt>()) {
    // A service passed in takes the place of the system's own. It is shared because both the
    // issuing part and the printer chooser hold it.
    const std::shared_ptr<saida::ServicoImpressao> impressao =
        servico ? std::move(servico) : saida::criar_servico_impressao();
    root->setWindowTitle(textos::titulo_janela);
    // Opened on first use, so start-up does not wait for it.
    receitas_ = std::make_unique<ReceitasEmitidas>(*interacao_);
    // The lambdas given to Emissao use the preview, the values, the history and the command row,
    // none of which exists yet. Emissao must therefore only store them here, and call them once
    // the constructor is through.
    criar_emissao(impressao);
    previa_ = std::make_unique<Previa>(*this, preparar_em_segundo_plano);
    // The page is drawn at the screen's scale: on a screen whose escala_tela is 2, at twice
    // ESCALA_RENDER. The panel is created later, in criar_interface, so nothing may be rendered
    // before that.
    previa_->renderizar_pagina = [this](const std::string& caminho) {
        return preview::renderizar_pagina_preview(
            caminho, preview::ESCALA_RENDER * static_cast<float>(painel_preview_->escala_tela()));
    };
    // Read once; a file that cannot be used is set aside before anything could overwrite it,
    // and the user hears of it once the window is up.
    armazenamento::Carga carga =
        armazenamento::abrir_dados(QString::fromLatin1(armazenamento::CONFIG_FILE));
    dados_config = carga.dados;
    valores_ = std::make_unique<ValoresJanela>(*this, carga.dados);
    if (carga.separado)
        avisar_dados_separados(this, root, *interacao_, *carga.separado);
    if (!carga.erro_leitura.isEmpty())
        avisar_dados_nao_lidos(this, root, *interacao_,
                               QString::fromLatin1(armazenamento::CONFIG_FILE), carga.erro_leitura);
    configuracoes_ = std::make_unique<LadoConfiguracoes>(*this);
    historico_ = std::make_unique<LadoHistorico>(*this);
    preenchimento_ = std::make_unique<Preenchimento>(*this);
    // Without a window manager nothing maximizes: fill the screen's free area all the same.
    if (const QScreen* tela = root->screen())
        root->setGeometry(tela->availableGeometry());
    root->setWindowState(root->windowState() | Qt::WindowMaximized);
    // The form is built from this copy, so it has to be taken after the load and before
    // criar_interface.
    dados_anteriores = dados_config;
    criar_interface(impressao);
    // Needs the form and the panel, so it follows criar_interface. It is guarded so that a page
    // that cannot be composed shows a box and the window still opens.
    proteger("atualizar_preview", [this] { atualizar_preview(); });
    focar_inicio();
    previa_->iniciar();
    connect(receitas_.get(), &ReceitasEmitidas::linha_mudou, this,
            [this] { atualizar_linha_compartilhado(); });
    // Another history in use and a newly recorded prescription can both make the notice about the
    // number out of date. The two signals must have the same signature for this list to compile.
    for (const auto sinal : {&ReceitasEmitidas::banco_mudou, &ReceitasEmitidas::registrada})
        connect(receitas_.get(), sinal, this, [this] { previa_->renovar_aviso_numero(); });
    receitas_->janela_principal = root;
    // The user and the server are read when the password is asked, so the question names the ones
    // set then and not those of start-up.
    receitas_->pedir_senha = [this]() -> std::optional<QByteArray> {
        const DadosBanco b = banco_de(dados_config);
        return interacao_->pedir_segredo(root, textos::titulo_senha_banco,
                                         textos::pedir_senha_banco.arg(b.usuario, b.servidor),
                                         textos::botao_conectar);
    };
    receitas_->guardar_senha = [this](const QByteArray& senha) {
        configuracoes_->guardar_senha(senha);
    };
    // What waits from an earlier run goes now, off the window's thread.
    configuracoes_->trocar_banco();
}

MedifolhaApp::~MedifolhaApp() {
    // The windows that read the history go while every part is still here; the form, which
    // belongs to the window and outlives this, refreshes nothing from now on.
    historico_->fechar_janelas();
    if (formulario_)
        disconnect(formulario_, nullptr, this, nullptr);
}

void MedifolhaApp::criar_emissao(std::shared_ptr<saida::ServicoImpressao> impressao) {
    Emissao::Janela janela;
    janela.principal = root;
    // Boxes for pages issued from the history go over its window while it is open, and over the
    // main one otherwise.
    janela.do_historico = [this] {
        return historico_->pai();
    };
    janela.conteudo = [this] {
        return conteudo_pagina();
    };
    janela.validar = [this] {
        return validar_datas();
    };
    janela.esperar_imagens = [this] {
        return previa_->esperar_imagens();
    };
    janela.lembrar_formulario = [this] {
        salvar_dados();
    };
    janela.lembrar_pasta = [this](const QString& caminho, bool gravar) {
        valores_->lembrar_pasta_pdf(caminho, gravar);
    };
    janela.impressora = [this] {
        return comandos_->impressoras->currentText();
    };
    // The field is found by the page member it fills, not by its caption, so a reworded caption
    // does not break this. The preview is refreshed afterwards to show the number that was
    // written.
    janela.por_numero = [this](const std::string& numero) {
        for (const Campo& campo : campos()) {
            if (campo.na_pagina == &documento::ConteudoPagina::numero)
                escrever(entrada(QString::fromUtf8(campo.caption)), QString::fromStdString(numero));
        }
        atualizar_preview();
    };
    // Only the command row shows the busy cursor; unsetting it brings back the one inherited from
    // the window.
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
    // Owned through its QObject parent, so there is no delete for it here.
    emissao_ = new Emissao(std::move(janela), *interacao_, *receitas_, std::move(impressao),
                           dados_config, guarda(), this);
}

void MedifolhaApp::focar_inicio() {
    // Where a person types first: the patient, once the prescriber's rows are filled in.
    QWidget* alvo = nullptr;
    // The first empty row of the prescriber wins and ends the search, wherever the patient's row
    // stands. With the prescriber's first row filled and the second blank, the second gets the
    // focus; with both filled, the patient does. A row holding only spaces counts as empty.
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

void MedifolhaApp::criar_interface(std::shared_ptr<saida::ServicoImpressao> impressao) {
    // Two exact halves, whatever their content.
    auto* central = new QWidget;
    auto* metades = new QHBoxLayout(central);
    metades->setContentsMargins(0, 0, 0, 0);
    metades->setSpacing(0);
    coluna_ = new ColunaFormulario(guarda());
    painel_preview_ = new PainelPreview(guarda());
    // Equal stretch alone would not give equal halves: the Ignored policy keeps the wider content
    // from claiming more than its share.
    for (QWidget* metade : std::initializer_list<QWidget*>{coluna_, painel_preview_}) {
        metade->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        metades->addWidget(metade, 1);
    }
    root->setCentralWidget(central);

    QVBoxLayout* coluna = estilo::coluna_justa(coluna_->scrollable_frame);
    // The form always takes the pane's width, even narrower than its widest button: what does
    // not fit is cut at the right, the inputs still span the visible width.
    coluna->setSizeConstraint(QLayout::SetNoConstraint);
    coluna_->scrollable_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    coluna_->criar_botao_doacao(coluna);
    criar_escolha_tipo(coluna);

    formulario_ = new Formulario(dados_anteriores, guarda());
    coluna->addWidget(formulario_);
    mostrar_linhas_opcionais();
    // This and criar_completar_paciente below use parts made in the constructor, so historico_ and
    // preenchimento_ must exist before criar_interface is called.
    for (const Campo& campo : campos()) {
        if (campo.tipo == TipoCampo::Corpo)
            historico_->criar_modelos_texto(
                qobject_cast<QPlainTextEdit*>(entrada(QString::fromUtf8(campo.caption))));
    }
    preenchimento_->criar_completar_paciente();
    conectar_protegido(formulario_, &Formulario::campo_deixado, this, guarda(), "atualizar_preview",
                       [this] { atualizar_preview(); });

    comandos_ = new LinhaComandos(
        std::move(impressao), armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS)));
    coluna->addWidget(comandos_);
    coluna_->montar(coluna, formulario_, comandos_);
    conectar_comandos();
    // The row was built with the stored choice alone; this applies what the kind of document says
    // about copies. toggled is already connected by now, which is why the method blocks signals.
    ajustar_duas_vias();
    coluna->addStretch(1);
}

void MedifolhaApp::conectar_comandos() {
    acoes_ = new Comandos(root);
    // The name goes to proteger along with the work, to say which command failed. A lambda given
    // here may throw: the guard catches it before it reaches Qt's event loop.
    const auto ligar = [this](QAction* acao, const char* nome, std::function<void()> f) {
        conectar_protegido(acao, &QAction::triggered, this, guarda(), nome, std::move(f));
    };
    ligar(acoes_->imprimir, "imprimir_direto", [this] { emissao_->imprimir(); });
    ligar(acoes_->salvar, "salvar_pdf_dialogo", [this] { emissao_->salvar_pdf(); });
    ligar(acoes_->salvar_assinado, "salvar_pdf_assinado", [this] { emissao_->assinar(); });
    ligar(acoes_->configuracoes, "abrir_configuracoes",
          [this] { configuracoes_->abrir_configuracoes(); });
    ligar(acoes_->nova_receita, "nova_receita", [this] { preenchimento_->nova_receita(); });
    ligar(acoes_->historico, "abrir_historico", [this] { historico_->abrir_historico(); });
    ligar(acoes_->doacao, "doacao", [this] {
        interacao_->mensagem(root, Interacao::Tipo::Aviso, textos::titulo_doacao,
                             textos::texto_doacao.arg(QString::fromUtf8(DOACAO_CPF),
                                                      QString::fromUtf8(DOACAO_NOME)));
    });
    acoes_->ligar_botoes(*comandos_, coluna_->botao_doacao);
    // Passes on whether a signing or a printing is under way each time that changes, so the
    // actions can follow it.
    connect(emissao_, &Emissao::estado_mudou, this,
            [this] { acoes_->acompanhar(emissao_->assinando(), emissao_->imprimindo()); });
    mostrar_comando_assinado();
    // Remembered with the form's values, at the next save or print.
    conectar_protegido(comandos_->duas_vias, &QCheckBox::toggled, this, guarda(),
                       "atualizar_preview", [this] {
                           // Stored before the refresh, so that the preview is made with the new
                           // choice.
                           dados_config[armazenamento::DUAS_VIAS] =
                               armazenamento::como_ligado(comandos_->duas_vias->isChecked());
                           atualizar_preview();
                       });
}

void MedifolhaApp::criar_escolha_tipo(QVBoxLayout*) {
    escolha_tipo = coluna_->cabecalho->tipo;
    const std::string atual = dados_config.valor(TIPO_RECEITA);
    int escolhido = 0;
    const auto tipos = documento::tipos_de_documento();
    // The position in the chooser is the position in tipos_de_documento, and escolher_tipo uses it
    // to index the same list. Sorting or filtering the items here would select the wrong kind.
    for (std::size_t i = 0; i < tipos.size(); ++i) {
        escolha_tipo->addItem(QString::fromUtf8(tipos[i]->nome.data(),
                                                static_cast<qsizetype>(tipos[i]->nome.size())));
        if (atual == tipos[i]->valor)
            escolhido = static_cast<int>(i);
    }
    // A kind this version does not know prints the simple sheet, and is shown as such.
    escolha_tipo->setCurrentIndex(escolhido);
    // Connected last: adding the first item moves the index from -1 to 0 and setCurrentIndex may
    // move it again, and neither is a choice by the person. An index of -1 means no selection and
    // is ignored.
    QObject::connect(escolha_tipo, &QComboBox::currentIndexChanged, this, [this](int indice) {
        if (indice >= 0)
            proteger("escolher_tipo", [&] { escolher_tipo(static_cast<std::size_t>(indice)); });
    });
}

void MedifolhaApp::escolher_tipo(std::size_t indice) {
    const std::string valor(documento::tipos_de_documento()[indice]->valor);
    // Picking the kind already stored changes nothing, so the rows and the preview are left alone.
    if (valor == dados_config.valor(TIPO_RECEITA))
        return;
    // Remembered with the form's values, at the next save or print; the simple kind as no key
    // (salvar_dados leaves an empty kind out), so a file that never chose another keeps its old
    // keys.
    dados_config[TIPO_RECEITA] = valor;
    // The form's rows and the copies box are fitted to the new kind first, and the preview comes
    // last, so that it shows the page with everything in place.
    mostrar_linhas_opcionais();
    ajustar_duas_vias();
    preenchimento_->tipo_mudou();
    atualizar_preview();
}

void MedifolhaApp::ajustar_duas_vias() {
    const documento::TipoDocumento& tipo =
        documento::tipo_de_documento(dados_config.valor(TIPO_RECEITA));
    // Without this, setChecked would fire toggled, whose handler would write the kind's answer
    // over the person's own choice. Take a stored choice of one copy and a kind that answers true
    // to it: the box shows two, the stored value stays off, and going back to a kind that follows
    // the form clears the box again.
    const QSignalBlocker sem_sinais(comandos_->duas_vias);
    comandos_->duas_vias->setChecked(
        tipo.duas_vias(armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS))));
    // The box can be changed only where the kind leaves the copies to the form; elsewhere it just
    // shows what will be printed.
    comandos_->duas_vias->setEnabled(tipo.vias == documento::Vias::Conforme_formulario);
}

void MedifolhaApp::mostrar_linhas_opcionais() {
    formulario_->mostrar_linhas_opcionais(
        documento::tipo_de_documento(dados_config.valor(TIPO_RECEITA)),
        [this](const Campo& c) { return campo_visivel(c); });
    // Before the window is shown the pane has no height of its own: showing it fits the column.
    if (coluna_->isVisible())
        coluna_->acomodar_coluna();
}

void MedifolhaApp::mostrar_comando_assinado() {
    // Read from the settings at each call, so this has to be called again after signing is turned
    // on or off.
    comandos_->salvar_assinado->setVisible(assinatura_de(dados_config).ligada);
    // The command row's height changed.
    if (coluna_->isVisible())
        coluna_->acomodar_coluna();
}

void MedifolhaApp::proteger(const char* acao, const std::function<void()>& f) {
    // The wrapper lets receitas_ learn that the server is out of reach whichever command found it
    // out. It then throws the same exception on, so the person still gets the box; other
    // exceptions pass through untouched.
    const auto observado = [this, &f] {
        try {
            f();
        } catch (const historico::ErroForaDoAr& e) {
            receitas_->falhou(e);
            throw;
        }
    };
    executar_protegido(acao, observado, [this](const QString& texto) {
        // The box goes over the settings window if it is open, then over whatever the history side
        // names, which is its own window or the main one. The null tests cover a failure before
        // those parts are built.
        QWidget* pai = configuracoes_ && configuracoes_->janela ? configuracoes_->janela
                       : historico_                             ? historico_->pai()
                                                                : root;
        interacao_->mensagem(pai, Interacao::Tipo::Erro, textos::titulo_erro, texto);
    });
}

// The function returned holds a plain pointer to this object, so whoever keeps it must not call it
// once the object is destroyed. The form can outlive it, hence the disconnect in the destructor.
Guarda MedifolhaApp::guarda() {
    return [this](const char* acao, const std::function<void()>& f) {
        proteger(acao, f);
    };
}

void MedifolhaApp::atualizar_linha_compartilhado() {
    // Only the parts with text are joined: the number's note and the history's line give two
    // lines, one of them alone gives one with no blank line, and neither gives an empty text.
    QStringList partes;
    if (const QString& nota = emissao_->nota_numero(); !nota.isEmpty())
        partes << nota;
    if (const QString linha = receitas_->linha(); !linha.isEmpty())
        partes << linha;
    painel_preview_->informar_compartilhado(partes.join(QLatin1Char('\n')));
}

// ---- what the parts do, asked of the window ----

MedifolhaApp::Mapa MedifolhaApp::ler_campos() const {
    // Without an argument, this and salvar_dados work on the map in use. The overloads taking a
    // map let a caller work with other settings without putting them into dados_config first.
    return valores_->ler_campos(dados_config);
}

MedifolhaApp::Mapa MedifolhaApp::ler_campos(const Mapa& config) const {
    return valores_->ler_campos(config);
}

documento::ConteudoPagina MedifolhaApp::conteudo_pagina() const {
    return valores_->conteudo_pagina();
}

void MedifolhaApp::salvar_dados() {
    valores_->salvar_dados(dados_config);
}

void MedifolhaApp::salvar_dados(const Mapa& config) {
    valores_->salvar_dados(config);
}

void MedifolhaApp::atualizar_preview() {
    previa_->atualizar_preview();
}

bool MedifolhaApp::validar_datas() {
    return valores_->validar_datas();
}

// In the order of campos(). The captions are also the keys by which entrada finds a field, so they
// must match those the form was built with.
QStringList MedifolhaApp::rotulos() const {
    QStringList rotulos;
    for (const Campo& c : campos())
        rotulos << QString::fromUtf8(c.caption);
    return rotulos;
}

QWidget* MedifolhaApp::entrada(const QString& caption) const {
    return formulario_->entrada(caption);
}

bool MedifolhaApp::campo_visivel(const Campo& campo) const {
    // Judged by the settings in use, so the answer for the same field can change after another
    // kind is chosen.
    return ValoresJanela::campo_visivel(campo, dados_config);
}

} // namespace medifolha
