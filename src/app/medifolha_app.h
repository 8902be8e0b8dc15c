#pragma once
// The application: the one object that builds the window from its parts (the form's column,
// the command row, the preview pane), wires them to one another and to the commands' actions.
// What the commands do is the parts': the emission issues pages, the history's side opens its
// window, the settings' side its dialog.

#include "app/campos.h"
#include "app/coluna_formulario.h"
#include "app/comandos.h"
#include "app/emissao.h"
#include "app/formulario.h"
#include "app/guarda.h"
#include "app/interacao.h"
#include "app/lado_configuracoes.h"
#include "app/lado_historico.h"
#include "app/linha_comandos.h"
#include "app/painel_preview.h"
#include "app/preenchimento.h"
#include "app/previa.h"
#include "document/pagina.h"
#include "historico/historico.h"
#include "output/impressao.h"
#include "preview/preview.h"
#include "storage/dados.h"

#include <QDate>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QKeyEvent;
class QLineEdit;
class QMainWindow;
class QComboBox;
class QVBoxLayout;
class QWidget;

namespace medifolha {

class ColunaFormulario;
class Comandos;
class Formulario;
class LadoConfiguracoes;
class LadoHistorico;
class LinhaComandos;
class PainelPreview;
class Preenchimento;
class ReceitasEmitidas;
class ValoresJanela;

class MedifolhaApp : public QObject {
    Q_OBJECT

public:
    using Mapa = armazenamento::Mapa;

    // Builds the whole window inside `root`. The seam and the printing service may be replaced
    // (tests); by default they are Qt's dialogs and this platform's printing service.
    explicit MedifolhaApp(QMainWindow* root, std::unique_ptr<Interacao> interacao = {},
                          std::unique_ptr<saida::ServicoImpressao> impressao = {});
    ~MedifolhaApp() override;

    // Whether windows made from now on prepare new images on a worker thread, drawing the page
    // without them meanwhile (the program does); otherwise a refresh prepares them itself.
    static inline bool preparar_em_segundo_plano = false;
    // How long a call to the shared history's server may take before the window takes it
    // for away and goes on with the local history (tests shorten it).
    static inline int espera_servidor_ms = 5000;
    // How long a close or a settings "Salvar" waits for a signature under way.
    static constexpr std::chrono::milliseconds ESPERA_ASSINATURA = Emissao::ESPERA_ASSINATURA;

    // The form's current values, caption -> text, in display order; nothing trimmed. The same
    // for the settings `config` (not yet in use perhaps): its rows.
    Mapa ler_campos() const;
    Mapa ler_campos(const Mapa& config) const;
    // The page's values: the form's and the two image paths.
    documento::ConteudoPagina conteudo_pagina() const;
    // The form's values written with the settings (`config`: those about to be used, which
    // become dados_config only once the file is written).
    void salvar_dados();
    void salvar_dados(const Mapa& config);
    void atualizar_preview();
    bool validar_datas();

    // Whether a signature is under way (from the password to the box that says how it went).
    bool assinando() const { return emissao_->assinando(); }

    // The window's parts.
    ColunaFormulario& coluna() const { return *coluna_; }
    Formulario& formulario() const { return *formulario_; }
    LinhaComandos& comandos() const { return *comandos_; }
    PainelPreview& painel() const { return *painel_preview_; }
    Previa& previa() const { return *previa_; }
    Emissao& emissao() const { return *emissao_; }
    Comandos& acoes() const { return *acoes_; }
    LadoHistorico& historico() const { return *historico_; }
    Preenchimento& preenchimento() const { return *preenchimento_; }
    LadoConfiguracoes& configuracoes() const { return *configuracoes_; }
    ValoresJanela& valores() const { return *valores_; }
    // The history's side of the window (the shared one's state and news among it).
    ReceitasEmitidas* receitas() const { return receitas_.get(); }
    Interacao& interacao() const { return *interacao_; }
    // The preparation of images on the worker, when there is one.
    documento::PreparoEmSegundoPlano* preparo() const { return previa_->preparo(); }

    // The form's captions, in the field table's order.
    QStringList rotulos() const;
    QWidget* entrada(const QString& caption) const;
    // Whether the form shows this field's row now (optional rows follow a setting).
    bool campo_visivel(const Campo& campo) const;
    void mostrar_linhas_opcionais();
    // The signing command shown while signing is on in the settings.
    void mostrar_comando_assinado();
    void atualizar_linha_compartilhado();
    // Runs `f` in the guard: a failure is reported, in a box over the window in front when it
    // is written for the person.
    void proteger(const char* acao, const std::function<void()>& f);
    Guarda guarda();

    QMainWindow* root;
    Mapa dados_config;
    // The saved values the form was filled with at start-up.
    Mapa dados_anteriores;
    // "Tipo de documento:": one entry per kind of document, in the registry's order
    // (documento::tipos_de_documento).
    QComboBox* escolha_tipo = nullptr;
    // Today, as the rule on which sheets may still be signed reads it; tests fix it.
    std::function<QDate()> hoje = [] {
        return QDate::currentDate();
    };

signals:
    // A new picture of the page is on the right.
    void preview_atualizada();
    // The worker has prepared the images the last picture went without (or refused them).
    void imagens_preparadas();

private:
    void criar_emissao(std::shared_ptr<saida::ServicoImpressao> impressao);
    void criar_interface(std::shared_ptr<saida::ServicoImpressao> impressao);
    void conectar_comandos();
    void criar_escolha_tipo(QVBoxLayout* coluna);
    // Rows, copies and preview after the kind changed to documento::tipos_de_documento()[indice].
    void escolher_tipo(std::size_t indice);
    // "2 vias" ticked and fixed for a kind that always goes in two copies; the setting otherwise.
    void ajustar_duas_vias();
    void focar_inicio();

    std::unique_ptr<Interacao> interacao_;
    // Every page saved or printed, kept in the working folder's history.
    std::unique_ptr<ReceitasEmitidas> receitas_;
    Emissao* emissao_ = nullptr;
    Comandos* acoes_ = nullptr;
    ColunaFormulario* coluna_ = nullptr;
    Formulario* formulario_ = nullptr;
    LinhaComandos* comandos_ = nullptr;
    PainelPreview* painel_preview_ = nullptr;
    std::unique_ptr<ValoresJanela> valores_;
    std::unique_ptr<LadoConfiguracoes> configuracoes_;
    // After the history: its windows go before it.
    std::unique_ptr<LadoHistorico> historico_;
    std::unique_ptr<Preenchimento> preenchimento_;
    // Last, so that it goes first: from then on the worker preparing images reports to nothing
    // here.
    std::unique_ptr<Previa> previa_;
};

} // namespace medifolha
