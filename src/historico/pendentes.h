#pragma once
// Pages issued whose record could not be written when they were issued (the history locked,
// read-only, full, damaged, not there): each waits as a file of its own in a folder beside the
// history ("receitas.sqlite.pendentes"), written atomically, until it is recorded.
//
// Each page is given its origins (the prescription's and the event's UUIDs) when it is issued,
// before the first attempt to record it: recording it again, from the journal, from another
// window or another program on the same folder, finds it by them and records nothing twice.
//
// No widgets, no database: plain files, so that a history that cannot be written to at all
// still keeps what was issued.

#include "document/pagina.h"
#include "historico/historico.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace medifolha::historico {

// One issued page, or one more event of a prescription issued before, as it is recorded.
struct PaginaPendente {
    std::string origem;        // the new prescription's UUID (empty for an event alone)
    std::string origem_evento; // the event's UUID: the entry's own name
    // For an event alone (a reprint): the origin of the prescription it belongs to.
    std::string receita_origem;
    // The values and the images the page was drawn with (logo_bytes, watermark_bytes).
    documento::ConteudoPagina conteudo;
    std::string tipo_receita;
    Evento evento; // `quando` is always set
    // Also waits to be sent to the shared history on a server (Envio::Pendente).
    bool compartilhado = false;
};

// A new page to record: its origins made now, its moment now unless the event has one.
PaginaPendente nova_pagina(const documento::ConteudoPagina& conteudo,
                           const std::string& tipo_receita, const Evento& evento,
                           bool compartilhado);
// One more event of the prescription of origin `receita_origem`.
PaginaPendente novo_evento(const std::string& receita_origem, const Evento& evento,
                           bool compartilhado);

// A number taken for a page whose reservation the history could not make (the file locked):
// another window or program on the folder must not issue it too while the page is on its way.
struct NumeroReivindicado {
    long long numero = 0;
    QString sessao;    // who took it (as the history's reservations name their holder)
    QString sequencia; // of the numbers it is ("" for the prescriptions')
};

class Pendentes {
public:
    // `historico`: the history's file (UTF-8 path); the journal is the folder beside it.
    explicit Pendentes(const QString& historico);
    static QString pasta_de(const QString& historico);
    const QString& pasta() const { return pasta_; }

    // Written atomically (a temporary file beside, flushed, renamed) and private to its owner.
    // Throws ErroHistorico, with the reason in Portuguese, when it could not be kept.
    void guardar(const PaginaPendente& pagina) const;
    // Oldest first. An entry that cannot be read is left where it is and not listed.
    std::vector<PaginaPendente> listar() const;
    int quantas() const;
    // The highest number (all digits) of the sequence's pages waiting: the next page must come
    // after it.
    std::optional<long long> maior_numero(const std::string& sequencia = {}) const;
    // Once recorded. Removing what another program removed already is not a failure.
    void remover(const PaginaPendente& pagina) const;
    // Removes the temporary files of entries whose writing was cut short (a program killed
    // between creating one and renaming it), once older than `idade_minima_s`: a write takes
    // moments, so an old one is no live program's. Returns how many were removed.
    int remover_temporarios_abandonados(qint64 idade_minima_s = 600) const;

    // Numbers taken beside the journal, written atomically; not pages (not listed, not
    // counted), but maior_numero counts them. One file a number: "numero-N.reivindicado" for
    // the prescriptions', "numero-SEQUENCIA-N.reivindicado" for another sequence's.
    void reivindicar(long long numero, const QString& sessao, const QString& sequencia = {}) const;
    std::vector<NumeroReivindicado> reivindicados() const;
    // Only when `sessao` is the one that took it.
    void desistir(long long numero, const QString& sessao, const QString& sequencia = {}) const;

private:
    QString pasta_;
};

// What recording the journal did.
struct ResultadoPendentes {
    int gravadas = 0;
    int restantes = 0;
    QString erro; // why it stopped, if it did
};

// Records what waits in `pendentes` into `historico`, oldest first, each removed only once it
// is in. Stops at the first failure and keeps the rest.
ResultadoPendentes gravar_pendentes(const Pendentes& pendentes, Historico& historico);

// "1 receita aguardando o histórico", "N receitas aguardando o histórico"; empty for none.
QString descrever_aguardando(int quantas);

} // namespace medifolha::historico
