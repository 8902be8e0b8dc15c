// The history shared by the practice's computers, from the window: its settings section (by
// keyboard, saved without a password), "Testar conexão" against a private PostgreSQL server,
// numbers decided by the server for two windows at once, a server that stops answering, the
// history window and the name completion on the server, and a server newer than the program.
#include "app/banco_compartilhado.h"
#include "app/janela_historico.h"
#include "app/modelos_texto.h"
#include "app/receitas_emitidas.h"
#include "app/salvar_assinado.h"
#include "historico/apoio_historico.h"
#include "historico/historico.h"
#include "historico/pendentes.h"
#include "historico/servidor.h"
#include "settings/configuracoes.h"
#include "settings/secao_banco.h"
#include "storage/dados.h"
#include "support/fecha_modal.h"
#include "support/historico_janela.h"
#include "support/janela.h"
#include "support/proxy_lento.h"
#include "support/servidor_postgres.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// The label that names `entrada` for a screen reader and gives it its mnemonic.
QLabel* rotulo_de(QWidget* dialogo, QWidget* entrada) {
    for (QLabel* l : dialogo->findChildren<QLabel*>()) {
        if (l->buddy() == entrada)
            return l;
    }
    return nullptr;
}

class ConfiguracoesDoBanco : public ::testing::Test {
protected:
    DialogoConfiguracoes* abrir() {
        j.janela->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        j.app->configuracoes().abrir_configuracoes();
        auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            QApplication::setActiveWindow(d);
        }
        return d;
    }
    // Tab from the focused widget; the widget it lands on.
    static QWidget* tab() {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    }
    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(ConfiguracoesDoBanco, DesligadaPorPadraoETodoCampoPeloTeclado) {
    DialogoConfiguracoes* d = abrir();
    ASSERT_NE(d, nullptr);
    SecaoBanco* s = d->secao_banco;
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->caixa_ligado->isChecked());
    EXPECT_EQ(s->ent_porta->text(), "5432");
    for (QWidget* w : std::initializer_list<QWidget*>{s->ent_servidor, s->ent_porta, s->ent_banco,
                                                      s->ent_usuario, s->caixa_verificar,
                                                      s->botao_testar, s->caixa_sem_criptografia})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    // Encrypted unless a person allows plain text, in so many words.
    EXPECT_FALSE(s->caixa_sem_criptografia->isChecked());
    EXPECT_TRUE(s->caixa_sem_criptografia->text().contains(QStringLiteral("sem criptografia")));
    EXPECT_TRUE(s->caixa_sem_criptografia->text().contains(QStringLiteral("texto legível")));

    // From the signing section's last control, Tab goes into this section; Space turns it on,
    // and then every field follows in the order of the screen.
    d->secao_assinatura->caixa_formato_pbad->setEnabled(true);
    d->secao_assinatura->caixa_formato_pbad->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(tab(), s->caixa_ligado);
    QTest::keyClick(s->caixa_ligado, Qt::Key_Space);
    EXPECT_TRUE(s->caixa_ligado->isChecked());
    const struct {
        QLineEdit* entrada;
        const char* nome;
        const char* rotulo;
        const char* digitado;
    } campos[] = {{s->ent_servidor, "Servidor", "Ser&vidor:", "servidor.clinica.local"},
                  {s->ent_porta, "Porta", "P&orta:", "6543"},
                  {s->ent_banco, "Banco de dados", "&Banco de dados:", "clinica"},
                  {s->ent_usuario, "Usuário", "Usuár&io:", "recepcao"}};
    for (const auto& c : campos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(tab(), c.entrada);
        EXPECT_EQ(c.entrada->accessibleName(), QString::fromUtf8(c.nome));
        QLabel* r = rotulo_de(d, c.entrada);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->text(), QString::fromUtf8(c.rotulo));
        QTest::keyClick(c.entrada, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(c.entrada, QString::fromUtf8(c.digitado));
        EXPECT_EQ(c.entrada->text(), QString::fromUtf8(c.digitado));
        // The dialog scrolls: what has the focus is in sight.
        const QRect visivel = d->rolagem->viewport()->rect();
        const QRect onde(c.entrada->mapTo(d->rolagem->viewport(), QPoint(0, 0)), c.entrada->size());
        EXPECT_TRUE(visivel.contains(onde)) << onde.y() << " of " << visivel.height();
    }
    ASSERT_EQ(tab(), s->caixa_verificar);
    QTest::keyClick(s->caixa_verificar, Qt::Key_Space);
    EXPECT_EQ(tab(), s->botao_testar);
    ASSERT_EQ(tab(), s->caixa_sem_criptografia);
    // Only digits make a port.
    s->ent_porta->clear();
    QTest::keyClicks(s->ent_porta, "54x32");
    EXPECT_EQ(s->ent_porta->text(), "5432");

    const DadosBanco b = d->banco();
    EXPECT_TRUE(b.ligado);
    EXPECT_EQ(b.servidor, "servidor.clinica.local");
    EXPECT_EQ(b.porta, 5432);
    EXPECT_EQ(b.banco, "clinica");
    EXPECT_EQ(b.usuario, "recepcao");
    EXPECT_TRUE(b.verificar_certificado);
    EXPECT_FALSE(b.sem_criptografia);
    EXPECT_TRUE(d->alterado());
}

TEST_F(ConfiguracoesDoBanco, SalvoEReabertoSemSenhaEDesligadoNaoDeixaChave) {
    const struct {
        const char* caso;
        DadosBanco banco;
        armazenamento::Mapa esperado; // the shared history's keys in the file
    } casos[] = {
        {"ligado, porta própria",
         {true, "10.0.0.5", 6000, "clinica", "sala1", true},
         {{"banco_compartilhado", "1"},
          {"banco_servidor", "10.0.0.5"},
          {"banco_porta", "6000"},
          {"banco_nome", "clinica"},
          {"banco_usuario", "sala1"},
          {"banco_verificar_certificado", "1"}}},
        {"ligado, porta de sempre",
         {true, "servidor", 5432, "clinica", "recepcao", false},
         {{"banco_compartilhado", "1"},
          {"banco_servidor", "servidor"},
          {"banco_nome", "clinica"},
          {"banco_usuario", "recepcao"}}},
        {"sem criptografia permitida",
         {true, "servidor", 5432, "clinica", "recepcao", false, true},
         {{"banco_compartilhado", "1"},
          {"banco_servidor", "servidor"},
          {"banco_nome", "clinica"},
          {"banco_usuario", "recepcao"},
          {"banco_sem_criptografia", "1"}}},
        {"desligado e vazio", {}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        DialogoConfiguracoes* d = abrir();
        ASSERT_NE(d, nullptr);
        SecaoBanco* s = d->secao_banco;
        s->caixa_ligado->setChecked(c.banco.ligado);
        s->ent_servidor->setText(c.banco.servidor);
        s->ent_porta->setText(QString::number(c.banco.porta));
        s->ent_banco->setText(c.banco.banco);
        s->ent_usuario->setText(c.banco.usuario);
        s->caixa_verificar->setChecked(c.banco.verificar_certificado);
        s->caixa_sem_criptografia->setChecked(c.banco.sem_criptografia);
        // A password typed this run stays in memory only.
        s->guardar_senha("segredo-da-sala");
        QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
        EXPECT_EQ(j.app->configuracoes().janela, nullptr);

        const QByteArray bruto = ler_arquivo("dados_salvos.json");
        EXPECT_FALSE(bruto.contains("segredo-da-sala"));
        EXPECT_FALSE(bruto.contains("senha"));
        armazenamento::Mapa do_banco;
        for (const auto& [chave, valor] : armazenamento::carregar_dados("dados_salvos.json")) {
            if (chave.starts_with("banco_"))
                do_banco[chave] = valor;
        }
        EXPECT_EQ(do_banco, c.esperado);
        EXPECT_EQ(banco_de(armazenamento::carregar_dados("dados_salvos.json")), c.banco);

        // Read back as saved.
        d = abrir();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->banco(), c.banco);
        EXPECT_FALSE(d->alterado());
        d->close();
    }
}

