#include "app/lado_configuracoes.h"

#include "app/banco_compartilhado.h"
#include "app/etapa.h"
#include "app/lado_historico.h"
#include "app/medifolha_app.h"
#include "app/receitas_emitidas.h"
#include "app/salvar_assinado.h"
#include "app/textos.h"
#include "assinatura/crm.h"
#include "document/imagem.h"
#include "document/leiaute.h"
#include "document/modelo.h"
#include "document/preparo.h"
#include "historico/historico.h"
#include "settings/configuracoes.h"
#include "settings/secao_banco.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace medifolha {

LadoConfiguracoes::LadoConfiguracoes(MedifolhaApp& app) : app_(app) {
    // A "Salvar" of the settings that waited for the signature: pressed again, now.
    connect(&app_.emissao(), &Emissao::assinatura_terminada, this, [this] {
        if (DialogoConfiguracoes* dialogo = salvar_configuracoes_ao_assinar_;
            dialogo && dialogo == janela && dialogo->isVisible()) {
            salvar_configuracoes_ao_assinar_.clear();
            QTimer::singleShot(0, dialogo, [dialogo] {
                dialogo->unsetCursor();
                dialogo->botao_salvar->click();
            });
        }
    });
}

LadoConfiguracoes::~LadoConfiguracoes() {
    apagar(senha_banco_);
}

void LadoConfiguracoes::imagens_preparadas() {
    // A "Salvar" of the settings that waited for its images: pressed again, now that they may
    // be ready (it waits again for any still being prepared).
    if (DialogoConfiguracoes* dialogo = salvar_configuracoes_ao_preparar_;
        dialogo && dialogo == janela && dialogo->isVisible()) {
        salvar_configuracoes_ao_preparar_.clear();
        dialogo->unsetCursor();
        dialogo->botao_salvar->click();
    }
}

void LadoConfiguracoes::guardar_senha(const QByteArray& senha) {
    apagar(senha_banco_);
    senha_banco_ = senha;
}

void LadoConfiguracoes::abrir_configuracoes() {
    const auto valor = [this](const char* chave) {
        return QString::fromStdString(app_.dados_config.valor(chave));
    };
    namespace a = armazenamento;
    // The practice's address is kept as one value of up to two lines.
    const QStringList endereco = valor(a::ENDERECO_CONSULTORIO).split(QLatin1Char('\n'));
    DadosConsultorio consultorio;
    consultorio.endereco_linha1 = endereco.value(0);
    consultorio.endereco_linha2 = endereco.mid(1).join(QLatin1Char(' '));
    consultorio.telefone = valor(a::TELEFONE_CONSULTORIO);
    consultorio.rqe = valor(a::RQE);
    consultorio.pedir_endereco_paciente =
        a::ligado(app_.dados_config.valor(a::PEDIR_ENDERECO_PACIENTE));
    consultorio.logo_traz_endereco = a::ligado(app_.dados_config.valor(a::LOGO_TRAZ_ENDERECO));
    consultorio.instituicao = valor(a::INSTITUICAO);
    consultorio.instituicao_registro = valor(a::INSTITUICAO_REGISTRO);
    DadosAssinatura dados_assinatura = assinatura_de(app_.dados_config);
    // The registration as the "Documento" row writes it, until the person sets it here.
    if (dados_assinatura.crm.isEmpty() && dados_assinatura.uf.isEmpty()) {
        if (const auto crm =
                assinatura::ler_crm(QString::fromStdString(app_.conteudo_pagina().documento))) {
            dados_assinatura.crm = crm->numero;
            dados_assinatura.uf = crm->uf;
        }
    }
    auto* dialogo = new DialogoConfiguracoes(
        app_.root, valor(a::LOGO_PATH), valor(a::WATERMARK_PATH),
        [this]() -> QString {
            return app_.interacao().arquivo_para_abrir(janela, textos::titulo_selecionar_imagem,
                                                       textos::filtro_imagens);
        },
        [this](DialogoConfiguracoes* d) {
            confirmar_salvamento(d, d->texto_logo(), d->texto_marca(), d->consultorio(),
                                 d->assinatura(), d->banco());
        },
        app_.guarda(), consultorio, dados_assinatura, banco_de(app_.dados_config));
    preparar_teste_conexao(dialogo->secao_banco);
    dialogo->secao_assinatura->escolher_certificado = [this]() -> QString {
        return app_.interacao().arquivo_para_abrir(janela, textos::titulo_certificado,
                                                   textos::filtro_certificado);
    };
    dialogo->secao_assinatura->oferecer_modulos(modulos_oferecidos(dados_assinatura.modulo_a3));
#ifdef _WIN32
    dialogo->oferecer_programa_pdf(a::ligado(app_.dados_config.valor(a::IMPRIMIR_PROGRAMA_PDF)));
#endif
    dialogo->confirmar_descarte = [this, dialogo] {
        return app_.interacao().perguntar(dialogo, textos::titulo_configuracoes_descartar,
                                          textos::configuracoes_descartar);
    };
    // An image is prepared as soon as it is chosen, so that "Salvar" seldom has to wait.
    for (QLineEdit* entrada : {dialogo->ent_logo, dialogo->ent_water})
        connect(entrada, &QLineEdit::textChanged, this, [this, dialogo] {
            imagens_do_dialogo_prontas(dialogo->texto_logo(), dialogo->texto_marca());
        });
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialogo, &QDialog::finished, this, [this] { janela = nullptr; });
    janela = dialogo;
    dialogo->show();
}

