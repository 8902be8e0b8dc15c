#pragma once
// The history's file as the system sees it, looked at by its path only: nothing here opens a
// descriptor of the database or of its companions. On POSIX, closing any descriptor of a file
// drops every lock the process holds on it, SQLite's included, while another connection of this
// same program may hold one.

#include <QString>

#include <cstdint>
#include <optional>

namespace medifolha::historico {

// What opening the history at a path must know first.
struct ExameArquivo {
    QString caminho;              // what to open: the link's target when one is followed
    bool somente_leitura = false; // the file may be read but not written: browsing only
    QString problema;             // why it cannot be opened at all (Portuguese), if so
};
ExameArquivo examinar_arquivo(const QString& caminho);

// Makes the database and its companions private to their owner, by path. Called once the engine
// has made the file, before anything is written to it (the engine gives its journal files the
// database's own permissions). Journal files left read-only by an opening while the file was
// read-only are made writable again with it.
void tornar_privado(const QString& caminho);

// Which file the path names now (device and inode); nothing where the system does not say.
std::optional<std::pair<std::uint64_t, std::uint64_t>> identidade(const QString& caminho);

// Removes the hidden partial copies ".NAME.parcial-PID" that an interrupted "copy of the
// history" left in `pasta`, those of a process that is gone only. Returns how many.
int remover_copias_abandonadas(const QString& pasta);

// The system's own text for a POSIX error number ("Is a directory"), in the system's language.
QString texto_do_sistema(int numero);

} // namespace medifolha::historico
