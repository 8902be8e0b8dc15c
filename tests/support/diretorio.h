#pragma once
// A private temporary working directory for one test: created and entered on construction,
// left and removed on destruction.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace medifolha::teste {

class DiretorioDeTrabalho {
public:
    DiretorioDeTrabalho();
    ~DiretorioDeTrabalho();
    DiretorioDeTrabalho(const DiretorioDeTrabalho&) = delete;
    DiretorioDeTrabalho& operator=(const DiretorioDeTrabalho&) = delete;

    QString caminho() const { return dir_.path(); }
    QString arquivo(const QString& nome) const { return dir_.filePath(nome); }

private:
    QTemporaryDir dir_;
    QString anterior_;
};

QByteArray ler_arquivo(const QString& caminho);
void gravar_arquivo(const QString& caminho, const QByteArray& conteudo);

} // namespace medifolha::teste
