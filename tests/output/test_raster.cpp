// The page as the spooler receives it when printed without a PDF program: the bands MuPDF
// renders, where GDI puts them, the colours and the job's name. Built and run on Linux and,
// under Wine, on Windows.

#include "document/pagina.h"
#include "mupdf/contexto.h"
#include "output/raster.h"
#include "support/leitor_pdf.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace medifolha::saida {
namespace {

std::vector<unsigned char> bytes(const QByteArray& b) {
    return {b.begin(), b.end()};
}

QByteArray png(const QImage& imagem) {
    QByteArray saida;
    QBuffer buffer(&saida);
    buffer.open(QIODevice::WriteOnly);
    imagem.save(&buffer, "PNG");
    return saida;
}

// A real prescription, with a red logo and a photographic watermark: text, lines, an image
// scaled up and one with transparency.
std::vector<unsigned char> receita(bool duas_vias = false) {
    documento::ConteudoPagina c;
    c.numero = "12";
    c.data_emissao = "05/11/2026";
    c.paciente = "Maria da Conceição";
    c.descritivo = "Amoxicilina 500 mg\n1 cápsula de 8/8 h por 7 dias";
    c.assinatura = "Dra. Íris Gonçalves";
    c.especialidade = "Clínica Médica";
    c.documento = "CRM-SP 123.456";
    c.duas_vias = duas_vias;
    QImage logo(60, 30, QImage::Format_RGB32);
    logo.fill(QColor(200, 0, 0));
    QImage marca(97, 53, QImage::Format_ARGB32);
    for (int y = 0; y < marca.height(); ++y)
        for (int x = 0; x < marca.width(); ++x)
            marca.setPixel(x, y, qRgba(x * 2, y * 4, 128, (x + y) % 256));
    c.logo_path = "logo.png";
    c.watermark_path = "marca.png";
    c.logo_bytes = std::make_shared<const std::string>(png(logo).toStdString());
    c.watermark_bytes = std::make_shared<const std::string>(png(marca).toStdString());
    return documento::compor_pagina(c);
}

// An A4 page with a 1-point frame 1.5 cm inside the sheet's edges, nothing else.
std::vector<unsigned char> moldura() {
    const double m = 1.5 / 2.54 * 72;
    const QByteArray conteudo = "0 0 0 RG 1 w " + QByteArray::number(m, 'f', 4) + " " +
                                QByteArray::number(m, 'f', 4) + " " +
                                QByteArray::number(595.2756 - 2 * m, 'f', 4) + " " +
                                QByteArray::number(841.8898 - 2 * m, 'f', 4) + " re S";
    const std::vector<QByteArray> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(conteudo.size()) + " >>\nstream\n" + conteudo +
            "\nendstream",
    };
    return bytes(teste::pdf_de_objetos(objetos));
}

// MuPDF's own whole-page pixmap of page `pagina`: the reference the bands must equal.
struct Inteira {
    int largura = 0, altura = 0, n = 0;
    std::vector<unsigned char> amostras; // top row first, no padding
};

Inteira pagina_inteira(const std::vector<unsigned char>& pdf, int pagina, int rx, int ry,
                       Cores cores) {
    fz_context* ctx = mupdf::contexto();
    Inteira r;
    fz_stream* fluxo = nullptr;
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(fluxo);
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx) {
        fluxo = fz_open_memory(ctx, pdf.data(), pdf.size());
        doc = fz_open_document_with_stream(ctx, "application/pdf", fluxo);
        pix = fz_new_pixmap_from_page_number(
            ctx, doc, pagina, fz_scale(rx / 72.0f, ry / 72.0f),
            cores == Cores::Cinza ? fz_device_gray(ctx) : fz_device_bgr(ctx), 0);
        r.largura = fz_pixmap_width(ctx, pix);
        r.altura = fz_pixmap_height(ctx, pix);
        r.n = fz_pixmap_components(ctx, pix);
        const unsigned char* s = fz_pixmap_samples(ctx, pix);
        const auto passo = static_cast<std::size_t>(fz_pixmap_stride(ctx, pix));
        r.amostras.resize(static_cast<std::size_t>(r.largura) * r.n * r.altura);
        for (int y = 0; y < r.altura; ++y)
            std::memcpy(r.amostras.data() + static_cast<std::size_t>(y) * r.largura * r.n,
                        s + y * passo, static_cast<std::size_t>(r.largura) * r.n);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, fluxo);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return r;
}

// --- the bands, joined, are MuPDF's whole page ---------------------------------------------

struct CasoFaixas {
    const char* nome;
    Cores cores;
    int render;
    Dispositivo dispositivo;
    int linhas;
};