void LadoConfiguracoes::verificar_imagem(const QString& caminho, const QString& modelo,
                                         const documento::leiaute::Caixa& caixa) {
    // A path to nothing is allowed (the page goes without it); a file that is there must draw.
    // Prepared for the box it is drawn in, the same preparation the page then finds ready.
    const std::string c = caminho.toStdString();
    if (!documento::existe(c))
        return;
    etapa([&](const QString& m) { return motivo_em(modelo, m); },
          [&] { documento::carregar_imagem(c, caixa.largura, caixa.altura); });
}

bool LadoConfiguracoes::imagens_do_dialogo_prontas(const QString& logo, const QString& marca) {
    if (!app_.preparo())
        return true; // checked, and prepared, on this thread
    const documento::ModeloFolha& modelo =
        documento::modelo_da_folha(app_.dados_config.valor(TIPO_RECEITA));
    bool prontas = true;
    for (const auto& [caminho, caixa] :
         {std::pair{logo, modelo.caixa_logo}, std::pair{marca, modelo.caixa_marca}}) {
        const std::string c = caminho.toStdString();
        if (documento::existe(c) && !documento::imagem_disponivel(c, caixa.largura, caixa.altura)) {
            app_.preparo()->pedir(c, caixa.largura, caixa.altura);
            prontas = false;
        }
    }
    return prontas;
}

void LadoConfiguracoes::confirmar_salvamento(QWidget* dialogo, const QString& logo,
                                             const QString& marca,
                                             const DadosConsultorio& consultorio,
                                             const DadosAssinatura& assinatura,
                                             const DadosBanco& banco) {
    namespace a = armazenamento;
    // A signature under way finishes with the history and the settings it started with: the
    // settings are applied once it is done.
    if (app_.emissao().assinando() && !salvar_mesmo_assinando_) {
        auto* d = qobject_cast<DialogoConfiguracoes*>(dialogo);
        salvar_configuracoes_ao_assinar_ = d;
        dialogo->setCursor(Qt::BusyCursor);
        // Bounded like the close: a token that stops answering does not keep them waiting.
        QTimer::singleShot(Emissao::ESPERA_ASSINATURA, dialogo, [this, d] {
            if (!app_.emissao().assinando() || salvar_configuracoes_ao_assinar_ != d ||
                !d->isVisible())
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
        documento::modelo_da_folha(app_.dados_config.valor(TIPO_RECEITA));
    verificar_imagem(logo, textos::imagem_logo_invalida, modelo.caixa_logo);
    verificar_imagem(marca, textos::imagem_marca_invalida, modelo.caixa_marca);
    // The new settings are built apart and used only once they are written: a file that
    // cannot be written leaves the window, its rows and the next page as they were.
    armazenamento::Mapa novo = app_.dados_config;
    // A row about to be hidden keeps what it holds (salvar_dados reads only the rows shown).
    const armazenamento::Mapa antes = app_.ler_campos();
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
    const bool banco_mudou =
        banco != banco_de(app_.dados_config) || versao_senha_ != senha_aplicada_;
    guardar_banco(novo, banco);
    etapa([](const QString& m) { return motivo_em(textos::configuracoes_nao_salvas, m); },
          [&] { app_.salvar_dados(novo); });
    app_.mostrar_linhas_opcionais();
    app_.mostrar_comando_assinado();
    etapa([](const QString& m) { return motivo_em(textos::configuracoes_sem_preview, m); },
          [&] { app_.atualizar_preview(); });
    dialogo->close();
    app_.interacao().mensagem(app_.root, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                              textos::configuracoes_salvas);
    if (banco_mudou)
        trocar_banco();
}

void LadoConfiguracoes::preparar_teste_conexao(SecaoBanco* secao) {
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
        return app_.interacao().pedir_segredo(secao, textos::titulo_senha_banco,
                                              textos::pedir_senha_banco.arg(b.usuario, b.servidor),
                                              textos::botao_conectar);
    };
}

void LadoConfiguracoes::trocar_banco() {
    const DadosBanco b = banco_de(app_.dados_config);
    std::optional<historico::Servidor> servidor;
    // A build without a server's library keeps to the local history, whatever is set.
    if (b.ligado && !b.servidor.isEmpty() && historico::servidor_disponivel())
        servidor = servidor_de(b);
    // The windows that read the history being left go with it.
    app_.historico().fechar_janelas();
    senha_aplicada_ = versao_senha_;
    app_.receitas()->usar_servidor(servidor, QString::fromUtf8(senha_banco_),
                                   MedifolhaApp::espera_servidor_ms);
}

} // namespace medifolha
