#pragma once
// The print service's calls run on worker threads, so a service that does not answer never
// holds the window; each answer comes back on the GUI thread.

#include "output/impressao.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace medifolha {

class ImpressaoAssincrona : public QObject {
    Q_OBJECT

public:
    explicit ImpressaoAssincrona(std::shared_ptr<saida::ServicoImpressao> servico,
                                 QObject* pai = nullptr);
    // Answers still on their way are dropped; their threads end on their own, within the
    // service's bounded wait.
    ~ImpressaoAssincrona() override;

    // `pronto` runs on this object's thread with the list, unless this object is gone by then.
    void listar(std::function<void(const saida::ListaImpressoras&)> pronto);
    void enviar(const std::string& caminho_absoluto, const std::string& impressora,
                std::function<void(const saida::ResultadoEnvio&)> pronto);

    // Calls whose answers have not been handed over yet.
    int pendentes() const { return pendentes_; }

private:
    struct Ponte;
    template <class R, class Chamada>
    void executar(Chamada chamada, std::function<void(const R&)> pronto);

    std::shared_ptr<saida::ServicoImpressao> servico_;
    std::shared_ptr<Ponte> ponte_;
    int pendentes_ = 0;
};

} // namespace medifolha
