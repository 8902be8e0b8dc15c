#pragma once
// The application: the one object that builds the window from its parts (the form, the command
// row, the preview pane), wires them, and holds the commands behind the buttons.

#include "app/campos.h"
#include "app/guarda.h"
#include "app/interacao.h"
#include "document/pagina.h"
#include "historico/historico.h"
#include "output/impressao.h"
#include "preview/preview.h"
#include "settings/configuracoes.h"
#include "storage/dados.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QCompleter;
class QStringListModel;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;
class QWidget;

namespace medifolha {

class Cabecalho;
class ExportacaoPaciente;
class Formulario;
class AssinaturaAssincrona;
class ImpressaoAssincrona;
struct PedidoAssinatura;
class JanelaHistorico;
class ModelosTexto;
class ReceitasEmitidas;
class LinhaComandos;
class PainelPreview;
namespace documento {
class PreparoEmSegundoPlano;
namespace leiaute {
struct Caixa;
}
} // namespace documento

inline constexpr char PREVIEW_FILE[] = "preview_cache.pdf";
inline constexpr char PRINT_FILE[] = "print_job.pdf";

class MedifolhaApp : public QObject {
    Q_OBJECT

public:
    using Mapa = armazenamento::Mapa;

    // Builds the whole window inside `root`. The seam and the printing service may be replaced
    // (tests); by default they are Qt's dialogs and this platform's printing service.
    explicit MedifolhaApp(QMainWindow* root, std::unique_ptr<Interacao> interacao = {},
                          std::unique_ptr<saida::ServicoImpressao> impressao = {});

    // Whether windows made from now on prepare new images on a worker thread, drawing the page
    // without them meanwhile (the program does); otherwise a refresh prepares them itself.
    static inline bool preparar_em_segundo_plano = false;
    // How long a call to the shared history's server may take before the window takes it
    // for away and goes on with the local history (tests shorten it).
    static inline int espera_servidor_ms = 5000;
    ~MedifolhaApp() override;

    // The form's current values, caption -> text, in display order; nothing trimmed.
    Mapa ler_campos() const;
    // The page's values: the form's and the two image paths.
    documento::ConteudoPagina conteudo_pagina() const;

    void salvar_dados();
    void construir_pdf(const QString& caminho,
                       documento::Gravacao modo = documento::Gravacao::Duravel,
                       std::string* falha_logo = nullptr);
    void atualizar_preview();
    // A key pressed in a date entry: edits it through its digits. True when the key was used.
    bool formatar_data(QLineEdit* entrada, const QKeyEvent* tecla);
    bool validar_datas();
    void salvar_pdf_dialogo();
    // "Salvar PDF assinado" (Ctrl+Shift+S): the page as saving makes it, signed with the
    // certificate chosen in the settings. In order: what the pharmacy requires of the sheet,
    // the password or PIN, the certificate opened and checked (off the window's thread),
    // the choice among several valid ones and the missing authority's file, the file's name,
    // and the signature (off the window's thread again). Returns at once while the worker has
    // it; the commands wait meanwhile.
    void salvar_pdf_assinado();
    // Whether a signature is under way (from the password to the box that says how it went).
    bool assinando() const { return assinando_; }
    // How long a close or a settings "Salvar" waits for a signature under way.
    static constexpr std::chrono::milliseconds ESPERA_ASSINATURA{60000};
    // The signing command shown while signing is on in the settings.
    void mostrar_comando_assinado();
    void imprimir_direto();
    void abrir_configuracoes();
    void mostrar_doacao();
    // "Nova receita": empties the patient's rows and the body, keeps the prescriber's identity
    // and the settings, puts today's date and the next number, and the cursor in "Paciente".
    void nova_receita();
    // The number a new prescription takes: the one after the highest issued (the history's, or
    // the last one remembered when it is higher), with the zeros in front it had; empty when
    // neither is a number.
    QString proximo_numero() const;
    // The history's side of the window (the shared one's state and news among it).
    ReceitasEmitidas* receitas() const { return receitas_.get(); }
    // Ctrl+H: the history's window.
    void abrir_historico();
    // The history window's commands. Repeating puts the prescription's values into the form
    // with today's date and the next number; the others issue the stored page again as it was
    // and record it as one more event of it.
    void repetir_receita(const historico::Receita& receita);
    void reimprimir_receita(const historico::Receita& receita);
    void salvar_pdf_receita(const historico::Receita& receita);
    // Starts the export, which goes on while the windows are used; its progress is in the
    // history window's line, its end in a box.
    void exportar_paciente(historico::Historico& banco, const historico::Receita& receita);
    void cancelar_exportacao();
    void copiar_historico(historico::Historico& banco);

