#pragma once
// The patient's CPF entry: typed as bare digits, shown as 000.000.000-00 whatever changed it
// (keys, paste, undo), with the insertion point kept after the same digits. A passport number
// is left as typed.

#include "app/guarda.h"

#include <QObject>

class QLineEdit;

namespace medifolha {

class EditorCpf : public QObject {
public:
    // Takes over `linha`'s masking; lives as long as the entry (its child).
    EditorCpf(QLineEdit* linha, Guarda guarda);

private:
    void remascarar();

    QLineEdit* linha_;
};

} // namespace medifolha
