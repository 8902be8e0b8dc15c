#include "document/receituario.h"

#include "document/digitos.h"
#include "document/extenso.h"
#include "document/textos_receituario.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace medifolha::documento {

using namespace Qt::StringLiterals;

namespace {

bool branco(QChar c) {
    return c == u' ' || c == u'\t';
}

QString de_utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QStringList linhas_de(std::string_view corpo) {
    QStringList linhas = de_utf8(corpo).split(u'\n');
    for (QString& l : linhas) {
        if (l.endsWith(u'\r'))
            l.chop(1);
    }
    return linhas;
}

// The word of letters starting at `pos` (none when `pos` is not on a letter).
QString palavra_em(const QString& linha, int pos) {
    int fim = pos;
    while (fim < linha.size() && linha[fim].isLetter())
        ++fim;
    return linha.mid(pos, fim - pos);
}

bool unidade_de_dispensacao(const QString& palavra) {
    static const QStringList unidades = {
        u"caixa"_s,   u"frasco"_s,  u"ampola"_s,    u"comprimido"_s,  u"cápsula"_s,
        u"capsula"_s, u"drágea"_s,  u"dragea"_s,    u"envelope"_s,    u"sachê"_s,
        u"sache"_s,   u"adesivo"_s, u"unidade"_s,   u"bisnaga"_s,     u"tubo"_s,
        u"caneta"_s,  u"cartela"_s, u"seringa"_s,   u"supositório"_s, u"supositorio"_s,
        u"óvulo"_s,   u"ovulo"_s,   u"flaconete"_s, u"blister"_s,     u"pote"_s,
        u"refil"_s,   u"cx"_s,      u"cp"_s,        u"cpr"_s,         u"comp"_s,
        u"amp"_s,     u"fr"_s,      u"fco"_s,       u"cáp"_s,         u"cap"_s,
        u"cáps"_s,    u"caps"_s,    u"drg"_s,       u"env"_s,         u"un"_s,
        u"und"_s,     u"unid"_s,    u"bisn"_s,      u"tb"_s};
    const QString p = palavra.toLower();
    if (p.isEmpty())
        return false;
    return unidades.contains(p) || (p.endsWith(u's') && unidades.contains(p.chopped(1)));
}

// Verbs that open a posology: a number after one of them on its line is a dose.
bool verbo_de_posologia(const QString& palavra) {
    static const QStringList verbos = {
        u"tomar"_s,      u"tome"_s,      u"tomem"_s,   u"tomando"_s,  u"aplicar"_s,
        u"aplique"_s,    u"apliquem"_s,  u"usar"_s,    u"use"_s,      u"usando"_s,
        u"utilizar"_s,   u"utilize"_s,   u"ingerir"_s, u"ingira"_s,   u"administrar"_s,
        u"administre"_s, u"pingar"_s,    u"pingue"_s,  u"instilar"_s, u"instile"_s,
        u"inalar"_s,     u"inale"_s,     u"colocar"_s, u"coloque"_s,  u"dissolver"_s,
        u"dissolva"_s,   u"diluir"_s,    u"dilua"_s,   u"mastigar"_s, u"mastigue"_s,
        u"introduzir"_s, u"introduza"_s, u"passar"_s,  u"passe"_s,    u"injetar"_s,
        u"injete"_s,     u"fazer"_s,     u"faça"_s};
    return verbos.contains(palavra.toLower());
}

// The words just before position `pos` (letters and blanks back to anything else), for
// "trinta (30)".
QString palavras_antes(const QString& linha, int pos) {
    int inicio = pos;
    while (inicio > 0 && (linha[inicio - 1].isLetter() || branco(linha[inicio - 1])))
        --inicio;
    return linha.mid(inicio, pos - inicio).simplified();
}

enum class Extenso { Ausente, Confere, Errado };

// Words written before figures in parentheses: the last one to eight words read as the number.
Extenso extenso_antes(const QString& palavras, int numero) {
    const QStringList lista = palavras.split(u' ', Qt::SkipEmptyParts);
    for (int k = 1; k <= std::min<int>(8, lista.size()); ++k) {
        if (extenso_confere(numero, lista.mid(lista.size() - k).join(u' ')))
            return Extenso::Confere;
    }
    if (!lista.isEmpty() && so_palavras_de_numero(lista.back()))
        return Extenso::Errado;
    return Extenso::Ausente;
}

// A line that opens an item of the body: after any blanks, a number of one or two digits, a
// numbering mark and some text ("1. Sertralina 50 mg", "2) Clonazepam", "3 - Fluoxetina").
bool abre_item(const QString& linha) {
    int p = 0;
    while (p < linha.size() && branco(linha[p]))
        ++p;
    const int inicio_numero = p;
    while (p < linha.size() && digito(linha[p]))
        ++p;
    const int algarismos = p - inicio_numero;
    if (algarismos < 1 || algarismos > 2)
        return false;
    while (p < linha.size() && branco(linha[p]))
        ++p;
    if (p >= linha.size() || !QStringView(u".)-–º°").contains(linha[p]))
        return false;
    ++p;
    // "1.000 UI", "1.5 mg": a number, not a numbering.
    if (p < linha.size() && digito(linha[p]))
        return false;
    return !linha.mid(p).trimmed().isEmpty();
}

// Lower case without accents, for matching drug names as people type them.
QString sem_acentos(const QString& texto) {
    QString saida;
    for (QChar c : texto.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            saida += c.toLower();
    }
    return saida;
}

bool cita_agonista_glp1(const QString& texto) {
    // The substances (Portuguese and international names) and the brands sold in Brazil,
    // the combinations with insulin included.
    static const QStringList nomes = {
        u"semaglutida"_s, u"semaglutide"_s, u"liraglutida"_s, u"liraglutide"_s,  u"dulaglutida"_s,
        u"dulaglutide"_s, u"exenatida"_s,   u"exenatide"_s,   u"lixisenatida"_s, u"lixisenatide"_s,
        u"tirzepatida"_s, u"tirzepatide"_s, u"albiglutida"_s, u"albiglutide"_s,  u"ozempic"_s,
        u"wegovy"_s,      u"rybelsus"_s,    u"victoza"_s,     u"saxenda"_s,      u"trulicity"_s,
        u"byetta"_s,      u"bydureon"_s,    u"lyxumia"_s,     u"soliqua"_s,      u"xultophy"_s,
        u"mounjaro"_s,    u"zepbound"_s,    u"olire"_s,       u"lirux"_s};
    const QString t = sem_acentos(texto);
    int p = 0;
    while (p < t.size()) {
        if (!t[p].isLetter()) {
            ++p;
            continue;
        }
        const QString palavra = palavra_em(t, p);
        if (nomes.contains(palavra))
            return true;
        p += static_cast<int>(palavra.size());
    }
    return false;
}

} // namespace

