#include "historico/gravacao.h"

#include "historico/historico.h"
#include "historico/pendentes.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace medifolha::historico {

// The way back to the window's object, cut when it stops: the thread may outlive it.
struct PonteGravacao {
    std::mutex mutex;
    GravacaoEmSegundoPlano* dono = nullptr;
};

class GravacaoEmSegundoPlano::Trabalho : public QObject {
public:
    Trabalho(std::shared_ptr<PonteGravacao> ponte, const QString& arquivo)
        : ponte_(std::move(ponte)), arquivo_(arquivo), pendentes_(arquivo) {}

    void iniciar() {
        relogio_ = new QTimer(this);
        relogio_->setInterval(INTERVALO_MS);
        QObject::connect(relogio_, &QTimer::timeout, this, [this] { gravar(); });
        gravar();
    }

    void gravar() {
        int restantes = pendentes_.quantas();
        QString erro;
        if (restantes > 0) {
            try {
                // One connection for the thread's life. It never sets a damaged file aside:
                // the window does, and says so.
                if (!historico_)
                    historico_ = std::make_unique<Historico>(arquivo_, ESPERA_MS, Reparo::Nunca);
                const ResultadoPendentes r = gravar_pendentes(pendentes_, *historico_);
                restantes = r.restantes;
                erro = r.erro;
            } catch (const ErroHistorico& e) {
                erro = QString::fromUtf8(e.what());
            }
        }
        if (restantes > 0 && !relogio_->isActive())
            relogio_->start();
        else if (restantes == 0)
            relogio_->stop();
        std::lock_guard l(ponte_->mutex);
        if (GravacaoEmSegundoPlano* dono = ponte_->dono)
            QMetaObject::invokeMethod(
                dono, [dono, restantes, erro] { emit dono->estado(restantes, erro); },
                Qt::QueuedConnection);
    }

    void encerrar() {
        if (relogio_)
            relogio_->stop();
        historico_.reset();
    }

private:
    std::shared_ptr<PonteGravacao> ponte_;
    QString arquivo_;
    Pendentes pendentes_;
    QTimer* relogio_ = nullptr;
    std::unique_ptr<Historico> historico_;
};

GravacaoEmSegundoPlano::GravacaoEmSegundoPlano(const QString& arquivo, QObject* parent)
    : QObject(parent), ponte_(std::make_shared<PonteGravacao>()) {
    ponte_->dono = this;
    fio_ = new QThread;
    fio_->setObjectName(QStringLiteral("gravacao-historico"));
    trabalho_ = new Trabalho(ponte_, arquivo);
    trabalho_->moveToThread(fio_);
    QObject::connect(fio_, &QThread::finished, trabalho_, &QObject::deleteLater);
    fio_->start();
    QMetaObject::invokeMethod(
        trabalho_, [t = trabalho_] { t->iniciar(); }, Qt::QueuedConnection);
}

GravacaoEmSegundoPlano::~GravacaoEmSegundoPlano() {
    {
        std::lock_guard l(ponte_->mutex);
        ponte_->dono = nullptr;
    }
    Trabalho* t = trabalho_;
    QMetaObject::invokeMethod(
        t,
        [t] {
            t->encerrar();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // An attempt waiting on a lock ends within its wait.
    if (!fio_->wait(ESPERA_MS + 1000)) {
        QObject::connect(fio_, &QThread::finished, fio_, &QObject::deleteLater);
        return;
    }
    delete fio_;
}

void GravacaoEmSegundoPlano::gravar_agora() {
    QMetaObject::invokeMethod(
        trabalho_, [t = trabalho_] { t->gravar(); }, Qt::QueuedConnection);
}

} // namespace medifolha::historico
