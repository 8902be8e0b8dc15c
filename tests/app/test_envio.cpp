// Handing jobs and list requests to the print service off the GUI thread: when no thread can be
// started, when the service does not answer, and when the window is closed meanwhile.
#include "app/impressao_assincrona.h"
#include "app/seletor_impressoras.h"
#include "support/aguardar.h"
#include "support/janela.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace medifolha;
using namespace medifolha::teste;
using namespace std::chrono_literals;

namespace {

// A print service whose calls wait until the test lets them go, counting how many run at once.
class ServicoRetido : public saida::ServicoImpressao {
public:
    struct Estado {
        std::mutex trava;
        std::condition_variable mudou;
        bool liberado = false;
        int em_curso = 0, maximo = 0, listas = 0, envios = 0;
        saida::ListaImpressoras lista{{"recepcao"}, "recepcao", {}};
        void liberar() {
            {
                const std::lock_guard t(trava);
                liberado = true;
            }
            mudou.notify_all();
        }
    };
    explicit ServicoRetido(std::shared_ptr<Estado> e) : e_(std::move(e)) {}

    saida::ListaImpressoras listar_impressoras() override {
        esperar([this] { ++e_->listas; });
        return e_->lista;
    }
    saida::ResultadoEnvio enviar_pdf(const std::string&, const std::string&) override {
        esperar([this] { ++e_->envios; });
        return {true, {}};
    }

private:
    template <class F> void esperar(F contar) {
        std::unique_lock t(e_->trava);
        contar();
        e_->maximo = std::max(e_->maximo, ++e_->em_curso);
        e_->mudou.wait(t, [this] { return e_->liberado; });
        --e_->em_curso;
    }
    std::shared_ptr<Estado> e_;
};

// Lets every held call go at the end of a test, whatever happened, so no thread is left waiting.
struct Liberar {
    std::shared_ptr<ServicoRetido::Estado> e;
    ~Liberar() { e->liberar(); }
};

int ler(ServicoRetido::Estado& e, int ServicoRetido::Estado::*campo) {
    const std::lock_guard t(e.trava);
    return e.*campo;
}

// Opening the list again and again while the service does not answer starts no second request;
// one more read follows the answer, and that is all.
TEST(Envio, ListaDeImpressorasUmPedidoPorVez) {
    DiretorioDeTrabalho dir;
    auto estado = std::make_shared<ServicoRetido::Estado>();
    const Liberar liberar{estado};
    Janela j(std::make_unique<ServicoRetido>(estado), false);
    auto* seletor = qobject_cast<SeletorImpressoras*>(j.app->comandos().impressoras);
    ASSERT_NE(seletor, nullptr);
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    ASSERT_TRUE(aguardar([&] { return ler(*estado, &ServicoRetido::Estado::listas) == 1; }));

    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(seletor->lineEdit(), Qt::Key_Space);
        QTest::qWait(20);
        seletor->hidePopup();
    }
    EXPECT_EQ(ler(*estado, &ServicoRetido::Estado::listas), 1);
    EXPECT_TRUE(seletor->carregando());

    estado->liberar();
    ASSERT_TRUE(aguardar([&] { return !seletor->carregando(); }));
    EXPECT_EQ(ler(*estado, &ServicoRetido::Estado::listas), 2);
    EXPECT_EQ(ler(*estado, &ServicoRetido::Estado::maximo), 1);
    EXPECT_EQ(seletor->currentText(), "recepcao");
}

// Closing the window while a job is being handed over waits for its answer, saying so; the
// answer is shown, and then the window closes.
TEST(Envio, FecharAJanelaEsperaOTrabalhoEmAndamento) {
    DiretorioDeTrabalho dir;
    auto estado = std::make_shared<ServicoRetido::Estado>();
    const Liberar liberar{estado};
    estado->liberado = true; // the list comes at once
    Janela j(std::make_unique<ServicoRetido>(estado));
    {
        const std::lock_guard t(estado->trava);
        estado->liberado = false; // the job waits
    }
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(aguardar([&] { return ler(*estado, &ServicoRetido::Estado::envios) == 1; }));

    j.janela->close();
    QTest::qWait(50);
    EXPECT_TRUE(j.janela->isVisible()) << "the window closed with a job on its way";
    const auto* espera = j.janela->findChild<QDialog*>("espera_impressao");
    ASSERT_NE(espera, nullptr);
    EXPECT_TRUE(espera->isVisible());
    const auto* texto = espera->findChild<QLabel*>();
    ASSERT_NE(texto, nullptr);
    EXPECT_TRUE(texto->text().contains("Aguardando o serviço de impressão"))
        << texto->text().toStdString();
    EXPECT_TRUE(texto->text().contains("“recepcao”")) << texto->text().toStdString();

    estado->liberar();
    ASSERT_TRUE(aguardar([&] { return !j.janela->isVisible(); }));
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Documento enviado para: recepcao");
}

