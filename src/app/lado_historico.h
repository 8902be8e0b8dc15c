#pragma once
// The history's side of the window: its window (Ctrl+H) and what it starts besides issuing a
// page again (the patient's export, the history's copy), and the body's text models, which
// are kept in the history too.

#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;
class QWidget;

namespace medifolha {

class ExportacaoPaciente;
class JanelaHistorico;
class MedifolhaApp;
class ModelosTexto;
namespace historico {
class Historico;
struct Receita;
} // namespace historico

class LadoHistorico : public QObject {
    Q_OBJECT

public:
    explicit LadoHistorico(MedifolhaApp& app);
    ~LadoHistorico() override;

    // Ctrl+H: the history's window.
    void abrir_historico();
    // Starts the export, which goes on while the windows are used; its progress is in the
    // history window's line, its end in a box.
    void exportar_paciente(historico::Historico& banco, const historico::Receita& receita);
    void cancelar_exportacao();
    void copiar_historico(historico::Historico& banco);
    // The history, opened now if it is not yet, its failure said over the window in front.
    historico::Historico* historico_com_aviso();
    // Where a box about the history goes: its window while it is open, the main one otherwise.
    QWidget* pai() const;
    // The windows that read the history in use, closed when it is left.
    void fechar_janelas();
    void criar_modelos_texto(QPlainTextEdit* corpo);

    // The history's window while it is open.
    JanelaHistorico* janela = nullptr;
    // The body's text models.
    ModelosTexto* modelos_texto = nullptr;
    // The history the history window reads (the server's or the local one).
    const historico::Historico* banco_da_janela = nullptr;

private:
    void informar_exportacao(const QString& texto, bool em_curso);

    MedifolhaApp& app_;
    bool janela_no_servidor_ = false;
    // The export under way, and its line as the history window shows it.
    QPointer<ExportacaoPaciente> exportacao_;
    QString linha_exportacao_;
};

} // namespace medifolha
