#include "app/traducao.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace medifolha {

bool instalar_traducoes(QCoreApplication& app) {
    const QLocale ptbr(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(ptbr);
    auto* tradutor = new QTranslator(&app);
    // "qt" is the catalog that windeployqt ships; on Linux it pulls in qtbase's.
    if (!tradutor->load(ptbr, QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete tradutor;
        return false;
    }
    return QCoreApplication::installTranslator(tradutor);
}

} // namespace medifolha
