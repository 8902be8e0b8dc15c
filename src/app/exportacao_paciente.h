#pragma once
// "Exportar paciente…": every page issued to one patient in one PDF, made while the window goes
// on. The prescriptions are read here, on the window's thread, one at a time between its
// events; each is composed on the worker as it comes, and the pages are joined and written
// there. It can be cancelled at any moment: nothing is written then.

#include "document/pagina.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace medifolha {

class ExportacaoPaciente : public QObject {
    Q_OBJECT

public:
    // The page of a prescription, by its id (may throw: the export fails with its text).
    using Ler = std::function<documento::ConteudoPagina(std::int64_t id)>;

    // `ids` in the order the pages go into the file.
    ExportacaoPaciente(std::vector<std::int64_t> ids, Ler ler, QString destino,
                       QObject* pai = nullptr);
    // Cancels what is still under way.
    ~ExportacaoPaciente() override;

    void iniciar();
    void cancelar();

    int feitas() const { return feitas_; }
    int total() const { return static_cast<int>(ids_.size()); }
    const QString& destino() const { return destino_; }

signals:
    // One more prescription composed.
    void progresso(int feitas, int total);
    // The end: `erro` empty when the file was written; `cancelada` when it was not asked for
    // any more.
    void terminou(const QString& erro, bool cancelada);

private:
    struct Estado;
    void ler_proxima();
    void receber_pagina(int feitas);
    void acabar(const QString& erro, bool cancelada);

    std::vector<std::int64_t> ids_;
    Ler ler_;
    QString destino_;
    std::shared_ptr<Estado> estado_;
    std::size_t lidas_ = 0;
    int feitas_ = 0;
    bool terminada_ = false;
    bool lendo_ = false;
};

} // namespace medifolha
