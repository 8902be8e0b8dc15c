#include "app/medifolha_app.h"
#include "app/traducao.h"

#include "document/imagem.h"
#include "document/preparo.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QStandardPaths>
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
    // Prepared images are kept between runs, and new ones prepared off the window's thread.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty())
        medifolha::documento::usar_cache_em_disco(QDir(cache).filePath(QStringLiteral("imagens")));
    medifolha::MedifolhaApp::preparar_em_segundo_plano = true;
    int codigo = 0;
    {
        QMainWindow root;
        medifolha::MedifolhaApp app(&root);
        root.show();
        codigo = QApplication::exec();
    }
    // The window is gone and did not wait for an image still being prepared; the process does,
    // briefly, so that the worker is not cut off in the middle of writing its cache entry.
    medifolha::documento::PreparoEmSegundoPlano::esperar_todos(std::chrono::seconds(10));
    return codigo;
}