// ---- against a private PostgreSQL server ----

// Types `texto` key by key, accented letters included (keyClicks takes ASCII only).
void digitar(QWidget* alvo, const QString& texto) {
    for (const QChar ch : texto) {
        for (const QEvent::Type tipo : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent tecla(tipo, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(alvo, &tecla);
        }
    }
}

// Runs `f` with `pasta` as the working folder: each window is a computer with its own folder.
template <class F> auto na_pasta(const QString& pasta, F&& f) {
    const QString antes = QDir::currentPath();
    QDir::setCurrent(pasta);
    struct Volta {
        QString p;
        ~Volta() { QDir::setCurrent(p); }
    } volta{antes};
    return f();
}

// While it lives, a password dialog that comes is refused at once and counted.
class SemSenhaPedida {
public:
    SemSenhaPedida() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<DialogoSegredo*>(QApplication::activeModalWidget())) {
                ++pedidas;
                d->reject();
            }
        });
        timer_.start();
    }
    int pedidas = 0;

private:
    QTimer timer_;
};

class ComServidor : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString falta = ServidorPostgres::falta(); !falta.isEmpty())
            GTEST_SKIP() << falta.toStdString();
        servidor = std::make_unique<ServidorPostgres>();
        servidor->criar_banco(QStringLiteral("clinica"));
        // The password file libpq reads while the server lives (never the user's own).
        servidor->gravar_senhas({linha_senha(servidor->senha())});
        // A stopped server is taken for away after this, not the window's five seconds.
        espera_antes = MedifolhaApp::espera_servidor_ms;
        MedifolhaApp::espera_servidor_ms = 1500;
    }
    void TearDown() override {
        janelas.clear();
        MedifolhaApp::espera_servidor_ms = espera_antes;
        // Destroying it stops it by its PID, SIGSTOPped or not.
        servidor.reset();
    }
    QString linha_senha(const QString& senha) const {
        return QStringLiteral("%1:%2:*:%3:%4")
            .arg(servidor->host())
            .arg(servidor->porta())
            .arg(servidor->usuario(), senha);
    }
    DadosBanco banco(const QString& nome = QStringLiteral("clinica")) const {
        // The test's server offers no TLS: plain text is allowed, as a person would allow it.
        return {true, servidor->host(),    porta_janela ? porta_janela : servidor->porta(),
                nome, servidor->usuario(), false,
                true};
    }
    historico::Servidor onde(const QString& nome = QStringLiteral("clinica")) const {
        return servidor_de(banco(nome));
    }
    // A window in `pasta` with the shared history on: a computer of the practice.
    Janela& abrir(const QString& pasta, const QString& nome = QStringLiteral("clinica")) {
        return *na_pasta(pasta, [&] {
            armazenamento::Mapa m;
            guardar_banco(m, banco(nome));
            armazenamento::Mapa so_ligados;
            for (const auto& [k, v] : m) {
                if (!v.empty())
                    so_ligados[k] = v;
            }
            armazenamento::gravar_dados(QStringLiteral("dados_salvos.json"), so_ligados);
            auto j = std::make_unique<Janela>();
            j->janela->resize(1366, 768);
            j->janela->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(j->janela.get()));
            janelas.push_back(std::move(j));
            return janelas.back().get();
        });
    }
    // Fills the form and saves the page as `arquivo` in `pasta`.
    void salvar(Janela& j, const QString& pasta, const QString& numero, const QString& paciente,
                const QString& corpo, const QString& arquivo) {
        na_pasta(pasta, [&] {
            j.linha(QStringLiteral("Numero:"))->setText(numero);
            j.linha(QStringLiteral("Paciente:"))->setText(paciente);
            j.descritivo()->setPlainText(corpo);
            j.dialogos.respostas_arquivo << QDir(pasta).filePath(arquivo);
            QApplication::setActiveWindow(j.janela.get());
            QTest::mouseClick(j.app->comandos().salvar, Qt::LeftButton);
            return 0;
        });
    }
    // Waits (bounded) until nothing waits in the local history of `pasta` for the server.
    static bool enviado(const QString& pasta) {
        historico::Historico local(QDir(pasta).filePath(QStringLiteral("receitas.sqlite")));
        return aguardar([&] { return local.pendentes() == 0; }, std::chrono::seconds(60));
    }
    QString no_servidor(const QString& sql) const {
        return servidor->consultar(sql, QStringLiteral("clinica"));
    }

    std::unique_ptr<ServidorPostgres> servidor;
    std::vector<std::unique_ptr<Janela>> janelas;
    int espera_antes = 0;
    // Where the windows connect, when not straight to the server (a proxy's port).
    int porta_janela = 0;
};

