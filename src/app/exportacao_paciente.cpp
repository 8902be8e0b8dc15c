#include "app/exportacao_paciente.h"

#include "app/trabalho_em_segundo_plano.h"
#include "arquivo/arquivo.h"
#include "historico/historico.h"

#include <QByteArrayView>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace medifolha {

namespace {

// Pages read ahead of the worker: enough to keep it busy, few enough that a long history is
// never all in memory at once.
constexpr std::size_t ADIANTADAS = 3;

} // namespace

// Shared by the window's thread and the worker.
struct ExportacaoPaciente::Estado {
    std::mutex trava;
    std::condition_variable mudou;
    std::deque<documento::ConteudoPagina> fila;
    bool cancelada = false;
    // The file is being written: too late to cancel, the end comes as it is.
    bool gravando = false;
    // Told of progress while it lives; cleared (under `trava`) by its destructor.
    ExportacaoPaciente* dono = nullptr;

    // From the worker: runs `f` on the window's thread, if the owner is still there then.
    template <class F> void avisar(F f) {
        const std::lock_guard t(trava);
        if (dono)
            QMetaObject::invokeMethod(
                dono, [d = dono, f = std::move(f)] { f(d); }, Qt::QueuedConnection);
    }
};

ExportacaoPaciente::ExportacaoPaciente(std::vector<std::int64_t> ids, Ler ler, QString destino,
                                       QObject* pai)
    : QObject(pai), ids_(std::move(ids)), ler_(std::move(ler)), destino_(std::move(destino)),
      estado_(std::make_shared<Estado>()) {
    estado_->dono = this;
}

ExportacaoPaciente::~ExportacaoPaciente() {
    {
        const std::lock_guard t(estado_->trava);
        estado_->cancelada = true;
        estado_->dono = nullptr;
    }
    estado_->mudou.notify_all();
}

void ExportacaoPaciente::iniciar() {
    const int total = this->total();
    const QString destino = destino_;
    trabalhar_em_segundo_plano([e = estado_, total, destino] {
        std::vector<std::vector<unsigned char>> paginas;
        paginas.reserve(static_cast<std::size_t>(total));
        QString erro;
        try {
            for (int i = 0; i < total; ++i) {
                documento::ConteudoPagina conteudo;
                {
                    std::unique_lock t(e->trava);
                    // Woken by each page read and by a cancel; the bound covers a lost wake-up
                    // and the process's end.
                    while (!e->cancelada && e->fila.empty() && !parar_trabalhos())
                        e->mudou.wait_for(t, std::chrono::milliseconds(500));
                    if (e->cancelada || e->fila.empty())
                        return;
                    conteudo = std::move(e->fila.front());
                    e->fila.pop_front();
                }
                paginas.push_back(documento::compor_pagina(conteudo));
                if (parar_trabalhos())
                    return;
                e->avisar([feitas = i + 1](ExportacaoPaciente* d) { d->receber_pagina(feitas); });
            }
            const std::vector<unsigned char> pdf = documento::juntar_pdfs(paginas);
            {
                const std::lock_guard t(e->trava);
                if (e->cancelada)
                    return;
                e->gravando = true;
            }
            arquivo::gravar(destino,
                            QByteArrayView(reinterpret_cast<const char*>(pdf.data()),
                                           static_cast<qsizetype>(pdf.size())),
                            arquivo::Tipo::Usuario);
        } catch (const std::exception& falha) {
            erro = QString::fromUtf8(falha.what());
        }
        e->avisar([erro](ExportacaoPaciente* d) { d->acabar(erro, false); });
    });
    emit progresso(0, total);
    ler_proxima();
}

void ExportacaoPaciente::ler_proxima() {
    if (terminada_ || lendo_ || lidas_ >= ids_.size())
        return;
    {
        const std::lock_guard t(estado_->trava);
        if (estado_->fila.size() >= ADIANTADAS)
            return; // the worker asks for more as it takes them
    }
    lendo_ = true;
    // At the next turn of the event loop: the window handles its events between two reads.
    QTimer::singleShot(0, this, [this] {
        lendo_ = false;
        if (terminada_)
            return;
        documento::ConteudoPagina conteudo;
        try {
            conteudo = ler_(ids_[lidas_]);
        } catch (const std::exception& falha) {
            {
                const std::lock_guard t(estado_->trava);
                estado_->cancelada = true;
            }
            estado_->mudou.notify_all();
            acabar(QString::fromUtf8(falha.what()), false);
            return;
        }
        ++lidas_;
        {
            const std::lock_guard t(estado_->trava);
            estado_->fila.push_back(std::move(conteudo));
        }
        estado_->mudou.notify_all();
        ler_proxima();
    });
}

void ExportacaoPaciente::receber_pagina(int feitas) {
    if (terminada_)
        return;
    feitas_ = feitas;
    emit progresso(feitas_, total());
    ler_proxima();
}

void ExportacaoPaciente::cancelar() {
    if (terminada_)
        return;
    {
        const std::lock_guard t(estado_->trava);
        if (estado_->gravando)
            return;
        estado_->cancelada = true;
    }
    estado_->mudou.notify_all();
    acabar({}, true);
}

void ExportacaoPaciente::acabar(const QString& erro, bool cancelada) {
    if (terminada_)
        return;
    terminada_ = true;
    emit terminou(erro, cancelada);
}

} // namespace medifolha
