#include "app/medifolha_app.h"
#include "app/traducao.h"

#include <QApplication>
#include <QMainWindow>
#ifdef _WIN32
#include "output/trabalhos.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

#include <filesystem>
#endif

int main(int argc, char** argv) {
    QApplication aplicacao(argc, argv);
    medifolha::instalar_traducoes(aplicacao);
#ifdef _WIN32
    // The form asks for Arial, which every Windows has but Wine does not; there Qt would fall
    // back to a serif, and Wine's own font substitutes are not seen by Qt. Liberation Sans has
    // Arial's metrics.
    if (!QFontDatabase::hasFamily(QStringLiteral("Arial")))
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    // The print jobs of earlier runs that their PDF program has long had time to read.
    medifolha::saida::remover_trabalhos_antigos(
        std::filesystem::path(QDir::currentPath().toStdWString()));
#endif
    QMainWindow root;
    medifolha::MedifolhaApp app(&root);
    root.show();
    return QApplication::exec();
}
