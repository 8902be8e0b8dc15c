#pragma once
// The window's side of the prescriptions' history: opened on first use, and every failure told
// in a box that never stops the page it is about.
//
// With the shared history on, the history the window reads (its list, the name's completion,
// the text models, the number's line) is the server's while it answers; every page issued is
// recorded in the local history and waits there until the sender has it on the server. A
// server that does not answer costs its deadline once: from then on the window uses the local
// history until the sender finds the server again.

#include "app/interacao.h"
#include "historico/historico.h"
#include "historico/pendentes.h"

#include <QObject>
#include <QString>

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace medifolha {

namespace historico {
class EnvioEmSegundoPlano;
class GravacaoEmSegundoPlano;
} // namespace historico
class ConsultasHistorico;

class ReceitasEmitidas : public QObject {
    Q_OBJECT

public:
    explicit ReceitasEmitidas(Interacao& interacao,
                              QString caminho = QString::fromLatin1(historico::ARQUIVO_HISTORICO));
    ~ReceitasEmitidas() override;

    // The shared history's server, or nothing for the local history alone. `senha` empty:
    // PostgreSQL's password file. Starts the sender at once (what waits from an earlier run
    // goes now).
    void usar_servidor(std::optional<historico::Servidor> servidor, const QString& senha,
                       int espera_ms);
    bool compartilhado() const { return servidor_.has_value(); }
    // Whether the server is what the window reads now (on, answering, not newer than us).
    bool servidor_em_uso() const;

    // The history, opened now if it is not yet; nullptr when it cannot be (a box said why, and
    // the next use tries again).
    historico::Historico* banco(QWidget* pai);

    // Records a page that was issued: its values and the images it was drawn with
    // (`falha_logo` non-empty: drawn without the logo). A failure is a box, nothing more.
    std::optional<historico::Registro> registrar(QWidget* pai, documento::ConteudoPagina conteudo,
                                                 const std::string& falha_logo,
                                                 const historico::Evento& evento);

    // One more event of a prescription issued before (a reprint), read from `origem` (the
    // history it was read from). A failure is a box.
    bool registrar_evento(QWidget* pai, const historico::Historico* origem,
                          const historico::Receita& receita, const historico::Evento& evento);

    // The history for what only helps while typing (the number's line, the name's
    // completion): opened without a box, and not tried again after it failed once, so that
    // typing never waits on a database that cannot be used. nullptr when it is not open.
    historico::Historico* banco_sem_aviso();

    // What typing asks the history (completion, the number's line, Ctrl+N's number, the
    // history window's search), answered off the window's thread by the history the window
    // reads now: the server's while it answers, the local file's otherwise.
    ConsultasHistorico* consultas() const { return consultas_.get(); }
    // Whether those answers come from the server.
    bool consultas_no_servidor() const;

    // Each sequence of numbers (documento::sequencia_de_numeros of the page's kind) on its
    // own; the blocks are the prescriptions' only, so a page of another sequence issued with
    // the server away finds none (`vazio`).
    // The server away: a number of those it keeps for this computer (the page's own when it
    // is one); `vazio` when none is left.
    struct NumeroDoBloco {
        std::optional<std::string> numero;
        bool vazio = false;
    };
    NumeroDoBloco numero_do_bloco(const documento::ConteudoPagina& conteudo);
    // The smallest of them, taken by nothing yet (for Ctrl+N).
    std::optional<long long> primeiro_do_bloco(const std::string& sequencia = {});
    // Who holds this computer's block on the server; empty until the sender got one.
    QString sessao_bloco();
    // The numbers of the pages this computer issued that have not reached the server yet (in
    // the queue of the local history or in the journal): no other page may take them there.
    std::vector<long long> numeros_a_caminho(const std::string& sequencia = {});
    // Whether numbers are the server's to give: shared, and the server not found unusable
    // (away or not, and before anyone knows).
    bool numera_pelo_servidor() const { return servidor_.has_value() && !indisponivel_; }

    // The number the page must carry, decided by the server; nothing when the server is not
    // in use (then the local history's numbers serve, checked when the page is sent).
    std::optional<std::string> reservar_numero(const documento::ConteudoPagina& conteudo);

    // The number the page must carry, reserved in the local history (no server in use): the
    // number asked for when it is free or this window holds it; the next free one when another
    // window reserved it, or recorded it and `proposto` (the program put it there, not the
    // person). Nothing when the history cannot be used now, or the person's own number is
    // another page's (then they are asked).
    std::optional<std::string> reservar_numero_local(const documento::ConteudoPagina& conteudo,
                                                     bool proposto);
    // That reservation, of the sequence `sequencia` (documento::sequencia_de_numeros), given
    // back: the command ended without issuing its page.
    void liberar_numero_local(const std::string& numero, const std::string& sequencia);
    // A damaged history the command just used set aside: said in a box, once.
    void conferir_separado(QWidget* pai) { dizer_separado(pai, true); }
    // Pages issued that wait in the journal beside the history to be recorded.
    int aguardando() const { return aguardando_; }
    // The highest number of those pages: numbered before they are in the history.
    std::optional<long long> maior_aguardando(const std::string& sequencia = {}) const;

    // A server call failed: one that did not answer makes the window use the local history.
    void falhou(const std::exception& e);

    // Asks the server's password when neither the password file nor this run has one that
    // serves (once a run); it is kept through `guardar_senha`. Unset: nothing is asked.
    std::function<std::optional<QByteArray>()> pedir_senha;
    std::function<void(const QByteArray&)> guardar_senha;
    // Where the sender's news (a number that clashed) is told.
    QWidget* janela_principal = nullptr;

    // What the window's line says about the shared history now; empty when there is nothing.
    QString linha() const;
    int pendentes() const { return pendentes_; }
    // Prescriptions the server refused too often, set aside here.
    int nao_enviadas() const { return nao_enviadas_; }
    // Puts them back in the queue and sends now.
    void reenviar();
    bool fora_do_ar() const { return fora_do_ar_; }

signals:
    // The line's text changed.
    void linha_mudou();
    // A page was recorded: what the history says of its number changed.
    void registrada();
    // The worker found that the server wants a password nobody gave: asked where the person
    // reaches for the history.
    void senha_necessaria();
    // The history the window reads changed (the server went away or came back).
    void banco_mudou();
    // The sender ended an attempt: `fora_do_ar` when the server did not answer.
    void envio_relatado(bool fora_do_ar);
    // How many prescriptions the server refused and are set aside changed.
    void nao_enviadas_mudou(int quantas);

private:
    void avisar(QWidget* pai, const QString& texto);
    // Records the page, or keeps it in the journal with the reason in the line.
    std::optional<historico::Registro> gravar(QWidget* pai, const historico::PaginaPendente& p);
    // A damaged history set aside: told once, in a box when a command found it.
    void dizer_separado(QWidget* pai, bool com_aviso);
    void dizer_problema(const QString& problema);
    void contar_aguardando();
    void ao_gravacao(int restantes, const QString& erro);
    QString linha_local() const;
    historico::Historico* local(QWidget* pai, bool com_aviso);
    historico::Historico* servidor(QWidget* pai, bool pode_perguntar);
    void marcar_fora_do_ar(bool fora);
    void ao_estado(int pendentes, bool fora_do_ar, const QString& erro);
    void ao_conflitos(const std::vector<historico::Conflito>& conflitos);
    void enviar_agora();
    // A page the local history could not take now, while the server answers: it goes to the
    // server at once (by its origins, so that sending it later from here records nothing
    // twice).
    void gravar_direto_no_servidor(const historico::PaginaPendente& pagina);
    void contar_pendentes();
    void iniciar_envio();
    // Points the worker at what the window reads now.
    void atualizar_consultas();
    void ao_falhar_consulta(std::exception_ptr erro);
    // A server that refused for want of a password: asks it and tries again, once a run.
    bool pedir_senha_e_tentar();

    Interacao& interacao_;
    QString caminho_;
    std::unique_ptr<historico::Historico> banco_;
    bool falhou_sem_aviso_ = false;
    historico::Pendentes diario_;
    int aguardando_ = 0;
    // What the line says is wrong with the local history, until a call succeeds.
    QString problema_;
    bool separado_dito_ = false;
    // The reservation of this command's number failed (a lock, a read-only file): recording it
    // a moment later would wait the same again, so the page goes to the journal at once.
    std::optional<QString> reserva_falhou_;
    std::unique_ptr<historico::GravacaoEmSegundoPlano> gravacao_;

    std::optional<historico::Servidor> servidor_;
    QString senha_;
    int espera_ms_ = historico::ESPERA_PADRAO_MS;
    std::unique_ptr<historico::Historico> remoto_;
    bool senha_pedida_ = false;
    // The server wants a password nobody gave yet: typing does not try it again.
    bool falta_senha_ = false;
    // The server did not answer; cleared when the sender reaches it again.
    bool fora_do_ar_ = false;
    // Why the server's history cannot be used (it is of a newer program, the password is
    // refused…): the local history serves for this run, or until the settings change.
    std::optional<QString> indisponivel_;
    int pendentes_ = 0;
    int nao_enviadas_ = 0;
    QString motivo_nao_enviadas_;
    std::unique_ptr<ConsultasHistorico> consultas_;
    // Last, so that it goes first: its thread stops before the histories close.
    std::unique_ptr<historico::EnvioEmSegundoPlano> envio_;
};

} // namespace medifolha
