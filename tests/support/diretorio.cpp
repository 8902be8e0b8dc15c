#include "support/diretorio.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace medifolha::teste {

DiretorioDeTrabalho::DiretorioDeTrabalho() : anterior_(QDir::currentPath()) {
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        throw std::runtime_error("cannot create the test's working directory");
}

DiretorioDeTrabalho::~DiretorioDeTrabalho() {
    QDir::setCurrent(anterior_);
}

QByteArray ler_arquivo(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + caminho.toStdString());
    return f.readAll();
}

void gravar_arquivo(const QString& caminho, const QByteArray& conteudo) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(conteudo) != conteudo.size())
        throw std::runtime_error("cannot write " + caminho.toStdString());
}

} // namespace medifolha::teste
