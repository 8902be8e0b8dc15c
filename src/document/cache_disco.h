#pragma once
// Prepared images kept across runs: one file per entry in a folder of the user's, named by a
// key the caller makes from what the entry depends on (the source's bytes and how it was
// prepared). Entries are written atomically and readable by their owner only, checked when
// read (a damaged, cut or foreign entry is ignored and removed, never trusted), and the folder
// is kept under a size bound by removing the entries used longest ago.
//
// Several programs may fill the same folder at once: an entry appears whole or not at all,
// and two writers of one key write the same bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace medifolha::documento {

// 512 MiB by default: a few dozen prepared watermarks.
inline constexpr qint64 CACHE_BYTES_MAXIMO = 512LL * 1024 * 1024;

class CacheEmDisco {
public:
    // `pasta` is made (private to the user) on the first write.
    explicit CacheEmDisco(QString pasta, qint64 limite = CACHE_BYTES_MAXIMO);

    const QString& pasta() const { return pasta_; }

    // The payload stored under `chave` (any bytes; hashed into the file's name), or nothing when
    // there is none or what is there does not check out (then it is removed). A hit counts as a
    // use for the size bound.
    std::optional<QByteArray> ler(QByteArrayView chave) const;

    // Stores `conteudo` under `chave`, then removes the entries used longest ago until the folder
    // is within the bound. False when it could not be written (a full disk, say): a cache that
    // cannot be written only costs time.
    bool gravar(QByteArrayView chave, QByteArrayView conteudo) const;

    // The file an entry lives in. For tests.
    QString arquivo_da_chave(QByteArrayView chave) const;

private:
    void podar() const;

    QString pasta_;
    qint64 limite_;
};

} // namespace medifolha::documento
