#include "app/consultas_historico.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace medifolha {

namespace {

// How long closing waits for a call in progress, which is cut off half-way through it.
constexpr unsigned long ESPERA_PARAR_MS = 3000;

} // namespace

// What the window's object and the worker share: which request of each kind is the newest,
// and the way back to the window's object, cut when it goes (the thread may outlive it).
struct EstadoConsultas {
    std::mutex mutex;
    std::map<QString, quint64> geracao;
    ConsultasHistorico* dono = nullptr;

    bool atual(const QString& tipo, quint64 g) {
        std::lock_guard l(mutex);
        return geracao[tipo] == g;
    }
};

// Lives on the worker's thread; its Historico is made, used and destroyed there.
class ConsultasHistorico::Trabalhador : public QObject {
public:
    struct Alvo {
        std::optional<historico::Servidor> servidor;
        QString senha;
        QString arquivo;
        int espera_ms = historico::ESPERA_SERVIDOR_MS;
    };

    void usar(const Alvo& alvo) {
        fechar();
        alvo_ = alvo;
        usado_ = true;
    }

    // Runs `trabalho` on the history, opened now if it is not; the exception, if any.
    std::exception_ptr rodar(const std::function<void(historico::Historico&)>& trabalho) {
        try {
            if (!usado_)
                throw historico::ErroHistorico("sem histórico");
            if (!banco_) {
                std::unique_ptr<historico::Historico> h =
                    alvo_.servidor
                        ? std::make_unique<historico::Historico>(*alvo_.servidor, alvo_.senha,
                                                                 alvo_.espera_ms)
                        // The window's own history tells of a damaged file; this
                        // thread only reports it.
                        : std::make_unique<historico::Historico>(alvo_.arquivo, alvo_.espera_ms,
                                                                 historico::Reparo::Nunca);
                std::lock_guard l(mutex_);
                banco_ = std::move(h);
            }
            trabalho(*banco_);
            return {};
        } catch (...) {
            return std::current_exception();
        }
    }

    void fechar() {
        std::unique_ptr<historico::Historico> h;
        {
            std::lock_guard l(mutex_);
            h = std::move(banco_);
        }
    }

    // From the window's thread: cuts a server's call in progress.
    void interromper() {
        std::lock_guard l(mutex_);
        if (banco_)
            banco_->interromper();
    }

private:
    Alvo alvo_;
    bool usado_ = false;
    std::mutex mutex_; // banco_, against interromper()
    std::unique_ptr<historico::Historico> banco_;
};

ConsultasHistorico::ConsultasHistorico(QObject* parent) : QObject(parent) {
    qRegisterMetaType<std::exception_ptr>();
    estado_ = std::make_shared<EstadoConsultas>();
    estado_->dono = this;
    fio_ = new QThread;
    fio_->setObjectName(QStringLiteral("consultas-historico"));
    trabalhador_ = new Trabalhador;
    trabalhador_->moveToThread(fio_);
    QObject::connect(fio_, &QThread::finished, trabalhador_, &QObject::deleteLater);
    fio_->start();
}

ConsultasHistorico::~ConsultasHistorico() {
    {
        std::lock_guard l(estado_->mutex);
        estado_->dono = nullptr;
    }
    Trabalhador* t = trabalhador_;
    QMetaObject::invokeMethod(
        t,
        [t] {
            t->fechar();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (!fio_->wait(ESPERA_PARAR_MS / 2)) {
        t->interromper();
        if (!fio_->wait(ESPERA_PARAR_MS / 2)) {
            // Still connecting: left to end by itself, and to delete itself then.
            QObject::connect(fio_, &QThread::finished, fio_, &QObject::deleteLater);
            return;
        }
    }
    delete fio_;
}

void ConsultasHistorico::usar(std::optional<historico::Servidor> servidor, const QString& senha,
                              const QString& arquivo, int espera_ms) {
    no_servidor_ = servidor.has_value();
    {
        // What was asked of the old history is of no use now.
        std::lock_guard l(estado_->mutex);
        for (auto& [tipo, g] : estado_->geracao)
            ++g;
    }
    for (auto& [tipo, timer] : atrasos_)
        timer->stop();
    adiados_.clear();
    Trabalhador::Alvo alvo{std::move(servidor), senha, arquivo, espera_ms};
    Trabalhador* t = trabalhador_;
    QMetaObject::invokeMethod(
        t, [t, alvo] { t->usar(alvo); }, Qt::QueuedConnection);
}

bool ConsultasHistorico::esperando(const QString& tipo) const {
    const auto a = atrasos_.find(tipo);
    return (a != atrasos_.end() && a->second->isActive()) || adiados_.count(tipo) > 0;
}

void ConsultasHistorico::enviar(const QString& tipo, QObject* contexto,
                                std::function<void(historico::Historico&)> trabalho,
                                std::function<void(const QString*)> resposta, int atraso_ms) {
    {
        std::lock_guard l(estado_->mutex);
        ++estado_->geracao[tipo];
    }
    adiados_[tipo] = {contexto, std::move(trabalho), std::move(resposta)};
    if (atraso_ms <= 0) {
        despachar(tipo);
        return;
    }
    QTimer*& timer = atrasos_[tipo];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, tipo] { despachar(tipo); });
    }
    timer->start(atraso_ms);
}

void ConsultasHistorico::despachar(const QString& tipo) {
    const auto p = adiados_.find(tipo);
    if (p == adiados_.end())
        return;
    Pendente pedido = std::move(p->second);
    adiados_.erase(p);
    quint64 g = 0;
    {
        std::lock_guard l(estado_->mutex);
        g = estado_->geracao[tipo];
    }
    Trabalhador* t = trabalhador_;
    QPointer<QObject> contexto(pedido.contexto);
    QMetaObject::invokeMethod(
        t,
        [t, estado = estado_, tipo, g, contexto, trabalho = std::move(pedido.trabalho),
         resposta = std::move(pedido.resposta)] {
            // A newer request of its kind came while this one waited: not even asked.
            if (!estado->atual(tipo, g))
                return;
            std::exception_ptr erro = t->rodar(trabalho);
            std::lock_guard l(estado->mutex);
            ConsultasHistorico* dono = estado->dono;
            if (!dono)
                return;
            QMetaObject::invokeMethod(
                dono,
                [dono, estado, tipo, g, contexto, resposta, erro] {
                    if (erro)
                        emit dono->falhou(erro);
                    if (!contexto || !estado->atual(tipo, g))
                        return;
                    if (!erro) {
                        resposta(nullptr);
                        return;
                    }
                    QString texto;
                    try {
                        std::rethrow_exception(erro);
                    } catch (const std::exception& e) {
                        texto = QString::fromUtf8(e.what());
                    } catch (...) {
                    }
                    resposta(&texto);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace medifolha
