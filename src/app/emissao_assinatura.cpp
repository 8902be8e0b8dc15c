#include "app/emissao.h"

#include "app/assinatura_assincrona.h"
#include "app/campos.h"
#include "app/etapa.h"
#include "app/salvar_assinado.h"
#include "app/textos.h"
#include "app/textos_receita.h"
#include "app/verificacao.h"
#include "assinatura/assinatura.h"
#include "assinatura/crm.h"
#include "document/avisos.h"
#include "document/modelo.h"
#include "document/pagina.h"
#include "settings/configuracoes.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QWidget>

// "Salvar PDF assinado": the page as saving makes it, signed with the certificate chosen in the
// settings. In order: what the pharmacy requires of the sheet, the password or PIN, the
// certificate opened and checked (off the window's thread), the choice among several valid
// ones and the missing authority's file, the file's name, and the signature (off the window's
// thread again).

namespace medifolha {

std::shared_ptr<PedidoAssinatura> Emissao::montar_pedido(const DadosAssinatura& config) {
    QWidget* root = janela_.principal;
    auto pedido = std::make_shared<PedidoAssinatura>();
    pedido->config = config;
    pedido->certificado = config.token ? config.modulo_a3 : config.arquivo_a1;
    pedido->cadeia = QString::fromStdString(config_.valor(armazenamento::ASSINATURA_CADEIA));
    if (pedido->certificado.isEmpty()) {
        interacao_.mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                            textos::sem_certificado);
        return nullptr;
    }
    pedido->conteudo = janela_.conteudo();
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
        interacao_.mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro, textos::sem_crm);
        return nullptr;
    }
    // A signed file cannot be corrected: what the pharmacy requires of this kind of sheet is
    // there before anything is asked.
    if (documento::tipo_de_documento(config_.valor(TIPO_RECEITA)).exige_para_assinar) {
        const std::vector<std::string> faltas = documento::exigencias_ausentes(
            pedido->conteudo,
            armazenamento::ligado(config_.valor(armazenamento::LOGO_TRAZ_ENDERECO)));
        if (!faltas.empty()) {
            QStringList nomes;
            for (const std::string& f : faltas)
                nomes << QString::fromStdString(f);
            const QString lista =
                nomes.size() == 1 ? nomes[0]
                                  : nomes.mid(0, nomes.size() - 1).join(textos::separador_faltas) +
                                        textos::ultimo_separador_faltas + nomes.last();
            interacao_.mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                                assinatura_incompleta(config_.valor(TIPO_RECEITA), lista));
            return nullptr;
        }
    }
    return pedido;
}

void Emissao::assinar() {
    // One at a time: the shortcut reaches here while the command waits.
    if (assinando_)
        return;
    const DadosAssinatura config = assinatura_de(config_);
    QWidget* root = janela_.principal;
    if (!config.ligada) {
        interacao_.mensagem(root, Interacao::Tipo::Aviso, textos::titulo_assinatura,
                            textos::assinatura_desligada);
        return;
    }
    const std::string tipo = config_.valor(TIPO_RECEITA);
    if (!pode_assinar(tipo, janela_.hoje())) {
        const std::string_view nome_tipo = documento::tipo_de_documento(tipo).nome;
        const QString nome =
            QString::fromUtf8(nome_tipo.data(), static_cast<qsizetype>(nome_tipo.size()));
        // Paper is what remains for these sheets: offered at once.
        const QString pergunta =
            documento::tipo_de_documento(tipo).assinavel
                ? textos::so_em_papel.arg(
                      nome, ULTIMO_DIA_ELETRONICA_CONTROLADA.toString(QStringLiteral("dd/MM/yyyy")))
                : textos::nunca_assinado.arg(nome);
        if (interacao_.perguntar(root, textos::titulo_assinatura, pergunta))
            imprimir();
        return;
    }
    std::optional<PosseNumero> posse = preparar(false);
    if (!posse)
        return;
    std::shared_ptr<PedidoAssinatura> pedido = montar_pedido(config);
    if (!pedido)
        return;
    // The password or PIN first: without it the certificate cannot even be read.
    std::optional<QByteArray> segredo =
        config.token ? interacao_.pedir_segredo(root, textos::titulo_pin, textos::pedir_pin)
                     : interacao_.pedir_segredo(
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
    etapa_em(textos::pdf_nao_assinado, [&] {
        assinando_ = assinatura_->executar([pedido] { abrir_certificados(*pedido); },
                                           [this, pedido] {
                                               guarda_("salvar_pdf_assinado",
                                                       [&] { continuar_assinatura(pedido); });
                                           });
    });
    // The worker's answer ends it now.
    if (assinando_) {
        numero_assinatura_ = posse->passar();
        emit estado_mudou();
    }
}

bool Emissao::escolher_signatario(PedidoAssinatura& pedido) {
    QWidget* root = janela_.principal;
    auto& abertos = *pedido.abertos;
    if (!abertos.ok()) {
        interacao_.mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                            textos::pdf_nao_assinado.arg(abertos.erro().mensagem));
        return false;
    }
    assinatura::Signatarios& validos = abertos.valor();
    std::size_t escolhido = 0;
    if (validos.size() > 1) {
        const QString lembrado =
            QString::fromStdString(config_.valor(armazenamento::ASSINATURA_ESCOLHIDA));
        QStringList opcoes;
        int inicial = 0;
        for (std::size_t i = 0; i < validos.size(); ++i) {
            opcoes << descrever(*validos[i]);
            if (validos[i]->identificador() == lembrado)
                inicial = static_cast<int>(i);
        }
        const std::optional<int> escolha =
            interacao_.escolher(root, textos::titulo_escolher_certificado,
                                textos::escolher_certificado, opcoes, inicial);
        if (!escolha)
            return false;
        escolhido = static_cast<std::size_t>(*escolha);
        config_[armazenamento::ASSINATURA_ESCOLHIDA] =
            validos[escolhido]->identificador().toStdString();
    }
    pedido.signatario = std::move(validos[escolhido]);
    validos.clear();
    assinatura::Signatario& s = *pedido.signatario;
    // Without its issuers a pharmacy's validator may not reach a root it trusts.
    while (!s.cadeia_completa()) {
        const QString falta = s.cadeia().empty()
                                  ? s.emissor()
                                  : assinatura::Signatario::emissor_de(s.cadeia().back());
        const std::optional<int> escolha = interacao_.escolher(
            root, textos::titulo_assinatura, textos::cadeia_incompleta.arg(s.titular(), falta),
            {textos::opcao_escolher_ac, textos::opcao_assinar_sem_ac}, 0);
        if (!escolha)
            return false;
        if (*escolha == 1)
            break;
        const QString arquivo = interacao_.arquivo_para_abrir(root, textos::titulo_certificado_ac,
                                                              textos::filtro_certificado_ac);
        if (arquivo.isEmpty())
            continue;
        if (const auto erro = assinatura::completar_cadeia(s, arquivo)) {
            interacao_.mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro, erro->mensagem);
            continue;
        }
        config_[armazenamento::ASSINATURA_CADEIA] = arquivo.toStdString();
    }
    return true;
}

