#pragma once
// The application: the main window, the prescription form and the commands behind its buttons.

#include "app/interacao.h"
#include "document/pagina.h"
#include "output/impressao.h"
#include "storage/dados.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class QComboBox;
class QLabel;
class QMainWindow;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QWidget;

namespace medifolha {

class ImpressaoAssincrona;

// Field captions: shown above each input and used as the field's key everywhere.
inline const QString CAMPO_NUMERO = QStringLiteral("Numero:");
inline const QString CAMPO_DATA = QStringLiteral("Data Emissão (DD/MM/AAAA):");
inline const QString CAMPO_PACIENTE = QStringLiteral("Paciente:");
inline const QString CAMPO_DESCRITIVO = QStringLiteral("Descritivo da receita:");
inline const QString CAMPO_ASSINATURA = QStringLiteral("Assinatura:");
inline const QString CAMPO_ESPECIALIDADE = QStringLiteral("Especialidade:");
inline const QString CAMPO_DOCUMENTO = QStringLiteral("Documento:");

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
    ~MedifolhaApp() override;

    // The form's current values, caption -> text, in display order; nothing trimmed.
    Mapa ler_campos() const;

    Mapa carregar_dados() const;
    void salvar_dados();
    void construir_pdf(const QString& caminho,
                       documento::Gravacao modo = documento::Gravacao::Duravel);
    void atualizar_preview();
    void formatar_data(QObject* entrada);
    bool validar_datas();
    void salvar_pdf_dialogo();
    void imprimir_direto();
    void abrir_configuracoes();
    void mostrar_doacao();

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
    QPushButton* botao_doacao = nullptr;
    QPushButton* botao_imprimir = nullptr;
    QPushButton* botao_salvar = nullptr;
    QPushButton* botao_configuracoes = nullptr;
    QWidget* janela_configuracoes = nullptr;

    QWidget* entrada(const QString& caption) const;

signals:
    // A new picture of the page is on the right.
    void preview_atualizada();

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    void criar_interface();
    void preencher_impressoras();
    void confirmar_salvamento(QWidget* dialogo, const QString& logo, const QString& marca);
    template <class F> void proteger(const char* acao, F&& f);

    std::unique_ptr<Interacao> interacao_;
    std::shared_ptr<saida::ServicoImpressao> impressao_;
    ImpressaoAssincrona* envio_ = nullptr; // hands print jobs over off the GUI thread
};

} // namespace medifolha
