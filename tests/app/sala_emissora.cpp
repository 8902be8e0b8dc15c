// One room of the practice for the compressed month: the real window, offscreen, issuing pages
// by its keys and its Save button, in the working folder it is started in (its history and
// dados_salvos.json are there). Usage:
//     sala_emissora emitir LOG PARENT_PID COUNT PREFIX [REFUSED_AT]
//     sala_emissora drenar LOG PARENT_PID
//     sala_emissora travar FILE PARENT_PID MS
// emitir: COUNT pages, each Ctrl+N, a patient "PREFIX Pi" and a body typed, saved as PDF in
// the folder "pdf"; page REFUSED_AT is for the patient "Recusada Silva PREFIX". Every box and
// question is a line of LOG, written (O_APPEND, one write each) the moment the window shows it: "ok
// NUMBER PATIENT" for "Medifolha salvo!", so that what a person was told is in LOG even when the
// room is killed right after; "espera JOURNAL QUEUE" after a page that left something waiting.
// Questions are answered "Não".
// drenar: starts the window and waits (bounded) until nothing waits in its journal or its
// queue, then "drenado JOURNAL QUEUE" and "linha TEXT" (the line under the preview).
// travar: holds an exclusive lock on the history FILE for MS milliseconds ("travado" on
// standard output once held), as another program would.
// Every mode dies with its parent, and gives up by itself after a few minutes should that fail.
#include "app/medifolha_app.h"
#include "app/receitas_emitidas.h"
#include "support/impressoras.h"
#include "support/interacao_roteirizada.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

int registro = -1;

// One line, one write: a kill leaves it whole or absent.
void anotar(const QString& linha) {
    const QByteArray b =
        (QString(linha).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8();
    if (::write(registro, b.constData(), static_cast<size_t>(b.size())) != b.size())
        std::_Exit(4);
}

template <class F> bool aguardar(F&& pronto, int ms) {
    const QDeadlineTimer prazo(ms);
    while (!pronto()) {
        if (prazo.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

int travar(const char* arquivo, int ms) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "trava");
        db.setDatabaseName(QString::fromLocal8Bit(arquivo));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            return 1;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            return 1;
        std::printf("travado\n");
        std::fflush(stdout);
        QThread::msleep(static_cast<unsigned long>(ms));
        q.exec(QStringLiteral("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("trava"));
    return 0;
}

struct Sala {
    InteracaoRoteirizada::Estado dialogos;
    ImpressaoFixa::Estado impressoras;
    QMainWindow janela;
    std::unique_ptr<MedifolhaApp> app;

    Sala() {
        dialogos.ao_mostrar_caixa = [this] {
            const CaixaMostrada& c = dialogos.caixas.back();
            if (c.texto == QStringLiteral("Medifolha salvo!"))
                anotar(QStringLiteral("ok\t%1\t%2")
                           .arg(linha("Numero:")->text(), linha("Paciente:")->text()));
            else
                anotar(QStringLiteral("caixa\t") + c.texto);
        };
        app = std::make_unique<MedifolhaApp>(&janela,
                                             std::make_unique<InteracaoRoteirizada>(&dialogos),
                                             std::make_unique<ImpressaoFixa>(&impressoras));
        janela.resize(1200, 800);
        janela.show();
        (void)QTest::qWaitForWindowExposed(&janela);
        janela.activateWindow();
        (void)QTest::qWaitForWindowActive(&janela);
    }
    ~Sala() { app.reset(); }
    QLineEdit* linha(const char* rotulo) const {
        return qobject_cast<QLineEdit*>(app->entrada(QString::fromUtf8(rotulo)));
    }
    QPlainTextEdit* descritivo() const {
        return qobject_cast<QPlainTextEdit*>(
            app->entrada(QStringLiteral("Descritivo da receita:")));
    }
    void fechar_sugestoes(QLineEdit* campo) {
        if (QCompleter* c = campo->completer(); c && c->popup() && c->popup()->isVisible())
            c->popup()->hide();
    }

    void emitir(const QString& paciente, const QString& arquivo) {
        QLineEdit* numero = linha("Numero:");
        QLineEdit* nome = linha("Paciente:");
        nome->setFocus();
        // The next number may come a moment later (asked of the server off the window's
        // thread): typed over only once it is there.
        const QString antes = numero->text();
        QTest::keyClick(nome, Qt::Key_N, Qt::ControlModifier);
        aguardar([&] { return !numero->text().isEmpty() && numero->text() != antes; }, 3000);
        nome->clear();
        QTest::keyClicks(nome, paciente);
        fechar_sugestoes(nome);
        descritivo()->clear();
        QTest::keyClicks(descritivo(), QStringLiteral("Dipirona 500 mg"));
        const qsizetype perguntas = dialogos.perguntas.size();
        dialogos.respostas_arquivo = {arquivo};
        QTest::mouseClick(app->comandos().salvar, Qt::LeftButton);
        for (qsizetype i = perguntas; i < dialogos.perguntas.size(); ++i)
            anotar(QStringLiteral("pergunta\t") + dialogos.perguntas[i]);
        // For the test's figures: how often a page left something waiting behind it.
        const ReceitasEmitidas* r = app->receitas();
        if (r->aguardando() > 0 || (r->compartilhado() && r->pendentes() > 0))
            anotar(QStringLiteral("espera\t%1\t%2").arg(r->aguardando()).arg(r->pendentes()));
    }

    bool esvaziado() const {
        const ReceitasEmitidas* r = app->receitas();
        return r->aguardando() == 0 && (!r->compartilhado() || r->pendentes() == 0);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::atol(argv[3])))
        return 3; // the test is already gone
    // Should the parent's death go unnoticed: a few minutes, then gone.
    alarm(240);
    const std::string modo = argv[1];
    if (modo == "travar" && argc == 5) {
        QCoreApplication app(argc, argv);
        return travar(argv[2], std::atoi(argv[4]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    registro = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (registro < 0)
        return 1;
    // A server that does not answer is taken for away after this, not the window's five
    // seconds.
    MedifolhaApp::espera_servidor_ms = 1500;
    Sala sala;
    if (modo == "drenar") {
        // Empty for a few seconds on end: the sender has had its round, and said what it
        // set aside.
        QDeadlineTimer quieto(3000);
        aguardar(
            [&] {
                if (!sala.esvaziado())
                    quieto.setRemainingTime(3000);
                return quieto.hasExpired();
            },
            45000);
        const ReceitasEmitidas* r = sala.app->receitas();
        anotar(QStringLiteral("drenado\t%1\t%2").arg(r->aguardando()).arg(r->pendentes()));
        // What the line under the preview says then: a row set aside is said there.
        anotar(QStringLiteral("linha\t") + sala.app->painel().compartilhado->text());
        return 0;
    }
    if (modo != "emitir" || argc < 6)
        return 2;
    const int quantas = std::atoi(argv[4]);
    const QString prefixo = QString::fromUtf8(argv[5]);
    const int recusada = argc > 6 ? std::atoi(argv[6]) : -1;
    QDir().mkpath(QStringLiteral("pdf"));
    for (int i = 0; i < quantas; ++i) {
        const QString paciente = i == recusada ? QStringLiteral("Recusada Silva ") + prefixo
                                               : QStringLiteral("%1 P%2").arg(prefixo).arg(i);
        sala.emitir(paciente, QDir::current().absoluteFilePath(
                                  QStringLiteral("pdf/%1-%2.pdf").arg(prefixo).arg(i)));
    }
    anotar(QStringLiteral("fim"));
    return 0;
}
