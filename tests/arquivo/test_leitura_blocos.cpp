// Whole-file reads on every system: files around the limit and across many read blocks, a
// missing name and a folder. (The POSIX-only kinds of file are in test_arquivo.cpp.)

#include "arquivo/arquivo.h"
#include "support/diretorio.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace medifolha::arquivo {
namespace {

using teste::DiretorioDeTrabalho;
using teste::gravar_arquivo;
using Estado = Leitura::Estado;

// Bytes that differ from block to block, so a block read twice or skipped shows.
QByteArray padrao(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    return b;
}

TEST(LeituraEmBlocos, TamanhosEmVoltaDoLimiteEDosBlocos) {
    constexpr qsizetype BLOCO = 64 * 1024;
    struct Caso {
        const char* nome;
        qsizetype tamanho;
        qint64 limite;
        Estado esperado;
    };
    const Caso casos[] = {
        {"vazio", 0, 1024, Estado::Lido},
        {"um_byte", 1, 1024, Estado::Lido},
        {"exatamente_no_limite", 8, 8, Estado::Lido},
        {"um_byte_acima", 9, 8, Estado::Grande},
        {"um_bloco", BLOCO, 1 << 20, Estado::Lido},
        {"um_bloco_e_um_byte", BLOCO + 1, 1 << 20, Estado::Lido},
        {"muitos_blocos_e_um_pedaco", 5 * BLOCO + 123, 1 << 20, Estado::Lido},
        {"muitos_blocos_no_limite", 3 * BLOCO, 3 * BLOCO, Estado::Lido},
        {"muitos_blocos_um_byte_acima", 3 * BLOCO + 1, 3 * BLOCO, Estado::Grande},
        {"limite_no_meio_de_um_bloco", 2 * BLOCO, BLOCO / 2, Estado::Grande},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        DiretorioDeTrabalho dir;
        const QByteArray conteudo = padrao(c.tamanho);
        gravar_arquivo(QStringLiteral("alvo"), conteudo);
        const Leitura r = ler(QStringLiteral("alvo"), c.limite);
        EXPECT_EQ(static_cast<int>(r.estado), static_cast<int>(c.esperado))
            << r.motivo.toStdString();
        EXPECT_EQ(r.bytes, c.esperado == Estado::Lido ? conteudo : QByteArray());
    }
}

TEST(LeituraEmBlocos, AusenteEPastaNaoSaoLidos) {
    DiretorioDeTrabalho dir;
    EXPECT_EQ(static_cast<int>(ler(QStringLiteral("nada"), 1024).estado),
              static_cast<int>(Estado::Ausente));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("pasta")));
    const Leitura r = ler(QStringLiteral("pasta"), 1024);
    EXPECT_EQ(static_cast<int>(r.estado), static_cast<int>(Estado::NaoArquivo));
    EXPECT_TRUE(r.bytes.isEmpty());
}

// A file that is there but cannot be read just now is an error with its reason in Portuguese
// (the system's text beside it), not a missing file: on Windows another program holding it
// without sharing (an antivirus, a sync client), elsewhere no file descriptor left.
TEST(LeituraEmBlocos, ArquivoPresoPorOutroProgramaEErroEmPortugues) {
    DiretorioDeTrabalho dir;
    gravar_arquivo(QStringLiteral("alvo"), "{}");
#ifdef _WIN32
    const HANDLE preso = CreateFileW(L"alvo", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(preso, INVALID_HANDLE_VALUE);
    const Leitura r = ler(QStringLiteral("alvo"), 1024);
    CloseHandle(preso);
    const char* causa = "o arquivo está em uso por outro programa";
#else
    rlimit antes{};
    getrlimit(RLIMIT_NOFILE, &antes);
    const int livre = ::dup(0);
    ::close(livre);
    rlimit nenhum = antes;
    nenhum.rlim_cur = static_cast<rlim_t>(livre);
    setrlimit(RLIMIT_NOFILE, &nenhum);
    const Leitura r = ler(QStringLiteral("alvo"), 1024);
    setrlimit(RLIMIT_NOFILE, &antes);
    const char* causa = "há arquivos abertos demais";
#endif
    EXPECT_EQ(static_cast<int>(r.estado), static_cast<int>(Estado::Erro));
    EXPECT_TRUE(r.motivo.startsWith(QString::fromUtf8(causa) + QStringLiteral(" (")))
        << r.motivo.toStdString();
    EXPECT_EQ(ler(QStringLiteral("alvo"), 1024).bytes, QByteArray("{}"));
}

} // namespace
} // namespace medifolha::arquivo
