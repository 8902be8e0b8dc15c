#pragma once
// A private, real CUPS scheduler for the printing tests. It lives in a short temporary folder
// under /tmp, listens only on its own local socket, and points this process at it (CUPS_SERVER,
// cupsSetServer) with a private HOME, so no test ever reaches the system's scheduler or the
// user's ~/.cups. Everything is undone on destruction, whether the test passed or not.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace medifolha::teste {

class ServidorCups {
public:
    // Starts the scheduler and waits until it answers; throws std::runtime_error otherwise.
    // `cupsd` is the scheduler's program: empty for $MEDIFOLHA_CUPSD, or /usr/sbin/cupsd.
    explicit ServidorCups(const QString& cupsd = {});
    ~ServidorCups();
    ServidorCups(const ServidorCups&) = delete;
    ServidorCups& operator=(const ServidorCups&) = delete;

    QString diretorio() const { return diretorio_; }

    // Whether local clients are asked for a password like any other (PeerCred Off). A cupsd
    // older than that directive (Debian 12 before its latest security update) refuses it and
    // always trusts root on the local socket: queues with a password cannot be tested there.
    bool pede_senha_a_todos() const { return pulado_.isEmpty(); }
    // What this scheduler could not be set up to do, for a test that needs it to say why it
    // skips; empty when nothing was left out.
    QString pulado() const { return pulado_; }
    QString soquete() const { return diretorio_ + "/run/cups.sock"; }

    // A queue that accepts jobs and throws them away.
    void adicionar_fila_nula(const QString& nome, const QString& descricao = {});
    // A queue that writes each job, as PDF, to arquivo_pdf(nome).
    void adicionar_fila_pdf(const QString& nome, const QString& descricao = {});
    QString arquivo_pdf(const QString& nome) const;
    // A queue that accepts jobs only from a user who gives a name and a password (Basic).
    void adicionar_fila_com_senha(const QString& nome);

    void definir_padrao(const QString& nome);
    // The queue's own defaults, as lpadmin -o sets them ("print-scaling-default=fit").
    void definir_opcoes(const QString& nome, const QStringList& opcoes);
    // The user's own choices, written by lpoptions to the private ~/.cups/lpoptions. libcups
    // reads HOME once per thread: a thread that used libcups under an earlier fixture keeps
    // reading that fixture's folder, so read these back from a fresh thread.
    void definir_padrao_do_usuario(const QString& destino);
    void criar_instancia(const QString& impressora, const QString& instancia);
    void rejeitar(const QString& nome);
    void remover_fila(const QString& nome);

    // Waits (bounded) until the queue has jobs and all of them have ended; true when every
    // one of them completed.
    bool aguardar_trabalhos(const QString& fila,
                            std::chrono::milliseconds limite = std::chrono::seconds(20));

    // Stops the scheduler; the process keeps pointing at its socket, where nobody answers.
    void parar();
    bool em_execucao() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    struct Variavel {
        const char* nome;
        std::optional<std::string> anterior;
    };

    void preparar_diretorio(bool peercred);
    void iniciar();
    // False when cupsd ended before it answered.
    bool aguardar_pronto();
    QString executar(const QString& programa, const QStringList& argumentos) const;
    void apontar_ambiente();
    void restaurar_ambiente();

    QString diretorio_;
    QByteArray cupsd_;
    QString pulado_;
    pid_t pid_ = -1;
    Variavel variaveis_[4] = {{"CUPS_SERVER", {}}, {"HOME", {}}, {"LPDEST", {}}, {"PRINTER", {}}};
};

} // namespace medifolha::teste
