#pragma once
// One step of a command: a failure becomes the text of the person's "Erro" box.

#include "app/guarda.h"

#include <QString>

#include <exception>
#include <functional>

namespace medifolha {

// Runs `f`; an exception that is not already written for the person becomes a FalhaVisivel
// with `mensagem(reason)`.
template <class F>
void etapa(const std::function<QString(const QString& motivo)>& mensagem, F&& f) {
    try {
        f();
    } catch (const FalhaVisivel&) {
        throw;
    } catch (const std::exception& e) {
        throw FalhaVisivel(mensagem(QString::fromUtf8(e.what())).toStdString());
    }
}

// `modelo` with the reason in its "%1": after a sentence that says what failed, the reason is a
// sentence of its own, with its capital letter and its full stop.
QString motivo_em(const QString& modelo, const QString& motivo);

// The step whose failure reads `modelo` with the reason.
template <class F> void etapa_em(const QString& modelo, F&& f) {
    etapa([&modelo](const QString& m) { return motivo_em(modelo, m); }, std::forward<F>(f));
}

} // namespace medifolha