    // The largest picture the preview pane holds now: the fixed bound, or less when the pane
    // is smaller than that.
    QSize limite_preview() const;

    // Members the rest of the program (and the tests) reach by name.
    QMainWindow* root;
    Mapa dados_config;
    Mapa dados_anteriores;
    QWidget* left_frame = nullptr;
    QWidget* right_frame = nullptr;
    QScrollArea* canvas_form = nullptr;
    QScrollBar* scrollbar = nullptr;
    QWidget* scrollable_frame = nullptr;
    std::vector<std::pair<QString, QWidget*>> entries;
    QStringList labels;
    QComboBox* combo_printers = nullptr;
    QLabel* rotulo_preview = nullptr;
    // One line under the picture: why it is missing or old, and what will not print as typed.
    QLabel* situacao_preview = nullptr;
    // A quieter line under it: "2 vias", and what the law asks of the sheet that it lacks.
    QLabel* lembretes_preview = nullptr;
    // The shared history's line: records waiting for the server, a number the server changed.
    QLabel* linha_compartilhado = nullptr;
    QCheckBox* caixa_duas_vias = nullptr;
    // "Tipo de documento:": one entry per kind of document, in the registry's order
    // (documento::tipos_de_documento).
    QComboBox* escolha_tipo = nullptr;
    QPushButton* botao_doacao = nullptr;
    QPushButton* botao_imprimir = nullptr;
    QPushButton* botao_salvar = nullptr;
    QPushButton* botao_salvar_assinado = nullptr;
    QPushButton* botao_configuracoes = nullptr;
    QPushButton* botao_nova_receita = nullptr;
    QPushButton* botao_historico = nullptr;
    // The history's window while it is open.
    JanelaHistorico* janela_historico = nullptr;
    // The body's text models, and the patient's name completed from the history.
    ModelosTexto* modelos_texto = nullptr;
    QCompleter* completar_paciente = nullptr;
    QWidget* janela_configuracoes = nullptr;
    // Draws the preview's working file at full scale, for the screen's device pixels; tests
    // replace it to make a render fail.
    std::function<preview::ImagemRgb(const std::string& caminho)> renderizar_pagina =
        [this](const std::string& caminho) {
            return preview::renderizar_pagina_preview(
                caminho, preview::ESCALA_RENDER * static_cast<float>(escala_tela()));
        };
    // Today, as the rule on which sheets may still be signed reads it; tests fix it.
    std::function<QDate()> hoje = [] {
        return QDate::currentDate();
    };
    // Device pixels per logical pixel where the picture is shown (1 on most screens).
    qreal escala_tela() const;

    QWidget* entrada(const QString& caption) const;
    // Whether the form shows this field's row now (optional rows follow a setting).
    bool campo_visivel(const Campo& campo) const;

    // Fits the form's column to the left pane's height (app/acomodacao.h says in what order the
    // parts give up room).
    void acomodar_coluna();
    // Whether the command row now stands under the scrolling form rather than in it.
    bool comandos_fixos() const;

signals:
    // A new picture of the page is on the right.
    void preview_atualizada();
    // The worker has prepared the images the last picture went without (or refused them).
    void imagens_preparadas();

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    // The same, for the settings `config` (not yet in use): its rows, its paths and keys. The
    // written map becomes dados_config only once the file is written.
    Mapa ler_campos(const Mapa& config) const;
    static bool campo_visivel(const Campo& campo, const Mapa& config);
    void salvar_dados(const Mapa& config);

    // The window, part by part.
    void criar_paineis();
    void criar_interface();
    void criar_botao_doacao(QVBoxLayout* coluna);
    void conectar_comandos();
    void mostrar_linhas_opcionais();
    void criar_escolha_tipo(QVBoxLayout* coluna);
    // Rows, copies and preview after the kind of document changed to
    // documento::tipos_de_documento()[indice].
    void escolher_tipo(std::size_t indice);
    // "2 vias" ticked and fixed for a kind that always goes in two copies; the setting otherwise.
    void ajustar_duas_vias();
    void focar_inicio();

