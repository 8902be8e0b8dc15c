#include "app/data.h"

#include "document/digitos.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace medifolha {

namespace {

using documento::digito;
using documento::digitos_antes;
using documento::posicao_do_digito;
using documento::so_digitos;

// Masks `digitos` and places the insertion point after the first `k` of them.
EstadoData montar(const QString& digitos, int k, bool apos_barra) {
    EstadoData e;
    e.texto = aplicar_mascara_data(digitos);
    int pos = documento::depois_dos_digitos(e.texto, k);
    if (apos_barra && pos < e.texto.size() && e.texto[pos] == u'/')
        ++pos;
    e.cursor = e.ancora = pos;
    return e;
}

} // namespace

QString aplicar_mascara_data(const QString& texto) {
    const QString v = so_digitos(texto).left(DIGITOS_DATA);
    if (v.size() >= 4)
        return v.left(2) + u'/' + v.mid(2, 2) + u'/' + v.mid(4);
    if (v.size() >= 2)
        return v.left(2) + u'/' + v.mid(2);
    return v;
}

namespace {

struct PartesData {
    int dia = 0, mes = 0, ano = 0;
};

// Day, month and year of a text written as D/M/AAAA (one or two digits for the day and month).
std::optional<PartesData> partes_data(const QString& texto) {
    static const QRegularExpression formato(
        QStringLiteral("\\A([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})\\z"));
    const QRegularExpressionMatch m = formato.match(texto);
    if (!m.hasMatch())
        return std::nullopt;
    return PartesData{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
}

bool existe(const PartesData& p) {
    if (p.ano == 0)
        return false;
    const std::chrono::year_month_day ymd{std::chrono::year{p.ano},
                                          std::chrono::month{static_cast<unsigned>(p.mes)},
                                          std::chrono::day{static_cast<unsigned>(p.dia)}};
    return ymd.ok();
}

QString dois_digitos(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

bool data_valida(const QString& texto) {
    const std::optional<PartesData> p = partes_data(texto);
    return p && existe(*p);
}

bool hora_valida(const QString& texto) {
    static const QRegularExpression HORA(QStringLiteral("^([01]?[0-9]|2[0-3]):[0-5][0-9]$"));
    return HORA.match(texto).hasMatch();
}

QString motivo_data_inexistente(const QString& texto) {
    static const char* const MESES[] = {"janeiro",  "fevereiro", "março",    "abril",
                                        "maio",     "junho",     "julho",    "agosto",
                                        "setembro", "outubro",   "novembro", "dezembro"};
    const std::optional<PartesData> p = partes_data(texto);
    if (!p || existe(*p))
        return {};
    const QString data = QStringLiteral("%1/%2/%3")
                             .arg(dois_digitos(p->dia), dois_digitos(p->mes))
                             .arg(p->ano, 4, 10, QLatin1Char('0'));
    if (p->ano == 0)
        return QStringLiteral("%1 não existe: não há ano 0000").arg(data);
    if (p->mes < 1 || p->mes > 12)
        return QStringLiteral("%1 não existe: o ano tem 12 meses").arg(data);
    if (p->dia == 0)
        return QStringLiteral("%1 não existe: não há dia 00").arg(data);
    const std::chrono::year_month_day_last fim{
        std::chrono::year{p->ano},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(p->mes)}}};
    const int dias = static_cast<int>(static_cast<unsigned>(fim.day()));
    if (p->mes == 2 && p->dia == 29)
        return QStringLiteral("%1 não existe: %2 não é bissexto").arg(data).arg(p->ano);
    return QStringLiteral("%1/%2 não existe: %3 tem %4 dias")
        .arg(dois_digitos(p->dia), dois_digitos(p->mes), QString::fromUtf8(MESES[p->mes - 1]))
        .arg(dias);
}

std::optional<QString> data_colada(const QString& texto) {
    static const QRegularExpression iso(
        QStringLiteral("\\A([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})\\z"));
    static const QRegularExpression barras(
        QStringLiteral("\\A([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})\\z"));
    const QString t = texto.trimmed();
    PartesData p;
    if (const QRegularExpressionMatch m = iso.match(t); m.hasMatch())
        p = {m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()};
    else if (const QRegularExpressionMatch b = barras.match(t); b.hasMatch())
        p = {b.captured(1).toInt(), b.captured(2).toInt(), b.captured(3).toInt()};
    else
        return std::nullopt;
    return QStringLiteral("%1/%2/%3")
        .arg(dois_digitos(p.dia), dois_digitos(p.mes))
        .arg(p.ano, 4, 10, QLatin1Char('0'));
}

std::optional<EstadoData> editar_data(const EstadoData& antes, EdicaoData edicao,
                                      const QString& inserido) {
    // The entry may hold anything a saved file brought (an unmasked "1/5/2024"): only its
    // digits count.
    const QString digitos = so_digitos(antes.texto);
    const int inicio = digitos_antes(antes.texto, std::min(antes.cursor, antes.ancora));
    const int fim = digitos_antes(antes.texto, std::max(antes.cursor, antes.ancora));
    const bool selecao = antes.cursor != antes.ancora;

    switch (edicao) {
    case EdicaoData::Inserir: {
        const QString novos = so_digitos(inserido);
        if (novos.isEmpty())
            return std::nullopt;
        QString resultado = digitos.left(inicio) + novos;
        QString depois = digitos.mid(fim);
        // A digit typed into a full date overwrites the next one instead of pushing the
        // others along into a different, still plausible date.
        const qsizetype excesso = resultado.size() + depois.size() - DIGITOS_DATA;
        if (excesso > 0)
            depois.remove(0, std::min(excesso, depois.size()));
        if (resultado.size() > DIGITOS_DATA) {
            // More digits than the field holds: a paste is cut as the mask always did, but a
            // digit typed past a full date would simply vanish, so it is refused.
            if (novos.size() == 1)
                return std::nullopt;
            resultado.truncate(DIGITOS_DATA);
        }
        const int k = static_cast<int>(resultado.size());
        return montar(resultado + depois, k, true);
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
            return std::nullopt;
        // Backspace, or a selection, that starts right after a slash leaves the insertion
        // point after it, where the removed digit was; Delete leaves it where it stood.
        const int pos = posicao_do_digito(antes.texto, de);
        const bool apos_barra = (selecao || edicao == EdicaoData::ApagarAntes) && pos > 0 &&
                                antes.texto[pos - 1] == u'/';
        return montar(digitos.left(de) + digitos.mid(ate), de, apos_barra);
    }
    }
    return std::nullopt;
}

EstadoData remascarar_data(const QString& texto, int cursor) {
    const QString digitos = so_digitos(texto);
    const int k = std::min(digitos_antes(texto, cursor), DIGITOS_DATA);
    return montar(digitos, k, k == std::min<int>(digitos.size(), DIGITOS_DATA));
}

} // namespace medifolha
