#pragma once
// The history of issued prescriptions: every page saved or printed, the events of each, its
// number, the patients known and the body's text models, in one database file
// ("receitas.sqlite" in the working folder) or on a PostgreSQL server shared by the clinic's
// computers, through Qt SQL.
//
// With a server, the local file still holds what waits to be sent: a page issued while the
// server does not answer is recorded there with Envio::Pendente, and enviar_pendentes() sends
// it later, in order and exactly once (each prescription and event has an `origem`, a UUID
// made when it is first recorded).
//
// Nothing here opens a dialog. Every failure is an ErroHistorico whose text can be shown as it
// is; recording comes after the page was issued, so a failure here never stops a page.

#include "document/pagina.h"
#include "historico/servidor.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class QSqlDatabase;

namespace medifolha::historico {

struct Dialeto;
struct PaginaPendente;
class Vigia;

inline constexpr char ARQUIVO_HISTORICO[] = "receitas.sqlite";
// Another copy of the program writes for a few milliseconds; ten seconds covers a slow disk.
inline constexpr int ESPERA_PADRAO_MS = 10000;
// For the window's calls to a server: another computer's write waits this long, and a server
// that stopped answering is given up after about twice this (each statement's deadline).
inline constexpr int ESPERA_SERVIDOR_MS = 3000;

class ErroHistorico : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The local history could not reserve the number (the file locked, say): `numero` was taken
// beside the journal instead, so the page goes out with it and waits there to be recorded.
class ErroNumeroReivindicado : public ErroHistorico {
public:
    ErroNumeroReivindicado(const std::string& motivo, std::string n)
        : ErroHistorico(motivo), numero(std::move(n)) {}
    std::string numero;
};

// A database of a newer version of the program: left untouched.
class ErroVersao : public ErroHistorico {
public:
    using ErroHistorico::ErroHistorico;
};

// The server did not answer (refused, unreachable, stopped, cut off within the deadline):
// what was being recorded can wait in the local history.
class ErroForaDoAr : public ErroHistorico {
public:
    using ErroHistorico::ErroHistorico;
};

struct Evento {
    // Assinado: saved as a digitally signed PDF.
    enum class Tipo { Salvo, Impresso, Assinado };
    Tipo tipo = Tipo::Salvo;
    std::string destino; // the file's path, or the printer's name
    QDateTime quando;    // when; an invalid value means now
};

// A line of the history's list.
struct Resumo {
    std::int64_t id = 0;
    std::string numero;
    std::string data_emissao;
    std::string paciente;
    QDateTime emitida_em; // UTC
    // The kind (documento::tipo_de_documento's value; empty for the simple prescription), in
    // the lists of a search and of a patient.
    std::string tipo_receita;
};

// A prescription as issued: its values and images (logo_bytes, watermark_bytes) draw the same
// page again through documento::compor_pagina.
struct Receita {
    std::int64_t id = 0;
    std::string origem; // the UUID it keeps wherever it is sent
    documento::ConteudoPagina conteudo;
    std::string tipo_receita; // empty for the simple sheet
    QDateTime emitida_em;     // UTC
    std::vector<Evento> eventos;
    std::vector<std::string> origem_eventos; // each event's UUID, in the same order
};

// What recording a page did.
struct Registro {
    std::int64_t id = 0;
    bool nova = true; // false: the same page issued again, one more event of it
    // The number belonged to another prescription: this one is kept without it (the page
    // still holds it) and this is the other.
    std::optional<Resumo> numero_ja_usado;
};

// Whether a page recorded in the local history also waits to be sent to the server.
enum class Envio { Local, Pendente };

// A page recorded while the server did not answer whose number the server had meanwhile given
// to another page. It was recorded there without the number's key, as any number already used
// is, and nothing on the server was overwritten.
struct Conflito {
    std::string origem;           // the local prescription's
    std::int64_t id_local = 0;    // in the local history
    std::int64_t id_servidor = 0; // where it was recorded on the server
    std::string numero;
    std::string paciente;
    Resumo outra; // the server's prescription that holds the number
};

struct ResultadoEnvio {
    int enviadas = 0;  // prescriptions sent by this call
    int restantes = 0; // prescriptions still waiting
    std::vector<Conflito> conflitos;
    bool fora_do_ar = false; // stopped because the server did not answer
    QString erro;            // why it stopped, if it did
    // Stopped because the server refused the oldest row (counted against it): tried again soon.
    bool recusada = false;
};

// A row the server refused this many times (for anything but being away) is set aside.
inline constexpr int TENTATIVAS_ENVIO = 3;

// The next numbers of the sequence the server keeps for one computer while it answers, which
// that computer issues from while the server is away: two rooms never print one number.
inline constexpr int TAMANHO_BLOCO = 5;
// Who holds the block of the computer whose local history is `arquivo` (absolute path): the
// same for every window and thread of it, and for no other computer or folder.
QString sessao_do_bloco(const QString& arquivo);
struct BlocoNumeros {
    QString sessao; // who holds them on the server (a UUID of this computer's history)
    std::vector<long long> numeros; // ascending
};

// Prescriptions the server refused too often: kept in the local history, set aside from the
// queue until a person tries them again.
struct NaoEnviadas {
    int quantas = 0;
    QString motivo; // the server's last refusal
};

// Where a page of a search ended: the next page starts after it (newest first: by the time
// issued, then by id).
struct MarcaBusca {
    QString emitida_em; // as stored
    std::int64_t id = 0;
    bool operator==(const MarcaBusca&) const = default;
};

// A page of a search's matches.
struct PaginaBusca {
    std::vector<Resumo> receitas;
    std::optional<MarcaBusca> seguinte; // where the next page starts; none when this is the last
    std::optional<long long> total;     // how many match in all, when asked
};

struct Paciente {
    std::string nome;
    std::string endereco;
};

struct Modelo {
    std::string nome;
    std::string texto;
};

// A database that could not be used and was set aside for a new one, which holds every row
// that could still be read from it.
struct BancoSeparado {
    QString original;
    QString motivo;
    QString novo_nome; // empty when it could not be moved (then nothing is recorded)
    QString erro_mover;
    int mantidas = 0; // prescriptions copied into the new one
};

// documento::juntar_pdfs, its failure an ErroHistorico.
std::vector<unsigned char> juntar_pdfs(const std::vector<std::vector<unsigned char>>& pdfs);

// Whether a history may set its file aside when it finds it damaged: only the one the window
// uses, which tells the person; another thread's waits and reports.
enum class Reparo { Permitido, Nunca };

// "Histórico compartilhado fora do ar — N receitas aguardando envio".
QString descrever_pendentes(int pendentes);

// The text under the preview for a number already used.
QString descrever_numero_usado(const Resumo& outra);
// The box for a database set aside.
QString descrever(const BancoSeparado& separado);

class Historico {
public:
    // Opens the database at `caminho` (UTF-8 path), creating it or bringing its tables
    // forward. A damaged database (the engine's own check confirms it) has every row that can
    // still be read copied into a new one, which takes its place, and is kept beside it (see
    // separado()); a file that is not a database at all is set aside the same way. One that is
    // busy or cannot be read just now is tried again for a moment (within `espera_ms`) and
    // then reported by an ErroHistorico, and never set aside. A file marked read-only is
    // opened for reading: recording then fails with its reason. A link is followed to a
    // regular file that may be written, and refused otherwise.
    // `espera_ms`: how long a statement waits for another program's write to end.
    explicit Historico(const QString& caminho, int espera_ms = ESPERA_PADRAO_MS,
                       Reparo reparo = Reparo::Permitido);
    // Connects to the shared history on a server, creating its tables on first use or bringing
    // them forward (one program at a time). `senha` empty: libpq's password file. Every call
    // is bounded: a server that stops answering makes it fail within about `espera_ms` plus
    // a few seconds with ErroForaDoAr. A history of a newer program: ErroVersao.
    Historico(const Servidor& servidor, const QString& senha, int espera_ms = ESPERA_PADRAO_MS);
    ~Historico();
    Historico(const Historico&) = delete;
    Historico& operator=(const Historico&) = delete;

