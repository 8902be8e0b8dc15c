/*
 * Builds the file name a PDF is offered under. sugerir_arquivo_pdf cleans title, number and
 * patient apart, joins them without an empty number or patient, then cleans the whole again,
 * because the joined text can be too long or start with a blank.
 */
#include "app/sugestao_pdf.h"

#include "document/tipos.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace medifolha {

namespace {

// Names Windows keeps for devices, with or without an extension.
bool nome_reservado(const QString& nome) {
    // The whole name must match: "con" and "CON.txt" are reserved, "Conta" is not.
    static const QRegularExpression reservado(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return reservado.match(nome).hasMatch();
}

} // namespace

QString nome_de_arquivo_seguro(const QString& texto, int maximo) {
    QString nome;
    nome.reserve(texto.size());
    for (const QChar ch : texto) {
        switch (ch.unicode()) {
        case u'/':
        case u'\\':
        case u':':
        case u'|':
            nome += QLatin1Char('-');
            break;
        case u'<':
        case u'>':
        case u'"':
        case u'?':
        case u'*':
            nome += QLatin1Char(' ');
            break;
        default:
            // Control characters (a line break pasted with the name) end a word.
            nome += ch.category() == QChar::Other_Control || ch.isSpace() ? QChar(u' ') : ch;
        }
    }
    nome = nome.simplified();
    if (nome.size() > maximo)
        nome.truncate(maximo);
    // A surrogate pair cut in half is no character at all.
    if (!nome.isEmpty() && nome.back().isHighSurrogate())
        nome.chop(1);
    // Comes after the cut, which can itself leave a blank or a dot at the end; the loop also takes
    // mixed runs such as ". .".
    while (!nome.isEmpty() && (nome.back() == QLatin1Char('.') || nome.back() == QLatin1Char(' ')))
        nome.chop(1);
    // Tested last, since the trimming can uncover a device name: "CON." becomes "CON", then
    // "_CON".
    if (nome_reservado(nome))
        nome.prepend(QLatin1Char('_'));
    return nome;
}

QString titulo_do_arquivo(const documento::ConteudoPagina& conteudo) {
    const std::string_view nome = documento::tipo_de_documento(conteudo.tipo_receita).nome_arquivo;
    // A string_view need not end in a zero, so its size is passed along.
    return QString::fromUtf8(nome.data(), static_cast<qsizetype>(nome.size()));
}

QString sugerir_arquivo_pdf(const QString& pasta, const QString& titulo, const QString& numero,
                            const QString& paciente) {
    QString nome = nome_de_arquivo_seguro(titulo);
    if (const QString n = nome_de_arquivo_seguro(numero, 20); !n.isEmpty())
        nome += QLatin1Char(' ') + n;
    if (const QString p = nome_de_arquivo_seguro(paciente); !p.isEmpty())
        nome += QStringLiteral(" - ") + p;
    // Full parts can reach 120 + 1 + 20 + 3 + 120 = 264 characters, cut here to 180. The extension
    // is added afterwards, so the cut never takes it.
    nome = nome_de_arquivo_seguro(nome, 180);
    if (nome.isEmpty())
        nome = QStringLiteral("Medifolha");
    nome += QStringLiteral(".pdf");
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir())
        return nome;
    return QDir(pasta).filePath(nome);
}

} // namespace medifolha