void Emissao::continuar_assinatura(const std::shared_ptr<PedidoAssinatura>& pedido) {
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
    QWidget* root = janela_.principal;
    if (!escolher_signatario(*pedido))
        return;
    const documento::ConteudoPagina sugerido = janela_.conteudo();
    pedido->caminho = pedir_arquivo(root, sugerido);
    if (pedido->caminho.isEmpty())
        return;
    // One copy, with the line that tells how to check it; the image files read once for the
    // page and its record.
    std::optional<Pagina> pagina = compor();
    if (!pagina)
        return;
    documento::ConteudoPagina& conteudo = pedido->conteudo;
    conteudo = std::move(pagina->conteudo);
    conteudo.assinada_digitalmente = true;
    conteudo.duas_vias = false;
    etapa_em(textos::pdf_nao_assinado,
             [&] { pedido->pagina = documento::compor_pagina(conteudo, &pedido->falha_logo); });
    etapa_em(textos::pdf_nao_assinado, [&] {
        adiante = assinatura_->executar([pedido] { gravar_assinado(*pedido); },
                                        [this, pedido] {
                                            guarda_("salvar_pdf_assinado",
                                                    [&] { concluir_assinatura(pedido); });
                                        });
    });
}

void Emissao::concluir_assinatura(const std::shared_ptr<PedidoAssinatura>& pedido) {
    const auto fim = qScopeGuard([this] { terminar_assinatura(); });
    QWidget* root = janela_.principal;
    // The signed file is written unless the worker says why not.
    soltar_numero(std::exchange(numero_assinatura_, std::nullopt), !pedido->erro);
    if (pedido->erro) {
        interacao_.mensagem(root, Interacao::Tipo::Erro, textos::titulo_erro,
                            textos::pdf_nao_assinado.arg(pedido->erro->mensagem));
        return;
    }
    janela_.lembrar_pasta(pedido->caminho, false);
    // Recorded before anything is said, the failure to keep the saved values included.
    const auto gravar = [&] {
        registrar(root, {pedido->conteudo, pedido->falha_logo, nullptr, nullptr},
                  {historico::Evento::Tipo::Assinado,
                   QFileInfo(pedido->caminho).absoluteFilePath().toStdString(),
                   {}});
    };
    try {
        etapa([&](const QString& m) { return textos::dados_nao_lembrados.arg(pedido->caminho, m); },
              [&] { janela_.lembrar_formulario(); });
    } catch (const FalhaVisivel&) {
        gravar();
        throw;
    }
    gravar();
    interacao_.mensagem(root, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                        textos::pdf_assinado_salvo);
}

void Emissao::terminar_assinatura() {
    assinando_ = false;
    emit estado_mudou();
    emit assinatura_terminada();
}

} // namespace medifolha