    // The file's path, or "host:porta/banco" on a server.
    const QString& caminho() const { return caminho_; }
    bool no_servidor() const { return servidor_.has_value(); }
    // Set when a damaged database was set aside, at opening or at any call since.
    const std::optional<BancoSeparado>& separado() const { return separado_; }
    // Opened for reading only (the file is marked read-only).
    bool somente_leitura() const { return somente_leitura_; }

    // Records an issued page: a new prescription, or one more event of the same page issued
    // before (same values and images, same number). Images are recorded from logo_bytes and
    // watermark_bytes; a page drawn without them has none.
    Registro registrar(const documento::ConteudoPagina& conteudo, const std::string& tipo_receita,
                       const Evento& evento);
    // The same, and with Envio::Pendente (in the local history) it also waits to be sent.
    Registro registrar(const documento::ConteudoPagina& conteudo, const std::string& tipo_receita,
                       const Evento& evento, Envio envio);
    // Records a page with the origins it was given when it was issued (nova_pagina,
    // novo_evento in pendentes.h): recorded once however many times this is called, by this
    // program or another. An event whose prescription is not here waits to be sent when the
    // page is shared, and is otherwise recorded nowhere (its prescription is gone).
    Registro registrar(const PaginaPendente& pagina);
    // Runs `f`, which records, as one transaction: a whole import is one write to the disk.
    // Nothing of it is kept if it throws.
    void em_lote(const std::function<void()>& f);
    // One more event of a prescription issued before (a reprint).
    void registrar_evento(std::int64_t id, const Evento& evento);
    void registrar_evento(std::int64_t id, const Evento& evento, Envio envio);
    // An event of a prescription that lives on the server (by its origem), recorded while the
    // server does not answer: it waits in the local history to be sent.
    void registrar_evento_pendente(const std::string& origem_receita, const Evento& evento);