// "Testar conexão" says what happened in a sentence; a password the file lacks is asked
// unseen, kept for the run when it serves, never saved.
TEST_F(ComServidor, TestarConexaoSenhaCertaErradaESemBanco) {
    DiretorioDeTrabalho dir;
    // No password in the file: the dialog asks.
    servidor->gravar_senhas({});
    const struct {
        const char* caso;
        const char* banco;
        const char* senha_no_arquivo; // nullptr: none
        const char* digitada;         // nullptr: no dialog expected
        historico::Conexao esperado;
    } casos[] = {
        {"senha errada digitada", "clinica", nullptr, "errada", historico::Conexao::SenhaErrada},
        {"senha certa digitada", "clinica", nullptr, "", historico::Conexao::Ok},
        {"sem banco", "nao_existe", "", nullptr, historico::Conexao::SemBanco},
    };
    Janela j;
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        if (c.senha_no_arquivo)
            servidor->gravar_senhas({linha_senha(servidor->senha())});
        j.app->configuracoes().abrir_configuracoes();
        auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
        ASSERT_NE(d, nullptr);
        QApplication::setActiveWindow(d);
        SecaoBanco* s = d->secao_banco;
        const DadosBanco b = banco(QString::fromUtf8(c.banco));
        s->caixa_ligado->setChecked(true);
        s->ent_servidor->setText(b.servidor);
        s->ent_porta->setText(QString::number(b.porta));
        s->ent_banco->setText(b.banco);
        s->ent_usuario->setText(b.usuario);
        s->caixa_sem_criptografia->setChecked(b.sem_criptografia);
        const QString digitada =
            c.digitada && !*c.digitada ? servidor->senha() : QString::fromUtf8(c.digitada);
        bool pediu = false;
        // Types the password into the dialog when one is expected; refuses (and counts) one that
        // should not have come, so that the test fails instead of waiting on it.
        std::optional<FechaModal> fechar;
        std::optional<SemSenhaPedida> nenhuma;
        if (c.digitada) {
            fechar.emplace([&](QWidget* modal) {
                auto* dialogo = qobject_cast<DialogoSegredo*>(modal);
                if (!dialogo)
                    return false;
                pediu = true;
                EXPECT_EQ(dialogo->entrada->echoMode(), QLineEdit::Password);
                EXPECT_EQ(dialogo->botao_assinar->text(), "Conectar");
                // The test is under way: its button waits for the answer.
                EXPECT_FALSE(s->botao_testar->isEnabled());
                QTest::keyClicks(dialogo->entrada, digitada);
                QTest::keyClick(dialogo->entrada, Qt::Key_Return);
                return true;
            });
        } else {
            nenhuma.emplace();
        }
        // By keyboard: Tab from the last entry, then Space.
        s->caixa_verificar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(s->caixa_verificar, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), s->botao_testar);
        QTest::keyClick(s->botao_testar, Qt::Key_Space);
        ASSERT_TRUE(aguardar([&] { return s->botao_testar->isEnabled(); }));
        if (fechar) {
            EXPECT_TRUE(pediu);
            EXPECT_FALSE(fechar->estourou());
        } else {
            EXPECT_EQ(nenhuma->pedidas, 0);
        }
        const historico::Diagnostico esperado =
            historico::testar_conexao(servidor_de(b), c.senha_no_arquivo ? QString() : digitada);
        EXPECT_EQ(esperado.resultado, c.esperado);
        EXPECT_EQ(s->resultado_teste->text(), esperado.texto);
        EXPECT_TRUE(s->resultado_teste->isVisible());

        if (c.esperado == historico::Conexao::Ok) {
            // Kept for the run: testing again asks nothing.
            SemSenhaPedida de_novo;
            QTest::mouseClick(s->botao_testar, Qt::LeftButton);
            EXPECT_EQ(de_novo.pedidas, 0);
            EXPECT_EQ(s->resultado_teste->text(), esperado.texto);
        }
        QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
        ASSERT_EQ(j.app->configuracoes().janela, nullptr);
        const QByteArray salvo = ler_arquivo(QStringLiteral("dados_salvos.json"));
        EXPECT_TRUE(salvo.contains("\"banco_compartilhado\": \"1\""));
        EXPECT_FALSE(salvo.contains(servidor->senha().toUtf8()));
        EXPECT_FALSE(salvo.contains("errada"));
    }
}

