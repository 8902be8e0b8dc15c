#pragma once
// A wait the person sees and can end: a small dialog that says what is awaited, counts what is
// ready, and has "Cancelar"; the window keeps drawing meanwhile, and takes no other input.

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

namespace medifolha {

// Waits until `faltam()` is 0 (asked every few milliseconds), at most `prazo`. The dialog,
// titled `titulo` and saying `texto`, shows `total - faltam()` of `total`; it opens only if the
// wait lasts past `antes_de_mostrar`. False when the person cancelled; true otherwise (ready,
// or the bound passed).
bool esperar_visivel(QWidget* pai, const QString& titulo, const QString& texto, int total,
                     const std::function<int()>& faltam, std::chrono::milliseconds prazo,
                     std::chrono::milliseconds antes_de_mostrar = std::chrono::milliseconds(300));

} // namespace medifolha
