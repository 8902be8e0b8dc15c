#pragma once
// The window's side of the prescriptions' history: opened on first use, and every failure told
// in a box that never stops the page it is about.

#include "app/interacao.h"
#include "historico/historico.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace medifolha {

class ReceitasEmitidas {
public:
    explicit ReceitasEmitidas(Interacao& interacao,
                              QString caminho = QString::fromLatin1(historico::ARQUIVO_HISTORICO));
    ~ReceitasEmitidas();

    // The history, opened now if it is not yet; nullptr when it cannot be (a box said why, and
    // the next use tries again).
    historico::Historico* banco(QWidget* pai);

    // Records a page that was issued: its values and the images it was drawn with
    // (`falha_logo` non-empty: drawn without the logo). A failure is a box, nothing more.
    std::optional<historico::Registro> registrar(QWidget* pai, documento::ConteudoPagina conteudo,
                                                 const std::string& falha_logo,
                                                 const historico::Evento& evento);

    // One more event of a prescription issued before (a reprint). A failure is a box.
    bool registrar_evento(QWidget* pai, std::int64_t id, const historico::Evento& evento);

    // The history for what only helps while typing (the number's line, the name's
    // completion): opened without a box, and not tried again after it failed once, so that
    // typing never waits on a database that cannot be used. nullptr when it is not open.
    historico::Historico* banco_sem_aviso();

private:
    void avisar(QWidget* pai, const QString& texto);

    Interacao& interacao_;
    QString caminho_;
    std::unique_ptr<historico::Historico> banco_;
    bool falhou_sem_aviso_ = false;
};

} // namespace medifolha
