#include "assinatura/modulos.h"

#include "arquivo/arquivo.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace medifolha::assinatura {

namespace {

// A registration file is a few lines.
constexpr qint64 LIMITE_REGISTRO = 64 * 1024;

QString biblioteca_de(const QByteArray& registro) {
    for (const QByteArray& linha : registro.split('\n')) {
        const QByteArray l = linha.trimmed();
        if (l.startsWith("module:"))
            return QString::fromUtf8(l.mid(7).trimmed());
    }
    return {};
}

QString arquivo_real(const QString& caminho) {
    const QString real = QFileInfo(caminho).canonicalFilePath();
    return real.isEmpty() ? QFileInfo(caminho).absoluteFilePath() : real;
}

} // namespace

QStringList um_por_arquivo(const QStringList& caminhos) {
    QStringList saida, reais;
    for (const QString& c : caminhos) {
        const QString real = arquivo_real(c);
        if (reais.contains(real))
            continue;
        reais << real;
        saida << c;
    }
    return saida;
}

std::vector<ModuloRegistrado> modulos_registrados(const QStringList& pastas,
                                                  const QString& pasta_modulos) {
    std::map<QString, QString> por_nome;
    for (const QString& pasta : pastas) {
        const QFileInfoList arquivos =
            QDir(pasta).entryInfoList({QStringLiteral("*.module")}, QDir::Files, QDir::Name);
        for (const QFileInfo& f : arquivos) {
            const arquivo::Leitura lido = arquivo::ler(f.filePath(), LIMITE_REGISTRO);
            if (lido.estado != arquivo::Leitura::Estado::Lido)
                continue;
            QString biblioteca = biblioteca_de(lido.bytes);
            if (biblioteca.isEmpty())
                continue;
            if (QFileInfo(biblioteca).isRelative())
                biblioteca = QDir(pasta_modulos).filePath(biblioteca);
            por_nome[f.completeBaseName()] = biblioteca;
        }
    }
    std::vector<ModuloRegistrado> modulos;
    QStringList reais;
    for (const auto& [nome, caminho] : por_nome) {
        if (nome == QLatin1String("p11-kit-trust") || !QFileInfo(caminho).isFile())
            continue;
        const QString real = arquivo_real(caminho);
        const qsizetype ja = reais.indexOf(real);
        if (ja < 0) {
            reais << real;
            modulos.push_back({nome, caminho});
        } else if (caminho == real && modulos[ja].caminho != real) {
            // Of two registrations of one file, the one naming the file itself, not a link.
            modulos[ja] = {nome, caminho};
        }
    }
    return modulos;
}

std::vector<ModuloRegistrado> modulos_registrados() {
#if defined(MEDIFOLHA_P11_PASTA_MODULOS)
    QStringList pastas;
    for (const char* p : {MEDIFOLHA_P11_REGISTROS_SISTEMA, "/etc/pkcs11/modules"})
        if (!pastas.contains(QString::fromUtf8(p)))
            pastas << QString::fromUtf8(p);
    pastas << QDir::homePath() + QStringLiteral("/.config/pkcs11/modules");
    return modulos_registrados(pastas, QStringLiteral(MEDIFOLHA_P11_PASTA_MODULOS));
#else
    return {};
#endif
}

} // namespace medifolha::assinatura
