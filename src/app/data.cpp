#include "app/data.h"

#include <QRegularExpression>
#include <chrono>

namespace medifolha {

QString aplicar_mascara_data(const QString& texto) {
    QString v;
    for (QChar c : texto) {
        if (c >= u'0' && c <= u'9' && v.size() < 8)
            v += c;
    }
    if (v.size() >= 4)
        return v.left(2) + u'/' + v.mid(2, 2) + u'/' + v.mid(4);
    if (v.size() >= 2)
        return v.left(2) + u'/' + v.mid(2);
    return v;
}

bool data_valida(const QString& texto) {
    static const QRegularExpression formato(
        QStringLiteral("\\A([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})\\z"));
    const QRegularExpressionMatch m = formato.match(texto);
    if (!m.hasMatch())
        return false;
    const int dia = m.captured(1).toInt();
    const int mes = m.captured(2).toInt();
    const int ano = m.captured(3).toInt();
    if (ano == 0)
        return false;
    const std::chrono::year_month_day ymd{std::chrono::year{ano},
                                          std::chrono::month{static_cast<unsigned>(mes)},
                                          std::chrono::day{static_cast<unsigned>(dia)}};
    return ymd.ok();
}

} // namespace medifolha
