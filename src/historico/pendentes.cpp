/*
 * Keeps pages and events not yet recorded in the history as JSON files in a folder beside it,
 * together with small files that claim numbers. nova_pagina and novo_evento give an entry its
 * identifiers, guardar writes it, and listar reads the entries back in the order of issue.
 * gravar_pendentes then passes each one to the history and deletes its file only after that
 * succeeded. An entry's file name is worked out from its time and event identifier, so these must
 * not change between guardar and remover. A claim carries the number and sequence in its name and
 * the session in its content.
 */
#include "historico/pendentes.h"

#include "arquivo/arquivo.h"
#include "document/sequencia.h"
#include "historico/textos.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <variant>

namespace medifolha::historico {

namespace {

using C = documento::ConteudoPagina;
using Membro = std::variant<std::string C::*, bool C::*>;

// Every value of the page, by the name it has in an entry. The images go apart (base64).
const std::pair<const char*, Membro> VALORES[] = {
    {"numero", &C::numero},
    {"data_emissao", &C::data_emissao},
    {"paciente", &C::paciente},
    {"descritivo", &C::descritivo},
    {"assinatura", &C::assinatura},
    {"especialidade", &C::especialidade},
    {"documento", &C::documento},
    {"endereco_paciente", &C::endereco_paciente},
    {"endereco_consultorio", &C::endereco_consultorio},
    {"telefone_consultorio", &C::telefone_consultorio},
    {"rqe", &C::rqe},
    {"duas_vias", &C::duas_vias},
    {"logo_path", &C::logo_path},
    {"watermark_path", &C::watermark_path},
    {"tipo_receita", &C::tipo_receita},
    {"cpf", &C::cpf},
    {"idade", &C::idade},
    {"sexo", &C::sexo},
    {"instituicao", &C::instituicao},
    {"instituicao_registro", &C::instituicao_registro},
    {"assinada_digitalmente", &C::assinada_digitalmente},
};

// Indexed by Evento::Tipo in em_json and turned back into it by position in de_json, so the order
// here has to follow the enum.
const char* const TIPOS[] = {"salvo", "impresso", "assinado"};

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString nova_origem() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// No image becomes null and an image of zero bytes becomes an empty string, so imagem_de_json can
// tell the two apart.
QJsonValue imagem_em_json(const documento::BytesImagem& bytes) {
    if (!bytes)
        return QJsonValue::Null;
    return QString::fromLatin1(
        QByteArray(bytes->data(), std::ssize(*bytes)).toBase64(QByteArray::Base64Encoding));
}
documento::BytesImagem imagem_de_json(const QJsonValue& v) {
    if (!v.isString())
        return nullptr;
    return std::make_shared<const std::string>(
        QByteArray::fromBase64(v.toString().toLatin1()).toStdString());
}

// VALORES drives both this and de_json: a value of the page that is missing from that table, and
// is not one of the two images, would be lost on the way through the journal.
QByteArray em_json(const PaginaPendente& p) {
    QJsonObject conteudo;
    for (const auto& [chave, membro] : VALORES) {
        // get_if gives a pointer to the table's member pointer, hence the two steps: one star
        // reads the member pointer, the other applies it to the page.
        if (const auto* texto = std::get_if<std::string C::*>(&membro))
            conteudo.insert(QLatin1String(chave), q(p.conteudo.**texto));
        else
            conteudo.insert(QLatin1String(chave), p.conteudo.*std::get<bool C::*>(membro));
    }
    conteudo.insert(QStringLiteral("logo_bytes"), imagem_em_json(p.conteudo.logo_bytes));
    conteudo.insert(QStringLiteral("watermark_bytes"), imagem_em_json(p.conteudo.watermark_bytes));
    QJsonObject evento;
    evento.insert(QStringLiteral("tipo"), QLatin1String(TIPOS[static_cast<int>(p.evento.tipo)]));
    evento.insert(QStringLiteral("destino"), q(p.evento.destino));
    // Written in UTC and to the millisecond because nome_da_entrada uses both; a coarser time
    // would make remover look for another file name after the entry is read back.
    evento.insert(QStringLiteral("quando"), p.evento.quando.toUTC().toString(Qt::ISODateWithMs));
    QJsonObject o;
    o.insert(QStringLiteral("versao"), 1);
    o.insert(QStringLiteral("origem"), q(p.origem));
    o.insert(QStringLiteral("origem_evento"), q(p.origem_evento));
    o.insert(QStringLiteral("receita_origem"), q(p.receita_origem));
    o.insert(QStringLiteral("tipo_receita"), q(p.tipo_receita));
    o.insert(QStringLiteral("compartilhado"), p.compartilhado);
    o.insert(QStringLiteral("conteudo"), conteudo);
    o.insert(QStringLiteral("evento"), evento);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Gives nullopt for bytes that are not a JSON object, for an entry without its identifiers and for
// one without a valid time. Other values that are missing read as empty text or false.
std::optional<PaginaPendente> de_json(const QByteArray& bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    PaginaPendente p;
    const auto texto = [](const QJsonObject& de, const char* chave) {
        return de.value(QLatin1String(chave)).toString().toStdString();
    };
    p.origem = texto(o, "origem");
    p.origem_evento = texto(o, "origem_evento");
    p.receita_origem = texto(o, "receita_origem");
    p.tipo_receita = texto(o, "tipo_receita");
    p.compartilhado = o.value(QStringLiteral("compartilhado")).toBool();
    // Each entry needs its event's identifier and either its own page's, as nova_pagina sets, or
    // that of a page it refers to, as novo_evento sets.
    if (p.origem_evento.empty() || (p.origem.empty() && p.receita_origem.empty()))
        return std::nullopt;
    const QJsonObject conteudo = o.value(QStringLiteral("conteudo")).toObject();
    for (const auto& [chave, membro] : VALORES) {
        if (const auto* t = std::get_if<std::string C::*>(&membro))
            p.conteudo.** t = texto(conteudo, chave);
        else
            p.conteudo.*std::get<bool C::*>(membro) = conteudo.value(QLatin1String(chave)).toBool();
    }
    p.conteudo.logo_bytes = imagem_de_json(conteudo.value(QStringLiteral("logo_bytes")));
    p.conteudo.watermark_bytes = imagem_de_json(conteudo.value(QStringLiteral("watermark_bytes")));
    const QJsonObject evento = o.value(QStringLiteral("evento")).toObject();
    const QString tipo = evento.value(QStringLiteral("tipo")).toString();
    // A word that is not in TIPOS leaves the type the event started with.
    for (int i = 0; i < static_cast<int>(std::size(TIPOS)); ++i)
        if (tipo == QLatin1String(TIPOS[i]))
            p.evento.tipo = static_cast<Evento::Tipo>(i);
    p.evento.destino = texto(evento, "destino");
    p.evento.quando =
        QDateTime::fromString(evento.value(QStringLiteral("quando")).toString(), Qt::ISODateWithMs)
            .toUTC();
    if (!p.evento.quando.isValid())
        return std::nullopt;
    return p;
}

// Sorts as the pages were issued; the origin keeps two of one millisecond apart.
QString nome_da_entrada(const PaginaPendente& p) {
    // Every part of the time has a fixed width, so the order of the names as text is the order in
    // time; in UTC a change of the local clock does not disturb it.
    return p.evento.quando.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")) +
           QLatin1Char('-') + q(p.origem_evento) + QStringLiteral(".json");
}

} // namespace

// Prepares a page in memory only; guardar is what puts it on disk. The page and its event get
// separate identifiers, fixed here, so every later attempt to record the entry uses the same ones.
PaginaPendente nova_pagina(const documento::ConteudoPagina& conteudo,
                           const std::string& tipo_receita, const Evento& evento,
                           bool compartilhado) {
    PaginaPendente p;
    p.origem = nova_origem().toStdString();
    p.origem_evento = nova_origem().toStdString();
    p.conteudo = conteudo;
    p.tipo_receita = tipo_receita;
    p.evento = evento;
    // An event without a time gets the present one: the file's name is made from it, and de_json
    // refuses an entry without it.
    if (!p.evento.quando.isValid())
        p.evento.quando = QDateTime::currentDateTimeUtc();
    p.compartilhado = compartilhado;
    return p;
}

// An event for a page that already has its identifier: `origem` stays empty, and receita_origem
// says which page it belongs to.
PaginaPendente novo_evento(const std::string& receita_origem, const Evento& evento,
                           bool compartilhado) {
    PaginaPendente p;
    p.origem_evento = nova_origem().toStdString();
    p.receita_origem = receita_origem;
    p.evento = evento;
    if (!p.evento.quando.isValid())
        p.evento.quando = QDateTime::currentDateTimeUtc();
    p.compartilhado = compartilhado;
    return p;
}

Pendentes::Pendentes(const QString& historico) : pasta_(pasta_de(historico)) {}

// For a history at "h.db" the folder is "h.db.pendentes". The path is used as given, so callers
// have to pass the same form to reach the same folder.
QString Pendentes::pasta_de(const QString& historico) {
    return historico + QStringLiteral(".pendentes");
}

// Creates the folder on first use and restricts it to its owner at that moment; a folder that
// already exists keeps its permissions. A failure to create it or to write comes out as
// ErroHistorico.
void Pendentes::guardar(const PaginaPendente& pagina) const {
    QDir pasta(pasta_);
    if (!pasta.exists()) {
        if (!QDir().mkpath(pasta_))
            throw ErroHistorico(textos::DIARIO_SEM_PASTA.arg(pasta_).toStdString());
        // It holds patients' pages.
        QFile::setPermissions(pasta_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }
    try {
        arquivo::gravar(pasta.filePath(nome_da_entrada(pagina)), em_json(pagina),
                        arquivo::Tipo::Trabalho, arquivo::Espera::Duravel);
    } catch (const arquivo::ErroGravacao& e) {
        throw ErroHistorico(
            textos::DIARIO_NAO_GRAVADO.arg(pasta_, QString::fromUtf8(e.what())).toStdString());
    }
}

// Returns the entries that can be read, oldest first, and an empty list when there is no folder. A
// file that is too large, unreadable or malformed is passed over and stays on disk.
std::vector<PaginaPendente> Pendentes::listar() const {
    std::vector<PaginaPendente> lista;
    const QDir pasta(pasta_);
    if (!pasta.exists())
        return lista;
    // An entry is a few kilobytes and its images; a larger file is not one of ours.
    constexpr qint64 LIMITE = 64 * 1024 * 1024;
    for (const QString& nome :
         pasta.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const arquivo::Leitura l = arquivo::ler(pasta.filePath(nome), LIMITE);
        if (l.estado != arquivo::Leitura::Estado::Lido)
            continue;
        if (std::optional<PaginaPendente> p = de_json(l.bytes))
            lista.push_back(std::move(*p));
    }
    return lista;
}

// Counts names without opening the files, so it also includes entries that listar passes over.
int Pendentes::quantas() const {
    const QDir pasta(pasta_);
    if (!pasta.exists())
        return 0;
    return static_cast<int>(
        pasta.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden).size());
}

// The highest number of the sequence among waiting pages and claims together, whichever session
// made the claim; nullopt when there is neither.
std::optional<long long> Pendentes::maior_numero(const std::string& sequencia) const {
    std::optional<long long> maior;
    for (const PaginaPendente& p : listar()) {
        if (documento::sequencia_de_numeros(p.tipo_receita) != sequencia)
            continue;
        const QString numero = q(p.conteudo.numero).trimmed();
        // Eighteen digits always fit in a long long, whose maximum has nineteen. isDigit also
        // accepts digits of other scripts, hence the limit to ASCII. "0043" counts as 43, and
        // "43-A" is skipped.
        bool ok = !numero.isEmpty() && numero.size() <= 18;
        for (const QChar ch : numero)
            ok = ok && ch.isDigit() && ch.unicode() < 128;
        if (ok)
            maior = std::max(maior.value_or(0), numero.toLongLong());
    }
    for (const NumeroReivindicado& r : reivindicados()) {
        if (r.sequencia == q(sequencia))
            maior = std::max(maior.value_or(0), r.numero);
    }
    return maior;
}

// Finds the file by working out its name again from the page; a file already gone is not an error.
void Pendentes::remover(const PaginaPendente& pagina) const {
    QFile::remove(QDir(pasta_).filePath(nome_da_entrada(pagina)));
}

// Deletes leftovers of interrupted writes and returns how many went. The minimum age protects a
// file that another window may be writing at this moment.
int Pendentes::remover_temporarios_abandonados(qint64 idade_minima_s) const {
    // The writer's temporary name: "." + the entry's (or a claim's) name + "." + six random
    // characters.
    static const QRegularExpression temporario(
        QStringLiteral("^\\.?[^/\\\\]+\\.(json|reivindicado)\\.[A-Za-z0-9]{6}$"));
    const QDir pasta(pasta_);
    if (!pasta.exists())
        return 0;
    const QDateTime limite = QDateTime::currentDateTimeUtc().addSecs(-idade_minima_s);
    int removidos = 0;
    for (const QFileInfo& info : pasta.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Finished entries do not match, since the pattern requires six more characters after
        // ".json" or ".reivindicado".
        if (info.isSymLink() || !temporario.match(info.fileName()).hasMatch() ||
            info.lastModified().toUTC() > limite)
            continue;
        if (QFile::remove(info.filePath()))
            ++removidos;
    }
    return removidos;
}

namespace {
// A sequence's name as it goes in a file's name: the program's own names are lowercase words.
bool nome_de_sequencia(const QString& sequencia) {
    // An empty name passes, and stands for the sequence without a name. Leaving out "-" matters as
    // much as leaving out path separators: reivindicados splits the file name at it.
    return std::all_of(sequencia.begin(), sequencia.end(), [](QChar ch) {
        return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || ch == QLatin1Char('_');
    });
}

// 44 gives "numero-44.reivindicado", or "numero-abc-44.reivindicado" in a sequence "abc".
// reivindicados takes these names apart, so the two change together.
QString nome_reivindicado(long long numero, const QString& sequencia) {
    if (!nome_de_sequencia(sequencia))
        throw ErroHistorico("sequência de números inválida: " + sequencia.toStdString());
    if (sequencia.isEmpty())
        return QStringLiteral("numero-%1.reivindicado").arg(numero);
    return QStringLiteral("numero-%1-%2.reivindicado").arg(sequencia).arg(numero);
}
} // namespace

void Pendentes::reivindicar(long long numero, const QString& sessao,
                            const QString& sequencia) const {
    // Worked out first, so that an invalid sequence throws before a folder is created.
    const QString nome = nome_reivindicado(numero, sequencia);
    if (!QDir(pasta_).exists()) {
        if (!QDir().mkpath(pasta_))
            throw ErroHistorico(textos::DIARIO_SEM_PASTA.arg(pasta_).toStdString());
        QFile::setPermissions(pasta_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }
    try {
        arquivo::gravar(QDir(pasta_).filePath(nome), sessao.toUtf8(), arquivo::Tipo::Trabalho,
                        arquivo::Espera::Duravel);
    } catch (const arquivo::ErroGravacao& e) {
        throw ErroHistorico(
            textos::DIARIO_NAO_GRAVADO.arg(pasta_, QString::fromUtf8(e.what())).toStdString());
    }
}

std::vector<NumeroReivindicado> Pendentes::reivindicados() const {
    std::vector<NumeroReivindicado> lista;
    const QDir pasta(pasta_);
    if (!pasta.exists())
        return lista;
    for (const QString& nome : pasta.entryList({QStringLiteral("numero-*.reivindicado")},
                                               QDir::Files | QDir::Hidden, QDir::Name)) {
        // "numero-" [sequence "-"] number ".reivindicado"
        const QString meio = nome.mid(7, nome.size() - 7 - 13);
        const qsizetype traco = meio.lastIndexOf(QLatin1Char('-'));
        const QString sequencia = traco < 0 ? QString() : meio.left(traco);
        bool ok = false;
        const long long numero = meio.mid(traco + 1).toLongLong(&ok);
        // Names that nome_reivindicado would not produce are ignored, such as
        // "numero--44.reivindicado", which has a dash but no sequence.
        if (!ok || numero <= 0 || (traco >= 0 && sequencia.isEmpty()) ||
            !nome_de_sequencia(sequencia))
            continue;
        const arquivo::Leitura l = arquivo::ler(pasta.filePath(nome), 4096);
        if (l.estado != arquivo::Leitura::Estado::Lido)
            continue;
        lista.push_back({numero, QString::fromUtf8(l.bytes).trimmed(), sequencia});
    }
    return lista;
}

// The file goes only if its content is this session, so a claim that belongs to another window
// stays. A claim that is missing or cannot be read is left without an error.
void Pendentes::desistir(long long numero, const QString& sessao, const QString& sequencia) const {
    const QString arquivo = QDir(pasta_).filePath(nome_reivindicado(numero, sequencia));
    const arquivo::Leitura l = arquivo::ler(arquivo, 4096);
    if (l.estado == arquivo::Leitura::Estado::Lido &&
        QString::fromUtf8(l.bytes).trimmed() == sessao)
        QFile::remove(arquivo);
}

// Records the waiting entries in order and stops at the first ErroHistorico, so that later ones do
// not overtake the one that failed. The result says how many were recorded, how many files remain
// and what the error was.
ResultadoPendentes gravar_pendentes(const Pendentes& pendentes, Historico& historico) {
    ResultadoPendentes r;
    const std::vector<PaginaPendente> lista = pendentes.listar();
    std::size_t i = 0;
    try {
        for (; i < lista.size(); ++i) {
            // Recorded first and removed after: a stop between the two leaves the entry on disk,
            // to be passed to registrar again with the same identifiers, whereas the reverse order
            // could lose the page.
            historico.registrar(lista[i]);
            pendentes.remover(lista[i]);
            ++r.gravadas;
        }
    } catch (const ErroHistorico& e) {
        r.erro = QString::fromUtf8(e.what());
    }
    // Counted from the folder rather than from the list, so files that listar could not read and
    // entries added meanwhile are included.
    r.restantes = pendentes.quantas();
    return r;
}

// Zero or less gives an empty text, meaning there is nothing to tell.
QString descrever_aguardando(int quantas) {
    if (quantas <= 0)
        return {};
    return quantas == 1 ? textos::AGUARDANDO_UMA : textos::AGUARDANDO_VARIAS.arg(quantas);
}

} // namespace medifolha::historico
