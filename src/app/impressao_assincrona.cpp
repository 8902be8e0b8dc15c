#include "app/impressao_assincrona.h"

#include "app/textos.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMetaObject>
#include <QScopeGuard>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace medifolha {

namespace {

// The print worker and its queue. Never destroyed: the thread may be in a job while the
// process's statics are torn down.
struct FioDeImpressao {
    std::mutex trava;
    std::condition_variable mudou;
    std::deque<std::function<void()>> fila;
    bool iniciado = false;
};

FioDeImpressao& fio_de_impressao() {
    static auto* fio = new FioDeImpressao;
    return *fio;
}

[[noreturn]] void imprimir_em_ordem(FioDeImpressao& fio) {
    using namespace std::chrono_literals;
    for (;;) {
        std::function<void()> tarefa;
        {
            std::unique_lock trava(fio.trava);
            // Every job wakes it; the timeout only bounds a lost wake-up.
            while (fio.fila.empty())
                fio.mudou.wait_for(trava, 500ms);
            tarefa = std::move(fio.fila.front());
            fio.fila.pop_front();
        }
        tarefa(); // the calls catch their own failures
    }
}

} // namespace

void ImpressaoAssincrona::no_fio_de_impressao(std::function<void()> tarefa) {
    FioDeImpressao& fio = fio_de_impressao();
    {
        const std::lock_guard trava(fio.trava);
        // Started by the first job; should the system refuse a thread, the next job tries again.
        if (!fio.iniciado) {
            std::thread([&fio] { imprimir_em_ordem(fio); }).detach();
            fio.iniciado = true;
        }
        fio.fila.push_back(std::move(tarefa));
    }
    fio.mudou.notify_one();
}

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
void ImpressaoAssincrona::executar(Chamada chamada,
                                   std::function<R(const std::string& falha)> sem_fio,
                                   std::function<void(const R&)> pronto,
                                   std::optional<std::string> impressora) {
    // Shared with the thread, so that it is still here when the thread cannot be made.
    auto resposta = std::make_shared<std::function<void(const R&)>>(std::move(pronto));
    const int id = ++proximo_id_;
    auto corpo = [servico = servico_, ponte = ponte_, chamada = std::move(chamada), resposta,
                  id]() mutable {
        R resultado = chamada(*servico);
        const std::lock_guard trava(ponte->trava);
        if (!ponte->receptor)
            return;
        QMetaObject::invokeMethod(
            ponte->receptor,
            [receptor = ponte->receptor, resposta, id, resultado = std::move(resultado)] {
                --receptor->pendentes_;
                const auto fim = qScopeGuard([receptor, id] { receptor->entregue(id); });
                (*resposta)(resultado);
            },
            Qt::QueuedConnection);
    };
    try {
        if (impressora)
            no_fio_de_impressao(std::move(corpo));
        else
            std::thread(std::move(corpo)).detach();
    } catch (const std::system_error& e) {
        // Nothing is pending: the failure is the answer, handed over as any other.
        std::cerr << "Medifolha: impressão: " << e.what() << std::endl;
        QMetaObject::invokeMethod(
            this,
            [resposta,
             resultado = sem_fio(
                 textos::sem_fio_impressao.arg(QString::fromLocal8Bit(e.what())).toStdString())] {
                (*resposta)(resultado);
            },
            Qt::QueuedConnection);
        return;
    }
    ++pendentes_;
    if (impressora)
        envios_.emplace_back(id, std::move(*impressora));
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
        [](const std::string& falha) {
            saida::ListaImpressoras vazia;
            vazia.falha = falha;
            return vazia;
        },
        std::move(pronto), std::nullopt);
}

void ImpressaoAssincrona::enviar(saida::Trabalho trabalho, const std::string& impressora,
                                 std::function<void(const saida::ResultadoEnvio&)> pronto) {
    executar<saida::ResultadoEnvio>(
        [trabalho = std::move(trabalho), impressora](saida::ServicoImpressao& s) {
            try {
                return s.enviar(trabalho, impressora);
            } catch (const std::exception& e) {
                return saida::ResultadoEnvio{false, e.what()};
            }
        },
        [](const std::string& falha) {
            return saida::ResultadoEnvio{false, falha};
        },
        std::move(pronto), impressora);
}

void ImpressaoAssincrona::entregue(int id) {
    std::erase_if(envios_, [id](const auto& envio) { return envio.first == id; });
    if (espera_ && envios_.empty())
        terminar_espera(false);
}

void ImpressaoAssincrona::segurar_fechamento(QWidget* janela,
                                             std::function<void(const QString&)> avisar,
                                             std::chrono::milliseconds limite) {
    janela_ = janela;
    avisar_ = std::move(avisar);
    limite_fechar_ = limite;
    janela_->installEventFilter(this);
}

bool ImpressaoAssincrona::eventFilter(QObject* alvo, QEvent* evento) {
    if (alvo != janela_ || evento->type() != QEvent::Close || pode_fechar_ || envios_.empty())
        return QObject::eventFilter(alvo, evento);
    // A job whose answer has not come may still be on its way: leaving now would end its
    // thread with the process, and nobody would know whether it printed.
    evento->ignore();
    if (!espera_)
        esperar_envios();
    return true;
}

void ImpressaoAssincrona::esperar_envios() {
    QStringList impressoras;
    for (const auto& [id, impressora] : envios_) {
        const QString nome = QString::fromStdString(impressora);
        if (!impressoras.contains(nome))
            impressoras << nome;
    }
    const auto segundos = static_cast<int>((limite_fechar_.count() + 999) / 1000);
    espera_ = new QDialog(janela_, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    espera_->setObjectName(QStringLiteral("espera_impressao"));
    espera_->setWindowTitle(textos::titulo_impressao);
    espera_->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(espera_);
    auto* texto = new QLabel(
        textos::aguardando_impressao.arg(impressoras.join(QStringLiteral("”, “"))).arg(segundos));
    texto->setWordWrap(true);
    layout->addWidget(texto);
    espera_->show();
    prazo_ = new QTimer(this);
    prazo_->setSingleShot(true);
    connect(prazo_, &QTimer::timeout, this, [this] { terminar_espera(true); });
    prazo_->start(limite_fechar_);
}

void ImpressaoAssincrona::terminar_espera(bool esgotada) {
    QStringList perdidos;
    for (const auto& [id, impressora] : envios_)
        perdidos << QString::fromStdString(impressora);
    delete espera_;
    espera_ = nullptr;
    delete prazo_;
    prazo_ = nullptr;
    if (esgotada && !perdidos.isEmpty()) {
        const QString texto =
            textos::impressao_sem_resposta_ao_fechar.arg(perdidos.join(QStringLiteral("”, “")));
        std::cerr << "Medifolha: " << texto.toStdString() << std::endl;
        if (avisar_) {
            try {
                avisar_(texto);
            } catch (const std::exception& e) {
                std::cerr << "Medifolha: " << e.what() << std::endl;
            }
        }
    }
    // Closed later, not from inside the answer's own handler.
    pode_fechar_ = true;
    QTimer::singleShot(0, janela_, [janela = janela_] { janela->close(); });
}

} // namespace medifolha
