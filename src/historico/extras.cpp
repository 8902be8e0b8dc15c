#include "historico/extras.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <variant>

namespace medifolha::historico {

namespace {

using C = documento::ConteudoPagina;
using documento::Guarda;
using documento::VALORES_GUARDADOS;
using documento::ValorGuardado;

} // namespace

QString extras_em_json(const documento::ConteudoPagina& conteudo) {
    QJsonObject objeto;
    for (const ValorGuardado& e : VALORES_GUARDADOS) {
        if (e.onde != Guarda::Extras)
            continue;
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
    for (const ValorGuardado& e : VALORES_GUARDADOS) {
        if (e.onde != Guarda::Extras)
            continue;
        if (const auto* texto = std::get_if<std::string C::*>(&e.membro))
            (conteudo.**texto).clear();
        else
            conteudo.*std::get<bool C::*>(e.membro) = false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject objeto = doc.object();
    for (const ValorGuardado& e : VALORES_GUARDADOS) {
        if (e.onde != Guarda::Extras)
            continue;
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
