#include "app/assinatura_assincrona.h"

#include "mupdf/contexto.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace medifolha {

using namespace std::chrono_literals;

// One job and who hears of it. `receptor` is cleared, under the lock, when the object goes.
struct AssinaturaAssincrona::Estado {
    std::function<void()> trabalho;
    std::function<void()> pronto;
    std::mutex trava;
    AssinaturaAssincrona* receptor = nullptr;
    bool entregue = false;
};

namespace {

using Estado = AssinaturaAssincrona::Estado;

// The one worker of the process and its queue. Never destroyed: a job may still be finishing
// while the process's statics are torn down.
struct Trabalhador {
    std::mutex trava;
    std::condition_variable mudou;
    std::deque<std::shared_ptr<Estado>> fila;
    bool iniciado = false;
};

Trabalhador& trabalhador() {
    static Trabalhador* t = new Trabalhador;
    return *t;
}

std::atomic<bool> segurado{false};

// The longest the worker sleeps without looking at its queue again; every job wakes it.
constexpr auto OLHAR_DE_NOVO = 500ms;

[[noreturn]] void trabalhar(Trabalhador& t) {
    for (;;) {
        std::shared_ptr<Estado> estado;
        {
            std::unique_lock trava(t.trava);
            while (t.fila.empty())
                t.mudou.wait_for(trava, OLHAR_DE_NOVO);
            estado = std::move(t.fila.front());
            t.fila.pop_front();
        }
        while (segurado.load())
            std::this_thread::sleep_for(5ms);
        try {
            estado->trabalho();
        } catch (const std::exception& e) {
            std::cerr << "Medifolha: assinatura: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "Medifolha: assinatura: falha desconhecida" << std::endl;
        }
        const std::lock_guard trava(estado->trava);
        if (AssinaturaAssincrona* receptor = estado->receptor)
            QMetaObject::invokeMethod(
                receptor, [receptor, estado] { receptor->entregar(estado); }, Qt::QueuedConnection);
    }
}

} // namespace

AssinaturaAssincrona::AssinaturaAssincrona(QObject* pai) : QObject(pai) {}

namespace {

// Started at the first signature, not with the window: a system out of threads still opens it.
void iniciar(Trabalhador& t) {
    const std::lock_guard trava(t.trava);
    if (t.iniciado)
        return;
    try {
        // Cloned here, on the thread that owns the base context, as MuPDF asks.
        std::thread([&t, clone = mupdf::clonar_contexto()]() mutable {
            mupdf::adotar_contexto(std::move(clone));
            trabalhar(t);
        }).detach();
    } catch (const std::system_error& e) {
        throw std::runtime_error(
            QStringLiteral("o sistema não permitiu iniciar a tarefa que assina (%1)")
                .arg(QString::fromLocal8Bit(e.what()))
                .toStdString());
    }
    t.iniciado = true;
}

} // namespace

AssinaturaAssincrona::~AssinaturaAssincrona() {
    if (atual_) {
        const std::lock_guard trava(atual_->trava);
        atual_->receptor = nullptr;
    }
}

void AssinaturaAssincrona::segurar(bool s) {
    segurado.store(s);
}

bool AssinaturaAssincrona::executar(std::function<void()> trabalho, std::function<void()> pronto) {
    if (atual_)
        return false;
    Trabalhador& t = trabalhador();
    iniciar(t);
    auto estado = std::make_shared<Estado>();
    estado->trabalho = std::move(trabalho);
    estado->pronto = std::move(pronto);
    estado->receptor = this;
    atual_ = estado;
    {
        const std::lock_guard trava(t.trava);
        t.fila.push_back(std::move(estado));
    }
    t.mudou.notify_all();
    emit ocupacao_mudou(true);
    return true;
}

void AssinaturaAssincrona::entregar(const std::shared_ptr<Estado>& estado) {
    if (estado != atual_ || estado->entregue)
        return;
    estado->entregue = true;
    atual_.reset();
    emit ocupacao_mudou(false);
    if (estado->pronto)
        estado->pronto();
    if (prazo_fechar_ && !atual_) {
        // The answer the closing window waited for is in: it closes, later, not from inside
        // this answer's own handler.
        delete prazo_fechar_;
        prazo_fechar_ = nullptr;
        pode_fechar_ = true;
        QTimer::singleShot(0, janela_, [janela = janela_] { janela->close(); });
    }
}

void AssinaturaAssincrona::segurar_fechamento(QWidget* janela, std::chrono::milliseconds limite) {
    janela_ = janela;
    limite_fechar_ = limite;
    janela_->installEventFilter(this);
}

bool AssinaturaAssincrona::eventFilter(QObject* alvo, QEvent* evento) {
    if (alvo != janela_ || evento->type() != QEvent::Close || pode_fechar_ || !atual_)
        return QObject::eventFilter(alvo, evento);
    // A file being signed is not cut off halfway, and its record is made before the window
    // goes; the answer closes the window when it comes.
    evento->ignore();
    if (!prazo_fechar_) {
        prazo_fechar_ = new QTimer(this);
        prazo_fechar_->setSingleShot(true);
        connect(prazo_fechar_, &QTimer::timeout, this, [this] {
            std::cerr << "Medifolha: a assinatura em andamento não terminou a tempo; a janela "
                         "fecha sem ela."
                      << std::endl;
            delete prazo_fechar_;
            prazo_fechar_ = nullptr;
            pode_fechar_ = true;
            janela_->close();
        });
        prazo_fechar_->start(limite_fechar_);
    }
    return true;
}

} // namespace medifolha
