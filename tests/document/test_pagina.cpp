// The page read back as a viewer reads it: text with positions and fonts, the marks drawn,
// the resources, and rendered pixels. Expected positions are the layout's own figures.
#include "document/conteudo_teste.h"
#include "document/imagens_teste.h"
#include "document/pagina.h"
#include "support/diretorio.h"
#include "support/leitor_pdf.h"
#ifndef _WIN32
#include "support/limites.h"
#endif

#include "mupdf/contexto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace {

using namespace medifolha::teste;
using medifolha::documento::compor_pagina;
using medifolha::documento::construir_pdf;
using medifolha::documento::ConteudoPagina;
using medifolha::documento::Gravacao;

constexpr double TOLERANCIA = 0.01;
constexpr const char* ERRO_LOGO = "Erro ao carregar a imagem do logo: ";

const QColor VERMELHO(255, 0, 0);
const QColor AZUL(0, 0, 255);

void esperar_caixa(const Retangulo& r, const Retangulo& esperado) {
    EXPECT_NEAR(r.x, esperado.x, TOLERANCIA);
    EXPECT_NEAR(r.y, esperado.y, TOLERANCIA);
    EXPECT_NEAR(r.largura, esperado.largura, TOLERANCIA);
    EXPECT_NEAR(r.altura, esperado.altura, TOLERANCIA);
}

void esperar_cor(QRgb pixel, QColor esperada, int margem) {
    EXPECT_NEAR(qRed(pixel), esperada.red(), margem);
    EXPECT_NEAR(qGreen(pixel), esperada.green(), margem);
    EXPECT_NEAR(qBlue(pixel), esperada.blue(), margem);
}

const TextoLido* achar(const std::vector<TextoLido>& textos, const std::string& texto) {
    const auto it = std::find_if(textos.begin(), textos.end(),
                                 [&](const TextoLido& t) { return t.texto == texto; });
    return it == textos.end() ? nullptr : &*it;
}

std::vector<std::string> so_textos(const std::vector<TextoLido>& textos) {
    std::vector<std::string> s;
    for (const auto& t : textos)
        s.push_back(t.texto);
    return s;
}

std::vector<Marca> do_tipo(const std::vector<Marca>& marcas, Marca::Tipo tipo) {
    std::vector<Marca> s;
    std::copy_if(marcas.begin(), marcas.end(), std::back_inserter(s),
                 [&](const Marca& m) { return m.tipo == tipo; });
    return s;
}

