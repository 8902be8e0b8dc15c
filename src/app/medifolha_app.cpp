#include "app/medifolha_app.h"

#include "app/aviso_dados.h"
#include "app/data.h"
#include "app/doacao.h"
#include "app/editor_data.h"
#include "app/estilo.h"
#include "app/formulario.h"
#include "app/impressao_assincrona.h"
#include "app/interacao.h"
#include "app/linha_comandos.h"
#include "app/painel_preview.h"
#include "app/textos.h"
#include "document/avisos.h"
#include "document/imagem.h"
#include "document/pagina.h"
#include "output/impressao.h"
#include "preview/preview.h"
#include "settings/configuracoes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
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
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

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
    return modelo.arg(motivo);
}

// The prescriber's identity: the rows a new prescription keeps.
bool do_prescritor(const Campo& campo) {
    using C = documento::ConteudoPagina;
    return campo.na_pagina == &C::assinatura || campo.na_pagina == &C::especialidade ||
           campo.na_pagina == &C::documento;
}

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
    focar_inicio();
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

MedifolhaApp::~MedifolhaApp() = default;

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

    formulario_ = new Formulario(dados_anteriores, guarda());
    coluna->addWidget(formulario_);
    entries = formulario_->entradas();
    mostrar_linhas_opcionais();
    conectar_protegido(formulario_, &Formulario::campo_deixado, this, guarda(), "atualizar_preview",
                       [this] { atualizar_preview(); });

    comandos_ = new LinhaComandos(
        impressao_, armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS)));
    coluna->addWidget(comandos_);
    conectar_comandos();
    coluna->addStretch(1);
}

void MedifolhaApp::criar_botao_doacao(QVBoxLayout* coluna) {
    botao_doacao = new QPushButton(textos::doacao);
    botao_doacao->setFont(estilo::arial(12, true));
    botao_doacao->setFocusPolicy(Qt::TabFocus);
    estilo::acionar_com_enter(botao_doacao);
    conectar(botao_doacao, "doacao", &MedifolhaApp::mostrar_doacao);
    estilo::empilhar(coluna, botao_doacao, 0, 0, 0, Qt::AlignHCenter);
}

void MedifolhaApp::conectar_comandos() {
    combo_printers = comandos_->impressoras;
    botao_imprimir = comandos_->imprimir;
    botao_salvar = comandos_->salvar;
    caixa_duas_vias = comandos_->duas_vias;
    botao_configuracoes = comandos_->configuracoes;
    conectar(botao_imprimir, "imprimir_direto", &MedifolhaApp::imprimir_direto);
    conectar(botao_salvar, "salvar_pdf_dialogo", &MedifolhaApp::salvar_pdf_dialogo);
    conectar(botao_configuracoes, "abrir_configuracoes", &MedifolhaApp::abrir_configuracoes);
    botao_nova_receita = comandos_->nova_receita;
    conectar(botao_nova_receita, "nova_receita", &MedifolhaApp::nova_receita);
    auto* atalho = new QShortcut(QKeySequence::New, root);
    conectar_protegido(atalho, &QShortcut::activated, this, guarda(), "nova_receita",
                       [this] { nova_receita(); });
    // Remembered with the form's values, at the next save or print.
    conectar_protegido(caixa_duas_vias, &QCheckBox::toggled, this, guarda(), "atualizar_preview",
                       [this] {
                           dados_config[armazenamento::DUAS_VIAS] =
                               armazenamento::como_ligado(caixa_duas_vias->isChecked());
                           atualizar_preview();
                       });
}

bool MedifolhaApp::campo_visivel(const Campo& campo) const {
    return !campo.mostrar_se || armazenamento::ligado(dados_config.valor(campo.mostrar_se));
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
    const int resto = coluna_->sizeHint().height() - formulario_->altura_corpo_atual() -
                      (comandos_fixos() ? 0 : comandos);
    const int corpo = std::clamp(altura - resto - comandos, corpo_minimo, corpo_cheio);
    formulario_->definir_altura_corpo(corpo);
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

// ---- the form's values ----

MedifolhaApp::Mapa MedifolhaApp::ler_campos() const {
    Mapa m;
    for (const auto& [caption, w] : entries) {
        if (const Campo* campo = Formulario::campo_de(w); campo && !campo_visivel(*campo))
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
    c.duas_vias = armazenamento::ligado(dados_config.valor(armazenamento::DUAS_VIAS));
    c.tipo_receita = dados_config.valor(TIPO_RECEITA);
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
    if (const std::string valor = dados_config.valor(TIPO_RECEITA); !valor.empty())
        m[TIPO_RECEITA] = valor;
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
                                    const documento::ConteudoPagina& conteudo) {
    QStringList partes;
    if (!falha.isEmpty()) {
        partes << falha;
        if (painel_preview_->tem_imagem())
            partes << textos::preview_antiga;
    }
    if (!falha_logo.empty())
        partes << textos::logo_omitido.arg(QString::fromStdString(falha_logo));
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
    if (conteudo.duas_vias)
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
    // The PDF program may still hold the previous job open, and Windows does not replace a file
    // that is open: this job then goes to the next name beside it.
    for (int n = 1;; ++n) {
        const QString temp = QFileInfo(n == 1 ? QString::fromLatin1(PRINT_FILE)
                                              : QStringLiteral("print_job-%1.pdf").arg(n))
                                 .absoluteFilePath();
        try {
            construir_pdf(temp, documento::Gravacao::Rapida);
            return temp;
        } catch (const std::exception&) {
            // Only a file that is there and could not be replaced moves the job on.
            if (n >= 10 || !QFileInfo::exists(temp))
                throw;
        }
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
    dialogo->confirmar_descarte = [this, dialogo] {
        return interacao_->perguntar(dialogo, textos::titulo_configuracoes_descartar,
                                     textos::configuracoes_descartar);
    };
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
    for (const Campo& campo : campos()) {
        if (campo.mostrar_se && antes.contains(campo.caption))
            dados_config[campo.caption] = antes.valor(campo.caption);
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

QString MedifolhaApp::proximo_numero() const {
    QString ultimo;
    for (const Campo& campo : campos()) {
        if (campo.na_pagina == &documento::ConteudoPagina::numero)
            ultimo = QString::fromStdString(dados_config.valor(campo.caption)).trimmed();
    }
    // Only digits, few enough to add one to; the zeros in front are kept ("0041" -> "0042").
    if (ultimo.isEmpty() || ultimo.size() > 18 ||
        !std::all_of(ultimo.begin(), ultimo.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    return QStringLiteral("%1").arg(ultimo.toLongLong() + 1, static_cast<int>(ultimo.size()), 10,
                                    QLatin1Char('0'));
}

void MedifolhaApp::nova_receita() {
    using C = documento::ConteudoPagina;
    QWidget* paciente = nullptr;
    for (const Campo& campo : campos()) {
        if (do_prescritor(campo))
            continue;
        QWidget* w = entrada(QString::fromUtf8(campo.caption));
        QString novo;
        if (campo.tipo == TipoCampo::Data)
            novo = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        else if (campo.na_pagina == &C::numero)
            novo = proximo_numero();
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
}

void MedifolhaApp::mostrar_doacao() {
    interacao_->mensagem(
        root, Interacao::Tipo::Aviso, textos::titulo_doacao,
        textos::texto_doacao.arg(QString::fromUtf8(DOACAO_CPF), QString::fromUtf8(DOACAO_NOME)));
}

} // namespace medifolha