// A job on its way holds printing (its action, its button, the menu's line) and nothing else;
// its answer lets it go.
TEST(Envio, TrabalhoACaminhoSeguraSoOImprimir) {
    DiretorioDeTrabalho dir;
    auto estado = std::make_shared<ServicoRetido::Estado>();
    const Liberar liberar{estado};
    estado->liberado = true; // the list comes at once
    Janela j(std::make_unique<ServicoRetido>(estado));
    {
        const std::lock_guard t(estado->trava);
        estado->liberado = false; // the job waits
    }
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(aguardar([&] { return ler(*estado, &ServicoRetido::Estado::envios) == 1; }));
    EXPECT_TRUE(j.app->emissao().imprimindo());
    EXPECT_FALSE(j.app->acoes().imprimir->isEnabled());
    EXPECT_FALSE(j.app->comandos().imprimir->isEnabled());
    EXPECT_TRUE(j.app->acoes().salvar->isEnabled());
    EXPECT_TRUE(j.app->comandos().salvar->isEnabled());
    // A second click does nothing while it waits.
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);

    estado->liberar();
    ASSERT_TRUE(j.aguardar_impressao());
    EXPECT_FALSE(j.app->emissao().imprimindo());
    EXPECT_TRUE(j.app->acoes().imprimir->isEnabled());
    ASSERT_TRUE(aguardar([&] { return !j.dialogos.caixas.empty(); }));
    QTest::qWait(50);
    EXPECT_EQ(ler(*estado, &ServicoRetido::Estado::envios), 1);
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Documento enviado para: recepcao");
}

// A service that never answers holds the closing only as long as the bound, and the person is
// told which job may not have printed.
TEST(Envio, FecharAJanelaEsperaNoMaximoOLimite) {
    DiretorioDeTrabalho dir;
    auto estado = std::make_shared<ServicoRetido::Estado>();
    const Liberar liberar{estado};
    estado->liberado = true;
    Janela j(std::make_unique<ServicoRetido>(estado));
    {
        const std::lock_guard t(estado->trava);
        estado->liberado = false;
    }
    auto* envio = j.app->findChild<ImpressaoAssincrona*>();
    ASSERT_NE(envio, nullptr);
    envio->segurar_fechamento(
        j.janela.get(),
        [&](const QString& texto) {
            j.dialogos.caixas.push_back({Interacao::Tipo::Aviso, "Aviso", texto});
        },
        300ms);
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    QTest::mouseClick(j.app->comandos().imprimir, Qt::LeftButton);
    ASSERT_TRUE(aguardar([&] { return ler(*estado, &ServicoRetido::Estado::envios) == 1; }));

    j.janela->close();
    EXPECT_TRUE(j.janela->isVisible());
    ASSERT_TRUE(aguardar([&] { return !j.janela->isVisible(); }));
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_TRUE(j.dialogos.caixas[0].texto.contains("“recepcao” pode não ter sido impresso"))
        << j.dialogos.caixas[0].texto.toStdString();
}

// No thread can be started (the user's process limit reached): the window still opens, the
// chooser says the service did not answer, and printing shows an "Erro" box and leaves the
// button working. A limit on processes binds only an ordinary user, so the window runs in a
// child process of this test as "nobody".
constexpr char FILHO[] = "MEDIFOLHA_TESTE_SEM_FIOS";

TEST(Envio, SemFiosAJanelaAbreEImprimirDizPorque) {
    if (!std::getenv(FILHO)) {
        const pid_t filho = fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            setenv(FILHO, "1", 1);
            // The leak checker stops the process with a thread of its own at exit, which this
            // limit forbids: in the child it would only fail for that.
            std::string opcoes = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
            setenv("ASAN_OPTIONS",
                   (opcoes + (opcoes.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            const char* argv[] = {"/proc/self/exe",
                                  "--gtest_filter=Envio.SemFiosAJanelaAbreEImprimirDizPorque",
                                  nullptr};
            execv("/proc/self/exe", const_cast<char**>(argv));
            _exit(4);
        }
        int estado = 0;
        const bool terminou =
            aguardar([&] { return waitpid(filho, &estado, WNOHANG) == filho; }, 120s);
        if (!terminou) {
            kill(filho, SIGKILL);
            waitpid(filho, &estado, 0);
        }
        ASSERT_TRUE(terminou) << "the child did not end";
        ASSERT_TRUE(WIFEXITED(estado)) << "the child was killed by signal " << WTERMSIG(estado);
        EXPECT_EQ(WEXITSTATUS(estado), 0) << "the child test failed (see its output above)";
        return;
    }

    DiretorioDeTrabalho dir;
    const rlimit nenhum{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &nenhum), 0);
    ImpressaoFixa::Estado impressoras;
    impressoras.lista = {{"recepcao"}, "recepcao", {}};
    std::optional<Janela> j;
    j.emplace(std::make_unique<ImpressaoFixa>(&impressoras));
    auto* seletor = qobject_cast<SeletorImpressoras*>(j->app->comandos().impressoras);
    ASSERT_NE(seletor, nullptr);
    EXPECT_EQ(seletor->lineEdit()->placeholderText(), "O serviço de impressão não respondeu");
    EXPECT_TRUE(seletor->lineEdit()->toolTip().contains("o sistema não permitiu iniciar"))
        << seletor->lineEdit()->toolTip().toStdString();

    seletor->setEditText("recepcao");
    j->app->emissao().imprimir();
    EXPECT_TRUE(j->app->comandos().imprimir->isEnabled());
    ASSERT_TRUE(aguardar([&] { return !j->dialogos.caixas.empty(); }));
    EXPECT_EQ(j->dialogos.caixas[0].titulo, "Erro");
    EXPECT_TRUE(j->dialogos.caixas[0].texto.startsWith(
        "Erro ao processar impressão: o sistema não permitiu iniciar o envio"))
        << j->dialogos.caixas[0].texto.toStdString();
    EXPECT_TRUE(j->app->comandos().imprimir->isEnabled());
    EXPECT_TRUE(impressoras.enviados.empty());
}

} // namespace