std::vector<std::string> nomes_na_pasta(const DiretorioDeTrabalho& dir) {
    std::vector<std::string> nomes;
    for (const QString& nome :
         QDir(dir.caminho()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        nomes.push_back(nome.toStdString());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

class Pagina : public ::testing::Test {
protected:
    std::string caminho(const QString& nome) const { return dir.arquivo(nome).toStdString(); }

    std::string gravar(const QString& nome, const QByteArray& bytes) const {
        gravar_arquivo(dir.arquivo(nome), bytes);
        return caminho(nome);
    }

    QByteArray construir(const ConteudoPagina& conteudo) const {
        construir_pdf(caminho("receita.pdf"), conteudo);
        return ler_arquivo(dir.arquivo("receita.pdf"));
    }

    // Builds with the logo, checking that nothing reaches standard output.
    QByteArray construir_em_silencio(const ConteudoPagina& conteudo) const {
        testing::internal::CaptureStdout();
        QByteArray pdf;
        try {
            pdf = construir(conteudo);
        } catch (...) {
            testing::internal::GetCapturedStdout(); // or the failure report is swallowed
            throw;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return pdf;
    }

    DiretorioDeTrabalho dir;
};

TEST_F(Pagina, FolhaVaziaTemSoMolduraCabecalhoLinhaELegenda) {
    const PdfLido pdf(construir_em_silencio({}));
    EXPECT_EQ(pdf.paginas(), 1);
    EXPECT_EQ(so_textos(pdf.textos()), (std::vector<std::string>{"MEDIFOLHA", "Assinatura"}));

    const std::vector<Marca> marcas = pdf.marcas();
    std::vector<Marca::Tipo> tipos;
    for (const auto& m : marcas)
        tipos.push_back(m.tipo);
    EXPECT_EQ(tipos, (std::vector<Marca::Tipo>{Marca::Contorno, Marca::Texto, Marca::Contorno,
                                               Marca::Texto}));
    const auto contornos = do_tipo(marcas, Marca::Contorno);
    ASSERT_EQ(contornos.size(), 2u);
    {
        SCOPED_TRACE("moldura");
        esperar_caixa(contornos[0].caixa, {42.520, 104.882, 510.236, 680.315});
        EXPECT_EQ(contornos[0].espessura, 1.5);
    }
    {
        SCOPED_TRACE("linha da assinatura, com a espessura da moldura");
        esperar_caixa(contornos[1].caixa, {311.811, 260.787, 212.598, 0});
        EXPECT_EQ(contornos[1].pontos, 2);
        EXPECT_EQ(contornos[1].espessura, 1.5);
    }
    for (const auto& m : marcas) {
        EXPECT_EQ(m.opacidade, 1);
        EXPECT_TRUE(std::all_of(m.cor.begin(), m.cor.end(), [](float c) { return c == 0; }))
            << "not black";
    }
}

struct TextoEsperado {
    std::string texto;
    double x, y;
    std::string fonte;
    double tamanho;
};

TEST_F(Pagina, CadaTextoNaSuaPosicaoFonteETamanho) {
    const PdfLido pdf(construir(pagina_completa()));
    const std::vector<TextoLido> textos = pdf.textos();
    const TextoEsperado esperados[] = {
        {"MEDIFOLHA Nº: 123", 113.386, 742.677, "Helvetica-Bold", 14},
        {"Paciente: Ana", 113.386, 722.835, "Helvetica-Bold", 14},
        {"tomar 1 comprimido ", 56.693, 671.811, "Helvetica", 12},
        {"ao deitar ", 56.693, 671.811 - 2 * 18, "Helvetica", 12}, // after an empty line
        {"Emissão: 05/03/2024", 56.693, 289.134, "Helvetica", 12},
        {"Dra. Maria Souza", 311.811, 235.276, "Helvetica", 9},
        {"Cardiologia", 311.811, 223.937, "Helvetica", 9},
        {"CRM-SP 12345", 311.811, 212.598, "Helvetica", 9},
    };
    for (const auto& e : esperados) {
        SCOPED_TRACE(e.texto);
        const TextoLido* t = achar(textos, e.texto);
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR(t->x, e.x, TOLERANCIA);
        EXPECT_NEAR(t->y, e.y, TOLERANCIA);
        EXPECT_EQ(t->fonte, e.fonte);
        EXPECT_EQ(t->tamanho, e.tamanho);
        EXPECT_EQ(t->cor, 0u);
    }
    const TextoLido* legenda = achar(textos, "Assinatura");
    ASSERT_NE(legenda, nullptr);
    EXPECT_NEAR((legenda->x + legenda->fim) / 2, 418.110, TOLERANCIA) << "not centred";
    EXPECT_NEAR(legenda->y, 246.614, TOLERANCIA);
    EXPECT_EQ(legenda->fonte, "Helvetica");
    EXPECT_EQ(legenda->tamanho, 12);
    EXPECT_EQ(textos.size(), std::size(esperados) + 1) << "unexpected text on the page";

    // The patient line is 0.7 cm under the heading.
    EXPECT_NEAR(achar(textos, "MEDIFOLHA Nº: 123")->y - achar(textos, "Paciente: Ana")->y,
                0.7 * 72 / 2.54, TOLERANCIA);
}

TEST_F(Pagina, CorpoDeTrintaLinhasPassaPorCimaDaAssinaturaNaMesmaPagina) {
    ConteudoPagina c = pagina_completa();
    c.descritivo.clear();
    for (int i = 1; i <= 30; ++i)
        c.descritivo += "linha " + std::to_string(i) + "\n";
    const PdfLido pdf(construir(c));
    EXPECT_EQ(pdf.paginas(), 1);
    const std::vector<TextoLido> textos = pdf.textos();
    for (int i = 1; i <= 30; ++i) {
        SCOPED_TRACE(i);
        const TextoLido* t = achar(textos, "linha " + std::to_string(i) + " ");
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR(t->x, 56.693, TOLERANCIA);
        EXPECT_NEAR(t->y, 671.811 - 18 * (i - 1), TOLERANCIA);
    }
    // The last lines lie below the issue date and the signer block, which are still drawn.
    EXPECT_LT(achar(textos, "linha 30 ")->y, 212.598);
    EXPECT_NE(achar(textos, "Emissão: 05/03/2024"), nullptr);
    EXPECT_NE(achar(textos, "CRM-SP 12345"), nullptr);
}

TEST_F(Pagina, FontesPadraoNaoEmbutidasEmWinAnsiEPaginaA4) {
    const PdfLido pdf(construir(pagina_completa()));
    const auto fontes = pdf.fontes();
    std::vector<std::string> bases;
    for (const auto& f : fontes) {
        SCOPED_TRACE(f.nome);
        bases.push_back(f.base);
        EXPECT_EQ(f.subtipo, "Type1");
        EXPECT_EQ(f.codificacao, "WinAnsiEncoding");
        EXPECT_FALSE(f.descritor) << "a font descriptor means an embedded font file";
    }
    std::sort(bases.begin(), bases.end());
    EXPECT_EQ(bases, (std::vector<std::string>{"Helvetica", "Helvetica-Bold"}));
    esperar_caixa(pdf.mediabox(), {0, 0, 595.2756, 841.8898});
}

TEST_F(Pagina, TextoForaDoWinAnsiEParentesesNaoQuebramOPdf) {
    ConteudoPagina c;
    c.numero = "1 (2)\\3\t≥ 4";
    c.paciente = "Zoë Ōtsuka 😀";
    c.assinatura = "a)\r\nb(";
    const auto textos = PdfLido(construir(c)).textos();
    EXPECT_NE(achar(textos, "MEDIFOLHA Nº: 1 (2)\\3 >= 4"), nullptr);
    EXPECT_NE(achar(textos, "Paciente: Zoë Otsuka ?"), nullptr);
    EXPECT_NE(achar(textos, "a)  b("), nullptr);
}

// Direction controls and other invisible characters are left out of the page (the warning line
// says so), never drawn as "?" or as blanks.
TEST_F(Pagina, CaracteresInvisiveisFicamDeFora) {
    ConteudoPagina c;
    c.paciente = "\u202EazuoS anA\u202C";
    c.documento = "CRM\u200B-SP\u2066 123\u2069";
    const auto textos = PdfLido(construir(c)).textos();
    EXPECT_NE(achar(textos, "Paciente: azuoS anA"), nullptr);
    EXPECT_NE(achar(textos, "CRM-SP 123"), nullptr);
}

struct Encaixe {
    const char* nome;
    bool logo;
    int largura, altura;
    Retangulo caixa;
};

TEST_F(Pagina, ImagensEncaixadasSemDistorcao) {
    const Encaixe casos[] = {
        {"logo quadrado: 2 x 2 cm a esquerda", true, 100, 100, {48.189, 722.835, 56.693, 56.693}},
        {"logo 4:1: 4 x 1 cm no alto", true, 400, 100, {48.189, 751.181, 113.386, 28.346}},
        {"logo alto", true, 50, 100, {48.189, 722.835, 28.346, 56.693}},
        {"logo pequeno e ampliado", true, 4, 2, {48.189, 722.835, 113.386, 56.693}},
        {"marca quadrada: centrada na vertical",
         false,
         100,
         100,
         {99.213, 291.969, 425.197, 425.197}},
        {"marca larga", false, 200, 100, {99.213, 398.268, 425.197, 212.598}},
        {"marca alta: centrada na horizontal",
         false,
         100,
         400,
         {244.488, 235.276, 134.646, 538.583}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ConteudoPagina c;
        const std::string imagem = gravar(
            "imagem.png", em_formato(metades(caso.largura, caso.altura, VERMELHO, AZUL), "PNG"));
        (caso.logo ? c.logo_path : c.watermark_path) = imagem;
        const auto imagens = do_tipo(PdfLido(construir_em_silencio(c)).marcas(), Marca::Imagem);
        ASSERT_EQ(imagens.size(), 1u);
        esperar_caixa(imagens[0].caixa, caso.caixa);
        EXPECT_NEAR(imagens[0].opacidade, caso.logo ? 1.0 : 0.08, 1e-6);
    }
}

TEST_F(Pagina, LogoPreencheACaixaNumaDirecao) {
    const double escala = 4;
    ConteudoPagina c;
    c.logo_path = gravar("quadrado.png", em_formato(metades(100, 100, VERMELHO, VERMELHO), "PNG"));
    QImage pagina = PdfLido(construir_em_silencio(c)).renderizar(escala);
    esperar_cor(pixel_em(pagina, escala, 50, 724), VERMELHO, 0);  // bottom-left of the box
    esperar_cor(pixel_em(pagina, escala, 103, 778), VERMELHO, 0); // 2 cm wide, 2 cm high
    esperar_cor(pixel_em(pagina, escala, 108, 778), Qt::white, 0);

    c.logo_path = gravar("largo.png", em_formato(metades(400, 100, VERMELHO, VERMELHO), "PNG"));
    pagina = PdfLido(construir_em_silencio(c)).renderizar(escala);
    esperar_cor(pixel_em(pagina, escala, 50, 778), VERMELHO, 0);  // top-left
    esperar_cor(pixel_em(pagina, escala, 160, 753), VERMELHO, 0); // 4 cm wide, 1 cm high
    esperar_cor(pixel_em(pagina, escala, 60, 749), Qt::white, 0);
}

TEST_F(Pagina, MarcaDaguaA8PorCentoSobOQueVemDepois) {
    const double escala = 4;
    ConteudoPagina c = pagina_completa();
    // Black, in the box's proportions, so that it covers the whole box.
    c.watermark_path =
        gravar("marca.jpg",
               em_formato(metades(150, 190, Qt::black, Qt::black, QImage::Format_RGB32), "JPEG"));
    const PdfLido pdf(construir_em_silencio(c));

    const auto imagens = pdf.imagens();
    ASSERT_EQ(imagens.size(), 1u);
    EXPECT_EQ(imagens[0].first, "DCTDecode") << "the JPEG data should be kept as it is";

    const auto marcas = pdf.marcas();
    ASSERT_FALSE(marcas.empty());
    EXPECT_EQ(marcas[0].tipo, Marca::Imagem);
    EXPECT_NEAR(marcas[0].opacidade, 0.08, 1e-6);
    esperar_caixa(marcas[0].caixa, {99.213, 235.276, 425.197, 538.583});
    for (std::size_t i = 1; i < marcas.size(); ++i)
        EXPECT_EQ(marcas[i].opacidade, 1) << "mark " << i << " drawn faint";

    const QImage pagina = pdf.renderizar(escala);
    esperar_cor(pixel_em(pagina, escala, 480, 600), QColor(235, 235, 235), 2);
    // The signature line and the heading, drawn later over the watermark, are fully black.
    esperar_cor(pixel_em(pagina, escala, 400, 260.787), Qt::black, 0);
    int mais_escuro = 255;
    for (double x = 113.4; x < 200; x += 0.25)
        for (double y = 743; y < 752; y += 0.25)
            mais_escuro = std::min(mais_escuro, qGray(pixel_em(pagina, escala, x, y)));
    EXPECT_EQ(mais_escuro, 0);
}

struct Transparencia {
    const char* nome;
    QByteArray bytes;
    QColor direita; // the right half's colour on the page
    int margem;
    const char* filtro;
};

QByteArray png_com_trns() {
    QImage imagem(100, 100, QImage::Format_Indexed8);
    imagem.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0)});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            imagem.setPixel(x, y, x < 50 ? 1 : 0);
    return em_formato(imagem, "PNG");
}

QByteArray gif_com_transparente() {
    std::vector<std::uint8_t> indices(20 * 20);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = (i % 20) < 10 ? 0 : 1;
    return gif(20, 20, {qRgb(255, 0, 0), qRgb(0, 0, 0)}, indices, 1);
}

TEST_F(Pagina, CadaFormatoComATransparenciaPropria) {
    const double escala = 4;
    const QColor transparente(0, 0, 0, 0);
    const Transparencia casos[] = {
        {"PNG com canal alfa", em_formato(metades(100, 100, VERMELHO, transparente), "PNG"),
         Qt::white, 0, "FlateDecode"},
        {"PNG com cor transparente (tRNS)", png_com_trns(), Qt::white, 0, "FlateDecode"},
        {"GIF com cor transparente", gif_com_transparente(), Qt::white, 0, "FlateDecode"},
        {"BMP", em_formato(metades(100, 100, VERMELHO, AZUL, QImage::Format_RGB32), "BMP"), AZUL, 0,
         "FlateDecode"},
        {"JPEG", em_formato(metades(100, 100, VERMELHO, AZUL, QImage::Format_RGB32), "JPEG"), AZUL,
         12, "DCTDecode"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ConteudoPagina c;
        c.logo_path = gravar("logo", caso.bytes);
        const PdfLido pdf(construir_em_silencio(c));
        const auto imagens = pdf.imagens();
        ASSERT_EQ(imagens.size(), 1u);
        EXPECT_EQ(imagens[0].first, caso.filtro);
        const QImage pagina = pdf.renderizar(escala);
        esperar_cor(pixel_em(pagina, escala, 60, 750), VERMELHO, caso.margem);
        esperar_cor(pixel_em(pagina, escala, 95, 750), caso.direita, caso.margem);
    }
}

// Smooth gradients with some texture and varying alpha, so that every row filter of the
// compressed stream gets used.
QImage textura(bool com_alfa) {
    QImage imagem(97, 61, com_alfa ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < imagem.height(); ++y)
        for (int x = 0; x < imagem.width(); ++x)
            imagem.setPixel(x, y,
                            qRgba((x * 5 + ((x * y) & 7)) & 255, (y * 4 + x / 3) & 255,
                                  ((x - y) * 3) & 255, com_alfa ? (x * 255 / 96) : 255));
    return imagem;
}

TEST_F(Pagina, AmostrasDaImagemChegamIntactasAoPdf) {
    for (const bool com_alfa : {false, true}) {
        SCOPED_TRACE(com_alfa ? "com alfa" : "opaca");
        const QImage original = textura(com_alfa);
        ConteudoPagina c;
        c.logo_path = gravar("textura.png", em_formato(original, "PNG"));
        const auto [cor, mascara] = PdfLido(construir_em_silencio(c)).decodificar_imagem();
        ASSERT_EQ(cor.size(), original.size());
        ASSERT_EQ(mascara.isNull(), !com_alfa);
        int diferentes = 0;
        for (int y = 0; y < original.height(); ++y) {
            for (int x = 0; x < original.width(); ++x) {
                const QRgb o = original.pixel(x, y);
                // Colour is exact where opaque; elsewhere un-premultiplying rounds it.
                if (qAlpha(o) == 255 && (cor.pixel(x, y) & 0xFFFFFF) != (o & 0xFFFFFF))
                    ++diferentes;
                if (com_alfa && qGray(mascara.pixel(x, y)) != qAlpha(o))
                    ++diferentes;
            }
        }
        EXPECT_EQ(diferentes, 0);
    }
}

struct ImagemRuim {
    const char* nome;
    QByteArray bytes; // empty: a folder
};

std::vector<ImagemRuim> imagens_ruins() {
    return {
        {"texto", "isto não é uma imagem\n"},
        {"pasta", {}},
        {"PNG de 60000 x 60000 so com cabecalho", png_so_cabecalho(60000, 60000)},
        {"PNG de 8000 x 8000 so com cabecalho", png_so_cabecalho(8000, 8000)},
        {"PNG de 20001 x 1 so com cabecalho", png_so_cabecalho(20001, 1)},
    };
}

std::string gravar_ruim(const DiretorioDeTrabalho& dir, const ImagemRuim& ruim) {
    const QString nome = dir.arquivo("ruim.png");
    QFile::remove(nome);
    QDir(nome).removeRecursively();
    if (ruim.bytes.isEmpty())
        QDir().mkdir(nome);
    else
        gravar_arquivo(nome, ruim.bytes);
    return nome.toStdString();
}

TEST_F(Pagina, LogoQueNaoSeDesenhaDaUmaLinhaESaiDaPagina) {
    for (const auto& ruim : imagens_ruins()) {
        SCOPED_TRACE(ruim.nome);
        ConteudoPagina c;
        c.logo_path = gravar_ruim(dir, ruim);
        testing::internal::CaptureStdout();
        const QByteArray pdf = construir(c);
        const std::string saida = testing::internal::GetCapturedStdout();

        EXPECT_EQ(saida.rfind(ERRO_LOGO, 0), 0u) << saida;
        EXPECT_GT(saida.size(), std::string(ERRO_LOGO).size() + 1) << "no error text";
        EXPECT_EQ(std::count(saida.begin(), saida.end(), '\n'), 1) << saida;
        EXPECT_TRUE(saida.ends_with('\n'));

        const PdfLido lido(pdf);
        EXPECT_TRUE(do_tipo(lido.marcas(), Marca::Imagem).empty());
        EXPECT_NE(achar(lido.textos(), "MEDIFOLHA"), nullptr);
    }
}

// A logo's name may hold any line break (a file name may); its report still takes one line, on
// standard output and under the preview alike, the break shown as a blank.
TEST_F(Pagina, LogoComQuebraDeLinhaNoNomeRelatadoEmUmaLinha) {
#ifdef _WIN32
    // Windows refuses control characters in a file's name: only the others can be there.
    const char* const quebras[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
#else
    const char* const quebras[] = {"\n",       "\r",           "\v",          "\f",
                                   "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
#endif
    for (const std::string quebra : quebras) {
        SCOPED_TRACE(QByteArray::fromStdString(quebra).toHex().toStdString());
        const QString nome = dir.arquivo(QString::fromStdString("logo" + quebra + "ruim.png"));
        gravar_arquivo(nome, "isto não é uma imagem\n");
        ConteudoPagina c;
        c.logo_path = nome.toStdString();
        std::string falha;
        testing::internal::CaptureStdout();
        compor_pagina(c, &falha);
        const std::string saida = testing::internal::GetCapturedStdout();
        QFile::remove(nome);

        ASSERT_TRUE(saida.ends_with('\n')) << saida;
        const std::string linha = saida.substr(0, saida.size() - 1);
        EXPECT_EQ(linha.rfind(ERRO_LOGO, 0), 0u) << saida;
        EXPECT_EQ(linha.find(quebra), std::string::npos) << saida;
        EXPECT_NE(linha.find("logo ruim.png"), std::string::npos) << saida;
        EXPECT_EQ(falha.find(quebra), std::string::npos) << falha;
        EXPECT_NE(falha.find("logo ruim.png"), std::string::npos) << falha;
    }
}

TEST_F(Pagina, MarcaDaguaQueNaoSeDesenhaNaoGravaNada) {
    const QByteArray antigo = "versão anterior";
    for (const auto& ruim : imagens_ruins()) {
        SCOPED_TRACE(ruim.nome);
        ConteudoPagina c;
        c.watermark_path = gravar_ruim(dir, ruim);

        EXPECT_THROW(construir_pdf(caminho("novo.pdf"), c), std::runtime_error);
        EXPECT_FALSE(QFileInfo::exists(dir.arquivo("novo.pdf")));

        gravar_arquivo(dir.arquivo("antigo.pdf"), antigo);
        EXPECT_THROW(construir_pdf(caminho("antigo.pdf"), c), std::runtime_error);
        EXPECT_EQ(ler_arquivo(dir.arquivo("antigo.pdf")), antigo);
    }
    EXPECT_EQ(nomes_na_pasta(dir), (std::vector<std::string>{"antigo.pdf", "ruim.png"}))
        << "a temporary file was left behind";
}

TEST_F(Pagina, CaminhoVazioOuSemNadaEIgnoradoEmSilencio) {
    for (const std::string logo : {"", "nao_existe.png"}) {
        for (const std::string marca : {"", "nada/marca.jpg"}) {
            SCOPED_TRACE(logo + " | " + marca);
            ConteudoPagina c;
            c.logo_path = logo;
            c.watermark_path = marca;
            const PdfLido pdf(construir_em_silencio(c));
            EXPECT_TRUE(do_tipo(pdf.marcas(), Marca::Imagem).empty());
        }
    }
}

TEST_F(Pagina, DestinoQueNaoSePodeGravarLancaErro) {
    QDir(dir.caminho()).mkdir("pasta.pdf");
    for (const Gravacao modo : {Gravacao::Duravel, Gravacao::Rapida}) {
        EXPECT_THROW(construir_pdf(caminho("sem_pasta/receita.pdf"), {}, modo), std::runtime_error);
        EXPECT_THROW(construir_pdf(caminho("pasta.pdf"), {}, modo), std::runtime_error);
        EXPECT_TRUE(QFileInfo(dir.arquivo("pasta.pdf")).isDir());
        EXPECT_EQ(nomes_na_pasta(dir), (std::vector<std::string>{"pasta.pdf"}));
    }
}

// The full disk comes from a file-size resource limit, which Windows does not have.
#ifndef _WIN32
TEST_F(Pagina, DiscoCheioDeixaOArquivoAnteriorInteiro) {
    const QByteArray antigo(4096, 'x');
    for (const Gravacao modo : {Gravacao::Duravel, Gravacao::Rapida}) {
        gravar_arquivo(dir.arquivo("receita.pdf"), antigo);
        {
            LimiteDeArquivo limite(1000); // the page is larger: the write stops halfway
            EXPECT_THROW(construir_pdf(caminho("receita.pdf"), pagina_completa(), modo),
                         std::runtime_error);
        }
        EXPECT_EQ(ler_arquivo(dir.arquivo("receita.pdf")), antigo);
        EXPECT_EQ(nomes_na_pasta(dir), (std::vector<std::string>{"receita.pdf"}));
    }
}
#endif

TEST_F(Pagina, GravacaoRapidaSubstituiComOMesmoConteudo) {
    gravar_arquivo(dir.arquivo("preview.pdf"), "versão anterior");
    construir_pdf(caminho("preview.pdf"), pagina_completa(), Gravacao::Rapida);
    const std::vector<unsigned char> esperado = compor_pagina(pagina_completa());
    EXPECT_EQ(ler_arquivo(dir.arquivo("preview.pdf")),
              QByteArray(reinterpret_cast<const char*>(esperado.data()),
                         static_cast<qsizetype>(esperado.size())));
    EXPECT_EQ(nomes_na_pasta(dir), (std::vector<std::string>{"preview.pdf"}));
}

TEST_F(Pagina, AMesmaEntradaDaOsMesmosBytes) {
    ConteudoPagina c = pagina_completa();
    c.logo_path =
        gravar("logo.png", em_formato(metades(120, 60, VERMELHO, QColor(0, 0, 0, 0)), "PNG"));
    c.watermark_path = gravar(
        "marca.jpg", em_formato(metades(300, 200, AZUL, VERMELHO, QImage::Format_RGB32), "JPEG"));
    const std::vector<unsigned char> primeira = compor_pagina(c);
    const std::vector<unsigned char> segunda = compor_pagina(c);
    EXPECT_EQ(primeira, segunda);
    const QByteArray arquivo = construir(c);
    EXPECT_EQ(std::vector<unsigned char>(arquivo.begin(), arquivo.end()), primeira);
}

void mudar_data(const QString& caminho, const QDateTime& quando) {
    QFile arquivo(caminho);
    ASSERT_TRUE(arquivo.open(QIODevice::ReadWrite));
    ASSERT_TRUE(arquivo.setFileTime(quando, QFileDevice::FileModificationTime));
}

TEST_F(Pagina, ImagemTrocadaNoMesmoCaminhoEReLida) {
    const double escala = 2;
    const QString nome = dir.arquivo("logotipo ação.png"); // accented paths work as well
    const QDateTime quando = QDateTime::currentDateTimeUtc().addSecs(-3600);
    ConteudoPagina c;
    c.logo_path = nome.toStdString();

    gravar_arquivo(nome, em_formato(metades(100, 100, VERMELHO, VERMELHO), "PNG"));
    mudar_data(nome, quando);
    esperar_cor(pixel_em(PdfLido(construir_em_silencio(c)).renderizar(escala), escala, 60, 750),
                VERMELHO, 0);

    // Same size in bytes; only the time tells that the file changed.
    gravar_arquivo(nome, em_formato(metades(100, 100, AZUL, AZUL), "PNG"));
    mudar_data(nome, quando.addSecs(60));
    esperar_cor(pixel_em(PdfLido(construir_em_silencio(c)).renderizar(escala), escala, 60, 750),
                AZUL, 0);
}

} // namespace

namespace {

struct Embutida {
    const char* nome;
    bool logo;
    int largura, altura;
    const char* formato;
    int largura_embutida, altura_embutida;
    const char* filtro;
    Retangulo caixa; // where the page draws it, whatever its embedded size
};

// Finer than 450 ppi at the drawn size: embedded at 300 ppi. The logo box is 4 x 2 cm, so a
// 2:1 logo is drawn 4 cm (1.5748 in) wide: 1200 px is 762 ppi, 700 px is 444 ppi, 710 px is
// 451 ppi; 300 ppi is 472 x 236. A square watermark is drawn 15 cm (5.9055 in) wide.
TEST_F(Pagina, ImagemFinaDemaisEEmbutidaA300ppiNaMesmaCaixa) {
    const Retangulo caixa_logo{48.189, 722.835, 113.386, 56.693};
    const Retangulo caixa_marca{99.213, 291.969, 425.197, 425.197};
    const Embutida casos[] = {
        {"logo PNG a 762 ppi", true, 1200, 600, "PNG", 472, 236, "FlateDecode", caixa_logo},
        {"logo PNG a 451 ppi", true, 710, 355, "PNG", 472, 236, "FlateDecode", caixa_logo},
        {"logo PNG a 444 ppi: como esta", true, 700, 350, "PNG", 700, 350, "FlateDecode",
         caixa_logo},
        {"marca JPEG a 508 ppi", false, 3000, 3000, "JPEG", 1772, 1772, "FlateDecode", caixa_marca},
        {"marca JPEG a 169 ppi: continua JPEG", false, 1000, 1000, "JPEG", 1000, 1000, "DCTDecode",
         caixa_marca},
    };
    const double escala = 2;
    for (const Embutida& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const bool jpeg = caso.formato == std::string("JPEG");
        // Left half red, right half transparent (blue for a JPEG, which has no alpha).
        const QImage original =
            metades(caso.largura, caso.altura, VERMELHO, jpeg ? AZUL : QColor(0, 0, 0, 0),
                    jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        ConteudoPagina c;
        (caso.logo ? c.logo_path : c.watermark_path) =
            gravar(QStringLiteral("imagem%1.%2").arg(caso.largura).arg(caso.formato),
                   em_formato(original, caso.formato));
        const PdfLido pdf(construir_em_silencio(c));

        const auto imagens = pdf.imagens();
        ASSERT_EQ(imagens.size(), 1u);
        EXPECT_EQ(imagens[0].first, caso.filtro);
        EXPECT_EQ(imagens[0].second, !jpeg) << "transparency lost";
        const auto [cor, mascara] = pdf.decodificar_imagem();
        EXPECT_EQ(cor.width(), caso.largura_embutida);
        EXPECT_EQ(cor.height(), caso.altura_embutida);

        const auto marcas = do_tipo(pdf.marcas(), Marca::Imagem);
        ASSERT_EQ(marcas.size(), 1u);
        esperar_caixa(marcas[0].caixa, caso.caixa);

        // Both halves where they belong on the page (the watermark at 8 %).
        const QImage pagina = pdf.renderizar(escala);
        const Retangulo& r = caso.caixa;
        // High in the logo's box, above the heading's letters; mid-height in the watermark's.
        const double meio_y = r.y + r.altura * (caso.logo ? 0.85 : 0.5);
        const QRgb esquerda = pixel_em(pagina, escala, r.x + r.largura * 0.25, meio_y);
        const QRgb direita = pixel_em(pagina, escala, r.x + r.largura * 0.75, meio_y);
        const QColor vermelho = caso.logo ? VERMELHO : QColor(255, 235, 235);
        const QColor outra = !jpeg ? QColor(Qt::white) : caso.logo ? AZUL : QColor(235, 235, 255);
        esperar_cor(esquerda, vermelho, 3);
        esperar_cor(direita, outra, 3);
    }
}

// A photograph or scan made smaller for its box is embedded as JPEG, and looks the same: its
// decoded pixels against the original averaged down to the same size. Drawn art (flat colours,
// sharp edges) stays lossless.
TEST_F(Pagina, FotoReduzidaViraJpegSemDiferencaVisivelEArteNao) {
    QImage foto(1600, 800, QImage::Format_RGB32);
    unsigned ruido = 12345;
    for (int y = 0; y < foto.height(); ++y)
        for (int x = 0; x < foto.width(); ++x) {
            ruido = ruido * 1664525u + 1013904223u;
            const int r = static_cast<int>(ruido >> 28) - 8;
            foto.setPixel(x, y,
                          qRgb(std::clamp(90 + x / 12 + r, 0, 255),
                               std::clamp(60 + y / 5 + r, 0, 255),
                               std::clamp(200 - (x + y) / 16 + r, 0, 255)));
        }
    QImage arte(1600, 800, QImage::Format_RGB32);
    arte.fill(Qt::white);
    {
        QPainter p(&arte);
        p.fillRect(100, 100, 600, 300, QColor(20, 90, 160));
        p.fillRect(900, 200, 500, 500, QColor(200, 30, 40));
    }
    struct Caso {
        const char* nome;
        QImage imagem;
        const char* filtro;
    };
    for (const Caso& caso : {Caso{"foto", foto, "DCTDecode"}, Caso{"arte", arte, "FlateDecode"}}) {
        SCOPED_TRACE(caso.nome);
        ConteudoPagina c;
        c.logo_path =
            gravar(QStringLiteral("%1.png").arg(caso.nome), em_formato(caso.imagem, "PNG"));
        const PdfLido pdf(construir_em_silencio(c));
        const auto imagens = pdf.imagens();
        ASSERT_EQ(imagens.size(), 1u);
        EXPECT_EQ(imagens[0].first, caso.filtro);
        const QImage embutida =
            pdf.decodificar_imagem().first.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(embutida.size(), QSize(472, 236));
        // Each embedded pixel against the mean of the original's pixels it covers.
        const double fx = double(caso.imagem.width()) / embutida.width();
        const double fy = double(caso.imagem.height()) / embutida.height();
        double soma = 0;
        int pior = 0;
        for (int y = 2; y < embutida.height() - 2; ++y)
            for (int x = 2; x < embutida.width() - 2; ++x) {
                int media[3] = {0, 0, 0}, n = 0;
                for (int yy = int(y * fy); yy < int((y + 1) * fy); ++yy)
                    for (int xx = int(x * fx); xx < int((x + 1) * fx); ++xx, ++n) {
                        const QRgb o = caso.imagem.pixel(xx, yy);
                        media[0] += qRed(o);
                        media[1] += qGreen(o);
                        media[2] += qBlue(o);
                    }
                const QRgb e = embutida.pixel(x, y);
                const int d[3] = {std::abs(qRed(e) - media[0] / n),
                                  std::abs(qGreen(e) - media[1] / n),
                                  std::abs(qBlue(e) - media[2] / n)};
                soma += d[0] + d[1] + d[2];
                pior = std::max({pior, d[0], d[1], d[2]});
            }
        const double media = soma / (3.0 * (embutida.width() - 4) * (embutida.height() - 4));
        std::cout << caso.nome << ": mean difference " << media << ", largest " << pior
                  << std::endl;
        EXPECT_LT(media, 1.5);
        // (At the art's edges the scalers' filters differ more than any compression.)
        if (caso.filtro == std::string("DCTDecode")) {
            EXPECT_LT(pior, 16);
        }
    }
}

namespace {

// A photograph-like picture: smooth gradients with sensor noise; opaque unless `alfa` says
// otherwise at (x, y).
QImage foto_com_ruido(int largura, int altura, int (*alfa)(int x, int y, int largura) = nullptr) {
    QImage foto(largura, altura, alfa ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    unsigned ruido = 12345;
    for (int y = 0; y < altura; ++y)
        for (int x = 0; x < largura; ++x) {
            ruido = ruido * 1664525u + 1013904223u;
            const int r = static_cast<int>(ruido >> 28) - 8;
            foto.setPixel(x, y,
                          qRgba(std::clamp(90 + x / 12 + r, 0, 255),
                                std::clamp(60 + y / 5 + r, 0, 255),
                                std::clamp(200 - (x + y) / 16 + r, 0, 255),
                                alfa ? alfa(x, y, largura) : 255));
        }
    return foto;
}

// Drawn art: flat colours, sharp edges and lettering on white, or on nothing (`transparente`).
QImage arte_chapada(int largura, int altura, bool transparente) {
    QImage arte(largura, altura, QImage::Format_ARGB32);
    arte.fill(transparente ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter p(&arte);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 90, 160));
    p.drawEllipse(40, 40, altura - 80, altura - 80);
    p.fillRect(altura, altura / 5, largura - altura - 40, altura / 8, QColor(200, 30, 40));
    QFont fonte = p.font();
    fonte.setPixelSize(altura / 10);
    p.setFont(fonte);
    p.setPen(QColor(30, 30, 30));
    for (int i = 0; i < 4; ++i)
        p.drawText(altura, altura * (5 + i) / 10, QStringLiteral("Clínica Exemplo %1").arg(i));
    return arte;
}

QImage em_cinza(const QImage& imagem) {
    return imagem.convertToFormat(QImage::Format_Grayscale8);
}

int meio_transparente(int x, int, int largura) {
    return x < largura / 2 ? 255 : 255 - (x - largura / 2) * 255 / largura;
}

int um_canto_transparente(int x, int y, int) {
    return x < 4 && y < 4 ? 0 : 255;
}

struct Escolha {
    const char* nome;
    QImage imagem;
    const char* formato;
    const char* filtro;
    bool mascara;
};

} // namespace

// How a picture made smaller for its box is embedded: JPEG for a photograph or scan with no
// transparency, whatever its file's format; lossless for drawn art (flat colours and sharp
// edges, which JPEG would blur) and for anything with transparency, even one pixel of it.
TEST_F(Pagina, SoFotoOpacaReduzidaViraJpeg) {
    const Escolha casos[] = {
        {"foto PNG", foto_com_ruido(1600, 800), "PNG", "DCTDecode", false},
        {"foto JPEG", foto_com_ruido(1600, 800), "JPEG", "DCTDecode", false},
        {"digitalizacao em cinza", em_cinza(foto_com_ruido(1600, 800)), "PNG", "DCTDecode", false},
        {"foto com metade transparente", foto_com_ruido(1600, 800, meio_transparente), "PNG",
         "FlateDecode", true},
        {"foto com um canto transparente", foto_com_ruido(1600, 800, um_canto_transparente), "PNG",
         "FlateDecode", true},
        {"logo de cores chapadas", arte_chapada(1600, 800, false), "PNG", "FlateDecode", false},
        {"logo de cores chapadas em JPEG", arte_chapada(1600, 800, false), "JPEG", "FlateDecode",
         false},
        {"logo transparente", arte_chapada(1600, 800, true), "PNG", "FlateDecode", true},
    };
    for (const Escolha& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ConteudoPagina c;
        c.logo_path = gravar(QStringLiteral("%1.%2").arg(caso.nome, caso.formato),
                             em_formato(caso.imagem, caso.formato));
        const PdfLido pdf(construir_em_silencio(c));
        const auto imagens = pdf.imagens();
        ASSERT_EQ(imagens.size(), 1u);
        EXPECT_EQ(imagens[0].first, caso.filtro);
        EXPECT_EQ(imagens[0].second, caso.mascara);
        EXPECT_EQ(pdf.decodificar_imagem().first.size(), QSize(472, 236)) << "not reduced";
    }
}

namespace {

// Bytes of rows as the page's images were compressed before: each row under the PNG filter of
// the five whose output has the smallest sum of absolute values, deflated at level 3.
qint64 bytes_da_receita_anterior(const QImage& imagem) {
    const int bpp = imagem.format() == QImage::Format_Grayscale8 ? 1 : 3;
    const size_t n = static_cast<size_t>(imagem.width()) * bpp;
    std::vector<unsigned char> previsto, zeros(n, 0), candidata(n);
    const auto paeth = [](int a, int b, int c) {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    };
    for (int y = 0; y < imagem.height(); ++y) {
        const unsigned char* linha = imagem.constScanLine(y);
        const unsigned char* acima = y ? imagem.constScanLine(y - 1) : zeros.data();
        std::vector<unsigned char> melhor;
        unsigned long long menor = ~0ULL;
        for (int tipo = 0; tipo <= 4; ++tipo) {
            unsigned long long soma = 0;
            for (size_t i = 0; i < n; ++i) {
                const int a = i >= size_t(bpp) ? linha[i - bpp] : 0;
                const int b = acima[i];
                const int c = i >= size_t(bpp) ? acima[i - bpp] : 0;
                const int previsao[] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
                candidata[i] = static_cast<unsigned char>(linha[i] - previsao[tipo]);
                soma += std::abs(static_cast<signed char>(candidata[i]));
            }
            if (soma < menor) {
                menor = soma;
                melhor.assign(1, static_cast<unsigned char>(tipo));
                melhor.insert(melhor.end(), candidata.begin(), candidata.end());
            }
        }
        previsto.insert(previsto.end(), melhor.begin(), melhor.end());
    }
    fz_context* ctx = medifolha::mupdf::contexto();
    size_t tamanho = 0;
    unsigned char* dados = fz_new_deflated_data(ctx, &tamanho, previsto.data(), previsto.size(),
                                                static_cast<fz_deflate_level>(3));
    fz_free(ctx, dados);
    return static_cast<qint64>(tamanho);
}

} // namespace

// The lossless streams are compressed for speed, but never more than 10 % larger than the
// earlier recipe made them from the same pixels.
TEST_F(Pagina, FluxoSemPerdaNoMaximo10PorCentoMaiorQueAntes) {
    const std::pair<const char*, QImage> casos[] = {
        {"logo de cores chapadas", arte_chapada(1600, 800, false)},
        {"logo transparente", arte_chapada(1600, 800, true)},
        {"foto com metade transparente", foto_com_ruido(1600, 800, meio_transparente)},
    };
    for (const auto& [nome, imagem] : casos) {
        SCOPED_TRACE(nome);
        ConteudoPagina c;
        c.logo_path = gravar(QStringLiteral("%1.png").arg(nome), em_formato(imagem, "PNG"));
        const PdfLido pdf(construir_em_silencio(c));
        ASSERT_EQ(pdf.imagens().size(), 1u);
        ASSERT_EQ(pdf.imagens()[0].first, "FlateDecode");
        const auto [cor, mascara] = pdf.decodificar_imagem();
        const qint64 antes = bytes_da_receita_anterior(cor) +
                             (mascara.isNull() ? 0 : bytes_da_receita_anterior(mascara));
        const auto [bytes_cor, bytes_mascara] = pdf.bytes_da_imagem();
        std::cout << nome << ": " << bytes_cor + bytes_mascara << " bytes, " << antes << " before"
                  << std::endl;
        EXPECT_LE(bytes_cor + bytes_mascara, antes * 11 / 10);
    }
}

// A photo embedded as JPEG draws the same page as one kept lossless: the same photo with one
// transparent corner (which keeps it lossless, reduced alike) rendered at print resolution,
// compared over the logo's box away from that corner.
TEST_F(Pagina, FotoEmJpegDesenhaAMesmaPaginaQueSemPerda) {
    const auto pagina_com = [&](const char* nome, const QImage& imagem, const char* filtro) {
        ConteudoPagina c;
        c.logo_path = gravar(QString::fromUtf8(nome), em_formato(imagem, "PNG"));
        const PdfLido pdf(construir_em_silencio(c));
        EXPECT_EQ(pdf.imagens().at(0).first, filtro);
        return pdf.renderizar(300.0 / 72);
    };
    const QImage jpeg = pagina_com("opaca.png", foto_com_ruido(1600, 800), "DCTDecode");
    const QImage sem_perda =
        pagina_com("canto.png", foto_com_ruido(1600, 800, um_canto_transparente), "FlateDecode");
    ASSERT_EQ(jpeg.size(), sem_perda.size());
    // The logo's box (4 x 2 cm at the top left), less a margin and the transparent corner.
    const double escala = 300.0 / 72;
    const int x0 = static_cast<int>((48.189 + 3) * escala);
    const int x1 = static_cast<int>((48.189 + 113.386 - 3) * escala);
    const int y0 = jpeg.height() - static_cast<int>((722.835 + 56.693 - 3) * escala);
    const int y1 = jpeg.height() - static_cast<int>((722.835 + 3) * escala);
    double quadrados = 0;
    int pior = 0;
    long long amostras = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QRgb a = jpeg.pixel(x, y), b = sem_perda.pixel(x, y);
            for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                quadrados += double(d) * d;
                pior = std::max(pior, std::abs(d));
                ++amostras;
            }
        }
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(quadrados / amostras, 1e-9));
    std::cout << "PSNR " << psnr << " dB, largest difference " << pior << std::endl;
    EXPECT_GE(psnr, 38.0);
    EXPECT_LE(pior, 24);
}

namespace {

struct PngDeTipo {
    const char* nome;
    int tipo; // PNG colour type
    std::vector<std::pair<const char*, QByteArray>> extras;
    // The largest difference from the area's average: rounding alone when decoded straight
    // to the smaller size; MuPDF's scaler filters over a wider footprint, at the blocks' edges.
    int pior;
};

// The weight of old pixel `i` in new pixel `j` when `velho` pixels become `novo`.
double peso_na_area(int i, int j, int velho, int novo) {
    const double escala = double(velho) / novo;
    return std::max(0.0,
                    std::min((j + 1) * escala, double(i + 1)) - std::max(j * escala, double(i))) /
           escala;
}

} // namespace

// A PNG made smaller is the average of the area each new pixel covers, whatever its colour type
// and whichever PNG filters its rows use: the plain kinds decoded straight to the smaller size,
// the others (a gamma or a transparent colour) by MuPDF, both alike. Left half opaque, right
// half fading out when there is alpha.
TEST_F(Pagina, PngReduzidoEAMediaDaAreaEmCadaTipoEFiltro) {
    const int largura = 1600, altura = 800, nova_largura = 472, nova_altura = 236;
    const PngDeTipo casos[] = {
        {"cinza", 0, {}, 1},
        {"RGB", 2, {}, 1},
        {"cinza com alfa", 4, {}, 1},
        {"RGB com alfa", 6, {}, 1},
        {"RGB com gama", 2, {{"gAMA", QByteArray("\x00\x00\xB1\x8F", 4)}}, 32},
        {"RGB com cor transparente ausente",
         2,
         {{"tRNS", QByteArray("\x00\x01\x00\x02\x00\x03", 6)}},
         32},
    };
    for (const PngDeTipo& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const int cores = caso.tipo == 0 || caso.tipo == 4 ? 1 : 3;
        const bool alfa = caso.tipo == 4 || caso.tipo == 6;
        const int n = cores + (alfa ? 1 : 0);
        std::vector<std::uint8_t> amostras(size_t(largura) * altura * n);
        for (int y = 0; y < altura; ++y)
            for (int x = 0; x < largura; ++x)
                for (int c = 0; c < n; ++c) {
                    // Blocks of 24 x 24 pixels of one random value each (drawn art, kept
                    // lossless): a row or column out of place shows at their edges.
                    unsigned ruido = (unsigned(x / 24) * 73856093u) ^
                                     (unsigned(y / 24) * 19349663u) ^ (unsigned(c) * 83492791u);
                    ruido = ruido * 1664525u + 1013904223u;
                    const int r = static_cast<int>(ruido >> 24);
                    const int v =
                        alfa && c == n - 1
                            ? (x < largura / 2 ? 255 : 255 - (x - largura / 2) / 4 + r / 8)
                            : r;
                    amostras[(size_t(y) * largura + x) * n + c] =
                        static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
        ConteudoPagina c;
        c.logo_path =
            gravar(QStringLiteral("%1.png").arg(caso.nome),
                   png_com_todos_os_filtros(largura, altura, caso.tipo, amostras, caso.extras));
        const PdfLido pdf(construir_em_silencio(c));
        const auto [cor, mascara] = pdf.decodificar_imagem();
        ASSERT_EQ(cor.size(), QSize(nova_largura, nova_altura));
        ASSERT_EQ(mascara.isNull(), !alfa);

        double soma = 0;
        int pior = 0;
        long long comparadas = 0;
        for (int y = 0; y < nova_altura; ++y)
            for (int x = 0; x < nova_largura; ++x) {
                // The colour where every pixel it covers is opaque; the alpha everywhere.
                const bool opaca = !alfa || x < nova_largura / 2 - 1;
                double media[4] = {0, 0, 0, 0};
                const int x0 = int(x * double(largura) / nova_largura);
                const int y0 = int(y * double(altura) / nova_altura);
                for (int yy = y0; yy < std::min(altura, y0 + 5); ++yy)
                    for (int xx = x0; xx < std::min(largura, x0 + 5); ++xx) {
                        const double w = peso_na_area(xx, x, largura, nova_largura) *
                                         peso_na_area(yy, y, altura, nova_altura);
                        for (int k = 0; k < n; ++k)
                            media[k] += w * amostras[(size_t(yy) * largura + xx) * n + k];
                    }
                const QRgb e = cor.pixel(x, y);
                const int embutida[3] = {qRed(e), qGreen(e), qBlue(e)};
                for (int k = 0; k < n; ++k) {
                    int d = 0;
                    if (alfa && k == n - 1)
                        d = std::abs(qGray(mascara.pixel(x, y)) - int(std::lround(media[k])));
                    else if (opaca)
                        d = std::abs(embutida[cores == 1 ? 0 : k] - int(std::lround(media[k])));
                    else
                        continue;
                    soma += d;
                    pior = std::max(pior, d);
                    ++comparadas;
                }
            }
        std::cout << caso.nome << ": mean difference " << soma / comparadas << ", largest " << pior
                  << std::endl;
        EXPECT_LT(soma / comparadas, 1.0);
        EXPECT_LE(pior, caso.pior);
    }
}

// A photo taken with the phone turned: its pixels stored one way, its Exif tag saying how a
// viewer turns them. The stored top-left quarter is red, the rest blue.
struct Orientada {
    int orientacao;
    bool de_lado;
    // Where the red quarter is shown: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    int quadrante_vermelho;
};

TEST_F(Pagina, FotoComOrientacaoExifSaiComoOVisualizadorMostra) {
    const Orientada orientacoes[] = {{1, false, 0}, {3, false, 3}, {6, true, 1}, {8, true, 2}};
    struct Tamanho {
        const char* nome;
        bool logo;
        int largura, altura; // as stored, 2:1
    };
    const Tamanho tamanhos[] = {
        {"logo pequeno (JPEG copiado como esta)", true, 40, 20},
        {"logo acima do limite de reducao", true, 1200, 600},
        {"marca pequena", false, 40, 20},
    };
    const double escala = 3;
    for (const Tamanho& tamanho : tamanhos) {
        QImage original(tamanho.largura, tamanho.altura, QImage::Format_RGB32);
        original.fill(AZUL);
        for (int y = 0; y < tamanho.altura / 2; ++y)
            for (int x = 0; x < tamanho.largura / 2; ++x)
                original.setPixel(x, y, VERMELHO.rgb());
        for (const Orientada& caso : orientacoes) {
            SCOPED_TRACE(std::string(tamanho.nome) + ", orientacao " +
                         std::to_string(caso.orientacao));
            ConteudoPagina c;
            (tamanho.logo ? c.logo_path : c.watermark_path) =
                gravar(QStringLiteral("foto%1-%2.jpg").arg(tamanho.largura).arg(caso.orientacao),
                       jpeg_orientado(original, caso.orientacao));
            const PdfLido pdf(construir_em_silencio(c));
            const auto imagens = do_tipo(pdf.marcas(), Marca::Imagem);
            ASSERT_EQ(imagens.size(), 1u);
            // Sized by the box it is shown in: a sideways photo is one half as wide as high.
            const Retangulo esperada =
                tamanho.logo ? (caso.de_lado ? Retangulo{48.189, 722.835, 28.346, 56.693}
                                             : Retangulo{48.189, 722.835, 113.386, 56.693})
                             : (caso.de_lado ? Retangulo{177.165, 235.276, 269.291, 538.583}
                                             : Retangulo{99.213, 398.268, 425.197, 212.598});
            esperar_caixa(imagens[0].caixa, esperada);

            const QImage pagina = pdf.renderizar(escala);
            const Retangulo& r = esperada;
            const QColor vermelho = tamanho.logo ? VERMELHO : QColor(255, 235, 235);
            const QColor azul = tamanho.logo ? AZUL : QColor(235, 235, 255);
            for (int q = 0; q < 4; ++q) {
                SCOPED_TRACE("quadrante " + std::to_string(q));
                // High and low in the box, clear of the heading's letters.
                const double x = r.x + r.largura * (q % 2 ? 0.75 : 0.25);
                const double y = r.y + r.altura * (q < 2 ? 0.85 : 0.15);
                esperar_cor(pixel_em(pagina, escala, x, y),
                            q == caso.quadrante_vermelho ? vermelho : azul, tamanho.logo ? 16 : 3);
            }
        }
    }
}

} // namespace

namespace {

// Two true ink mixes, as a print shop's logo might hold them: a red and a dark blue.
constexpr std::array<std::uint8_t, 4> TINTA_ESQUERDA{0, 200, 190, 0};
constexpr std::array<std::uint8_t, 4> TINTA_DIREITA{210, 130, 0, 40};

QByteArray logo_cmyk() {
    const int largura = 64, altura = 32;
    std::vector<std::array<std::uint8_t, 4>> tintas;
    for (int y = 0; y < altura; ++y)
        for (int x = 0; x < largura; ++x)
            tintas.push_back(x < largura / 2 ? TINTA_ESQUERDA : TINTA_DIREITA);
    return jpeg_cmyk_adobe(largura, altura, tintas);
}

// A one-page PDF (100 x 50 points) covered by a 2 x 1 CMYK image that holds the two inks
// uncompressed and not inverted: how a reader shows those inks in an image when nothing needs
// undoing.
QByteArray referencia_cmyk() {
    QByteArray amostras;
    for (const auto& t : {TINTA_ESQUERDA, TINTA_DIREITA})
        for (const std::uint8_t v : t)
            amostras.append(static_cast<char>(v));
    const QByteArray conteudo = "q 100 0 0 50 0 0 cm /Im1 Do Q\n";
    return pdf_de_objetos({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(conteudo.size()) + " >>\nstream\n" + conteudo +
            "endstream",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK "
        "/BitsPerComponent 8 /Length 8 >>\nstream\n" +
            amostras + "\nendstream",
    });
}

// The first page of `pdf` as poppler's pdftoppm renders it at 72 dpi (a point a pixel), or a
// null image with the reason in `erro`. Waits at most a minute.
QImage pdftoppm(const QString& programa, const QString& pdf, std::string& erro) {
    QProcess processo;
    const QString saida = pdf + QStringLiteral(".ppm");
    processo.start(programa, {QStringLiteral("-r"), QStringLiteral("72"),
                              QStringLiteral("-singlefile"), pdf, pdf});
    if (!processo.waitForFinished(60'000)) {
        processo.kill();
        processo.waitForFinished(5'000);
        erro = "pdftoppm did not finish within a minute";
        return {};
    }
    if (processo.exitStatus() != QProcess::NormalExit || processo.exitCode() != 0) {
        erro = "pdftoppm failed: " + processo.readAllStandardError().toStdString();
        return {};
    }
    QImage imagem(saida);
    if (imagem.isNull())
        erro = "no picture from pdftoppm";
    return imagem;
}

void esperar_perto(QRgb obtido, QRgb esperado, int margem) {
    EXPECT_NEAR(qRed(obtido), qRed(esperado), margem);
    EXPECT_NEAR(qGreen(obtido), qGreen(esperado), margem);
    EXPECT_NEAR(qBlue(obtido), qBlue(esperado), margem);
}

// An Adobe CMYK JPEG kept as JPEG must show its true inks: in MuPDF (the preview) and in
// poppler, each within a few levels of the same inks in a plain image read by that reader.
// (Inverted inks would make the red nearly black.)
TEST_F(Pagina, JpegCmykDaAdobeComAsCoresVerdadeiras) {
    ConteudoPagina c;
    c.logo_path = gravar("logo_cmyk.jpg", logo_cmyk());
    const QByteArray bytes = construir_em_silencio(c);
    const PdfLido pdf(bytes);
    const auto imagens = pdf.imagens();
    ASSERT_EQ(imagens.size(), 1u);
    EXPECT_EQ(imagens[0].first, "DCTDecode");

    // The logo, 2:1, fills its 4 x 2 cm box; each half, above the heading's letters.
    const double y = 722.835 + 56.693 * 0.85;
    const double x_esquerda = 48.189 + 113.386 * 0.25, x_direita = 48.189 + 113.386 * 0.75;
    const QByteArray bytes_referencia = referencia_cmyk();
    {
        SCOPED_TRACE("MuPDF");
        const double escala = 2;
        const QImage pagina = pdf.renderizar(escala);
        const QImage referencia = PdfLido(bytes_referencia).renderizar(1);
        esperar_perto(pixel_em(pagina, escala, x_esquerda, y), referencia.pixel(25, 25), 4);
        esperar_perto(pixel_em(pagina, escala, x_direita, y), referencia.pixel(75, 25), 4);
    }

    const QString programa = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (programa.isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) not installed: checked with MuPDF only";
    SCOPED_TRACE("poppler");
    gravar_arquivo(dir.arquivo("referencia.pdf"), bytes_referencia);
    std::string erro;
    const QImage referencia = pdftoppm(programa, dir.arquivo("referencia.pdf"), erro);
    ASSERT_FALSE(referencia.isNull()) << erro;
    const QImage pagina = pdftoppm(programa, dir.arquivo("receita.pdf"), erro);
    ASSERT_FALSE(pagina.isNull()) << erro;
    const auto em = [&](double x, double y_pt) {
        return pagina.pixel(static_cast<int>(x), static_cast<int>(841.8898 - y_pt));
    };
    esperar_perto(em(x_esquerda, y), referencia.pixel(25, 25), 4);
    esperar_perto(em(x_direita, y), referencia.pixel(75, 25), 4);
}

} // namespace
