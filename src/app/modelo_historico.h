#pragma once
// The history window's list: every prescription a search finds, newest first, read a page at a
// time as the list is scrolled, so that the oldest match is as reachable as the newest.

#include "app/guarda.h"
#include "historico/historico.h"

#include <QAbstractListModel>
#include <QString>

class QTimer;

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace medifolha {

// A page of the history's search, as the list asks for it.
struct PedidoBusca {
    QString termo;
    std::optional<historico::MarcaBusca> depois; // none: from the newest
    int limite = 0;                              // 0: only the count
    bool contar = false;                         // with how many match in all
};

struct RespostaBusca {
    historico::PaginaBusca pagina;
    std::exception_ptr falha; // set when the search failed
};

// Where the list's rows come from. The answer is given on the window's thread through
// `responder`, at once or later (from a worker: the list drops an answer to a search it no
// longer shows).
class FonteBusca {
public:
    virtual ~FonteBusca() = default;
    virtual void pedir(const PedidoBusca& pedido, std::function<void(RespostaBusca)> responder) = 0;
};

// Asks the history on the window's thread.
class FonteNoHistorico : public FonteBusca {
public:
    explicit FonteNoHistorico(historico::Historico& banco) : banco_(banco) {}
    void pedir(const PedidoBusca& pedido, std::function<void(RespostaBusca)> responder) override;

private:
    historico::Historico& banco_;
};

class ConsultasHistorico;

// Asks the window's worker (the history on a server): a new search a moment after the last key
// (the first at once), the next pages and the count at once.
class FonteNasConsultas : public FonteBusca {
public:
    explicit FonteNasConsultas(ConsultasHistorico& consultas) : consultas_(consultas) {}
    void pedir(const PedidoBusca& pedido, std::function<void(RespostaBusca)> responder) override;

private:
    ConsultasHistorico& consultas_;
    bool primeira_ = true;
};

class ModeloHistorico : public QAbstractListModel {
    Q_OBJECT

public:
    // Rows read at a time: more than a screen holds.
    static constexpr int POR_PAGINA = 100;
    // How long a search must rest before its matches are counted: counting a common word in a
    // large history takes far longer than a page of it, and is not done for every key.
    static constexpr int ESPERA_CONTAGEM_MS = 250;
    // The role of a row's prescription id (qlonglong).
    static constexpr int PAPEL_ID = Qt::UserRole;

    // A failed search ends in `guarda` (as the window's other handlers do).
    ModeloHistorico(FonteBusca& fonte, Guarda guarda, QObject* pai = nullptr);

    // Shows the matches of `termo` from the newest, with how many there are.
    void buscar(const QString& termo);

    int rowCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& pai) const override;
    void fetchMore(const QModelIndex& pai) override;

    const historico::Resumo& resumo(int linha) const { return linhas_[linha]; }
    // How many match in all, once known (counted, or every match read).
    std::optional<long long> total() const { return total_; }
    // Whether every match is in the list.
    bool completo() const { return respondida_ && !seguinte_ && !esperando_; }

signals:
    // A new search's first rows are in (or it found none).
    void buscou();
    // More rows, or the count, came in.
    void cresceu();

private:
    void pedir_pagina();
    void contar();
    void receber(int geracao, RespostaBusca resposta);
    void receber_contagem(int geracao, RespostaBusca resposta);

    FonteBusca& fonte_;
    Guarda guarda_;
    QString termo_;
    std::vector<historico::Resumo> linhas_;
    std::optional<historico::MarcaBusca> seguinte_;
    std::optional<long long> total_;
    int geracao_ = 0;
    bool esperando_ = false; // a page asked and not answered
    QTimer* espera_contagem_ = nullptr;
    bool falhou_ = false;
    bool respondida_ = false; // the search's first page has come
};

} // namespace medifolha