std::optional<std::chrono::year_month_day> ler_data(std::string_view texto) {
    int partes[3] = {0, 0, 0};
    int tamanhos[3] = {0, 0, 0};
    int parte = 0;
    for (char c : texto) {
        if (c == '/') {
            if (++parte > 2)
                return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            partes[parte] = partes[parte] * 10 + (c - '0');
            if (++tamanhos[parte] > 4)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (parte != 2 || tamanhos[0] < 1 || tamanhos[0] > 2 || tamanhos[1] < 1 || tamanhos[1] > 2 ||
        tamanhos[2] != 4 || partes[2] == 0)
        return std::nullopt;
    const std::chrono::year_month_day data{std::chrono::year{partes[2]},
                                           std::chrono::month{static_cast<unsigned>(partes[1])},
                                           std::chrono::day{static_cast<unsigned>(partes[0])}};
    if (!data.ok())
        return std::nullopt;
    return data;
}

std::string escrever_data(std::chrono::year_month_day data) {
    char s[32];
    std::snprintf(s, sizeof s, "%02u/%02u/%04d", static_cast<unsigned>(data.day()),
                  static_cast<unsigned>(data.month()), static_cast<int>(data.year()));
    return s;
}

std::chrono::year_month_day ultimo_dia_valido(std::chrono::year_month_day emissao, int dias) {
    return std::chrono::sys_days{emissao} + std::chrono::days{dias - 1};
}

std::string linha_validade(int dias, std::string_view data_emissao) {
    const std::optional<std::chrono::year_month_day> emissao = ler_data(data_emissao);
    if (!emissao)
        return de_utf8(textos::validade_sem_data).arg(dias).toStdString();
    return de_utf8(textos::validade_com_data)
        .arg(dias)
        .arg(QString::fromStdString(escrever_data(*emissao)),
             QString::fromStdString(escrever_data(ultimo_dia_valido(*emissao, dias))))
        .toStdString();
}

int contar_itens(std::string_view corpo) {
    int itens = 0;
    for (const QString& linha : linhas_de(corpo))
        itens += abre_item(linha) ? 1 : 0;
    return itens;
}

int validade_antimicrobiano(std::string_view corpo) {
    // Each item is its numbered line and the lines after it up to the next; an unnumbered
    // body is one item.
    QStringList itens;
    for (const QString& linha : linhas_de(corpo)) {
        if (itens.isEmpty() || abre_item(linha))
            itens << linha;
        else
            itens.back() += u' ' + linha;
    }
    bool algum = false;
    for (const QString& item : itens) {
        if (item.trimmed().isEmpty())
            continue;
        if (!cita_agonista_glp1(item))
            return VALIDADE_ANTIMICROBIANO;
        algum = true;
    }
    return algum ? VALIDADE_GLP1 : VALIDADE_ANTIMICROBIANO;
}

std::vector<QuantidadeSemExtenso> quantidades_sem_extenso(std::string_view corpo) {
    std::vector<QuantidadeSemExtenso> faltas;
    const QStringList linhas = linhas_de(corpo);
    for (int l = 0; l < linhas.size(); ++l) {
        const QString& linha = linhas[l];
        const int n = static_cast<int>(linha.size());
        bool posologia = false;
        int p = 0;
        while (p < n) {
            if (linha[p].isLetter()) {
                const QString palavra = palavra_em(linha, p);
                posologia = posologia || verbo_de_posologia(palavra);
                p += static_cast<int>(palavra.size());
                continue;
            }
            if (!digito(linha[p])) {
                ++p;
                continue;
            }
            const int inicio = p;
            while (p < n && digito(linha[p]))
                ++p;
            const int fim = p;
            if (posologia || !numero_isolado(linha, inicio, fim))
                continue;
            QStringView figuras = QStringView(linha).mid(inicio, fim - inicio);
            while (figuras.size() > 1 && figuras.front() == u'0')
                figuras = figuras.mid(1);
            const int numero = figuras.size() > 4 ? -1 : figuras.toInt();

            // "trinta (30) comprimidos": the figures in parentheses after their words.
            const bool entre_parenteses =
                inicio > 0 && linha[inicio - 1] == u'(' && fim < n && linha[fim] == u')';
            Extenso extenso = Extenso::Ausente;
            int q = fim;
            if (entre_parenteses) {
                extenso = extenso_antes(palavras_antes(linha, inicio - 1), numero);
                q = fim + 1;
            } else {
                // "30 (trinta) comprimidos": the words in parentheses after the figures.
                int r = q;
                while (r < n && branco(linha[r]))
                    ++r;
                if (r < n && linha[r] == u'(') {
                    const int fecha = static_cast<int>(linha.indexOf(u')', r));
                    const QStringView dentro =
                        fecha > r ? QStringView(linha).mid(r + 1, fecha - r - 1) : QStringView();
                    if (fecha > r && so_palavras_de_numero(dentro)) {
                        extenso =
                            extenso_confere(numero, dentro) ? Extenso::Confere : Extenso::Errado;
                        q = fecha + 1;
                    }
                }
            }
            while (q < n && branco(linha[q]))
                ++q;
            const QString unidade = palavra_em(linha, q);
            if (!unidade_de_dispensacao(unidade) || extenso == Extenso::Confere)
                continue;
            QuantidadeSemExtenso falta;
            falta.linha = l + 1;
            const int trecho = entre_parenteses ? inicio - 1 : inicio;
            falta.trecho = linha.mid(trecho, q + unidade.size() - trecho).toStdString();
            falta.extenso_errado = extenso == Extenso::Errado;
            faltas.push_back(std::move(falta));
            p = q + static_cast<int>(unidade.size());
        }
    }
    return faltas;
}

} // namespace medifolha::documento
