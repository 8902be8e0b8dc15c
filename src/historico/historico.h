#pragma once
// The history of issued prescriptions: every page saved or printed, the events of each, its
// number, the patients known and the body's text models, in one database file
// ("receitas.sqlite" in the working folder) through Qt SQL.
//
// Nothing here opens a dialog. Every failure is an ErroHistorico whose text can be shown as it
// is; recording comes after the page was issued, so a failure here never stops a page.

#include "document/pagina.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace medifolha::historico {

inline constexpr char ARQUIVO_HISTORICO[] = "receitas.sqlite";
// Another copy of the program writes for a few milliseconds; ten seconds covers a slow disk.
inline constexpr int ESPERA_PADRAO_MS = 10000;

class ErroHistorico : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A database of a newer version of the program: left untouched.
class ErroVersao : public ErroHistorico {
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
};

// A prescription as issued: its values and images (logo_bytes, watermark_bytes) draw the same
// page again through documento::compor_pagina.
struct Receita {
    std::int64_t id = 0;
    documento::ConteudoPagina conteudo;
    std::string tipo_receita; // empty for the simple sheet
    QDateTime emitida_em;     // UTC
    std::vector<Evento> eventos;
};

// What recording a page did.
struct Registro {
    std::int64_t id = 0;
    bool nova = true; // false: the same page issued again, one more event of it
    // The number belonged to another prescription: this one is kept without it (the page
    // still holds it) and this is the other.
    std::optional<Resumo> numero_ja_usado;
};

struct Paciente {
    std::string nome;
    std::string endereco;
};

struct Modelo {
    std::string nome;
    std::string texto;
};

// A database that could not be used and was set aside for a new one.
struct BancoSeparado {
    QString original;
    QString motivo;
    QString novo_nome; // empty when it could not be moved (then nothing is recorded)
    QString erro_mover;
};

// The text under the preview for a number already used.
QString descrever_numero_usado(const Resumo& outra);
// The box for a database set aside.
QString descrever(const BancoSeparado& separado);

class Historico {
public:
    // Opens the database at `caminho` (UTF-8 path), creating it or bringing its tables
    // forward. A file that is not a database, or a damaged one, is set aside (see separado())
    // and a new one started; one that is busy or cannot be read just now is tried again for a
    // moment and then reported by an ErroHistorico, and never set aside.
    // `espera_ms`: how long a statement waits for another program's write to end.
    explicit Historico(const QString& caminho, int espera_ms = ESPERA_PADRAO_MS);
    ~Historico();
    Historico(const Historico&) = delete;
    Historico& operator=(const Historico&) = delete;

    const QString& caminho() const { return caminho_; }
    // Set when opening had to set a database aside.
    const std::optional<BancoSeparado>& separado() const { return separado_; }

    // Records an issued page: a new prescription, or one more event of the same page issued
    // before (same values and images, same number). Images are recorded from logo_bytes and
    // watermark_bytes; a page drawn without them has none.
    Registro registrar(const documento::ConteudoPagina& conteudo, const std::string& tipo_receita,
                       const Evento& evento);
    // Runs `f`, which records, as one transaction: a whole import is one write to the disk.
    // Nothing of it is kept if it throws.
    void em_lote(const std::function<void()>& f);
    // One more event of a prescription issued before (a reprint).
    void registrar_evento(std::int64_t id, const Evento& evento);

    Receita ler(std::int64_t id);

    // The number after the highest issued, as text ("1" for an empty history).
    std::string proximo_numero();
    // The prescription that holds `numero`, if any.
    std::optional<Resumo> numero_usado(const std::string& numero);
    // The highest number issued, if any prescription has a number.
    std::optional<long long> maior_numero();
    // The prescription that holds the number of `conteudo` when it is another page: other
    // values than these (images aside, which the window does not know before issuing). The
    // same page issued again is not another.
    std::optional<Resumo> numero_de_outra(const documento::ConteudoPagina& conteudo);

    // Newest first. Each word of `termo` must match: a word of letters the start of a word of
    // the patient's name (without accents or case), a number the prescription's number, a date
    // (with "/") the start of the issue date. An empty term lists the newest.
    std::vector<Resumo> buscar(const QString& termo, int limite = 200);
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
    // file there is replaced only when the copy is complete.
    void copiar_para(const QString& destino);

private:
    struct Conexao;
    void abrir();
    void fechar();
    void separar(const QString& motivo);
    template <typename F> auto com_banco(F&& f) -> decltype(f());

    QString caminho_;
    QString nome_conexao_;
    int espera_ms_;
    std::optional<BancoSeparado> separado_;
    bool aberto_ = false;
    bool em_lote_ = false;
};

} // namespace medifolha::historico
