#include "historico/envio.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <mutex>

namespace medifolha::historico {

// The way back to the window's object, cut when it stops: the thread may outlive it.
struct PonteEnvio {
    std::mutex mutex;
    EnvioEmSegundoPlano* dono = nullptr;
};

// Lives on the sending thread; every Historico it makes is made, used and destroyed there.
class EnvioEmSegundoPlano::Trabalho : public QObject {
public:
    Trabalho(std::shared_ptr<PonteEnvio> ponte, const QString& arquivo, const Servidor& servidor,
             const QString& senha, int espera_ms)
        : ponte_(std::move(ponte)), arquivo_(arquivo), servidor_(servidor), senha_(senha),
          espera_ms_(espera_ms) {}

    void iniciar() {
        relogio_ = new QTimer(this);
        relogio_->setInterval(INTERVALO_MS);
        QObject::connect(relogio_, &QTimer::timeout, this, [this] { enviar(); });
        relogio_->start();
    }

    void enviar() {
        if (parando_)
            return;
        int pendentes = 0;
        bool fora = false;
        QString erro;
        std::vector<Conflito> lista;
        bool recusada = false;
        NaoEnviadas separadas;
        try {
            // It never sets a damaged local file aside: the window does, and says so.
            if (!local_)
                local_ = std::make_unique<Historico>(arquivo_, espera_ms_, Reparo::Nunca);
            pendentes = local_->pendentes();
            if (pendentes > 0) {
                if (!servidor_aberto()) {
                    fora = true;
                } else {
                    const ResultadoEnvio r = local_->enviar_pendentes(*remoto_);
                    pendentes = r.restantes;
                    fora = r.fora_do_ar;
                    erro = r.erro;
                    lista = r.conflitos;
                    recusada = r.recusada;
                    if (fora)
                        fechar_servidor();
                }
                if (fora && erro.isEmpty())
                    erro = erro_abrir_;
            }
            if (!fora)
                renovar_bloco();
            separadas = local_->nao_enviadas();
        } catch (const ErroHistorico& e) {
            erro = QString::fromUtf8(e.what());
        }
#ifdef _WIN32
        // Under Wine a connection kept from an earlier attempt was seen not to find the page
        // the window had just queued: there the local file is opened afresh at each attempt.
        // Elsewhere the thread keeps its one connection.
        local_.reset();
#endif
        // Every minute while something waits; idle otherwise.
        if (pendentes > 0 && !relogio_->isActive())
            relogio_->start();
        else if (pendentes == 0)
            relogio_->stop();
        if (recusada)
            QTimer::singleShot(INTERVALO_RECUSA_MS, this, [this] { enviar(); });
        // Emitted on the window's thread, if the window's object is still there.
        std::lock_guard l(ponte_->mutex);
        if (EnvioEmSegundoPlano* dono = ponte_->dono; dono && !parando_)
            QMetaObject::invokeMethod(
                dono,
                [dono, pendentes, fora, erro, lista, separadas] {
                    emit dono->estado(pendentes, fora, erro);
                    if (!lista.empty())
                        emit dono->conflitos(lista);
                    emit dono->nao_enviadas(separadas.quantas, separadas.motivo);
                },
                Qt::QueuedConnection);
    }

    void reenviar() {
        if (parando_)
            return;
        try {
            if (!local_)
                local_ = std::make_unique<Historico>(arquivo_, espera_ms_, Reparo::Nunca);
            local_->reenviar_separadas();
        } catch (const ErroHistorico&) {
            // Told by the attempt that follows, which reads the same file.
        }
        enviar();
    }

    void encerrar() {
        if (relogio_)
            relogio_->stop();
        fechar_servidor();
        local_.reset();
    }