    // The number the page will be issued with, decided here under the write lock so that two
    // computers never get the same one. The page's own number is kept and reserved for a while
    // when it is free or the same page is issued again; otherwise the next free number is
    // reserved and returned, as wide as the one asked for ("0043" -> "0044"). An empty number
    // stays empty; a number that is not all digits and used by another page is returned as
    // it is (the window then asks the person, as with any number already used). Recording
    // the page takes its reservation over. In a local history a number waiting in the journal,
    // or taken there by another run, is not free; one that cannot be reserved (the file
    // locked) is taken there, and ErroNumeroReivindicado says which.
    std::string reservar_numero(const documento::ConteudoPagina& conteudo);
    // The number's reservation made by this history, given back: the command it was for ended
    // without a page. Another's reservation of it stays.
    void liberar_numero(const std::string& numero, const std::string& sequencia = {});

    // How many prescriptions wait in this local history to be sent to the server.
    int pendentes();
    // Sends what waits, in order, each prescription in its own transaction on `servidor`;
    // what is already there (by origem) is not sent twice. Stops when the server is away and
    // keeps the rest. A row the server refuses has its attempt and error kept; refused
    // TENTATIVAS_ENVIO times, it is set aside with everything of its prescription, and the
    // rest goes on.
    ResultadoEnvio enviar_pendentes(Historico& servidor);
    // What was set aside, and the queue's rows back in it, from their first attempt.
    NaoEnviadas nao_enviadas();
    void reenviar_separadas();

    // The blocks are the prescriptions' sequence's only: a page of another sequence issued
    // while the server is away has none, and is asked about as when the block runs out.
    // In the local history: the numbers the server keeps for this computer; more of them
    // (never one taken meanwhile: only `novos` are added); and one of them taken for a page
    // (`preferido` when it is one, the smallest otherwise), nothing when none is left.
    BlocoNumeros bloco();
    void acrescentar_ao_bloco(const QString& sessao, const std::vector<long long>& novos);
    std::optional<long long> tirar_do_bloco(std::optional<long long> preferido);
    // On the server: keeps `mantidos` for `sessao` a while longer and reserves the next
    // numbers of the sequence for it until it holds `tamanho`; what it holds now, ascending.
    std::vector<long long> reservar_bloco(const QString& sessao,
                                          const std::vector<long long>& mantidos, int tamanho);
    // In the local history: these numbers leave the block (issued with the server up, or
    // lost on the server).
    void retirar_do_bloco(const std::vector<long long>& numeros);
    // On the server: the smallest number still reserved for `sessao` that no page holds, past
    // the highest issued (a block the sequence went by is not proposed).
    std::optional<long long> primeiro_do_bloco(const QString& sessao,
                                               const std::vector<long long>& evitar = {});
    // On the server: the numbers of this computer's block (`sessao`) count as its own when
    // a page is issued, as its reservations do.
    void usar_bloco(const QString& sessao) { sessao_bloco_ = sessao; }
    // On the server: numbers this computer issued that still wait to reach it (in its queue or
    // journal) are its own: reservar_numero never gives one of them to a page. They are of the
    // sequence of the page reserved next.
    void evitar_numeros(std::vector<long long> numeros) { evitar_ = std::move(numeros); }
    // In the local history: the numbers of the sequence's pages that wait in the queue to be
    // sent (set aside or not).
    std::vector<long long> numeros_na_fila(const std::string& sequencia = {});

    // From any thread: cuts the server's call in progress, if any, which then fails at once
    // with ErroForaDoAr (closing a window need not wait for a stuck server).
    void interromper();

    Receita ler(std::int64_t id);

    // Each sequence (documento::sequencia_de_numeros of a page's kind; "" for the
    // prescriptions') numbers on its own: its pages' numbers are never another's. What takes a
    // page finds its sequence from the page's kind.
    // The number after the highest issued in the sequence, as text ("1" when none is).
    std::string proximo_numero(const std::string& sequencia = {});
    // The page of the sequence that holds `numero`, if any.
    std::optional<Resumo> numero_usado(const std::string& numero,
                                       const std::string& sequencia = {});
    // The highest number issued in the sequence, if any of its pages has a number.
    std::optional<long long> maior_numero(const std::string& sequencia = {});
    // The prescription that holds the number of `conteudo` when it is another page: other
    // values than these (images aside, which the window does not know before issuing). The
    // same page issued again is not another.
    std::optional<Resumo> numero_de_outra(const documento::ConteudoPagina& conteudo);

