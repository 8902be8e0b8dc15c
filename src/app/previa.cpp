#include "app/previa.h"

#include "app/campos.h"
#include "app/consultas_historico.h"
#include "app/data.h"
#include "app/espera_visivel.h"
#include "app/lado_configuracoes.h"
#include "app/medifolha_app.h"
#include "app/painel_preview.h"
#include "app/receitas_emitidas.h"
#include "app/textos.h"
#include "app/verificacao.h"
#include "arquivo/erros.h"
#include "document/avisos.h"
#include "document/imagem.h"
#include "document/modelo.h"
#include "document/preparo.h"
#include "historico/historico.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScopeGuard>
#include <QStringList>

namespace medifolha {

Previa::Previa(MedifolhaApp& app, bool em_segundo_plano) : app_(app) {
    if (em_segundo_plano) {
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
}

Previa::~Previa() = default;

void Previa::atualizar_preview() {
    const documento::ConteudoPagina conteudo = app_.conteudo_pagina();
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
        emit app_.preview_atualizada();
}

void Previa::ao_preparar_imagens() {
    emit app_.imagens_preparadas();
    app_.configuracoes().imagens_preparadas();
    // The full page, unless the form changed since the picture without the images.
    if (aguardando_imagens_ && *aguardando_imagens_ == app_.conteudo_pagina() &&
        documento::imagens_por_preparar(*aguardando_imagens_).empty())
        app_.proteger("atualizar_preview", [this] { app_.atualizar_preview(); });
}

bool Previa::esperar_imagens() {
    if (!preparo_ || !preparo_->ocupado())
        return true;
    bool logo = false, marca = false;
    for (const auto& imagem : documento::imagens_por_preparar(app_.conteudo_pagina()))
        (imagem.papel == documento::ImagemDaPagina::Papel::Logo ? logo : marca) = true;
    const QString texto = logo && marca ? textos::preparando_ambos
                          : logo        ? textos::preparando_logo
                          : marca       ? textos::preparando_marca
                                        : textos::preparando_imagens;
    // Bounded; past it the page prepares what it still lacks itself, so it never goes without.
    return esperar_visivel(
        app_.root, textos::titulo_preparando, texto, preparo_->pendentes(),
        [this] { return preparo_->pendentes(); }, std::chrono::seconds(120));
}

bool Previa::desenhar_preview(std::string* falha) {
    // A failure here keeps the picture that is already shown.
    try {
        app_.painel().mostrar_pagina(renderizar_pagina(PREVIEW_FILE));
        return true;
    } catch (const std::exception& e) {
        *falha = e.what();
        return false;
    }
}

void Previa::informar_preview(const QString& falha, const std::string& falha_logo,
                              const documento::ConteudoPagina& conteudo,
                              const QString& preparando) {
    ultimo_informe_ = Informe{falha, falha_logo, conteudo, preparando};
    QStringList partes;
    if (!preparando.isEmpty())
        partes << preparando;
    if (!falha.isEmpty()) {
        partes << falha;
        if (app_.painel().tem_imagem())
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
        if (!app_.campo_visivel(campo))
            ocultos.push_back(campo.na_pagina);
    }
    const std::string faltas = documento::exigencias_faltantes(
        conteudo, armazenamento::ligado(app_.dados_config.valor(armazenamento::LOGO_TRAZ_ENDERECO)),
        ocultos);
    if (!faltas.empty())
        lembretes << QString::fromStdString(faltas);
    lembretes << lembretes_do_formulario(app_.formulario(), conteudo);
    app_.painel().informar(QString::fromStdString(arquivo::em_uma_linha(
                               partes.join(textos::separador_avisos).toStdString())),
                           lembretes.join(textos::separador_avisos));
}

QString Previa::aviso_numero(const documento::ConteudoPagina& conteudo) {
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

void Previa::perguntar_numero(const documento::ConteudoPagina& conteudo) {
    // What the history compares: the values, never the images (which it does not read).
    documento::ConteudoPagina valores = conteudo;
    valores.logo_bytes = nullptr;
    valores.watermark_bytes = nullptr;
    app_.receitas()->consultas()->pedir<std::optional<historico::Resumo>>(
        QStringLiteral("numero_usado"), this,
        [valores](historico::Historico& h) { return h.numero_de_outra(valores); },
        [this](std::optional<std::optional<historico::Resumo>> outra) {
            const QString linha =
                outra && *outra ? historico::descrever_numero_usado(**outra) : QString();
            if (linha == linha_numero_ || !ultimo_informe_)
                return;
            linha_numero_ = linha;
            const Informe i = *ultimo_informe_;
            app_.proteger("numero_usado", [&] {
                informar_preview(i.falha, i.falha_logo, i.conteudo, i.preparando);
            });
        },
        ConsultasHistorico::ESPERA_TECLAS_MS);
}

void Previa::renovar_aviso_numero() {
    if (!iniciado_)
        return;
    numero_perguntado_.reset();
    if (ultimo_informe_)
        aviso_numero(ultimo_informe_->conteudo);
}

} // namespace medifolha
