#pragma once
// A damaged history's rows saved: what the engine can still read is copied, row by row, into a
// new database, so that a few bad pages never hide the rest of the history.

#include <QString>

namespace medifolha::historico {

// Whether the engine's own check finds the file damaged (or not a database at all). A file that
// cannot be opened for another reason is not called damaged.
bool confirmar_dano(const QString& arquivo);

// Copies every row that can still be read from `danificado` into `novo`, a database whose tables
// are current, table by table. Returns how many prescriptions `novo` holds then.
int copiar_legivel(const QString& danificado, const QString& novo);

} // namespace medifolha::historico
