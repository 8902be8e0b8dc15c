// Image files before they reach a page: the guard against GIF frames too large to decode,
// the size bound on files, and the cache of prepared images.
#include "document/imagem.h"
#include "document/imagens_teste.h"
#include "support/diretorio.h"

#include <QFile>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace medifolha::teste;
using medifolha::documento::carregar_imagem;
using medifolha::documento::ErroImagem;

// Pieces of a GIF file, put together by each case.
QByteArray u16(int v) {
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF));
}

// Signature and a 10 x 10 logical screen without a global colour table.
QByteArray cabecalho_gif() {
    return QByteArray("GIF89a") + u16(10) + u16(10) + QByteArray("\0\0\0", 3);
}

// An image descriptor of the given size and a short LZW stream (min code size, one sub-block,
// the terminator): enough for the block walk to go on after it.
QByteArray quadro(int largura, int altura) {
    return QByteArray(1, '\x2C') + u16(0) + u16(0) + u16(largura) + u16(altura) +
           QByteArray(1, '\0') + QByteArray("\x02\x02\x4C\x01\x00", 5);
}

const QByteArray CONTROLE_GRAFICO("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
const QByteArray COMENTARIO = QByteArray("\x21\xFE\x03", 3) + "abc" + QByteArray(1, '\0');
const QByteArray APLICACAO =
    QByteArray("\x21\xFF\x0B", 3) + "NETSCAPE2.0" + QByteArray("\x03\x01\x00\x00\x00", 5);
const QByteArray FIM(1, '\x3B');

struct CasoGif {
    const char* nome;
    QByteArray bytes;
    // The frame named in the refusal ("" when the guard lets the file through to the decoder).
    const char* recusado;
};

TEST(QuadroGif, QuadrosGrandesDemaisSaoRecusadosAntesDeDecodificar) {
    const CasoGif casos[] = {
        {"um quadro acima do lado maximo", cabecalho_gif() + quadro(20001, 1) + FIM, "20001 × 1"},
        {"um quadro acima dos megapixels", cabecalho_gif() + quadro(8000, 7000) + FIM,
         "8000 × 7000"},
        // 26 + 26 megapixels: each frame is within the bounds, their sum is not.
        {"quadros cuja soma passa do limite",
         cabecalho_gif() + quadro(10000, 2600) + quadro(10000, 2600) + FIM, "10000 × 2600"},
        {"quadro depois de blocos de extensao",
         cabecalho_gif() + CONTROLE_GRAFICO + COMENTARIO + APLICACAO + quadro(1, 30000) + FIM,
         "1 × 30000"},
        {"quadro grande depois de um pequeno",
         cabecalho_gif() + quadro(10, 10) + CONTROLE_GRAFICO + quadro(65535, 65535) + FIM,
         "65535 × 65535"},
        // Cut inside the descriptor of a huge frame: the walk stops, the decoder refuses it.
        {"descritor truncado", cabecalho_gif() + quadro(10, 10) + quadro(65535, 65535).left(9), ""},
        {"dados truncados", cabecalho_gif() + quadro(10, 10).left(12), ""},
        {"so o cabecalho", cabecalho_gif(), ""},
    };
    DiretorioDeTrabalho dir;
    for (const CasoGif& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const QString nome = dir.arquivo(QString::fromUtf8(caso.nome) + ".gif");
        gravar_arquivo(nome, caso.bytes);
        std::string mensagem;
        try {
            carregar_imagem(nome.toStdString());
        } catch (const ErroImagem& e) {
            mensagem = e.what();
        }
        if (*caso.recusado) {
            EXPECT_EQ(mensagem, "a imagem \"" + nome.toStdString() + "\" é grande demais (" +
                                    caso.recusado +
                                    " pixels; o máximo é 20000 pixels por lado e 50 "
                                    "megapixels)");
        } else {
            // Whatever the decoder makes of it, it is not the size guard's refusal.
            EXPECT_EQ(mensagem.find("grande demais"), std::string::npos) << mensagem;
        }
    }
}

TEST(ArquivoDeImagem, AcimaDe256MiBERecusadoSemSerLido) {
    DiretorioDeTrabalho dir;
    const QString nome = dir.arquivo("enorme.png");
    {
        // Sparse: it takes no room on the disk.
        QFile arquivo(nome);
        ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
        ASSERT_TRUE(arquivo.write("\x89PNG\r\n\x1A\n", 8) == 8);
        ASSERT_TRUE(arquivo.resize(256LL * 1024 * 1024 + 1));
    }
    try {
        carregar_imagem(nome.toStdString());
        FAIL() << "accepted";
    } catch (const ErroImagem& e) {
        EXPECT_EQ(std::string(e.what()), "o arquivo \"" + nome.toStdString() +
                                             "\" é grande demais para uma imagem (268435457 "
                                             "bytes; o máximo é 268435456)");
    }
}

// Cut short, as a download or a copy that stopped half-way leaves a file. Whatever the format,
// and whether or not the image is reduced for its box, the same refusal.
TEST(ArquivoDeImagem, ImagemQueNaoSeDecodificaInteiraERecusada) {
    QImage foto(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < foto.height(); ++y)
        for (int x = 0; x < foto.width(); ++x)
            foto.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
    std::vector<std::uint8_t> indices(20 * 20);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint8_t>(i % 3);
    const QByteArray gif20 =
        gif(20, 20, {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)}, indices, -1);
    struct Caso {
        const char* nome;
        QByteArray bytes;
        double caixa; // a square box of this many points; 0 for none
    };
    const QByteArray png = em_formato(foto, "PNG");
    const QByteArray jpeg = em_formato(foto, "JPEG");
    const QByteArray jpeg_orientado6 = jpeg_orientado(foto, 6);
    const Caso casos[] = {
        {"PNG", png.left(png.size() * 6 / 10), 0},
        {"PNG reduzido para a caixa", png.left(png.size() * 6 / 10), 10},
        {"GIF", gif20.left(gif20.size() * 6 / 10), 0},
        {"JPEG copiado como esta", jpeg.left(jpeg.size() * 6 / 10), 0},
        {"JPEG reduzido para a caixa", jpeg.left(jpeg.size() * 6 / 10), 10},
        {"JPEG com orientacao", jpeg_orientado6.left(jpeg_orientado6.size() / 2), 0},
        {"JPEG cortado no fim dos dados", jpeg.left(jpeg.size() - 40), 0},
    };
    DiretorioDeTrabalho dir;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const QString nome = dir.arquivo(QStringLiteral("cortada"));
        gravar_arquivo(nome, caso.bytes);
        medifolha::documento::esvaziar_cache_de_imagens();
        try {
            carregar_imagem(nome.toStdString(), caso.caixa, caso.caixa);
            ADD_FAILURE() << "accepted";
        } catch (const ErroImagem& e) {
            const std::string esperado =
                "a imagem \"" + nome.toStdString() + "\" está incompleta ou danificada";
            EXPECT_EQ(std::string(e.what()).substr(0, esperado.size()), esperado) << e.what();
        }
    }
    // The whole files, and a JPEG with something after its end, are fine.
    for (const QByteArray& inteira : {png, gif20, jpeg, jpeg_orientado6, jpeg + "lixo"}) {
        const QString nome = dir.arquivo(QStringLiteral("inteira"));
        gravar_arquivo(nome, inteira);
        medifolha::documento::esvaziar_cache_de_imagens();
        EXPECT_NO_THROW(carregar_imagem(nome.toStdString()));
    }
}

TEST(CacheDeImagens, GuardaAsQuatroUsadasPorUltimo) {
    DiretorioDeTrabalho dir;
    std::vector<std::string> nomes;
    for (int i = 0; i < 6; ++i) {
        const QString nome = dir.arquivo(QStringLiteral("imagem%1.png").arg(i));
        gravar_arquivo(nome, em_formato(metades(8 + i, 8, Qt::red, Qt::blue), "PNG"));
        nomes.push_back(nome.toStdString());
    }
    // The same object back means it came from the cache; a new one, that it was prepared again.
    const auto a = carregar_imagem(nomes[0]);
    const auto b = carregar_imagem(nomes[1]);
    carregar_imagem(nomes[2]);
    carregar_imagem(nomes[3]);
    EXPECT_EQ(carregar_imagem(nomes[0]), a) << "within the four kept";
    carregar_imagem(nomes[4]); // a fifth: the least recently used (1) goes
    EXPECT_EQ(carregar_imagem(nomes[0]), a) << "used recently, so kept";
    EXPECT_NE(carregar_imagem(nomes[1]), b) << "should have been evicted";
    EXPECT_EQ(a->largura(), 8);
}

} // namespace