class Faixas : public ::testing::TestWithParam<CasoFaixas> {};

TEST_P(Faixas, JuntasSaoAPaginaInteiraByteAByte) {
    const CasoFaixas& c = GetParam();
    const std::vector<unsigned char> pdf = receita(true);
    DocumentoRaster doc(pdf);
    ASSERT_EQ(doc.paginas(), 2);
    for (int pagina = 0; pagina < doc.paginas(); ++pagina) {
        const Inteira inteira = pagina_inteira(pdf, pagina, c.render, c.render, c.cores);
        const auto [largura, altura] = doc.renderizar(pagina, c.render, c.render, c.cores);
        ASSERT_EQ(largura, inteira.largura);
        ASSERT_EQ(altura, inteira.altura);
        const std::vector<Faixa> faixas =
            planejar_faixas(c.dispositivo, c.render, c.render, largura, altura, c.linhas);
        ASSERT_FALSE(faixas.empty());
        ImagemFaixa imagem;
        int proxima_linha = faixas.front().origem.y;
        for (const Faixa& f : faixas) {
            EXPECT_EQ(f.origem.y, proxima_linha) << "a row left out or sent twice";
            proxima_linha = f.origem.y + f.origem.altura;
            doc.copiar_faixa(f.origem, imagem);
            ASSERT_EQ(imagem.largura, f.origem.largura);
            ASSERT_EQ(imagem.altura, f.origem.altura);
            ASSERT_EQ(imagem.bytes_por_pixel, inteira.n);
            ASSERT_EQ(imagem.passo % 4, 0);
            ASSERT_GE(imagem.passo, imagem.largura * imagem.bytes_por_pixel);
            for (int y = 0; y < imagem.altura; ++y) {
                const unsigned char* esperado =
                    inteira.amostras.data() +
                    (static_cast<std::size_t>(f.origem.y + y) * inteira.largura + f.origem.x) *
                        inteira.n;
                ASSERT_EQ(std::memcmp(imagem.linha(y), esperado,
                                      static_cast<std::size_t>(imagem.largura) * inteira.n),
                          0)
                    << "page " << pagina << ", row " << f.origem.y + y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Raster, Faixas,
    ::testing::Values(
        // The whole page, in bands of the usual height.
        CasoFaixas{"cinza_300_inteira", Cores::Cinza, 300, {300, 300, 0, 0, 0, 0}, 1000},
        CasoFaixas{"rgb_300_inteira", Cores::Rgb, 300, {300, 300, 0, 0, 0, 0}, 1000},
        // The printable area of a 600-dpi laser (offsets of 4 mm and 5 mm), bands of an odd
        // height, a width that is no multiple of 4.
        CasoFaixas{"cinza_600_margens", Cores::Cinza, 300, {600, 600, 94, 118, 4771, 6779}, 333},
        CasoFaixas{"rgb_600_margens", Cores::Rgb, 300, {600, 600, 94, 118, 4771, 6779}, 333}),
    [](const ::testing::TestParamInfo<CasoFaixas>& info) { return std::string(info.param.nome); });

// --- placement: the page prints at its true size ------------------------------------------

// What a device does with the bands: each StretchDIBits call paints its destination with the
// nearest source pixel. Returns the printable area's pixels, white where nothing was drawn.
std::vector<unsigned char> no_dispositivo(const Dispositivo& d, const DocumentoRaster& doc,
                                          const std::vector<Faixa>& faixas) {
    std::vector<unsigned char> area(static_cast<std::size_t>(d.largura) * d.altura, 0xff);
    ImagemFaixa imagem;
    for (const Faixa& f : faixas) {
        doc.copiar_faixa(f.origem, imagem);
        for (int Y = std::max(f.destino.y, 0);
             Y < std::min(f.destino.y + f.destino.altura, d.altura); ++Y) {
            const int sy = (Y - f.destino.y) * f.origem.altura / f.destino.altura;
            for (int X = std::max(f.destino.x, 0);
                 X < std::min(f.destino.x + f.destino.largura, d.largura); ++X) {
                const int sx = (X - f.destino.x) * f.origem.largura / f.destino.largura;
                area[static_cast<std::size_t>(Y) * d.largura + X] = imagem.linha(sy)[sx];
            }
        }
    }
    return area;
}

struct CasoColocacao {
    const char* nome;
    Dispositivo dispositivo;
};

class Colocacao : public ::testing::TestWithParam<CasoColocacao> {};

// The frame drawn 1.5 cm inside the sheet's edges is printed 1.5 cm from them (± 0.5 mm), on
// a device whose printable area starts a few millimetres in.
TEST_P(Colocacao, MolduraA15cmDaBordaDaFolha) {
    const Dispositivo& d = GetParam().dispositivo;
    const int rx = resolucao_de_render(d.dpi_x);
    const int ry = resolucao_de_render(d.dpi_y);
    DocumentoRaster doc(moldura());
    const auto [largura, altura] = doc.renderizar(0, rx, ry, Cores::Cinza);
    const std::vector<Faixa> faixas = planejar_faixas(d, rx, ry, largura, altura);
    for (std::size_t i = 1; i < faixas.size(); ++i)
        EXPECT_EQ(faixas[i].destino.y, faixas[i - 1].destino.y + faixas[i - 1].destino.altura)
            << "device rows drawn twice or left out between bands " << i - 1 << " and " << i;
    for (const Faixa& f : faixas)
        EXPECT_LE(f.origem.altura, LINHAS_POR_FAIXA);
    const std::vector<unsigned char> area = no_dispositivo(d, doc, faixas);

    // The first ink along the middle row and the middle column, from the sheet's edges.
    const auto primeira_tinta = [&](bool horizontal) {
        const int n = horizontal ? d.largura : d.altura;
        for (int i = 0; i < n; ++i) {
            const std::size_t p = horizontal
                                      ? static_cast<std::size_t>(d.altura / 2) * d.largura + i
                                      : static_cast<std::size_t>(i) * d.largura + d.largura / 2;
            if (area[p] < 128)
                return i;
        }
        return -1;
    };
    const int x = primeira_tinta(true);
    const int y = primeira_tinta(false);
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    // The line is 1 pt wide, centred on 1.5 cm: its ink starts half a point before.
    const double esperado_mm = 15.0 - 0.5 * 25.4 / 72;
    EXPECT_NEAR((x + d.deslocamento_x) * 25.4 / d.dpi_x, esperado_mm, 0.5);
    EXPECT_NEAR((y + d.deslocamento_y) * 25.4 / d.dpi_y, esperado_mm, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Raster, Colocacao,
                         ::testing::Values(
                             // A4 on a 600-dpi laser, printable area 4 mm and 5 mm in.
                             CasoColocacao{"laser_600", {600, 600, 94, 118, 4771, 6779}},
                             // A device that scales the 300-dpi picture by 1.2, and by 2 across.
                             CasoColocacao{"jato_360", {360, 360, 60, 60, 2856, 4089}},
                             CasoColocacao{"nao_quadrado_600x1200",
                                           {600, 1200, 100, 200, 4760, 13632}},
                             // Wine's PostScript driver on its generic PDF queue.
                             CasoColocacao{"wine_300", {300, 300, 75, 150, 2330, 3208}}),
                         [](const ::testing::TestParamInfo<CasoColocacao>& info) {
                             return std::string(info.param.nome);
                         });

// The bands of a 600-dpi device with offsets, in numbers: a picture pixel boundary lands on
// the device pixel nearest to its true position; the sheet's top-left corner is cut away
// exactly where the printable area starts.
TEST(Raster, FaixasDeUmDispositivoDe600dpiComDeslocamento) {
    const Dispositivo d{600, 600, 94, 118, 4771, 6779};
    const std::vector<Faixa> faixas = planejar_faixas(d, 300, 300, 2481, 3508);
    ASSERT_EQ(faixas.size(), 4u);
    // Columns 47..2433 and rows 59..3448 reach the printable area.
    EXPECT_EQ(faixas[0].origem, (Retangulo{47, 59, 2386, 1000}));
    EXPECT_EQ(faixas[0].destino, (Retangulo{0, 0, 4772, 2000}));
    EXPECT_EQ(faixas[3].origem, (Retangulo{47, 3059, 2386, 390}));
    EXPECT_EQ(faixas[3].destino, (Retangulo{0, 6000, 4772, 780}));
}

// --- resolution and colours ---------------------------------------------------------------

TEST(Raster, ResolucaoNuncaAlemDoDispositivoNemDe600) {
    struct Caso {
        int dispositivo, preferida, esperada;
    };
    const Caso casos[] = {
        {600, DPI_PREFERIDO, 300}, {1200, DPI_PREFERIDO, 300},
        {300, DPI_PREFERIDO, 300}, {200, DPI_PREFERIDO, 200},
        {96, DPI_PREFERIDO, 96},   {600, 600, 600},
        {1200, 1200, 600},         {360, 600, 360},
        {0, DPI_PREFERIDO, 1},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(resolucao_de_render(c.dispositivo, c.preferida), c.esperada)
            << c.dispositivo << " dpi, " << c.preferida << " asked";
}

TEST(Raster, CinzaSoParaImpressoraSemCor) {
    EXPECT_EQ(escolher_cores(0), Cores::Cinza);
    EXPECT_EQ(escolher_cores(1), Cores::Rgb);
    EXPECT_EQ(escolher_cores(-1), Cores::Rgb); // could not tell
}

// The red logo: one byte of gray per pixel for a monochrome printer, blue-green-red for a
// colour one, as a bitmap holds them.
TEST(Raster, LogoVermelhoEmCinzaEEmAzulVerdeVermelho) {
    const std::vector<unsigned char> pdf = receita();
    DocumentoRaster doc(pdf);
    // The logo fills its box, 1.7 cm to 5.7 cm across and 2.2 cm to 4.2 cm down: a point inside it
    // at 72 dpi.
    const Retangulo ponto{100, 90, 1, 1};
    ImagemFaixa imagem;
    doc.renderizar(0, 72, 72, Cores::Rgb);
    doc.copiar_faixa(ponto, imagem);
    const unsigned char* bgr = imagem.linha(0);
    EXPECT_LT(bgr[0], 60);
    EXPECT_LT(bgr[1], 60);
    EXPECT_GT(bgr[2], 150) << "not red in blue-green-red order";
    doc.renderizar(0, 72, 72, Cores::Cinza);
    doc.copiar_faixa(ponto, imagem);
    EXPECT_EQ(imagem.bytes_por_pixel, 1);
    EXPECT_GT(imagem.linha(0)[0], 30);
    EXPECT_LT(imagem.linha(0)[0], 120) << "red as gray is a middle gray";
}

TEST(Raster, BytesQueNaoSaoPdfDizemPorque) {
    const std::vector<unsigned char> lixo = bytes("isto não é um PDF");
    try {
        DocumentoRaster doc(lixo);
        doc.paginas();
        FAIL() << "no error";
    } catch (const ErroRaster& e) {
        EXPECT_NE(std::string(e.what()).find("não pôde ser desenhada"), std::string::npos)
            << e.what();
    }
}

#ifndef _WIN32
// No memory for the page's picture (a 600-dpi colour page needs about 100 MB): a Portuguese
// reason, never a crash. On a thread of its own, whose MuPDF context refuses every block over
// 1 MB. (Not on Windows: a thread that ends with a MuPDF context may crash there.)
void* so_pequenos(void*, size_t n) {
    return n > 1024 * 1024 ? nullptr : std::malloc(n);
}
void* realocar_pequenos(void*, void* p, size_t n) {
    return n > 1024 * 1024 ? nullptr : std::realloc(p, n);
}
void liberar(void*, void* p) {
    std::free(p);
}

TEST(Raster, SemMemoriaParaAImagemDizPorque) {
    const std::vector<unsigned char> pdf = moldura();
    std::string erro;
    std::thread([&] {
        static const fz_alloc_context alocador{nullptr, so_pequenos, realocar_pequenos, liberar};
        mupdf::usar_alocador_nesta_thread(&alocador);
        try {
            DocumentoRaster doc(pdf);
            doc.renderizar(0, 300, 300, Cores::Rgb);
            erro = "no error";
        } catch (const ErroRaster& e) {
            erro = e.what();
        }
    }).join();
    EXPECT_EQ(erro, "memória insuficiente para a imagem da página a imprimir");
}
#endif

// --- the job's name -----------------------------------------------------------------------

TEST(Raster, NomeDoTrabalhoSoComEspecieENumero) {
    struct Caso {
        const char* especie;
        std::string numero;
        std::string esperado;
    };
    const Caso casos[] = {
        {"receita", "12", "Medifolha — receita Nº 12"},
        {"receita de antimicrobiano", "0042", "Medifolha — receita de antimicrobiano Nº 0042"},
        {"receituário de controle especial", "7",
         "Medifolha — receituário de controle especial Nº 7"},
        {"receita", "", "Medifolha — receita"},
        {"receita", "  15 \n", "Medifolha — receita Nº 15"},
        {"receita", "1\t2", "Medifolha — receita Nº 1 2"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(nome_do_trabalho(c.especie, c.numero), c.esperado) << c.numero;

    // Cut at 255 bytes, never inside a character.
    std::string longo;
    for (int i = 0; i < 200; ++i)
        longo += "é";
    const std::string nome = nome_do_trabalho("receita", longo);
    EXPECT_LE(nome.size(), 255u);
    EXPECT_GE(nome.size(), 253u);
    EXPECT_EQ(nome.back(), "é"[1]);
}

} // namespace
} // namespace medifolha::saida
