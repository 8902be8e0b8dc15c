#pragma once
// The digits of a masked entry (the CPF, the issue date) and of a prescription's text: only
// the ASCII digits 0-9 count, never another script's.

#include <QString>
#include <QStringView>

#include <algorithm>

namespace medifolha::documento {

inline bool digito(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The digits of `texto`, in order.
inline QString so_digitos(QStringView texto) {
    QString v;
    for (QChar c : texto) {
        if (digito(c))
            v += c;
    }
    return v;
}

// How many digits stand before position `pos` of `texto` (clamped to the text).
inline int digitos_antes(QStringView texto, int pos) {
    pos = std::clamp(pos, 0, static_cast<int>(texto.size()));
    return static_cast<int>(so_digitos(texto.left(pos)).size());
}

// The position right after the first `k` digits of `texto` (its end when it has fewer).
inline int depois_dos_digitos(QStringView texto, int k) {
    int pos = 0;
    for (int vistos = 0; vistos < k && pos < texto.size(); ++pos) {
        if (digito(texto[pos]))
            ++vistos;
    }
    return pos;
}

// Where the digit number `i` (from 0) stands in `texto` (its end when it has fewer).
inline int posicao_do_digito(QStringView texto, int i) {
    for (int pos = 0; pos < texto.size(); ++pos) {
        if (digito(texto[pos]) && i-- == 0)
            return pos;
    }
    return static_cast<int>(texto.size());
}

} // namespace medifolha::documento