    // From the window's thread: cut a call in progress and send nothing more.
    void abandonar() {
        parando_ = true;
        std::lock_guard l(mutex_);
        if (remoto_)
            remoto_->interromper();
    }

private:
    // The numbers the server keeps for this computer, for an outage: renewed once a run, and
    // topped up once one was used. A failure here is the next attempt's to tell.
    void renovar_bloco() {
        BlocoNumeros b = local_->bloco();
        // With the server's connection open it costs little, and keeps the block after the
        // numbers the other computers issue.
        if (bloco_renovado_ && std::ssize(b.numeros) >= TAMANHO_BLOCO && !remoto_)
            return;
        if (!servidor_aberto())
            return;
        b.sessao = sessao_do_bloco(arquivo_);
        try {
            const std::vector<long long> todos =
                remoto_->reservar_bloco(b.sessao, b.numeros, TAMANHO_BLOCO);
            std::vector<long long> novos;
            for (const long long n : todos)
                if (std::find(b.numeros.begin(), b.numeros.end(), n) == b.numeros.end())
                    novos.push_back(n);
            // Kept here but no longer the server's for this computer (another page took it).
            std::vector<long long> perdidos;
            for (const long long n : b.numeros)
                if (std::find(todos.begin(), todos.end(), n) == todos.end())
                    perdidos.push_back(n);
            local_->retirar_do_bloco(perdidos);
            local_->acrescentar_ao_bloco(b.sessao, novos);
            bloco_renovado_ = true;
        } catch (const ErroForaDoAr&) {
            fechar_servidor();
        } catch (const ErroHistorico&) {
        }
    }

    bool servidor_aberto() {
        if (remoto_)
            return true;
        try {
            auto h = std::make_unique<Historico>(servidor_, senha_, espera_ms_);
            std::lock_guard l(mutex_);
            remoto_ = std::move(h);
            erro_abrir_.clear();
            return true;
        } catch (const ErroHistorico& e) {
            erro_abrir_ = QString::fromUtf8(e.what());
            return false;
        }
    }
    void fechar_servidor() {
        std::unique_ptr<Historico> h;
        {
            std::lock_guard l(mutex_);
            h = std::move(remoto_);
        }
    }

    std::shared_ptr<PonteEnvio> ponte_;
    QString arquivo_;
    Servidor servidor_;
    QString senha_;
    int espera_ms_;
    QTimer* relogio_ = nullptr;
    std::unique_ptr<Historico> local_;
    std::mutex mutex_; // remoto_, against abandonar()
    std::unique_ptr<Historico> remoto_;
    QString erro_abrir_;
    bool bloco_renovado_ = false;
    std::atomic<bool> parando_{false};
};

EnvioEmSegundoPlano::EnvioEmSegundoPlano(const QString& arquivo_local, const Servidor& servidor,
                                         const QString& senha, int espera_ms, QObject* parent)
    : QObject(parent) {
    qRegisterMetaType<std::vector<Conflito>>();
    ponte_ = std::make_shared<PonteEnvio>();
    ponte_->dono = this;
    fio_ = new QThread;
    fio_->setObjectName(QStringLiteral("envio-historico"));
    trabalho_ = new Trabalho(ponte_, arquivo_local, servidor, senha, espera_ms);
    trabalho_->moveToThread(fio_);
    QObject::connect(fio_, &QThread::finished, trabalho_, &QObject::deleteLater);
    fio_->start();
    QMetaObject::invokeMethod(
        trabalho_, [t = trabalho_] { t->iniciar(); }, Qt::QueuedConnection);
}

EnvioEmSegundoPlano::~EnvioEmSegundoPlano() {
    parar();
}

void EnvioEmSegundoPlano::enviar_agora() {
    if (trabalho_)
        QMetaObject::invokeMethod(
            trabalho_, [t = trabalho_] { t->enviar(); }, Qt::QueuedConnection);
}

void EnvioEmSegundoPlano::reenviar_separadas() {
    if (trabalho_)
        QMetaObject::invokeMethod(
            trabalho_, [t = trabalho_] { t->reenviar(); }, Qt::QueuedConnection);
}

void EnvioEmSegundoPlano::parar() {
    if (!fio_)
        return;
    {
        std::lock_guard l(ponte_->mutex);
        ponte_->dono = nullptr;
    }
    Trabalho* t = trabalho_;
    trabalho_ = nullptr;
    QMetaObject::invokeMethod(
        t,
        [t] {
            t->encerrar();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // A send in progress ends by itself within its deadline; closing does not wait that long.
    if (!fio_->wait(ESPERA_PARAR_MS / 2)) {
        t->abandonar();
        if (!fio_->wait(ESPERA_PARAR_MS / 2)) {
            // Still stuck (a connection being made): left to end by itself, and to delete
            // itself then. Its signals go nowhere: the bridge is cut.
            QObject::connect(fio_, &QThread::finished, fio_, &QObject::deleteLater);
            fio_ = nullptr;
            return;
        }
    }
    delete fio_;
    fio_ = nullptr;
}

} // namespace medifolha::historico
