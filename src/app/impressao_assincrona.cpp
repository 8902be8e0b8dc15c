#include "app/impressao_assincrona.h"

#include <QMetaObject>

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace medifolha {

// What a worker thread holds of this object: the receiver, cleared under the lock when the
// object goes, so an answer is either posted to a living object or dropped.
struct ImpressaoAssincrona::Ponte {
    std::mutex trava;
    ImpressaoAssincrona* receptor = nullptr;
};

ImpressaoAssincrona::ImpressaoAssincrona(std::shared_ptr<saida::ServicoImpressao> servico,
                                         QObject* pai)
    : QObject(pai), servico_(std::move(servico)), ponte_(std::make_shared<Ponte>()) {
    ponte_->receptor = this;
}

ImpressaoAssincrona::~ImpressaoAssincrona() {
    const std::lock_guard trava(ponte_->trava);
    ponte_->receptor = nullptr;
    // Answers already posted are removed with this object's pending events.
}

template <class R, class Chamada>
void ImpressaoAssincrona::executar(Chamada chamada, std::function<void(const R&)> pronto) {
    ++pendentes_;
    std::thread([servico = servico_, ponte = ponte_, chamada = std::move(chamada),
                 pronto = std::move(pronto)]() mutable {
        R resultado = chamada(*servico);
        const std::lock_guard trava(ponte->trava);
        if (!ponte->receptor)
            return;
        QMetaObject::invokeMethod(
            ponte->receptor,
            [receptor = ponte->receptor, pronto = std::move(pronto),
             resultado = std::move(resultado)] {
                --receptor->pendentes_;
                pronto(resultado);
            },
            Qt::QueuedConnection);
    }).detach();
}

void ImpressaoAssincrona::listar(std::function<void(const saida::ListaImpressoras&)> pronto) {
    executar<saida::ListaImpressoras>(
        [](saida::ServicoImpressao& s) {
            try {
                return s.listar_impressoras();
            } catch (const std::exception& e) {
                saida::ListaImpressoras vazia;
                vazia.falha = e.what();
                return vazia;
            }
        },
        std::move(pronto));
}

void ImpressaoAssincrona::enviar(const std::string& caminho_absoluto, const std::string& impressora,
                                 std::function<void(const saida::ResultadoEnvio&)> pronto) {
    executar<saida::ResultadoEnvio>(
        [caminho_absoluto, impressora](saida::ServicoImpressao& s) {
            try {
                return s.enviar_pdf(caminho_absoluto, impressora);
            } catch (const std::exception& e) {
                return saida::ResultadoEnvio{false, e.what()};
            }
        },
        std::move(pronto));
}

} // namespace medifolha
