// Whole-file reads and atomic replacement: what kinds of files are read, how far, and what a
// replacement does to links, permissions and the old content when it fails.

#include "arquivo/arquivo.h"
#include "arquivo/erros.h"
#include "support/diretorio.h"
#include "support/fifo.h"
#include "support/limites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace medifolha::arquivo {
namespace {

using teste::DiretorioDeTrabalho;
using teste::gravar_arquivo;
using teste::ler_arquivo;
using Estado = Leitura::Estado;

const char* nome_do(Estado e) {
    switch (e) {
    case Estado::Lido:
        return "Lido";
    case Estado::Ausente:
        return "Ausente";
    case Estado::NaoArquivo:
        return "NaoArquivo";
    case Estado::Grande:
        return "Grande";
    case Estado::Erro:
        return "Erro";
    }
    return "?";
}

mode_t modo(const QString& caminho) {
    struct stat st {};
    if (::lstat(QFile::encodeName(caminho).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

bool e_link(const QString& caminho) {
    return QFileInfo(caminho).isSymLink();
}

// Sets the process's umask for the scope.
class Umask {
public:
    explicit Umask(mode_t m) : anterior_(::umask(m)) {}
    ~Umask() { ::umask(anterior_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t anterior_;
};

struct CasoLeitura {
    const char* nome;
    std::function<bool()> preparar; // makes "alvo" in the working folder; false = cannot here
    qint64 limite;
    Estado esperado;
    QByteArray bytes; // when read
};

TEST(Leitura, SoArquivosComunsSaoLidosEAteOLimite) {
    const CasoLeitura casos[] = {
        {"comum", [] { return gravar_arquivo("alvo", "abc"), true; }, 1024, Estado::Lido, "abc"},
        {"vazio", [] { return gravar_arquivo("alvo", ""), true; }, 1024, Estado::Lido, ""},
        {"exatamente_no_limite", [] { return gravar_arquivo("alvo", "12345678"), true; }, 8,
         Estado::Lido, "12345678"},
        {"um_byte_acima",
         [] { return gravar_arquivo("alvo", "123456789"), true; },
         8,
         Estado::Grande,
         {}},
        {"esparso_enorme",
         [] {
             return QFile("alvo").open(QIODevice::WriteOnly) && QFile::resize("alvo", 1LL << 32);
         },
         1 << 20,
         Estado::Grande,
         {}},
        // The file system says 0 bytes; what is read is what counts.
        {"tamanho_declarado_zero",
         [] { return QFile::link("/proc/self/status", "alvo"); },
         16,
         Estado::Grande,
         {}},
        {"ausente", [] { return true; }, 1024, Estado::Ausente, {}},
        {"link_para_nada", [] { return QFile::link("nada", "alvo"); }, 1024, Estado::Ausente, {}},
        {"link_para_arquivo",
         [] { return gravar_arquivo("real", "xyz"), QFile::link("real", "alvo"); }, 1024,
         Estado::Lido, "xyz"},
        {"pasta", [] { return QDir().mkdir("alvo"); }, 1024, Estado::NaoArquivo, {}},
        {"fifo", [] { return teste::criar_fifo("alvo"); }, 1024, Estado::NaoArquivo, {}},
        {"link_para_fifo",
         [] { return teste::criar_fifo("cano") && QFile::link("cano", "alvo"); },
         1024,
         Estado::NaoArquivo,
         {}},
        {"link_para_dev_zero",
         [] { return QFile::link("/dev/zero", "alvo"); },
         1 << 20,
         Estado::NaoArquivo,
         {}},
        {"link_para_dev_urandom",
         [] { return QFile::link("/dev/urandom", "alvo"); },
         1 << 20,
         Estado::NaoArquivo,
         {}},
    };
    for (const CasoLeitura& c : casos) {
        SCOPED_TRACE(c.nome);
        DiretorioDeTrabalho dir;
        ASSERT_TRUE(c.preparar());
        Leitura r;
        ASSERT_TRUE(teste::termina_a_tempo([&] { r = ler("alvo", c.limite); }, "alvo"))
            << "the read waited on a pipe";
        EXPECT_STREQ(nome_do(r.estado), nome_do(c.esperado)) << r.motivo.toStdString();
        EXPECT_EQ(r.bytes, c.bytes);
    }
}

TEST(Leitura, SoqueteNaoELido) {
    QTemporaryDir curta(QStringLiteral("/tmp/mfXXXXXX")); // socket paths are short
    ASSERT_TRUE(curta.isValid());
    const QString caminho = curta.filePath("s");
    teste::Soquete soquete(caminho);
    ASSERT_TRUE(soquete.ok());
    EXPECT_STREQ(nome_do(ler(caminho, 1024).estado), "NaoArquivo");
}

TEST(Leitura, SemPermissaoDizPorque) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    DiretorioDeTrabalho dir;
    gravar_arquivo("alvo", "segredo");
    ASSERT_TRUE(QFile::setPermissions("alvo", QFileDevice::WriteOwner));
    const Leitura r = ler("alvo", 1024);
    EXPECT_STREQ(nome_do(r.estado), "Erro");
    EXPECT_FALSE(r.motivo.isEmpty());
    EXPECT_TRUE(r.bytes.isEmpty());
}

// The system's text is added to the cause only when it says something more: in Portuguese it
// often is the cause with a capital letter.
TEST(Leitura, TextoDoSistemaSoQuandoDizMais) {
    const struct {
        const char* causa;
        const char* do_sistema;
        const char* texto;
    } casos[] = {
        {"permissão negada", "Permissão negada", "permissão negada"},
        {"permissão negada", "permissão negada", "permissão negada"},
        {"permissão negada", "Permission denied", "permissão negada (Permission denied)"},
        {"permissão negada", "Permissao negada", "permissão negada (Permissao negada)"},
        {"", "Erro 42", "Erro 42"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(descrever_erro(c.causa, c.do_sistema), c.texto) << c.do_sistema;
}

// --- replacing ------------------------------------------------------------------------------

struct Modo {
    const char* nome;
    Tipo tipo;
    Espera espera;
};
const Modo MODOS[] = {{"usuario", Tipo::Usuario, Espera::Duravel},
                      {"trabalho_duravel", Tipo::Trabalho, Espera::Duravel},
                      {"trabalho_rapido", Tipo::Trabalho, Espera::Rapida}};

TEST(Gravacao, ConteudoInteiroEArquivoDeTrabalhoPrivado) {
    const Umask umask(022);
    for (const Modo& m : MODOS) {
        SCOPED_TRACE(m.nome);
        DiretorioDeTrabalho dir;
        const QByteArray conteudo("%PDF-1.7\n\0\xff fim", 16);
        gravar("novo.pdf", conteudo, m.tipo, m.espera);
        EXPECT_EQ(ler_arquivo("novo.pdf"), conteudo);

        // An existing file the program made readable by others in an earlier version.
        gravar_arquivo("antigo.pdf", "velho");
        ASSERT_TRUE(QFile::setPermissions("antigo.pdf",
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
        gravar("antigo.pdf", "novo", m.tipo, m.espera);
        EXPECT_EQ(ler_arquivo("antigo.pdf"), "novo");

        if (m.tipo == Tipo::Trabalho) {
            EXPECT_EQ(modo("novo.pdf"), 0600u);
            EXPECT_EQ(modo("antigo.pdf"), 0600u);
        } else {
            // The user's own file: what any new file of theirs gets, and an existing one keeps.
            EXPECT_EQ(modo("novo.pdf"), 0644u);
            EXPECT_EQ(modo("antigo.pdf"), 0644u);
        }
        EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"antigo.pdf", "novo.pdf"})); // no temporary left behind
    }
}

TEST(Gravacao, LinkDeArquivoDeTrabalhoESubstituidoOLinkDoUsuarioESeguido) {
    for (const Modo& m : MODOS) {
        SCOPED_TRACE(m.nome);
        QTemporaryDir fora;
        ASSERT_TRUE(fora.isValid());
        const QString alvo = fora.filePath("importante.txt");
        gravar_arquivo(alvo, "não pode mudar");
        DiretorioDeTrabalho dir;
        ASSERT_TRUE(QFile::link(alvo, "print_job.pdf"));

        gravar("print_job.pdf", "%PDF-novo", m.tipo, m.espera);

        if (m.tipo == Tipo::Trabalho) {
            EXPECT_EQ(ler_arquivo(alvo), "não pode mudar");
            EXPECT_FALSE(e_link("print_job.pdf"));
            EXPECT_EQ(modo("print_job.pdf"), 0600u);
        } else {
            EXPECT_EQ(ler_arquivo(alvo), "%PDF-novo");
            EXPECT_TRUE(e_link("print_job.pdf"));
        }
        EXPECT_EQ(ler_arquivo("print_job.pdf"), "%PDF-novo");
    }
}

TEST(Gravacao, FalhaDeixaOArquivoAnteriorESemSobras) {
    struct Falha {
        const char* nome;
        std::function<void(const Modo&)> gravar_com_falha;
    };
    const Falha falhas[] = {
        {"disco_cheio",
         [](const Modo& m) {
             teste::LimiteDeArquivo limite(16);
             gravar("alvo.pdf", QByteArray(4096, 'x'), m.tipo, m.espera);
         }},
        {"pasta_inexistente",
         [](const Modo& m) {
             gravar("nao_existe/alvo.pdf", "x", m.tipo, m.espera);
         }},
    };
    for (const Modo& m : MODOS) {
        for (const Falha& f : falhas) {
            SCOPED_TRACE(std::string(m.nome) + "/" + f.nome);
            DiretorioDeTrabalho dir;
            gravar_arquivo("alvo.pdf", "anterior");
            try {
                f.gravar_com_falha(m);
                ADD_FAILURE() << "no error";
            } catch (const ErroGravacao& e) {
                EXPECT_STRNE(e.what(), "");
            }
            EXPECT_EQ(ler_arquivo("alvo.pdf"), "anterior");
            EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"alvo.pdf"});
        }
    }
}

TEST(Gravacao, PastaNoLugarFalhaEFicaIntacta) {
    for (const Modo& m : MODOS) {
        SCOPED_TRACE(m.nome);
        DiretorioDeTrabalho dir;
        ASSERT_TRUE(QDir().mkpath("alvo.pdf/dentro"));
        EXPECT_THROW(gravar("alvo.pdf", "x", m.tipo, m.espera), ErroGravacao);
        EXPECT_TRUE(QDir("alvo.pdf/dentro").exists());
    }
}

TEST(Renomear, NuncaSubstituiEMoveOProprioLink) {
    DiretorioDeTrabalho dir;
    gravar_arquivo("a", "A");
    gravar_arquivo("b", "B");
    EXPECT_FALSE(renomear("a", "b").isEmpty());
    EXPECT_EQ(ler_arquivo("a"), "A");
    EXPECT_EQ(ler_arquivo("b"), "B");

    ASSERT_TRUE(QFile::link("a", "link"));
    EXPECT_EQ(renomear("link", "link2"), QString());
    EXPECT_TRUE(e_link("link2"));
    EXPECT_FALSE(QFileInfo::exists("link"));
    EXPECT_EQ(ler_arquivo("a"), "A");
}

} // namespace
} // namespace medifolha::arquivo
