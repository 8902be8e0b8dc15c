#include "document/extenso.h"

#include "document/digitos.h"

#include <QStringList>

#include <array>
#include <stdexcept>
#include <string>

namespace medifolha::documento {

using namespace Qt::StringLiterals;

namespace {

// Brazilian usage: "dezesseis", "dezessete", "dezenove"; "quatorze" is the form written, and
// "catorze" is read as the same word.
constexpr std::array<const char16_t*, 20> ATE_DEZENOVE = {
    u"zero",     u"um",     u"dois",      u"três",      u"quatro",  u"cinco",   u"seis",
    u"sete",     u"oito",   u"nove",      u"dez",       u"onze",    u"doze",    u"treze",
    u"quatorze", u"quinze", u"dezesseis", u"dezessete", u"dezoito", u"dezenove"};
constexpr std::array<const char16_t*, 10> DEZENAS = {
    u"",          u"",         u"vinte",   u"trinta",  u"quarenta",
    u"cinquenta", u"sessenta", u"setenta", u"oitenta", u"noventa"};
constexpr std::array<const char16_t*, 10> CENTENAS = {
    u"",         u"cento",    u"duzent",   u"trezent",  u"quatrocent",
    u"quinhent", u"seiscent", u"setecent", u"oitocent", u"novecent"};

QString unidade(int n, Genero genero) {
    if (genero == Genero::Feminino && n == 1)
        return QStringLiteral("uma");
    if (genero == Genero::Feminino && n == 2)
        return QStringLiteral("duas");
    return QString::fromUtf16(ATE_DEZENOVE[n]);
}

// 1 to 999.
QString ate_999(int n, Genero genero) {
    if (n == 100)
        return QStringLiteral("cem");
    QStringList partes;
    const int c = n / 100, r = n % 100;
    if (c == 1)
        partes << QStringLiteral("cento");
    else if (c > 1)
        partes << QString::fromUtf16(CENTENAS[c]) +
                      (genero == Genero::Feminino ? QStringLiteral("as") : QStringLiteral("os"));
    if (r > 0 && r < 20)
        partes << unidade(r, genero);
    else if (r >= 20) {
        QString d = QString::fromUtf16(DEZENAS[r / 10]);
        if (r % 10)
            d += QStringLiteral(" e ") + unidade(r % 10, genero);
        partes << d;
    }
    return partes.join(QStringLiteral(" e "));
}

QString normalizar(QStringView texto) {
    QStringList palavras = texto.toString().toLower().split(u' ', Qt::SkipEmptyParts);
    for (QString& p : palavras) {
        p = p.trimmed();
        if (p == QStringLiteral("catorze"))
            p = QStringLiteral("quatorze");
    }
    palavras.removeAll(QString());
    return palavras.join(u' ');
}

} // namespace

QString por_extenso(int numero, Genero genero) {
    if (numero < 0 || numero > MAIOR_POR_EXTENSO)
        throw std::out_of_range("número fora de 0 a 9999: " + std::to_string(numero));
    if (numero == 0)
        return QStringLiteral("zero");
    const int milhares = numero / 1000, resto = numero % 1000;
    QString s;
    if (milhares == 1)
        s = QStringLiteral("mil");
    else if (milhares > 1)
        s = ate_999(milhares, genero) + QStringLiteral(" mil");
    if (resto) {
        // "mil e cinquenta", "mil e duzentos", but "mil duzentos e cinquenta": the "e" joins
        // the thousands only to a last group that is a single word.
        if (milhares)
            s += (resto < 100 || resto % 100 == 0) ? QStringLiteral(" e ") : QStringLiteral(" ");
        s += ate_999(resto, genero);
    }
    return s;
}

Genero genero_da_unidade(QStringView palavra) {
    const QString p = palavra.toString().toLower();
    static const QStringList masculinas = {u"dia"_s,     u"dias"_s, u"mapa"_s,    u"programa"_s,
                                           u"sistema"_s, u"tema"_s, u"problema"_s};
    static const QStringList femininas = {
        u"colher"_s, u"colheres"_s, u"dose"_s, u"doses"_s, u"vez"_s,   u"vezes"_s,
        u"ui"_s,     u"cx"_s,       u"cxs"_s,  u"amp"_s,   u"amps"_s,  u"gt"_s,
        u"gts"_s,    u"cáp"_s,      u"cáps"_s, u"cap"_s,   u"caps"_s,  u"drág"_s,
        u"drágs"_s,  u"unid"_s,     u"un"_s,   u"und"_s,   u"unids"_s, u"seringa"_s};
    if (p.isEmpty() || masculinas.contains(p))
        return Genero::Masculino;
    if (femininas.contains(p))
        return Genero::Feminino;
    // "grama" and its multiples are masculine, like most units of measure.
    if (p.endsWith(u"grama"_s) || p.endsWith(u"gramas"_s))
        return Genero::Masculino;
    for (const QString& final_feminino : {u"a"_s, u"as"_s, u"ção"_s, u"ções"_s, u"são"_s, u"sões"_s,
                                          u"gem"_s, u"gens"_s, u"dade"_s, u"dades"_s}) {
        if (p.endsWith(final_feminino))
            return Genero::Feminino;
    }
    return Genero::Masculino;
}

bool extenso_confere(int numero, QStringView texto) {
    if (numero < 0 || numero > MAIOR_POR_EXTENSO)
        return false;
    const QString t = normalizar(texto);
    return t == por_extenso(numero, Genero::Masculino) ||
           t == por_extenso(numero, Genero::Feminino);
}

bool so_palavras_de_numero(QStringView texto) {
    static const QStringList vocabulario = [] {
        QStringList v = {u"e"_s, u"mil"_s, u"cem"_s, u"cento"_s, u"uma"_s, u"duas"_s, u"catorze"_s};
        for (const char16_t* p : ATE_DEZENOVE)
            v << QString::fromUtf16(p);
        for (int i = 2; i < 10; ++i) {
            v << QString::fromUtf16(DEZENAS[i]);
            v << QString::fromUtf16(CENTENAS[i]) + u"os"_s;
            v << QString::fromUtf16(CENTENAS[i]) + u"as"_s;
        }
        return v;
    }();
    const QStringList palavras = normalizar(texto).split(u' ', Qt::SkipEmptyParts);
    if (palavras.isEmpty())
        return false;
    for (const QString& p : palavras) {
        if (!vocabulario.contains(p))
            return false;
    }
    return true;
}

bool numero_isolado(QStringView texto, int inicio, int fim) {
    const int n = static_cast<int>(texto.size());
    if (inicio < 0 || fim > n || inicio >= fim)
        return false;
    if (inicio > 0) {
        const QChar antes = texto[inicio - 1];
        if (antes.isLetter() || antes == u'/' || antes == u':')
            return false;
        if ((antes == u',' || antes == u'.') && inicio > 1 && digito(texto[inicio - 2]))
            return false;
    }
    if (fim < n) {
        const QChar depois = texto[fim];
        if (depois.isLetter() || depois == u'/' || depois == u':')
            return false;
        if ((depois == u',' || depois == u'.') && fim + 1 < n && digito(texto[fim + 1]))
            return false;
    }
    return true;
}

std::optional<TextoCursor> escrever_por_extenso(const QString& texto, int cursor) {
    const int n = static_cast<int>(texto.size());
    if (cursor < 0 || cursor > n)
        return std::nullopt;
    int inicio = cursor, fim = cursor;
    while (inicio > 0 && digito(texto[inicio - 1]))
        --inicio;
    while (fim < n && digito(texto[fim]))
        ++fim;
    if (inicio == fim)
        return std::nullopt;

    if (!numero_isolado(texto, inicio, fim))
        return std::nullopt;
    QStringView figuras = QStringView(texto).mid(inicio, fim - inicio);
    while (figuras.size() > 1 && figuras.front() == u'0')
        figuras = figuras.mid(1);
    if (figuras.size() > 4)
        return std::nullopt;
    const int numero = figuras.toInt();

    // Words already written after the figures are replaced, anything else in parentheses kept.
    int substituir_ate = fim;
    int p = fim;
    while (p < n && (texto[p] == u' ' || texto[p] == u'\t'))
        ++p;
    if (p < n && texto[p] == u'(') {
        const int fecha = static_cast<int>(texto.indexOf(u')', p));
        if (fecha > p) {
            const QStringView dentro = QStringView(texto).mid(p + 1, fecha - p - 1);
            if (!dentro.contains(u'\n') && so_palavras_de_numero(dentro))
                substituir_ate = fecha + 1;
        }
    }

    // The unit is the word after the number (after its words and any other parenthesis), on
    // the same line.
    int u = substituir_ate;
    for (;;) {
        while (u < n && (texto[u] == u' ' || texto[u] == u'\t'))
            ++u;
        if (u >= n || texto[u] != u'(')
            break;
        const int fecha = static_cast<int>(texto.indexOf(u')', u));
        if (fecha < 0 || QStringView(texto).mid(u, fecha - u).contains(u'\n'))
            break;
        u = fecha + 1;
    }
    int u_fim = u;
    while (u_fim < n && texto[u_fim].isLetter())
        ++u_fim;
    const Genero genero = genero_da_unidade(QStringView(texto).mid(u, u_fim - u));

    const QString palavras = u" ("_s + por_extenso(numero, genero) + u')';
    TextoCursor r;
    r.texto = texto.left(fim) + palavras + texto.mid(substituir_ate);
    r.cursor = fim + static_cast<int>(palavras.size());
    return r;
}

} // namespace medifolha::documento
