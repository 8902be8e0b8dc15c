#include "document/cache_disco.h"

#include "arquivo/arquivo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace medifolha::documento {

namespace {

// An entry: the signature, the key's digest, the payload's length (8 bytes, little-endian),
// the payload, and a digest of all that. A new layout changes the signature, so entries of
// another version read as foreign.
constexpr char ASSINATURA[] = "MFIMG\x01\r\n";
constexpr qsizetype TAMANHO_ASSINATURA = sizeof ASSINATURA - 1;
constexpr auto ALGORITMO = QCryptographicHash::Blake2b_256;
constexpr qsizetype TAMANHO_RESUMO = 32;
constexpr qsizetype CABECALHO = TAMANHO_ASSINATURA + TAMANHO_RESUMO + 8;
const QString SUFIXO = QStringLiteral(".img");

QByteArray resumo(QByteArrayView dados) {
    return QCryptographicHash::hash(dados, ALGORITMO);
}

QByteArray tamanho_em_bytes(qint64 n) {
    QByteArray b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<char>((static_cast<quint64>(n) >> (8 * i)) & 0xFF);
    return b;
}

qint64 ler_tamanho(const char* p) {
    quint64 n = 0;
    for (int i = 7; i >= 0; --i)
        n = n << 8 | static_cast<unsigned char>(p[i]);
    return n > static_cast<quint64>(INT64_MAX) ? -1 : static_cast<qint64>(n);
}

} // namespace

CacheEmDisco::CacheEmDisco(QString pasta, qint64 limite)
    : pasta_(std::move(pasta)), limite_(limite) {}

QString CacheEmDisco::arquivo_da_chave(QByteArrayView chave) const {
    return QDir(pasta_).filePath(QString::fromLatin1(resumo(chave).toHex()) + SUFIXO);
}

std::optional<QByteArray> CacheEmDisco::ler(QByteArrayView chave) const {
    const QString nome = arquivo_da_chave(chave);
    arquivo::Leitura leitura = arquivo::ler(nome, limite_);
    if (leitura.estado == arquivo::Leitura::Estado::Ausente)
        return std::nullopt;
    const QByteArray& b = leitura.bytes;
    const bool confere = [&] {
        if (leitura.estado != arquivo::Leitura::Estado::Lido ||
            b.size() < CABECALHO + TAMANHO_RESUMO)
            return false;
        if (std::memcmp(b.constData(), ASSINATURA, TAMANHO_ASSINATURA) != 0)
            return false;
        if (b.mid(TAMANHO_ASSINATURA, TAMANHO_RESUMO) != resumo(chave))
            return false;
        const qint64 n = ler_tamanho(b.constData() + TAMANHO_ASSINATURA + TAMANHO_RESUMO);
        if (n != b.size() - CABECALHO - TAMANHO_RESUMO)
            return false;
        const QByteArrayView corpo(b.constData(), b.size() - TAMANHO_RESUMO);
        return resumo(corpo) == QByteArrayView(b.constData() + corpo.size(), TAMANHO_RESUMO);
    }();
    if (!confere) {
        // Another program may be replacing it this moment with a good copy; removing that copy
        // too only costs one more preparation.
        if (leitura.estado != arquivo::Leitura::Estado::NaoArquivo)
            QFile::remove(nome);
        return std::nullopt;
    }
    {
        // Used now: the last to go when the folder is pruned.
        QFile f(nome);
        if (f.open(QIODevice::ReadOnly))
            f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    }
    return b.mid(CABECALHO, b.size() - CABECALHO - TAMANHO_RESUMO);
}

bool CacheEmDisco::gravar(QByteArrayView chave, QByteArrayView conteudo) const {
    if (CABECALHO + conteudo.size() + TAMANHO_RESUMO > limite_)
        return false;
    if (!QDir().mkpath(pasta_))
        return false;
    QFile::setPermissions(pasta_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray entrada;
    entrada.reserve(CABECALHO + conteudo.size() + TAMANHO_RESUMO);
    entrada.append(ASSINATURA, TAMANHO_ASSINATURA);
    entrada.append(resumo(chave));
    entrada.append(tamanho_em_bytes(conteudo.size()));
    entrada.append(conteudo);
    entrada.append(resumo(entrada));
    try {
        arquivo::gravar(arquivo_da_chave(chave), entrada, arquivo::Tipo::Trabalho,
                        arquivo::Espera::Rapida);
    } catch (const arquivo::ErroGravacao&) {
        return false;
    }
    podar();
    return true;
}

void CacheEmDisco::podar() const {
    QFileInfoList entradas =
        QDir(pasta_).entryInfoList({QStringLiteral("*") + SUFIXO}, QDir::Files | QDir::Hidden);
    qint64 total = 0;
    for (const QFileInfo& e : entradas)
        total += e.size();
    if (total <= limite_)
        return;
    std::sort(entradas.begin(), entradas.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    for (const QFileInfo& e : entradas) {
        if (total <= limite_)
            break;
        if (QFile::remove(e.absoluteFilePath()))
            total -= e.size();
    }
}

} // namespace medifolha::documento
