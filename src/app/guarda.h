#pragma once
// The one guard every slot and event handler of ours runs in: Qt must never see an exception.
// A failure ends the handler and is reported on standard error as one line.

#include "arquivo/erros.h"

#include <QObject>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace medifolha {

// A failure whose text is written for the person who started the command: the guard shows it
// in an "Erro" box as well as on standard error.
class FalhaVisivel : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes "Medifolha: <acao>: <texto>" to standard error, as one line (arquivo::em_uma_linha).
void relatar_falha(std::string_view acao, std::string_view texto);

// Runs `f`; on any exception reports it and, for a FalhaVisivel, hands its text to `mostrar`.
// Returns whether `f` ran to its end.
bool executar_protegido(const char* acao, const std::function<void()>& f,
                        const std::function<void(const QString&)>& mostrar = {});

// How a piece of code that has no `MedifolhaApp` (a dialog) runs its handlers in the guard.
using Guarda = std::function<void(const char* acao, const std::function<void()>& f)>;

// connect() whose slot runs `f` inside `guarda`; the signal's arguments are not used.
template <class Emissor, class Sinal>
QMetaObject::Connection conectar_protegido(Emissor* emissor, Sinal sinal, QObject* contexto,
                                           Guarda guarda, const char* acao,
                                           std::function<void()> f) {
    return QObject::connect(
        emissor, sinal, contexto,
        [guarda = std::move(guarda), acao, f = std::move(f)] { guarda(acao, f); });
}

} // namespace medifolha
