#include "historico/extras.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <variant>

namespace medifolha::historico {

namespace {

using C = documento::ConteudoPagina;
using Membro = std::variant<std::string C::*, bool C::*>;

struct Extra {
    const char* chave; // in the database: never renamed once released
    Membro membro;
};

// Every value of the page that has no column of its own.
const Extra EXTRAS[] = {
    // The antimicrobial and special-control sheets' patient.
    {"cpf", &C::cpf},
    {"idade", &C::idade},
    {"sexo", &C::sexo},
    // The special-control sheet's issuing institution.
    {"instituicao", &C::instituicao},
    {"instituicao_registro", &C::instituicao_registro},
    // A page made to be signed: one copy, with the line that says how to check it.
    {"assinada_digitalmente", &C::assinada_digitalmente},
    // Values added to the page later go here, one line each (a flag as a bool member).
};

} // namespace

QString extras_em_json(const documento::ConteudoPagina& conteudo) {
    QJsonObject objeto;
    for (const Extra& e : EXTRAS) {
        const QString chave = QString::fromLatin1(e.chave);
        if (const auto* texto = std::get_if<std::string C::*>(&e.membro)) {
            if (!(conteudo.**texto).empty())
                objeto.insert(chave, QString::fromStdString(conteudo.**texto));
        } else if (conteudo.*std::get<bool C::*>(e.membro)) {
            objeto.insert(chave, true);
        }
    }
    // QJsonObject keeps its keys sorted: the same values are always the same text.
    return QString::fromUtf8(QJsonDocument(objeto).toJson(QJsonDocument::Compact));
}

void ler_extras(const QString& json, documento::ConteudoPagina& conteudo) {
    for (const Extra& e : EXTRAS) {
        if (const auto* texto = std::get_if<std::string C::*>(&e.membro))
            (conteudo.**texto).clear();
        else
            conteudo.*std::get<bool C::*>(e.membro) = false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject objeto = doc.object();
    for (const Extra& e : EXTRAS) {
        const QJsonValue v = objeto.value(QString::fromLatin1(e.chave));
        if (const auto* texto = std::get_if<std::string C::*>(&e.membro)) {
            if (v.isString())
                conteudo.** texto = v.toString().toStdString();
        } else if (v.isBool()) {
            conteudo.*std::get<bool C::*>(e.membro) = v.toBool();
        }
    }
}

} // namespace medifolha::historico
