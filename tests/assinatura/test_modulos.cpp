// Token modules found through p11-kit's registration files.
#include "assinatura/modulos.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using medifolha::assinatura::modulos_registrados;

void escrever(const QString& caminho, const QByteArray& texto) {
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texto);
}

TEST(ModulosRegistrados, CaminhosAbsolutosERelativosSoOsQueExistem) {
    QTemporaryDir raiz;
    const QString sistema = raiz.filePath("sistema"), usuario = raiz.filePath("usuario"),
                  libs = raiz.filePath("libs");
    for (const QString& p : {sistema, usuario, libs})
        QDir().mkpath(p);
    escrever(libs + "/opensc-pkcs11.so", "");
    escrever(libs + "/outro.so", "");
    escrever(libs + "/p11-kit-trust.so", "");
    escrever(sistema + "/opensc-pkcs11.module", "# comentário\n\nmodule: opensc-pkcs11.so\n");
    escrever(sistema + "/absoluto.module", "module: " + (libs + "/outro.so").toUtf8() + "\n");
    escrever(sistema + "/sumido.module", "module: nao-existe.so\n");
    escrever(sistema + "/vazio.module", "critical: yes\n");
    escrever(sistema + "/p11-kit-trust.module", "module: p11-kit-trust.so\n");
    // The user's registration of the same name replaces the system's.
    escrever(sistema + "/token.module", "module: nao-existe.so\n");
    escrever(usuario + "/token.module", "module:   outro.so  \n");

    // OpenSC as Debian installs it: the registered file, and the maker's path a link to it.
    ASSERT_TRUE(QFile::link(libs + "/opensc-pkcs11.so", raiz.filePath("opensc-pkcs11.so")));
    escrever(usuario + "/ligacao.module",
             "module: " + raiz.filePath("opensc-pkcs11.so").toUtf8() + "\n");

    const auto m = modulos_registrados({sistema, usuario, raiz.filePath("nao-ha")}, libs);
    QStringList lidos;
    for (const auto& r : m)
        lidos << r.nome + "=" + QDir(libs).relativeFilePath(r.caminho);
    // One entry per library file, whatever the number of names or paths leading to it.
    EXPECT_EQ(lidos.join(", ").toStdString(), "absoluto=outro.so, opensc-pkcs11=opensc-pkcs11.so");
}

TEST(ModulosRegistrados, UmPorArquivoDeixaLigacoesEGrafiasDoMesmoArquivo) {
    QTemporaryDir raiz;
    const QString real = raiz.filePath("pkcs11/opensc-pkcs11.so");
    QDir().mkpath(raiz.filePath("pkcs11"));
    escrever(real, "");
    escrever(raiz.filePath("outro.so"), "");
    ASSERT_TRUE(QFile::link(real, raiz.filePath("opensc-pkcs11.so")));
    const QStringList caminhos = {raiz.filePath("opensc-pkcs11.so"), raiz.filePath("outro.so"),
                                  real, raiz.filePath("pkcs11/../pkcs11/opensc-pkcs11.so"),
                                  raiz.filePath("outro.so")};
    EXPECT_EQ(medifolha::assinatura::um_por_arquivo(caminhos),
              (QStringList{raiz.filePath("opensc-pkcs11.so"), raiz.filePath("outro.so")}));
}

} // namespace