    // The preview pane.
    bool desenhar_preview(std::string* falha);
    // `conteudo` is what the picture shows; `preparando`, what it still lacks.
    void informar_preview(const QString& falha, const std::string& falha_logo,
                          const documento::ConteudoPagina& conteudo,
                          const QString& preparando = {});

    // The images being prepared: until they are ready, saving, printing and signing wait, in a
    // dialog that counts them and can cancel the command (false then).
    bool esperar_imagens();
    void ao_preparar_imagens();

    // What the save dialog suggests for a page: "<titulo> <numero> - <paciente>.pdf" in the
    // folder last saved to.
    QString sugestao_pdf(const QString& titulo, const std::string& numero,
                         const std::string& paciente) const;
    // A PDF was written at `caminho`: its folder is where the next save dialog opens. `gravar`:
    // written to the saved-data file now, that key alone (a command that remembers the form
    // writes it with the form instead).
    void lembrar_pasta_pdf(const QString& caminho, bool gravar);

    // The print job of the page: composed once, named after its kind and number, and written
    // to the job's file where the service reads a file (CUPS, the PDF program's "printto").
    saida::Trabalho gravar_trabalho_impressao(const documento::ConteudoPagina& conteudo,
                                              std::string* falha_logo);
    // Hands the job to the printer; the answer comes to `pronto`. A PDF program that does not
    // answer is offered to be done without (the job sent again, straight to the spooler).
    void enviar_paginas(saida::Trabalho trabalho, const std::string& impressora,
                        std::function<void(const saida::ResultadoEnvio&)> pronto);
    void confirmar_salvamento(QWidget* dialogo, const QString& logo, const QString& marca,
                              const DadosConsultorio& consultorio,
                              const DadosAssinatura& assinatura, const DadosBanco& banco);

    void verificar_imagem(const QString& caminho, const QString& modelo,
                          const documento::leiaute::Caixa& caixa);
    bool imagens_do_dialogo_prontas(const QString& logo, const QString& marca);

    // The name's completion from the history: the names as typed, and a name chosen filling
    // what the sheet keeps of the patient from their last prescription.
    void criar_completar_paciente();
    void sugerir_pacientes(const QString& inicio);
    void preencher_paciente(const QString& nome);
    // A number that another prescription holds: true when the person still wants to issue it.
    bool confirmar_numero(const documento::ConteudoPagina& conteudo);
    // A value the sheet will cut even wrapped in its block: true when the person still wants to
    // issue it (or nothing is cut). Asked before Save, Print and Sign issue anything.
    bool confirmar_cortes();
    // The line under the picture for a number another prescription holds (empty otherwise).
    QString aviso_numero(const documento::ConteudoPagina& conteudo);
    historico::Historico* historico_com_aviso();
    // The number's line is asked off the window's thread when the number changes (or a page
    // was recorded, or the history changed), and kept for every refresh until then.
    void perguntar_numero(const documento::ConteudoPagina& conteudo);
    void renovar_aviso_numero();
    std::optional<std::string> numero_perguntado_;
    QString linha_numero_;
    struct Informe {
        QString falha;
        std::string falha_logo;
        documento::ConteudoPagina conteudo;
        QString preparando;
    };
    std::optional<Informe> ultimo_informe_;
    // The names offered for what was typed.
    void mostrar_sugestoes(const QString& inicio, QStringList nomes);
    // What the sheet keeps of the patient, from their last prescription.
    void preencher_com(const QString& nome, const historico::Receita& receita);
    // The number after `maior` (the history's highest), or after the last one remembered
    // when that is higher.
    QString numero_seguinte(std::optional<long long> maior) const;

