#include "app/hora.h"

#include "app/textos_documentos.h"
#include "document/digitos.h"

#include <QRegularExpression>

#include <algorithm>

namespace medifolha {

namespace {

using documento::digito;
using documento::digitos_antes;
using documento::posicao_do_digito;
using documento::so_digitos;

EstadoData montar(const QString& digitos, int k, bool apos_dois_pontos) {
    EstadoData e;
    e.texto = aplicar_mascara_hora(digitos);
    int pos = documento::depois_dos_digitos(e.texto, k);
    if (apos_dois_pontos && pos < e.texto.size() && e.texto[pos] == u':')
        ++pos;
    e.cursor = e.ancora = pos;
    return e;
}

// Whether these digits (the first of HHMM) could still begin a time from 00:00 to 23:59.
RecusaHora recusa(const QString& d) {
    const auto n = [&](int i) {
        return d[i].unicode() - u'0';
    };
    if (d.size() >= 1 && n(0) > 2)
        return RecusaHora::Horas;
    if (d.size() >= 2 && n(0) * 10 + n(1) > 23)
        return RecusaHora::Horas;
    if (d.size() >= 3 && n(2) > 5)
        return RecusaHora::Minutos;
    return RecusaHora::Nenhuma;
}

} // namespace

QString aplicar_mascara_hora(const QString& texto) {
    const QString v = so_digitos(texto).left(DIGITOS_HORA);
    if (v.size() >= 2)
        return v.left(2) + u':' + v.mid(2);
    return v;
}

std::optional<QString> hora_colada(const QString& texto) {
    static const QRegularExpression formato(
        QStringLiteral("\\A([0-9]{1,2})(?::([0-9]{2})|[hH]([0-9]{2})?)\\z"));
    const QRegularExpressionMatch m = formato.match(texto.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.captured(1).toInt();
    const QString minutos = !m.captured(2).isEmpty() ? m.captured(2) : m.captured(3);
    const int min = minutos.isEmpty() ? 0 : minutos.toInt();
    if (h > 23 || min > 59)
        return std::nullopt;
    return QStringLiteral("%1:%2")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(min, 2, 10, QLatin1Char('0'));
}

EdicaoHora editar_hora(const EstadoData& antes, EdicaoData edicao, const QString& inserido) {
    const QString digitos = so_digitos(antes.texto);
    const int inicio = digitos_antes(antes.texto, std::min(antes.cursor, antes.ancora));
    const int fim = digitos_antes(antes.texto, std::max(antes.cursor, antes.ancora));
    const bool selecao = antes.cursor != antes.ancora;

    switch (edicao) {
    case EdicaoData::Inserir: {
        QString novos = so_digitos(inserido);
        if (novos.isEmpty())
            return {};
        QString resultado = digitos.left(inicio);
        QString depois = digitos.mid(fim);
        // No hour starts with 3 to 9: typed first, such a digit is the hour itself.
        if (resultado.isEmpty() && depois.isEmpty() && novos.size() == 1 && novos[0] > u'2')
            novos.prepend(u'0');
        resultado += novos;
        const qsizetype excesso = resultado.size() + depois.size() - DIGITOS_HORA;
        if (excesso > 0)
            depois.remove(0, std::min(excesso, depois.size()));
        if (resultado.size() > DIGITOS_HORA) {
            if (so_digitos(inserido).size() == 1)
                return {};
            resultado.truncate(DIGITOS_HORA);
        }
        if (const RecusaHora r = recusa(resultado + depois); r != RecusaHora::Nenhuma)
            return {std::nullopt, r};
        return {montar(resultado + depois, static_cast<int>(resultado.size()), true)};
    }
    case EdicaoData::ApagarAntes:
    case EdicaoData::ApagarDepois: {
        int de = inicio, ate = fim;
        if (!selecao) {
            if (edicao == EdicaoData::ApagarAntes)
                de = inicio - 1;
            else
                ate = fim + 1;
        }
        if (de < 0 || ate > digitos.size() || de >= ate)
            return {};
        const int pos = posicao_do_digito(antes.texto, de);
        const bool apos = (selecao || edicao == EdicaoData::ApagarAntes) && pos > 0 &&
                          antes.texto[pos - 1] == u':';
        return {montar(digitos.left(de) + digitos.mid(ate), de, apos)};
    }
    }
    return {};
}

EstadoData remascarar_hora(const QString& texto, int cursor) {
    const QString digitos = so_digitos(texto);
    const int k = std::min(digitos_antes(texto, cursor), DIGITOS_HORA);
    return montar(digitos, k, k == std::min<int>(digitos.size(), DIGITOS_HORA));
}

QString mensagem_recusa_hora(RecusaHora r) {
    switch (r) {
    case RecusaHora::Nenhuma:
        return {};
    case RecusaHora::Horas:
        return textos::hora_recusada_horas;
    case RecusaHora::Minutos:
        return textos::hora_recusada_minutos;
    }
    return {};
}

} // namespace medifolha