    // Newest first. Each word of `termo` must match: a word of letters the start of a word of
    // the patient's name (without accents or case), a number the prescription's number, a date
    // (with "/") the start of the issue date. An empty term lists the newest. A word of letters
    // that starts a word of a kind's name, four letters or more ("atestado", "exame",
    // "declaração", "controle", "simples", "receita"), also matches every prescription of
    // that kind: the kind's, or the name's, as any other word.
    std::vector<Resumo> buscar(const QString& termo, int limite = 200);
    // The same, a page at a time: up to `limite` matches after `depois` (none: from the newest),
    // and with `contar` how many match in all. A prescription recorded meanwhile neither
    // repeats a row nor hides one.
    PaginaBusca buscar_pagina(const QString& termo, int limite,
                              const std::optional<MarcaBusca>& depois = {}, bool contar = false);
    // Patients whose name starts with `inicio` (without accents or case), with the address of
    // their last prescription, in alphabetical order.
    std::vector<Paciente> completar_paciente(const QString& inicio, int limite = 12);
    // Every prescription issued to the patient of this name (without accents or case), oldest
    // first.
    std::vector<Resumo> receitas_do_paciente(const std::string& paciente);
    // The last prescription issued to the patient of this name (without accents or case).
    std::optional<Receita> ultima_do_paciente(const std::string& paciente);
    // One PDF of every page issued to the patient, in order. Throws when there is none.
    std::vector<unsigned char> exportar_paciente(const std::string& paciente);

    // Text models: stored (replacing one of the same name), renamed, deleted, listed by the
    // start of a word of their name (without accents or case).
    void salvar_modelo(const std::string& nome, const std::string& texto);
    bool existe_modelo(const std::string& nome);
    void renomear_modelo(const std::string& de, const std::string& para);
    void excluir_modelo(const std::string& nome);
    std::vector<Modelo> modelos(const QString& filtro = {});

    // A consistent copy of the whole database at `destino`, made while it is in use; the
    // file there is replaced only when the copy is complete. Not for a server (pg_dump is).
    void copiar_para(const QString& destino);

private:
    struct Recebida;
    // On the server: a prescription, or an event, sent from a local history.
    Recebida receber(const Receita& receita);
    bool receber_evento(const std::string& origem_receita, const Evento& evento,
                        const QString& origem);
    // The server refused the queue's row `id`: true when it is now set aside.
    bool recusada(long long id, const QString& erro);
    void abrir();
    void abrir_servidor();
    // In the local history: the reservations of a run of this program that ended without
    // giving them back (its process is gone), dropped.
    void soltar_abandonadas(const QSqlDatabase& db);
    // `tomados`: numbers this folder's windows hold outside the file (taken, or waiting in
    // the journal).
    std::string reservar_no_arquivo(const documento::ConteudoPagina& conteudo,
                                    const QSet<qlonglong>& tomados);
    std::string numero_sem_reserva(const documento::ConteudoPagina& conteudo,
                                   const QSet<qlonglong>& tomados);
    bool conexao_perdida() const;
    void fechar();
    // Copies what can be read into a new database that takes the file's place; false when
    // the engine finds nothing damaged after all.
    bool reparar(const QString& motivo);
    template <typename F> auto no_arquivo_(F&& f) -> decltype(f());
    template <typename F> auto com_banco(F&& f) -> decltype(f());

    QString caminho_;
    std::optional<Servidor> servidor_;
    QString senha_;
    QString nome_conexao_;
    QString sessao_;       // who holds this history's number reservations
    QString sessao_bloco_; // this computer's block on the server, if known
    // Numbers issued here that are not on the server yet.
    std::vector<long long> evitar_;
    int espera_ms_;
    const Dialeto* dialeto_;
    std::unique_ptr<Vigia> vigia_;
    std::optional<BancoSeparado> separado_;
    Reparo reparo_ = Reparo::Permitido;
    bool somente_leitura_ = false;
    QString arquivo_aberto_; // the file opened: a link's target
    // Which file that was (device, inode): one replaced under the connection is opened again.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identidade_;
    bool aberto_ = false;
    bool em_lote_ = false;
    int profundidade_ = 0; // of com_banco calls within one another
    bool perdida_ = false; // the server's connection failed: closed by the outermost call
    template <typename F> auto no_servidor_(F&& f) -> decltype(f());
};

} // namespace medifolha::historico