    // The shared history. Its settings' "Testar conexão", asking the password once a run.
    void preparar_teste_conexao(SecaoBanco* secao);
    // After its settings changed (and at start-up): the history in use follows them.
    void trocar_banco();
    // The number the page must carry, asked of the server when it is in use; put into the
    // "Número" row, and the line says when it changed.
    // Nothing when the person chose not to issue (the server away and no number of its left).
    // A number reserved in the local history is this command's until it ends: given back when
    // it ends without its page (a dialog cancelled, a job refused), kept once the page went
    // out. Two commands of this window on one number: given back when the last one ends, and
    // never once one of them issued it.
    class PosseNumero {
    public:
        PosseNumero(MedifolhaApp* app, std::optional<std::string> numero);
        PosseNumero(PosseNumero&& outra) noexcept;
        PosseNumero& operator=(PosseNumero&&) = delete;
        ~PosseNumero();
        // The page went out.
        void emitida();
        // For a step that comes later (a worker's answer), which ends it with soltar_numero.
        std::optional<std::string> passar() { return std::exchange(numero_, std::nullopt); }

    private:
        MedifolhaApp* app_;
        std::optional<std::string> numero_;
    };
    std::optional<PosseNumero> reservar_numero();
    void soltar_numero(const std::optional<std::string>& numero, bool emitida);
    std::map<std::string, int> numeros_segurados_;
    std::set<std::string> numeros_emitidos_;
    // The signature's, while its worker runs.
    std::optional<std::string> numero_assinatura_;
    void atualizar_linha_compartilhado();
    // The export under way, and its line as the history window shows it.
    QPointer<ExportacaoPaciente> exportacao_;
    QString linha_exportacao_;
    void informar_exportacao(const QString& texto, bool em_curso);
    // The history the history window reads (the server's or the local one).
    const historico::Historico* banco_da_janela_ = nullptr;
    bool janela_no_servidor_ = false;
    // "O número 0043 já foi usado…" until the next page.
    QString nota_numero_;
    // The number the program put in the form (a new prescription, a repeated one): another
    // window may take it meanwhile, and then the page takes the next one.
    std::string numero_proposto_;
    // The password typed for the shared history this run; empty when none (the password file's
    // serves then). Never written anywhere.
    QByteArray senha_banco_;
    // Counts the passwords "Testar conexão" kept, so that "Salvar" knows to use a new one.
    int versao_senha_ = 0;
    int senha_aplicada_ = 0;

    // The signature's steps after each of the worker's answers.
    void continuar_assinatura(const std::shared_ptr<PedidoAssinatura>& pedido);
    void concluir_assinatura(const std::shared_ptr<PedidoAssinatura>& pedido);
    void terminar_assinatura();
    AssinaturaAssincrona* assinatura_ = nullptr;
    bool assinando_ = false;
    bool salvar_mesmo_assinando_ = false;
    // The settings dialog whose "Salvar" waits for a signature under way.
    QPointer<DialogoConfiguracoes> salvar_configuracoes_ao_assinar_;

    void proteger(const char* acao, const std::function<void()>& f);
    Guarda guarda();
    void conectar(QPushButton* botao, const char* acao, void (MedifolhaApp::*metodo)());

    std::unique_ptr<Interacao> interacao_;
    std::shared_ptr<saida::ServicoImpressao> impressao_;
    ImpressaoAssincrona* envio_ = nullptr; // hands print jobs over off the GUI thread
    // The window's parts.
    Cabecalho* cabecalho_ = nullptr;
    Formulario* formulario_ = nullptr;
    LinhaComandos* comandos_ = nullptr;
    PainelPreview* painel_preview_ = nullptr;
    // What this window last read from or wrote to the saved-data file, as it holds it.
    Mapa dados_lidos_;
    // Every page saved or printed, kept in the working folder's history.
    std::unique_ptr<ReceitasEmitidas> receitas_;
    // The values of the last picture drawn without images still being prepared.
    std::optional<documento::ConteudoPagina> aguardando_imagens_;
    // The settings dialog whose "Salvar" waits for its images from the worker.
    QPointer<DialogoConfiguracoes> salvar_configuracoes_ao_preparar_;
    // Last, so that it goes first: from then on its thread reports to nothing here (a
    // preparation under way finishes on its own, and the window does not wait for it).
    std::unique_ptr<documento::PreparoEmSegundoPlano> preparo_;
    // Under the scrolling form: holds the command row while the pane is too short for all.
    QWidget* base_comandos_ = nullptr;
    QVBoxLayout* coluna_ = nullptr;
    bool acomodando_ = false;
    // Set once the window is built: the history is not opened before (start-up does not wait
    // for it).
    bool iniciado_ = false;
    QStringListModel* nomes_pacientes_ = nullptr;
};

} // namespace medifolha
