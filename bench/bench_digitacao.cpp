// The time the window's thread spends while a person types.
//
// janela_refresh_numero_usado: one refresh of the real window (offscreen) whose number a
// prescription of its history already holds, the line under the picture saying so; to be set
// against render_only (bench_preview.cpp), the bare render.
//
// With the history on a private PostgreSQL server, reached directly (/0) or through a link
// that holds every packet 150 ms each way (/150, tests/support/proxy_lento), the real window:
// digitacao_tecla is one key typed into "Paciente:" (the name's completion asked), and
// digitacao_nome_e_historico a 21-letter name typed and the history window opened (Ctrl+H).
// Only the window's thread is timed: the answers that come later, off it, arrive while the
// timing is paused.
#include "app/consultas_historico.h"
#include "app/janela_historico.h"
#include "app/medifolha_app.h"
#include "historico/historico.h"
#include "janela_offscreen.h"
#include "receita_tipica.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#if MEDIFOLHA_BENCH_SERVIDOR
#include "app/banco_compartilhado.h"
#include "storage/dados.h"
#include "support/proxy_lento.h"
#include "support/servidor_postgres.h"
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace {

using medifolha::MedifolhaApp;
namespace historico = medifolha::historico;

// Runs the event loop until `pronto` (bounded).
bool esperar(const std::function<bool()>& pronto,
             std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    QElapsedTimer t;
    t.start();
    while (!pronto()) {
        if (t.elapsed() > limite.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A working folder of its own for one benchmark.
class Pasta {
public:
    Pasta() : anterior_(QDir::currentPath()) { QDir::setCurrent(pasta_.path()); }
    ~Pasta() { QDir::setCurrent(anterior_); }
    bool valida() const { return pasta_.isValid(); }

private:
    QTemporaryDir pasta_;
    QString anterior_;
};

void janela_refresh_numero_usado(benchmark::State& state) {
    medifolha::bench::garantir_aplicacao();
    Pasta pasta;
    if (!pasta.valida()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        historico::Historico h(QString::fromLatin1(historico::ARQUIVO_HISTORICO));
        for (int i = 1; i <= 200; ++i) {
            medifolha::documento::ConteudoPagina c = medifolha::bench::receita_tipica();
            c.numero = std::to_string(i);
            c.paciente = "Paciente " + std::to_string(i);
            h.registrar(c, {}, {historico::Evento::Tipo::Salvo, "/tmp/r.pdf", {}});
        }
    }
    QMainWindow janela;
    MedifolhaApp app(&janela, {}, std::make_unique<medifolha::bench::SemImpressoras>());
    auto* numero = qobject_cast<QLineEdit*>(app.entrada(QStringLiteral("Numero:")));
    auto* paciente = qobject_cast<QLineEdit*>(app.entrada(QStringLiteral("Paciente:")));
    numero->setText(QStringLiteral("150"));
    paciente->setText(QStringLiteral("Outra Pessoa"));
    app.atualizar_preview();
    // The line is there before the timing starts.
    if (!esperar([&] { return app.painel().situacao->toolTip().contains("Número já usado"); })) {
        state.SkipWithError("the number's line never came");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        paciente->setText(QStringLiteral("Outra Pessoa %1").arg(i++ % 2));
        app.atualizar_preview();
    }
}
BENCHMARK(janela_refresh_numero_usado)->Unit(benchmark::kMillisecond)->UseRealTime();

#if MEDIFOLHA_BENCH_SERVIDOR

void digitar(QWidget* alvo, const QString& texto) {
    for (const QChar ch : texto) {
        for (const QEvent::Type tipo : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent tecla(tipo, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(alvo, &tecla);
        }
    }
}

// A private server with two hundred patients, and the window of a computer set to use it,
// directly or through the slow link.
class ComServidor {
public:
    explicit ComServidor(int atraso_ms) {
        servidor_.criar_banco(QStringLiteral("clinica"));
        historico::Servidor onde{servidor_.host().toStdString(),
                                 servidor_.porta(),
                                 "clinica",
                                 servidor_.usuario().toStdString(),
                                 false,
                                 true};
        {
            historico::Historico h(onde, servidor_.senha());
            h.em_lote([&] {
                for (int i = 1; i <= 200; ++i) {
                    medifolha::documento::ConteudoPagina c = medifolha::bench::receita_tipica();
                    c.numero = std::to_string(i);
                    c.paciente =
                        (i % 2 ? "Maria Aparecida " : "Mariana Lopes ") + std::to_string(i);
                    h.registrar(c, {}, {historico::Evento::Tipo::Salvo, "/tmp/r.pdf", {}});
                }
            });
        }
        int porta = servidor_.porta();
        if (atraso_ms > 0) {
            proxy_.emplace(servidor_.porta(), std::chrono::milliseconds(atraso_ms));
            porta = proxy_->porta();
        }
        servidor_.gravar_senhas({QStringLiteral("%1:%2:*:%3:%4")
                                     .arg(servidor_.host())
                                     .arg(porta)
                                     .arg(servidor_.usuario(), servidor_.senha())});
        medifolha::armazenamento::Mapa m;
        medifolha::guardar_banco(m, {true, servidor_.host(), porta, QStringLiteral("clinica"),
                                     servidor_.usuario(), false, true});
        medifolha::armazenamento::Mapa ligados;
        for (const auto& [k, v] : m) {
            if (!v.empty())
                ligados[k] = v;
        }
        medifolha::armazenamento::gravar_dados(QStringLiteral("dados_salvos.json"), ligados);
        janela_ = std::make_unique<QMainWindow>();
        app_ = std::make_unique<MedifolhaApp>(janela_.get(), nullptr,
                                              std::make_unique<medifolha::bench::SemImpressoras>());
        janela_->show();
        QApplication::setActiveWindow(janela_.get());
        paciente_ = qobject_cast<QLineEdit*>(app_->entrada(QStringLiteral("Paciente:")));
        paciente_->setFocus();
        // Connected before the timing starts: what is measured is the typing.
        digitar(paciente_, QStringLiteral("Ma"));
        pronta_ =
            esperar([&] { return app_->preenchimento().completar_paciente->popup()->isVisible(); });
        limpar();
    }
    ~ComServidor() {
        app_.reset();
        janela_.reset();
    }
    bool pronta() const { return pronta_; }
    MedifolhaApp& app() { return *app_; }
    QLineEdit* paciente() { return paciente_; }
    // The answers of what was typed arrive, and the name goes.
    void limpar() {
        esperar([] { return false; }, std::chrono::milliseconds(400));
        app_->preenchimento().completar_paciente->popup()->hide();
        paciente_->clear();
    }

private:
    Pasta pasta_;
    medifolha::teste::ServidorPostgres servidor_;
    std::optional<medifolha::teste::ProxyLento> proxy_;
    std::unique_ptr<QMainWindow> janela_;
    std::unique_ptr<MedifolhaApp> app_;
    QLineEdit* paciente_ = nullptr;
    bool pronta_ = false;
};

void digitacao_tecla(benchmark::State& state) {
    medifolha::bench::garantir_aplicacao();
    std::optional<ComServidor> s;
    try {
        s.emplace(static_cast<int>(state.range(0)));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (!s->pronta()) {
        state.SkipWithError("the server never answered");
        return;
    }
    const QString nome = QStringLiteral("Maria Aparecida Santo");
    int i = 0;
    for (auto _ : state) {
        digitar(s->paciente(), QString(nome[i % nome.size()]));
        if (++i % nome.size() == 0) {
            state.PauseTiming();
            s->limpar();
            state.ResumeTiming();
        }
    }
}
// Fixed counts: between rounds the answers are waited for, untimed.
BENCHMARK(digitacao_tecla)
    ->Arg(0)
    ->Arg(150)
    ->Iterations(210)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void digitacao_nome_e_historico(benchmark::State& state) {
    medifolha::bench::garantir_aplicacao();
    std::optional<ComServidor> s;
    try {
        s.emplace(static_cast<int>(state.range(0)));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (!s->pronta()) {
        state.SkipWithError("the server never answered");
        return;
    }
    const QString nome = QStringLiteral("Maria Aparecida Santo");
    for (auto _ : state) {
        digitar(s->paciente(), nome);
        s->app().historico().abrir_historico();
        state.PauseTiming();
        medifolha::JanelaHistorico* w = s->app().historico().janela;
        if (!w) {
            state.SkipWithError("no history window");
            break;
        }
        if (!esperar([&] { return w->lista->count() > 0; })) {
            state.SkipWithError("the history window had nothing");
            break;
        }
        w->reject();
        s->limpar();
        state.ResumeTiming();
    }
}
BENCHMARK(digitacao_nome_e_historico)
    ->Arg(0)
    ->Arg(150)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif

} // namespace