// Two computers issue the same number at the same moment: the server decides, the second page
// carries the next one and says so, and the server holds each page once.
TEST_F(ComServidor, DuasJanelasAoMesmoTempoRecebemNumerosDiferentes) {
    DiretorioDeTrabalho sala1;
    DiretorioDeTrabalho sala2;
    Janela& a = abrir(sala1.caminho());
    Janela& b = abrir(sala2.caminho());
    // Both have "0043" in the form; the first to save keeps it.
    na_pasta(sala2.caminho(), [&] {
        b.linha(QStringLiteral("Numero:"))->setText(QStringLiteral("0043"));
        return 0;
    });
    salvar(a, sala1.caminho(), QStringLiteral("0043"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("a.pdf"));
    salvar(b, sala2.caminho(), QStringLiteral("0043"), QStringLiteral("Bruno Reis"),
           QStringLiteral("Losartana 50 mg"), QStringLiteral("b.pdf"));
    EXPECT_EQ(a.linha(QStringLiteral("Numero:"))->text(), "0043");
    // The next the server gives, past the numbers it keeps for the other computer (as wide
    // as the one asked for).
    const QString de_b = b.linha(QStringLiteral("Numero:"))->text();
    EXPECT_EQ(de_b.size(), 4);
    EXPECT_GT(de_b.toInt(), 43);
    EXPECT_EQ(no_servidor(QStringLiteral("SELECT count(*) FROM reservas WHERE numero_valor = %1 "
                                         "AND sessao = '%2'")
                              .arg(de_b.toInt())
                              .arg(historico::sessao_do_bloco(sala1.arquivo("receitas.sqlite")))),
              "0");
    EXPECT_EQ(b.app->painel().compartilhado->text(),
              QStringLiteral("O número 0043 já foi usado em outro computador: esta receita sai "
                             "com o %1.")
                  .arg(de_b));
    EXPECT_TRUE(a.app->painel().compartilhado->text().isEmpty());
    // The page itself carries it.
    ASSERT_TRUE(QFile::exists(sala2.arquivo(QStringLiteral("b.pdf"))));
    ASSERT_TRUE(enviado(sala1.caminho()));
    ASSERT_TRUE(enviado(sala2.caminho()));
    EXPECT_EQ(no_servidor("SELECT string_agg(numero || ' ' || paciente, ', ' ORDER BY numero) "
                          "FROM receitas"),
              QStringLiteral("0043 Ana Lima, %1 Bruno Reis").arg(de_b));
    // Neither asked anything nor reported a clash.
    for (Janela* j : {&a, &b}) {
        EXPECT_TRUE(j->dialogos.perguntas.isEmpty());
        for (const CaixaMostrada& caixa : j->dialogos.caixas)
            EXPECT_EQ(caixa.texto, "Medifolha salvo!");
    }
}

// A server that stops answering (SIGSTOP): pages are still saved, the line counts what waits,
// and once it answers again (SIGCONT) each record reaches it exactly once, in order.
TEST_F(ComServidor, ServidorParadoSalvaMesmoAssimEEnviaDepoisUmaVezSo) {
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    salvar(j, sala.caminho(), QStringLiteral("1"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("1.pdf"));
    ASSERT_TRUE(enviado(sala.caminho()));

    servidor->pausar();
    const struct {
        const char* numero;
        const char* paciente;
        const char* linha;
    } paradas[] = {
        {"2", "Bruno Reis", "Histórico compartilhado fora do ar — 1 receita aguardando envio"},
        {"3", "Carla Dias", "Histórico compartilhado fora do ar — 2 receitas aguardando envio"},
    };
    for (const auto& p : paradas) {
        SCOPED_TRACE(p.numero);
        j.dialogos.caixas.clear();
        salvar(j, sala.caminho(), QString::fromUtf8(p.numero), QString::fromUtf8(p.paciente),
               QStringLiteral("Amoxicilina 500 mg"), QString::fromUtf8(p.numero) + ".pdf");
        EXPECT_TRUE(QFile::exists(sala.arquivo(QString::fromUtf8(p.numero) + ".pdf")));
        ASSERT_FALSE(j.dialogos.caixas.empty());
        EXPECT_EQ(j.dialogos.caixas.front().texto, "Medifolha salvo!");
        EXPECT_TRUE(aguardar([&] {
            return j.app->painel().compartilhado->text() == QString::fromUtf8(p.linha);
        })) << j.app->painel().compartilhado->text().toStdString();
        EXPECT_TRUE(j.app->painel().compartilhado->isVisible());
    }
    // Ctrl+H meanwhile shows the local history, at once.
    {
        QApplication::setActiveWindow(j.janela.get());
        j.linha(QStringLiteral("Paciente:"))->setFocus();
        na_pasta(sala.caminho(), [&] {
            QTest::keyClick(j.linha(QStringLiteral("Paciente:")), Qt::Key_H, Qt::ControlModifier);
            return 0;
        });
        JanelaHistorico* w = j.app->historico().janela;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->lista->count(), 3);
        w->reject();
    }

    servidor->continuar();
    // The next page sends what waits, in order, and itself.
    salvar(j, sala.caminho(), QStringLiteral("4"), QStringLiteral("Davi Melo"),
           QStringLiteral("Losartana 50 mg"), QStringLiteral("4.pdf"));
    ASSERT_TRUE(enviado(sala.caminho()));
    EXPECT_TRUE(j.app->painel().compartilhado->isHidden());
    EXPECT_EQ(no_servidor("SELECT string_agg(numero || ' ' || paciente, ', ' ORDER BY id) "
                          "FROM receitas"),
              "1 Ana Lima, 2 Bruno Reis, 3 Carla Dias, 4 Davi Melo");
    EXPECT_EQ(no_servidor("SELECT count(*) FROM eventos"), "4");

    // The window reads the server again: what another computer issued since counts.
    ASSERT_TRUE(aguardar([&] { return j.app->receitas()->servidor_em_uso(); }));
    {
        historico::Historico outro(onde(), servidor->senha());
        documento::ConteudoPagina c;
        c.numero = "5";
        c.data_emissao = "10/03/2026";
        c.paciente = "Elisa Nunes";
        outro.registrar(c, {}, {historico::Evento::Tipo::Impresso, "sala2", {}});
    }
    j.dialogos.caixas.clear();
    na_pasta(sala.caminho(), [&] {
        j.app->preenchimento().nova_receita();
        return 0;
    });
    // The server's number comes off the window's thread.
    EXPECT_TRUE(aguardar([&] { return j.linha(QStringLiteral("Numero:"))->text() == "6"; }))
        << j.linha(QStringLiteral("Numero:"))->text().toStdString();
    EXPECT_TRUE(j.dialogos.caixas.empty());
}

// A document numbered apart from the prescriptions has no reserve on the server: with the
// server away the question says so, "Não" issues nothing, and the prescriptions' reserve is
// left whole.
TEST_F(ComServidor, DocumentoSemReservaNoServidorPerguntaComoTal) {
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    const QString local = sala.arquivo(QStringLiteral("receitas.sqlite"));
    ASSERT_TRUE(aguardar([&] { return historico::Historico(local).bloco().numeros.size() == 5; }));
    const int atestado = j.app->escolha_tipo->findText(QStringLiteral("Atestado"));
    ASSERT_GE(atestado, 0);
    j.app->escolha_tipo->setCurrentIndex(atestado);
    servidor->pausar();
    j.dialogos.respostas_pergunta = {false};
    salvar(j, sala.caminho(), QStringLiteral("3"), QStringLiteral("Ana Lima"), {},
           QStringLiteral("atestado.pdf"));
    ASSERT_EQ(j.dialogos.perguntas.size(), 1);
    EXPECT_TRUE(
        j.dialogos.perguntas[0].contains(QStringLiteral("não reserva números deste documento")))
        << j.dialogos.perguntas[0].toStdString();
    EXPECT_FALSE(QFile::exists(sala.arquivo(QStringLiteral("atestado.pdf"))));
    EXPECT_EQ(historico::Historico(local).bloco().numeros.size(), 5u);
    servidor->continuar();
}

// A number given while the server was away that the server gave meanwhile to another page:
// one box names the prescription, it is kept on the server without the number, and the other
// page keeps it.
TEST_F(ComServidor, NumeroDadoForaDoArQueOServidorJaDeuEAvisadoSemSobrescrever) {
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    int fora_do_ar = 0;
    QObject::connect(j.app->receitas(), &ReceitasEmitidas::envio_relatado, j.app.get(),
                     [&](bool fora) { fora_do_ar += fora; });
    // A computer whose numbers kept by the server ran out: the person is asked, and says
    // "Sim".
    const QString local = sala.arquivo(QStringLiteral("receitas.sqlite"));
    ASSERT_TRUE(aguardar([&] { return historico::Historico(local).bloco().numeros.size() == 5; }));
    servidor->pausar();
    BancoAberto(local).executar(QStringLiteral("DELETE FROM bloco_numeros"));
    j.dialogos.respostas_pergunta = {true};
    salvar(j, sala.caminho(), QStringLiteral("9"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("9.pdf"));
    ASSERT_TRUE(QFile::exists(sala.arquivo(QStringLiteral("9.pdf"))));
    ASSERT_EQ(j.dialogos.perguntas.size(), 1);
    EXPECT_TRUE(j.dialogos.perguntas[0].contains(QStringLiteral("acabaram")));
    // The sender has tried and given up: it sends again at the next page.
    ASSERT_TRUE(aguardar([&] { return fora_do_ar > 0; }));
    servidor->continuar();
    // Another computer issues number 9 meanwhile.
    {
        historico::Historico outro(onde(), servidor->senha());
        documento::ConteudoPagina c;
        c.numero = "9";
        c.data_emissao = "10/03/2026";
        c.paciente = "Bruno Reis";
        c.descritivo = "Losartana 50 mg";
        outro.registrar(c, {}, {historico::Evento::Tipo::Impresso, "sala2", {}});
    }
    j.dialogos.caixas.clear();
    // The next page sends what waits; until the window hears the server is back, it asks again.
    j.dialogos.respostas_pergunta = {true};
    salvar(j, sala.caminho(), QStringLiteral("10"), QStringLiteral("Carla Dias"),
           QStringLiteral("Amoxicilina 500 mg"), QStringLiteral("10.pdf"));
    ASSERT_TRUE(enviado(sala.caminho()));
    ASSERT_TRUE(aguardar([&] {
        for (const CaixaMostrada& c : j.dialogos.caixas) {
            if (c.titulo == "Histórico compartilhado")
                return true;
        }
        return false;
    }));
    QStringList conflitos;
    for (const CaixaMostrada& c : j.dialogos.caixas) {
        if (c.titulo == "Histórico compartilhado")
            conflitos << c.texto;
    }
    ASSERT_EQ(conflitos.size(), 1);
    EXPECT_TRUE(conflitos[0].contains(QStringLiteral("Nº 9, de Ana Lima")));
    EXPECT_TRUE(conflitos[0].contains(QStringLiteral("Bruno Reis")));
    EXPECT_TRUE(conflitos[0].contains(QStringLiteral("nada foi sobrescrito")));
    // Bruno keeps the number; Ana's page is there once, without its key.
    EXPECT_EQ(no_servidor("SELECT string_agg(paciente || ' ' || numero || ' ' || "
                          "coalesce(numero_chave, '-'), ', ' ORDER BY id) FROM receitas"),
              "Bruno Reis 9 9, Ana Lima 9 -, Carla Dias 10 10");
}

// The front desk's computer finds on the server what a consulting room issued: Ctrl+H's
// search, repeating it, reprinting it (an event on the server), the name's completion and the
// text models.
TEST_F(ComServidor, RecepcaoBuscaRepeteReimprimeECompletaNoServidor) {
    DiretorioDeTrabalho consultorio;
    DiretorioDeTrabalho recepcao;
    Janela& sala = abrir(consultorio.caminho());
    salvar(sala, consultorio.caminho(), QStringLiteral("71"), QStringLiteral("João Conceição"),
           QStringLiteral("Losartana 50 mg"), QStringLiteral("71.pdf"));
    salvar(sala, consultorio.caminho(), QStringLiteral("72"), QStringLiteral("Joana Prado"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("72.pdf"));
    ASSERT_TRUE(enviado(consultorio.caminho()));
    // A text model saved in the room is the practice's.
    na_pasta(consultorio.caminho(), [&] {
        sala.descritivo()->setPlainText(QStringLiteral("Dipirona 500 mg\nTomar se dor"));
        sala.dialogos.respostas_texto << QStringLiteral("Dipirona adulto");
        sala.app->historico().modelos_texto->acao_salvar->trigger();
        return 0;
    });

    Janela& r = abrir(recepcao.caminho());
    na_pasta(recepcao.caminho(), [&] {
        // Ctrl+Space offers it here.
        QPlainTextEdit* corpo = r.descritivo();
        QApplication::setActiveWindow(r.janela.get());
        corpo->setPlainText(QStringLiteral("dip"));
        corpo->moveCursor(QTextCursor::End);
        corpo->setFocus();
        QTest::keyClick(corpo, Qt::Key_Space, Qt::ControlModifier);
        QListWidget* modelos = r.app->historico().modelos_texto->lista();
        EXPECT_NE(modelos, nullptr);
        if (modelos) {
            EXPECT_EQ(modelos->count(), 1);
            QTest::keyClick(modelos, Qt::Key_Return);
        }
        EXPECT_EQ(corpo->toPlainText(), "Dipirona 500 mg\nTomar se dor");

        // The name's completion, from the server.
        QLineEdit* paciente = r.linha(QStringLiteral("Paciente:"));
        QApplication::setActiveWindow(r.janela.get());
        paciente->clear();
        paciente->setFocus();
        digitar(paciente, QStringLiteral("joa"));
        QAbstractItemView* popup = r.app->preenchimento().completar_paciente->popup();
        EXPECT_TRUE(aguardar([&] { return popup->isVisible(); }));
        EXPECT_EQ(popup->model()->rowCount(), 2); // Joana Prado, João Conceição
        QTest::keyClick(popup, Qt::Key_Escape);

        // Ctrl+H: the server's prescriptions, searched as typed.
        QTest::keyClick(paciente, Qt::Key_H, Qt::ControlModifier);
        JanelaHistorico* w = r.app->historico().janela;
        EXPECT_NE(w, nullptr);
        if (!w)
            return 0;
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        // The server's answers arrive off the window's thread.
        EXPECT_TRUE(aguardar([&] { return w->lista->count() == 2; }));
        digitar(w->busca, QStringLiteral("joão"));
        EXPECT_TRUE(aguardar([&] { return w->lista->count() == 1; }));
        // Reprinting records the event on the server.
        r.app->comandos().impressoras->setEditText(QStringLiteral("recepcao"));
        QTest::mouseClick(w->reimprimir, Qt::LeftButton);
        EXPECT_TRUE(r.aguardar_impressao());
        EXPECT_EQ(r.impressoras.enviados.size(), 1u);
        // Enter repeats it, with the next number the server knows.
        QTest::keyClick(w->busca, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(r.app->historico().janela, nullptr);
        EXPECT_EQ(r.linha(QStringLiteral("Paciente:"))->text(), "João Conceição");
        EXPECT_EQ(r.descritivo()->toPlainText(), "Losartana 50 mg");
        // The next the server gives: past the numbers it keeps for the consulting room.
        const int numero = r.linha(QStringLiteral("Numero:"))->text().toInt();
        EXPECT_GT(numero, 72);
        EXPECT_EQ(no_servidor(
                      QStringLiteral("SELECT count(*) FROM reservas WHERE numero_valor = "
                                     "%1 AND sessao = '%2'")
                          .arg(numero)
                          .arg(historico::sessao_do_bloco(consultorio.arquivo("receitas.sqlite")))),
                  "0");
        return 0;
    });
    ASSERT_TRUE(enviado(recepcao.caminho()));
    EXPECT_EQ(no_servidor("SELECT string_agg(e.tipo || ' ' || e.destino, ', ' ORDER BY e.id) "
                          "FROM eventos e JOIN receitas r ON r.id = e.receita_id "
                          "WHERE r.numero = '71'")
                  .count(QStringLiteral("recepcao")),
              1);
}

// The history window on the server reaches every match as its list is scrolled, as on the
// local file.
TEST_F(ComServidor, JanelaDoHistoricoRolaAteAMaisAntiga) {
    {
        historico::Historico outro(onde(), servidor->senha());
        preencher_historico(outro, 534);
    }
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    na_pasta(sala.caminho(), [&] {
        QApplication::setActiveWindow(j.janela.get());
        j.linha(QStringLiteral("Paciente:"))->setFocus();
        QTest::keyClick(j.linha(QStringLiteral("Paciente:")), Qt::Key_H, Qt::ControlModifier);
        return 0;
    });
    JanelaHistorico* w = j.app->historico().janela;
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_TRUE(aguardar([&] {
        return w->contagem->text().toStdString() ==
               "100 de 534 receitas — role a lista para ver as mais antigas";
    })) << w->contagem->text().toStdString();
    digitar(w->busca, QStringLiteral("prado"));
    const std::vector<qlonglong> ids = rolar_ate_o_fim(w);
    ASSERT_EQ(ids.size(), 534u);
    EXPECT_EQ(w->lista->currentRow(), 533);
    EXPECT_EQ(w->lista->texto(533).toStdString(),
              "Nº 1  ·  05/01/2026  ·  Simples  ·  Paciente 1 Prado");
    EXPECT_EQ(w->contagem->text().toStdString(), "534 receitas");
    w->reject();
    QApplication::processEvents();
}

// Without the password in PostgreSQL's file, the window asks it once, where the person reaches
// for the history, and both the window and the sender use it for the rest of the run.
TEST_F(ComServidor, SenhaPedidaUmaVezQuandoOArquivoNaoTem) {
    {
        historico::Historico outro(onde(), servidor->senha());
        documento::ConteudoPagina c;
        c.numero = "20";
        c.data_emissao = "10/03/2026";
        c.paciente = "Maria Souza";
        c.descritivo = "Clonazepam 2 mg";
        outro.registrar(c, {}, {historico::Evento::Tipo::Impresso, "sala2", {}});
    }
    servidor->gravar_senhas({});
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    int pedidos = 0;
    {
        FechaModal fechar([&](QWidget* modal) {
            auto* dialogo = qobject_cast<DialogoSegredo*>(modal);
            if (!dialogo)
                return false;
            ++pedidos;
            QTest::keyClicks(dialogo->entrada, servidor->senha());
            QTest::keyClick(dialogo->entrada, Qt::Key_Return);
            return true;
        });
        na_pasta(sala.caminho(), [&] {
            QApplication::setActiveWindow(j.janela.get());
            j.linha(QStringLiteral("Paciente:"))->setFocus();
            QTest::keyClick(j.linha(QStringLiteral("Paciente:")), Qt::Key_H, Qt::ControlModifier);
            // The window opens at once; the password is asked when the server asks for it.
            EXPECT_TRUE(aguardar([&] { return pedidos > 0; }));
            return 0;
        });
        EXPECT_FALSE(fechar.estourou());
    }
    EXPECT_EQ(pedidos, 1);
    JanelaHistorico* w = j.app->historico().janela;
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(aguardar([&] { return w->lista->count() == 1; }));
    EXPECT_TRUE(w->lista->texto(0).contains(QStringLiteral("Maria Souza")));
    w->reject();
    QApplication::processEvents();

    // Issuing asks nothing more, and the sender has the password too.
    SemSenhaPedida nenhuma;
    salvar(j, sala.caminho(), QStringLiteral("20"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("21.pdf"));
    EXPECT_EQ(j.linha(QStringLiteral("Numero:"))->text(), "21");
    ASSERT_TRUE(enviado(sala.caminho()));
    EXPECT_EQ(nenhuma.pedidas, 0);
    EXPECT_EQ(no_servidor("SELECT string_agg(numero || ' ' || paciente, ', ' ORDER BY id) "
                          "FROM receitas"),
              "20 Maria Souza, 21 Ana Lima");
    EXPECT_FALSE(ler_arquivo(sala.arquivo(QStringLiteral("dados_salvos.json")))
                     .contains(servidor->senha().toUtf8()));
}

// A server whose history is of a newer program: the window says so, and pages go on into the
// local history.
TEST_F(ComServidor, EsquemaMaisNovoNoServidorAvisaEGuardaLocalmente) {
    servidor->executar_sql(QStringLiteral("CREATE TABLE versao_esquema (versao INTEGER NOT NULL);"
                                          "INSERT INTO versao_esquema (versao) VALUES (999)"),
                           QStringLiteral("clinica"));
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    salvar(j, sala.caminho(), QStringLiteral("5"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("5.pdf"));
    EXPECT_TRUE(QFile::exists(sala.arquivo(QStringLiteral("5.pdf"))));
    bool disse = false;
    for (const CaixaMostrada& c : j.dialogos.caixas)
        disse = disse || c.texto.contains(QStringLiteral("versão mais nova"));
    EXPECT_TRUE(disse);
    EXPECT_EQ(j.app->painel().compartilhado->text(),
              "Histórico compartilhado indisponível: as receitas ficam no histórico deste "
              "computador");
    historico::Historico local(sala.arquivo(QStringLiteral("receitas.sqlite")));
    const auto lista = local.buscar({});
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].paciente, "Ana Lima");
    // The server's tables stay as they were.
    EXPECT_EQ(no_servidor("SELECT to_regclass('receitas') IS NULL"), "t");
    EXPECT_EQ(no_servidor("SELECT versao FROM versao_esquema"), "999");
}

// A page the server refuses (a rule its administrator added): its attempts and the server's
// reason are kept, it is set aside in the local history after the last one, the line says
// why, the pages after it reach the server in order, and the history window sends it again
// once the rule is gone.
TEST_F(ComServidor, ReceitaRecusadaPeloServidorFicaDeLadoEAFilaSegue) {
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    salvar(j, sala.caminho(), QStringLiteral("1"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("1.pdf"));
    ASSERT_TRUE(enviado(sala.caminho()));
    servidor->executar_sql(QStringLiteral("ALTER TABLE receitas ADD CONSTRAINT regra_da_clinica "
                                          "CHECK (paciente <> 'Paciente Recusado')"),
                           QStringLiteral("clinica"));
    salvar(j, sala.caminho(), QStringLiteral("2"), QStringLiteral("Paciente Recusado"),
           QStringLiteral("Amoxicilina 500 mg"), QStringLiteral("2.pdf"));
    salvar(j, sala.caminho(), QStringLiteral("3"), QStringLiteral("Bruno Reis"),
           QStringLiteral("Losartana 50 mg"), QStringLiteral("3.pdf"));

    const QString linha_esperada =
        QStringLiteral("1 receita não enviada ao histórico compartilhado: ");
    ASSERT_TRUE(
        aguardar([&] { return j.app->painel().compartilhado->text().startsWith(linha_esperada); },
                 std::chrono::seconds(60)))
        << j.app->painel().compartilhado->text().toStdString();
    EXPECT_TRUE(j.app->painel().compartilhado->text().contains(QStringLiteral("regra_da_clinica")))
        << j.app->painel().compartilhado->text().toStdString();
    EXPECT_TRUE(j.app->painel().compartilhado->isVisible());
    // The queue went on: the page after it is there.
    ASSERT_TRUE(enviado(sala.caminho()));
    EXPECT_EQ(no_servidor("SELECT string_agg(numero || ' ' || paciente, ', ' ORDER BY id) "
                          "FROM receitas"),
              "1 Ana Lima, 3 Bruno Reis");
    {
        // Kept, never deleted, with its attempts and the server's words.
        historico::Historico local(sala.arquivo(QStringLiteral("receitas.sqlite")));
        const historico::NaoEnviadas n = local.nao_enviadas();
        EXPECT_EQ(n.quantas, 1);
        EXPECT_TRUE(n.motivo.contains(QStringLiteral("regra_da_clinica")))
            << n.motivo.toStdString();
        EXPECT_EQ(local.buscar(QStringLiteral("Recusado")).size(), 1u);
    }
    // Nothing of it came as a box.
    for (const CaixaMostrada& c : j.dialogos.caixas)
        EXPECT_EQ(c.texto, "Medifolha salvo!");

    // The administrator lifts the rule; the history window tries it again.
    servidor->executar_sql(QStringLiteral("ALTER TABLE receitas DROP CONSTRAINT regra_da_clinica"),
                           QStringLiteral("clinica"));
    QApplication::setActiveWindow(j.janela.get());
    j.linha(QStringLiteral("Paciente:"))->setFocus();
    na_pasta(sala.caminho(), [&] {
        QTest::keyClick(j.linha(QStringLiteral("Paciente:")), Qt::Key_H, Qt::ControlModifier);
        return 0;
    });
    JanelaHistorico* w = j.app->historico().janela;
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->reenviar->isVisible());
    QTest::mouseClick(w->reenviar, Qt::LeftButton);
    ASSERT_TRUE(aguardar(
        [&] {
            return no_servidor("SELECT count(*) FROM receitas WHERE paciente = "
                               "'Paciente Recusado'") == "1";
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(aguardar([&] { return j.app->painel().compartilhado->text().isEmpty(); }))
        << j.app->painel().compartilhado->text().toStdString();
    EXPECT_TRUE(aguardar([&] { return !w->reenviar->isVisible(); }));
    historico::Historico local(sala.arquivo(QStringLiteral("receitas.sqlite")));
    EXPECT_EQ(local.nao_enviadas().quantas, 0);
    EXPECT_EQ(local.pendentes(), 0);
}

// Through a link that holds every packet 150 ms each way (a clinic's VPN): the keys typed
// into "Paciente:" all arrive, in order, and nothing crosses the link while they are typed (no
// call to the server on the window's thread); the completion that comes is the one for the
// whole name; and the history window opens at once, its list arriving as a queued answer.
TEST_F(ComServidor, LinkLentoNaoPrendeADigitacaoNemOHistorico) {
    for (const char* nome : {"Maria Aparecida Santos", "Mariana Lopes"}) {
        historico::Historico outro(onde(), servidor->senha());
        documento::ConteudoPagina c;
        c.numero = nome[5] == ' ' ? "30" : "31";
        c.data_emissao = "10/03/2026";
        c.paciente = nome;
        outro.registrar(c, {}, {historico::Evento::Tipo::Impresso, "sala2", {}});
    }
    ProxyLento proxy(servidor->porta(), std::chrono::milliseconds(150));
    porta_janela = proxy.porta();
    servidor->gravar_senhas({QStringLiteral("%1:%2:*:%3:%4")
                                 .arg(servidor->host())
                                 .arg(proxy.porta())
                                 .arg(servidor->usuario(), servidor->senha())});
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    QLineEdit* paciente = j.linha(QStringLiteral("Paciente:"));
    QApplication::setActiveWindow(j.janela.get());
    paciente->setFocus();
    QAbstractItemView* popup = j.app->preenchimento().completar_paciente->popup();
    // The first letters: the worker connects through the link, and both names come.
    digitar(paciente, QStringLiteral("Mar"));
    ASSERT_TRUE(aguardar([&] { return popup->isVisible() && popup->model()->rowCount() == 2; }));
    QTest::keyClick(popup, Qt::Key_Escape);
    // And the sender has the numbers the server keeps for this computer: it is idle now.
    ASSERT_TRUE(aguardar([&] {
        return historico::Historico(sala.arquivo(QStringLiteral("receitas.sqlite")))
                   .bloco()
                   .numeros.size() == historico::TAMANHO_BLOCO;
    }));

    const std::uint64_t antes = proxy.bytes();
    const QString nome = QStringLiteral("ia Aparecida Sant");
    digitar(paciente, nome);
    EXPECT_EQ(paciente->text(), QStringLiteral("Mar") + nome);
    EXPECT_EQ(proxy.bytes(), antes);
    // The answer for the whole name, not for a letter on the way.
    ASSERT_TRUE(aguardar([&] {
        return popup->isVisible() && popup->model()->rowCount() == 1 &&
               popup->model()->index(0, 0).data().toString() == "Maria Aparecida Santos";
    }));
    QTest::keyClick(popup, Qt::Key_Escape);

    // The picture's refresh never asks the server: the number's line comes after it.
    j.linha(QStringLiteral("Numero:"))->setText(QStringLiteral("30"));
    const std::uint64_t antes_da_previa = proxy.bytes();
    j.app->atualizar_preview();
    EXPECT_EQ(proxy.bytes(), antes_da_previa);
    EXPECT_TRUE(aguardar([&] {
        return j.app->painel().situacao->toolTip().contains(
            QStringLiteral("Número já usado na receita de 10/03/2026 para Maria Aparecida Santos"));
    })) << j.app->painel().situacao->toolTip().toStdString();

    na_pasta(sala.caminho(), [&] {
        QTest::keyClick(paciente, Qt::Key_H, Qt::ControlModifier);
        return 0;
    });
    JanelaHistorico* w = j.app->historico().janela;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // Its list is a queued answer: the window did not wait for it.
    EXPECT_EQ(w->lista->count(), 0);
    ASSERT_TRUE(aguardar([&] { return w->lista->count() == 2; }));
    digitar(w->busca, QStringLiteral("mariana"));
    EXPECT_EQ(w->busca->text(), "mariana");
    ASSERT_TRUE(aguardar([&] { return w->lista->count() == 1; }));
    EXPECT_TRUE(w->lista->texto(0).contains(QStringLiteral("Mariana Lopes")));
    w->reject();
}

// With the server answering, a page the local history cannot take now (another program holds
// its lock) reaches the server at once; its local copy waits in the journal, and once the lock
// goes it enters the local history and the server still holds it once.
TEST_F(ComServidor, TravaLocalNaoImpedeOServidorDeReceber) {
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    salvar(j, sala.caminho(), QStringLiteral("1"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("1.pdf"));
    ASSERT_TRUE(enviado(sala.caminho()));
    auto outro = std::make_unique<BancoAberto>(sala.arquivo(QStringLiteral("receitas.sqlite")));
    ASSERT_TRUE(outro->executar(QStringLiteral("BEGIN EXCLUSIVE")));
    salvar(j, sala.caminho(), QStringLiteral("2"), QStringLiteral("Bruno Reis"),
           QStringLiteral("Losartana 50 mg"), QStringLiteral("2.pdf"));
    ASSERT_TRUE(QFile::exists(sala.arquivo(QStringLiteral("2.pdf"))));
    const QString conta =
        QStringLiteral("SELECT count(*) FROM receitas WHERE paciente = 'Bruno Reis'");
    // While the lock is still held.
    EXPECT_TRUE(aguardar([&] { return no_servidor(conta) == "1"; }, std::chrono::seconds(20)));
    outro->executar(QStringLiteral("ROLLBACK"));
    outro.reset();
    const historico::Pendentes diario(sala.arquivo(QStringLiteral("receitas.sqlite")));
    ASSERT_TRUE(aguardar([&] { return diario.quantas() == 0; }));
    ASSERT_TRUE(enviado(sala.caminho()));
    EXPECT_EQ(no_servidor(conta), "1");
    EXPECT_EQ(no_servidor("SELECT count(*) FROM eventos"), "2");
}

// While the server answers, each computer keeps the next few numbers of the sequence reserved
// for it there. With the server away, two rooms that both have "7" in the form print two
// numbers of their own blocks, the line says so, nobody is asked, and once the server is back
// both pages reach it with their numbers, neither in conflict.
TEST_F(ComServidor, ForaDoArCadaSalaEmiteDosSeusNumeros) {
    DiretorioDeTrabalho sala1;
    DiretorioDeTrabalho sala2;
    Janela& a = abrir(sala1.caminho());
    Janela& b = abrir(sala2.caminho());
    const auto bloco = [](const DiretorioDeTrabalho& sala) {
        return historico::Historico(sala.arquivo(QStringLiteral("receitas.sqlite")))
            .bloco()
            .numeros;
    };
    ASSERT_TRUE(aguardar([&] { return bloco(sala1).size() == 5 && bloco(sala2).size() == 5; }));
    const std::vector<long long> de_a = bloco(sala1);
    const std::vector<long long> de_b = bloco(sala2);
    for (const long long n : de_a)
        EXPECT_EQ(std::count(de_b.begin(), de_b.end(), n), 0) << n;

    servidor->pausar();
    salvar(a, sala1.caminho(), QStringLiteral("7"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("a.pdf"));
    salvar(b, sala2.caminho(), QStringLiteral("7"), QStringLiteral("Bruno Reis"),
           QStringLiteral("Losartana 50 mg"), QStringLiteral("b.pdf"));
    const QString na = a.linha(QStringLiteral("Numero:"))->text();
    const QString nb = b.linha(QStringLiteral("Numero:"))->text();
    EXPECT_NE(na, nb);
    EXPECT_EQ(std::count(de_a.begin(), de_a.end(), na.toLongLong()), 1) << na.toStdString();
    EXPECT_EQ(std::count(de_b.begin(), de_b.end(), nb.toLongLong()), 1) << nb.toStdString();
    for (Janela* j : {&a, &b}) {
        EXPECT_TRUE(j->dialogos.perguntas.isEmpty());
        // A "7" of its own block stays; another number is said.
        if (j->linha(QStringLiteral("Numero:"))->text() != "7") {
            EXPECT_TRUE(j->app->painel().compartilhado->text().contains(
                QStringLiteral("um número que o servidor reservou para este computador")))
                << j->app->painel().compartilhado->text().toStdString();
        }
    }

    servidor->continuar();
    // The next page of each room sends what waits.
    salvar(a, sala1.caminho(), QStringLiteral("8"), QStringLiteral("Carla Dias"),
           QStringLiteral("Amoxicilina 500 mg"), QStringLiteral("a2.pdf"));
    salvar(b, sala2.caminho(), QStringLiteral("8"), QStringLiteral("Davi Melo"),
           QStringLiteral("Amoxicilina 500 mg"), QStringLiteral("b2.pdf"));
    ASSERT_TRUE(enviado(sala1.caminho()));
    ASSERT_TRUE(enviado(sala2.caminho()));
    EXPECT_EQ(no_servidor("SELECT count(*) FROM receitas"), "4");
    // Every page with its number's key: no number on two pages.
    EXPECT_EQ(no_servidor("SELECT count(DISTINCT numero_chave) FROM receitas"), "4");
    EXPECT_EQ(
        no_servidor(QStringLiteral("SELECT paciente FROM receitas WHERE numero = '%1'").arg(na)),
        "Ana Lima");
    EXPECT_EQ(
        no_servidor(QStringLiteral("SELECT paciente FROM receitas WHERE numero = '%1'").arg(nb)),
        "Bruno Reis");
}

} // namespace

namespace {

// The numbers of the block kept for the computer whose folder is `sala`.
std::vector<long long> bloco_de(const DiretorioDeTrabalho& sala) {
    return historico::Historico(sala.arquivo(QStringLiteral("receitas.sqlite"))).bloco().numeros;
}

} // namespace

// A number issued from the block while the server was away stays that page's while it waits in
// the queue (here the server refuses it for a while): the server, answering again, gives the
// next page another one, even when that page asks for it.
TEST_F(ComServidor, NumeroDoBlocoAindaNaFilaNaoEDadoDeNovo) {
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    ASSERT_TRUE(aguardar([&] { return bloco_de(sala).size() == 5; }));
    const std::vector<long long> bloco = bloco_de(sala);
    servidor->executar_sql(QStringLiteral("ALTER TABLE receitas ADD CONSTRAINT por_ora CHECK "
                                          "(paciente NOT LIKE 'Ana%') NOT VALID"),
                           QStringLiteral("clinica"));
    servidor->pausar();
    salvar(j, sala.caminho(), QStringLiteral("70"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("a.pdf"));
    const QString de_ana = j.linha(QStringLiteral("Numero:"))->text();
    ASSERT_EQ(std::count(bloco.begin(), bloco.end(), de_ana.toLongLong()), 1)
        << de_ana.toStdString();

    servidor->continuar();
    // The sender reaches the server, which refuses Ana's page: it stays in the queue.
    j.app->receitas()->reenviar();
    ASSERT_TRUE(aguardar([&] { return j.app->receitas()->servidor_em_uso(); }));
    j.dialogos.caixas.clear();
    salvar(j, sala.caminho(), de_ana, QStringLiteral("Bruno Reis"),
           QStringLiteral("Losartana 50 mg"), QStringLiteral("b.pdf"));
    const QString de_bruno = j.linha(QStringLiteral("Numero:"))->text();
    EXPECT_NE(de_bruno, de_ana);
    EXPECT_TRUE(j.dialogos.perguntas.isEmpty());

    servidor->executar_sql(QStringLiteral("ALTER TABLE receitas DROP CONSTRAINT por_ora"),
                           QStringLiteral("clinica"));
    j.app->receitas()->reenviar();
    ASSERT_TRUE(enviado(sala.caminho()));
    // Each page with its own number, and its number's key.
    EXPECT_EQ(no_servidor("SELECT string_agg(paciente || ' ' || coalesce(numero_chave, '-'), ', ' "
                          "ORDER BY paciente) FROM receitas"),
              QStringLiteral("Ana Lima %1, Bruno Reis %2")
                  .arg(de_ana.toLongLong())
                  .arg(de_bruno.toLongLong()));
}

// A server that answers the number's reservation with an error (here a rule of its
// administrator's) is not a reason to issue the page with a number nobody gave: the block's
// serves, as with the server away.
TEST_F(ComServidor, ReservaQueFalhaNoServidorUsaOBloco) {
    DiretorioDeTrabalho sala;
    Janela& j = abrir(sala.caminho());
    ASSERT_TRUE(aguardar([&] { return bloco_de(sala).size() == 5; }));
    const std::vector<long long> bloco = bloco_de(sala);
    servidor->executar_sql(
        QStringLiteral("CREATE FUNCTION recusar() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "RAISE EXCEPTION 'reservas suspensas'; END $$; CREATE TRIGGER recusar "
                       "BEFORE INSERT OR UPDATE ON reservas FOR EACH ROW EXECUTE FUNCTION "
                       "recusar()"),
        QStringLiteral("clinica"));
    salvar(j, sala.caminho(), QStringLiteral("70"), QStringLiteral("Ana Lima"),
           QStringLiteral("Dipirona 1 g"), QStringLiteral("a.pdf"));
    ASSERT_TRUE(QFile::exists(sala.arquivo(QStringLiteral("a.pdf"))));
    const QString numero = j.linha(QStringLiteral("Numero:"))->text();
    EXPECT_EQ(std::count(bloco.begin(), bloco.end(), numero.toLongLong()), 1)
        << numero.toStdString();
    EXPECT_TRUE(j.dialogos.perguntas.isEmpty());
    EXPECT_TRUE(j.app->painel().compartilhado->text().contains(
        QStringLiteral("um número que o servidor reservou para este computador")))
        << j.app->painel().compartilhado->text().toStdString();
}
