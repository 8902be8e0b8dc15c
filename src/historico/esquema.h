#pragma once
// The history's tables, version by version. A database is brought forward one version at a
// time, inside one transaction, so that it is either at the old version or the new one.

#include <QStringList>
#include <vector>

namespace medifolha::historico {

// The statements that take a database from version i to version i + 1 are MIGRACOES()[i].
// Types are written %ID% and %BYTES%, the byte-wise collation %C% and a new origin
// %ORIGEM_NOVA% (see com_tipos); the rest is SQL both engines take.
const std::vector<QStringList>& migracoes();

inline int versao_atual() {
    return static_cast<int>(migracoes().size());
}

} // namespace medifolha::historico
