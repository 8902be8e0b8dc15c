#pragma once
// The print service's calls run on worker threads, so a service that does not answer never
// holds the window; each answer comes back on the GUI thread.

#include "output/impressao.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QTimer;
class QWidget;

namespace medifolha {

class ImpressaoAssincrona : public QObject {
    Q_OBJECT

public:
    explicit ImpressaoAssincrona(std::shared_ptr<saida::ServicoImpressao> servico,
                                 QObject* pai = nullptr);
    // Answers still on their way are dropped; their threads end on their own, within the
    // service's bounded wait.
    ~ImpressaoAssincrona() override;

    // `pronto` runs on this object's thread with the answer, unless this object is gone by then.
    // When no thread can be started (the system's limit on threads), `pronto` gets a failure
    // instead, from the event loop as any answer; nothing is thrown.
    void listar(std::function<void(const saida::ListaImpressoras&)> pronto);
    // Jobs run on the print worker: one thread for the whole process, one job at a time, in
    // the order given. It never ends, since a job drawn for the spooler uses MuPDF there (see
    // mupdf/contexto.h: a thread that ends with a context crashes now and then under MinGW).
    void enviar(saida::Trabalho trabalho, const std::string& impressora,
                std::function<void(const saida::ResultadoEnvio&)> pronto);

    // Calls running on a thread whose answers have not been handed over yet.
    int pendentes() const { return pendentes_; }

    // Closing `janela` while jobs are being handed over waits for their answers, at most
    // `limite`, with a note saying what it waits for; then it closes. When the wait runs out,
    // `avisar` is told which jobs may not have reached their printers.
    void segurar_fechamento(QWidget* janela, std::function<void(const QString&)> avisar,
                            std::chrono::milliseconds limite = ESPERA_AO_FECHAR);
    // Time for a job's answer: the print service's longest wait, three times (connecting, asking
    // about the printer, sending the job), and some.
    static constexpr std::chrono::milliseconds ESPERA_AO_FECHAR{35000};

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    struct Ponte;
    template <class R, class Chamada>
    void executar(Chamada chamada, std::function<R(const std::string& falha)> sem_fio,
                  std::function<void(const R&)> pronto, std::optional<std::string> impressora);
    static void no_fio_de_impressao(std::function<void()> tarefa);
    void entregue(int id);
    void esperar_envios();
    void terminar_espera(bool esgotada);

    std::shared_ptr<saida::ServicoImpressao> servico_;
    std::shared_ptr<Ponte> ponte_;
    int pendentes_ = 0;
    int proximo_id_ = 0;
    // Print jobs on their way: their id and printer.
    std::vector<std::pair<int, std::string>> envios_;

    QWidget* janela_ = nullptr;
    std::function<void(const QString&)> avisar_;
    std::chrono::milliseconds limite_fechar_{ESPERA_AO_FECHAR};
    QDialog* espera_ = nullptr;
    QTimer* prazo_ = nullptr;
    bool pode_fechar_ = false;
};

} // namespace medifolha
