#include "document/imagens_teste.h"
#include "document/pagina.h"
#include "mupdf/contexto.h"
#include "preview/fundo.h"
#include "preview/preview.h"
#include "support/diretorio.h"

#include <QImage>
#include <QPainter>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <gtest/gtest.h>

#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace medifolha::preview {
namespace {

using teste::DiretorioDeTrabalho;
using teste::gravar_arquivo;

// A rectangle in PDF points, origin at the page's bottom-left corner.
struct Retangulo {
    double x, y, largura, altura;
};

// A PDF of one page of the given size with one black filled rectangle on it, or, without
// `com_pagina`, a PDF with an empty page tree.
QByteArray gerar_pdf(double largura_pt, double altura_pt, Retangulo r, bool com_pagina) {
    char conteudo[160];
    std::snprintf(conteudo, sizeof conteudo, "0 g %.4f %.4f %.4f %.4f re f\n", r.x, r.y, r.largura,
                  r.altura);

    fz_context* ctx = mupdf::contexto();
    pdf_document* doc = nullptr;
    fz_buffer* fluxo = nullptr;
    fz_buffer* saida = nullptr;
    fz_output* out = nullptr;
    pdf_obj* recursos = nullptr;
    pdf_obj* pagina = nullptr;
    QByteArray bytes;
    mupdf::ErroCapturado erro;
    fz_var(doc);
    fz_var(fluxo);
    fz_var(saida);
    fz_var(out);
    fz_var(recursos);
    fz_var(pagina);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        if (com_pagina) {
            fluxo = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(conteudo), std::strlen(conteudo));
            recursos = pdf_new_dict(ctx, doc, 1);
            const fz_rect caixa = {0, 0, static_cast<float>(largura_pt),
                                   static_cast<float>(altura_pt)};
            pagina = pdf_add_page(ctx, doc, caixa, 0, recursos, fluxo);
            pdf_insert_page(ctx, doc, -1, pagina);
        }
        saida = fz_new_buffer(ctx, 1024);
        out = fz_new_output_with_buffer(ctx, saida);
        pdf_write_document(ctx, doc, out, nullptr);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        pdf_drop_obj(ctx, pagina);
        pdf_drop_obj(ctx, recursos);
        fz_drop_buffer(ctx, fluxo);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    if (!erro) {
        unsigned char* dados = nullptr;
        const size_t n = fz_buffer_storage(ctx, saida, &dados);
        bytes = QByteArray(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(n));
    }
    fz_drop_buffer(ctx, saida);
    erro.lancar_se_houver();
    return bytes;
}

QByteArray pdf_com_retangulo(double largura_pt, double altura_pt, Retangulo r) {
    return gerar_pdf(largura_pt, altura_pt, r, true);
}

struct Rgb {
    int r, g, b;
};

Rgb pixel(const ImagemRgb& img, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * img.largura + x) * 3;
    return {img.amostras[i], img.amostras[i + 1], img.amostras[i + 2]};
}

// Checks that the render is black inside the rectangle and white outside it, leaving out a
// band of two pixels around its edges where anti-aliasing may blend.
void conferir_retangulo(const ImagemRgb& img, double altura_pt, Retangulo r, double escala) {
    const double x0 = r.x * escala, x1 = (r.x + r.largura) * escala;
    const double y0 = (altura_pt - r.y - r.altura) * escala, y1 = (altura_pt - r.y) * escala;
    int pretos = 0, erros = 0;
    for (int y = 0; y < img.altura; ++y) {
        for (int x = 0; x < img.largura; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const bool dentro = cx > x0 + 2 && cx < x1 - 2 && cy > y0 + 2 && cy < y1 - 2;
            const bool fora = cx < x0 - 2 || cx > x1 + 2 || cy < y0 - 2 || cy > y1 + 2;
            const Rgb p = pixel(img, x, y);
            if (dentro) {
                ++pretos;
                if (p.r != 0 || p.g != 0 || p.b != 0)
                    ++erros;
            } else if (fora && (p.r != 255 || p.g != 255 || p.b != 255)) {
                ++erros;
            }
        }
    }
    EXPECT_GT(pretos, 0);
    EXPECT_EQ(erros, 0) << "pixels of the wrong colour";
}

struct CasoRender {
    const char* nome;
    double largura_pt, altura_pt;
    Retangulo retangulo;
    float escala;
    int largura_px, altura_px;
};

void PrintTo(const CasoRender& c, std::ostream* os) {
    *os << c.nome;
}

class RenderTest : public ::testing::TestWithParam<CasoRender> {};

TEST_P(RenderTest, TamanhoERetangulo) {
    const CasoRender& c = GetParam();
    DiretorioDeTrabalho dir;
    const QString caminho = dir.arquivo("pagina.pdf");
    gravar_arquivo(caminho, pdf_com_retangulo(c.largura_pt, c.altura_pt, c.retangulo));

    const ImagemRgb img = renderizar_primeira_pagina(caminho.toStdString(), c.escala);
    ASSERT_EQ(img.largura, c.largura_px);
    ASSERT_EQ(img.altura, c.altura_px);
    ASSERT_EQ(img.amostras.size(), static_cast<size_t>(c.largura_px) * c.altura_px * 3);
    conferir_retangulo(img, c.altura_pt, c.retangulo, c.escala);
}

INSTANTIATE_TEST_SUITE_P(
    Paginas, RenderTest,
    ::testing::Values(
        CasoRender{"A4", 595.2756, 841.8898, {100, 600, 100, 100}, ESCALA_RENDER, 893, 1263},
        // Off-centre and not square, so a flipped or transposed render shows.
        CasoRender{"CartaPaisagem", 792, 612, {20, 30, 300, 50}, ESCALA_RENDER, 1188, 918},
        CasoRender{"A5EscalaUm", 419.5276, 595.2756, {300, 10, 100, 500}, 1.0f, 420, 596},
        // 150.9 pixels wide, rounded out to an odd 151: rows of 453 bytes.
        CasoRender{"Estreita", 100.6, 40, {10, 10, 20, 20}, ESCALA_RENDER, 151, 60}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(Render, CaminhoComAcentosELeituraSempreDoArquivoAtual) {
    DiretorioDeTrabalho dir;
    ASSERT_TRUE(QDir(dir.caminho()).mkdir(QStringLiteral("pré-visualização")));
    const QString caminho = dir.arquivo(QStringLiteral("pré-visualização/receita ção.pdf"));
    const Retangulo esquerda{50, 50, 100, 100}, direita{400, 600, 100, 100};

    gravar_arquivo(caminho, pdf_com_retangulo(595.2756, 841.8898, esquerda));
    const ImagemRgb primeira = renderizar_primeira_pagina(caminho.toStdString());
    conferir_retangulo(primeira, 841.8898, esquerda, ESCALA_RENDER);

    // Each refresh rewrites the file under the same name: nothing of the old one may linger.
    gravar_arquivo(caminho, pdf_com_retangulo(595.2756, 841.8898, direita));
    const ImagemRgb segunda = renderizar_primeira_pagina(caminho.toStdString());
    conferir_retangulo(segunda, 841.8898, direita, ESCALA_RENDER);
}

TEST(Render, FalhasLancam) {
    DiretorioDeTrabalho dir;
    gravar_arquivo(dir.arquivo("texto.pdf"), "isto não é um PDF\nsó texto\n");
    gravar_arquivo(dir.arquivo("vazio.pdf"), QByteArray());
    gravar_arquivo(dir.arquivo("sem_paginas.pdf"), gerar_pdf(595.2756, 841.8898, {}, false));
    ASSERT_TRUE(QDir(dir.caminho()).mkdir(QStringLiteral("pasta.pdf")));

    for (const char* nome :
         {"nao_existe.pdf", "texto.pdf", "vazio.pdf", "sem_paginas.pdf", "pasta.pdf"}) {
        SCOPED_TRACE(nome);
        const std::string caminho = dir.arquivo(QString::fromUtf8(nome)).toStdString();
        EXPECT_THROW(renderizar_primeira_pagina(caminho), std::runtime_error);
    }
}

struct CasoTamanho {
    int largura, altura, largura_maxima, altura_maxima;
    int largura_esperada, altura_esperada;
};

TEST(TamanhoReduzido, Tabela) {
    const CasoTamanho casos[] = {
        {893, 1263, 800, 1000, 707, 1000},  // A4 at 1.5
        {1263, 893, 800, 1000, 800, 566},   // A4 landscape: width limits
        {1600, 1000, 800, 1000, 800, 500},  // wide, exact
        {1600, 2000, 800, 1000, 800, 1000}, // same shape as the bound
        {801, 1000, 800, 1000, 800, 999},   // one pixel too wide
        {918, 1188, 800, 1000, 773, 1000},  // Letter: 772.7 rounds up
        // 133.499... rounds to 133, but 800/134 is nearer 803/134 than 800/133 is.
        {803, 134, 800, 1000, 800, 134},
        {800, 1000, 800, 1000, 800, 1000}, // exactly the bound
        {500, 300, 800, 1000, 500, 300},   // inside
        {800, 1, 800, 1000, 800, 1},       // inside, on the edge
        {1, 1, 800, 1000, 1, 1},
        {10000, 1, 800, 1000, 800, 1},
        {5000, 3, 800, 1000, 800, 1}, // 0.48 pixels high: never below one pixel
        {1, 10000, 800, 1000, 1, 1000},
        {100, 100, 10, 20, 10, 10}, // another bound
        {100, 100, 1, 1, 1, 1},
    };
    for (const CasoTamanho& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.largura << "x" << c.altura << " in "
                                          << c.largura_maxima << "x" << c.altura_maxima);
        const auto [w, h] =
            tamanho_reduzido(c.largura, c.altura, c.largura_maxima, c.altura_maxima);
        EXPECT_EQ(w, c.largura_esperada);
        EXPECT_EQ(h, c.altura_esperada);
    }
    EXPECT_EQ(tamanho_reduzido(893, 1263), std::make_pair(707, 1000));
}

TEST(TamanhoReduzido, TamanhosInvalidosLancam) {
    const int casos[][4] = {{0, 100, 800, 1000},  {100, 0, 800, 1000}, {-5, 100, 800, 1000},
                            {100, -5, 800, 1000}, {100, 100, 0, 1000}, {100, 100, 800, -1}};
    for (const auto& c : casos)
        EXPECT_THROW(tamanho_reduzido(c[0], c[1], c[2], c[3]), std::invalid_argument);
}

ImagemRgb imagem_uniforme(int largura, int altura, Rgb cor) {
    ImagemRgb img{largura, altura, {}};
    img.amostras.reserve(static_cast<size_t>(largura) * altura * 3);
    for (int i = 0; i < largura * altura; ++i) {
        img.amostras.push_back(static_cast<unsigned char>(cor.r));
        img.amostras.push_back(static_cast<unsigned char>(cor.g));
        img.amostras.push_back(static_cast<unsigned char>(cor.b));
    }
    return img;
}

TEST(ReduzirLanczos, CorUniformePermaneceEmCadaTamanho) {
    struct Caso {
        int largura, altura;
        Rgb cor;
        int largura_maxima, altura_maxima;
        int largura_esperada, altura_esperada;
    };
    // Sizes change from one call to the next, and come back, as when the page size changes.
    const Caso casos[] = {
        {893, 1263, {255, 255, 255}, 800, 1000, 707, 1000},
        {893, 1263, {0, 0, 0}, 800, 1000, 707, 1000},
        {893, 1263, {200, 30, 90}, 800, 1000, 707, 1000},
        {1600, 900, {10, 250, 128}, 800, 1000, 800, 450},
        {2000, 2000, {64, 64, 64}, 800, 1000, 800, 800},
        {893, 1263, {10, 250, 128}, 800, 1000, 707, 1000},
        // Sizes where a careless scaler setup greys the bottom-right corner.
        {1777, 1399, {200, 30, 90}, 800, 1000, 800, 630},
        {2415, 1421, {10, 250, 128}, 800, 1000, 800, 471},
        {431, 2626, {200, 30, 90}, 800, 1000, 164, 1000},
        // Tiny pictures, which go wrong when the rows handed to the scaler are not aligned.
        {3, 5000, {200, 30, 90}, 800, 1000, 1, 1000},
        {2, 10, {200, 30, 90}, 1, 1000, 1, 5},
        {10, 2, {10, 250, 128}, 5, 1000, 5, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.largura << "x" << c.altura << " " << c.cor.r << ","
                                          << c.cor.g << "," << c.cor.b);
        const ImagemRgb reduzida = reduzir_lanczos(imagem_uniforme(c.largura, c.altura, c.cor),
                                                   c.largura_maxima, c.altura_maxima);
        ASSERT_EQ(reduzida.largura, c.largura_esperada);
        ASSERT_EQ(reduzida.altura, c.altura_esperada);
        ASSERT_EQ(reduzida.amostras.size(),
                  static_cast<size_t>(c.largura_esperada) * c.altura_esperada * 3);
        int pior = 0;
        for (int y = 0; y < reduzida.altura; ++y) {
            for (int x = 0; x < reduzida.largura; ++x) {
                const Rgb p = pixel(reduzida, x, y);
                pior = std::max({pior, std::abs(p.r - c.cor.r), std::abs(p.g - c.cor.g),
                                 std::abs(p.b - c.cor.b)});
            }
        }
        EXPECT_LE(pior, 1);
    }
}

TEST(ReduzirLanczos, BordaPretoEBrancoNoLugar) {
    // Black in the top-left block of 400 x 900 source pixels, white elsewhere; shrunk by
    // 1000/1263 the block ends near x = 316.7 and y = 712.6.
    ImagemRgb img = imagem_uniforme(893, 1263, Rgb{255, 255, 255});
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 400; ++x)
            for (int k = 0; k < 3; ++k)
                img.amostras[(static_cast<size_t>(y) * 893 + x) * 3 + k] = 0;

    const ImagemRgb r = reduzir_lanczos(img);
    ASSERT_EQ(r.largura, 707);
    ASSERT_EQ(r.altura, 1000);
    const double borda_x = 400.0 * 707 / 893, borda_y = 900.0 * 1000 / 1263;
    for (int y = 0; y < r.altura; ++y) {
        for (int x = 0; x < r.largura; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const Rgb p = pixel(r, x, y);
            if (cx < borda_x - 3 && cy < borda_y - 3) {
                ASSERT_LE(p.g, 25) << x << "," << y;
            } else if (cx > borda_x + 3 || cy > borda_y + 3) {
                ASSERT_GE(p.g, 230) << x << "," << y;
            }
        }
    }
    // The half-way crossing sits on the edge within a pixel.
    const int meio_y = 300;
    int cruza_x = 0;
    while (cruza_x < r.largura && pixel(r, cruza_x, meio_y).g < 128)
        ++cruza_x;
    EXPECT_NEAR(cruza_x, borda_x, 1.0);
    const int meio_x = 100;
    int cruza_y = 0;
    while (cruza_y < r.altura && pixel(r, meio_x, cruza_y).g < 128)
        ++cruza_y;
    EXPECT_NEAR(cruza_y, borda_y, 1.0);
}

// An exact Lanczos-3 shrink to largura x altura, in floating point: each output pixel weighs
// the source pixels within three of its own widths, the weights normalised. Good away from
// the picture's edges, where swscale treats the border its own way.
ImagemRgb lanczos_exato(const ImagemRgb& origem, int largura, int altura) {
    struct Pesos {
        int inicio = 0;
        std::vector<double> w;
    };
    auto pesos = [](int n, int m) {
        const double s = static_cast<double>(n) / m;
        std::vector<Pesos> r(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) {
            const double c = (i + 0.5) * s - 0.5;
            r[i].inicio = static_cast<int>(std::floor(c - 3 * s));
            double soma = 0;
            for (int j = r[i].inicio; j <= static_cast<int>(std::ceil(c + 3 * s)); ++j) {
                const double x = std::fabs((j - c) / s), px = std::numbers::pi * x;
                const double w = x < 1e-9 ? 1.0
                                 : x >= 3 ? 0.0
                                          : 3 * std::sin(px) * std::sin(px / 3) / (px * px);
                r[i].w.push_back(w);
                soma += w;
            }
            for (double& w : r[i].w)
                w /= soma;
        }
        return r;
    };
    const int w0 = origem.largura, h0 = origem.altura;
    const std::vector<Pesos> ph = pesos(w0, largura), pv = pesos(h0, altura);
    std::vector<double> meio(static_cast<size_t>(largura) * h0 * 3);
    for (int y = 0; y < h0; ++y)
        for (int x = 0; x < largura; ++x)
            for (int k = 0; k < 3; ++k) {
                double soma = 0;
                for (size_t t = 0; t < ph[x].w.size(); ++t) {
                    const int j = std::clamp(ph[x].inicio + static_cast<int>(t), 0, w0 - 1);
                    soma += ph[x].w[t] * origem.amostras[(static_cast<size_t>(y) * w0 + j) * 3 + k];
                }
                meio[(static_cast<size_t>(y) * largura + x) * 3 + k] = soma;
            }
    ImagemRgb r{largura, altura,
                std::vector<unsigned char>(static_cast<size_t>(largura) * altura * 3)};
    for (int y = 0; y < altura; ++y)
        for (int x = 0; x < largura; ++x)
            for (int k = 0; k < 3; ++k) {
                double soma = 0;
                for (size_t t = 0; t < pv[y].w.size(); ++t) {
                    const int j = std::clamp(pv[y].inicio + static_cast<int>(t), 0, h0 - 1);
                    soma += pv[y].w[t] * meio[(static_cast<size_t>(j) * largura + x) * 3 + k];
                }
                r.amostras[(static_cast<size_t>(y) * largura + x) * 3 + k] =
                    static_cast<unsigned char>(std::lround(std::clamp(soma, 0.0, 255.0)));
            }
    return r;
}

TEST(ReduzirLanczos, TextoComoUmLanczosExato) {
    // A composed page's text: the light pixels beside the strokes are where a scaler without
    // room for Lanczos's overshoot goes dark (by some 20 levels), and thin strokes where a
    // cheaper filter blurs or aliases them.
    DiretorioDeTrabalho dir;
    documento::ConteudoPagina c;
    c.numero = "1027";
    c.paciente = "Maria Aparecida dos Santos Oliveira";
    c.descritivo = "Amoxicilina 500 mg ............ 21 cápsulas\n"
                   "Tomar 1 cápsula de 8 em 8 horas por 7 dias.\n"
                   "Dipirona 1 g - tomar 1 comprimido se dor ou febre, até de 6 em 6 horas.";
    c.data_emissao = "05/03/2024";
    const std::string pdf = dir.arquivo("pagina.pdf").toStdString();
    documento::construir_pdf(pdf, c);
    const ImagemRgb img = renderizar_primeira_pagina(pdf);
    const ImagemRgb r = reduzir_lanczos(img);
    const ImagemRgb exato = lanczos_exato(img, r.largura, r.altura);
    int pior = 0;
    for (int y = 10; y < r.altura - 10; ++y)
        for (int x = 10; x < r.largura - 10; ++x) {
            const Rgb a = pixel(r, x, y), b = pixel(exato, x, y);
            pior = std::max({pior, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    // Fixed-point filters and rounding leave a few levels; a clipped overshoot leaves 18.
    EXPECT_LE(pior, 8);
}

TEST(ReduzirLanczos, DentroDoLimiteVoltaIgual) {
    ImagemRgb img{301, 200, {}};
    img.amostras.resize(301u * 200u * 3u);
    unsigned estado = 12345;
    for (unsigned char& a : img.amostras) {
        estado = estado * 1103515245u + 12345u;
        a = static_cast<unsigned char>(estado >> 16);
    }
    const ImagemRgb mesma = reduzir_lanczos(img);
    EXPECT_EQ(mesma.largura, img.largura);
    EXPECT_EQ(mesma.altura, img.altura);
    EXPECT_EQ(mesma.amostras, img.amostras);
}

TEST(ReduzirLanczos, MesmoResultadoComQualquerNumeroDeFios) {
    for (const auto& [largura, altura] :
         {std::pair{893, 1263}, std::pair{1777, 1399}, std::pair{431, 2626}, std::pair{3, 5000}}) {
        SCOPED_TRACE(::testing::Message() << largura << "x" << altura);
        ImagemRgb img{largura, altura, {}};
        img.amostras.resize(static_cast<size_t>(largura) * altura * 3);
        unsigned estado = 777;
        for (unsigned char& a : img.amostras) {
            estado = estado * 1103515245u + 12345u;
            a = static_cast<unsigned char>(estado >> 16);
        }
        const ImagemRgb um = reduzir_lanczos(img, LARGURA_MAXIMA, ALTURA_MAXIMA, 1);
        for (const int fios : {2, 3, 4, 0}) {
            SCOPED_TRACE(fios);
            const ImagemRgb varios = reduzir_lanczos(img, LARGURA_MAXIMA, ALTURA_MAXIMA, fios);
            EXPECT_EQ(varios.largura, um.largura);
            EXPECT_EQ(varios.altura, um.altura);
            EXPECT_TRUE(varios.amostras == um.amostras);
        }
    }
}

TEST(ReduzirLanczos, ImagemInvalidaLanca) {
    EXPECT_THROW(reduzir_lanczos(ImagemRgb{}), std::invalid_argument);
    ImagemRgb curta = imagem_uniforme(900, 1300, Rgb{1, 2, 3});
    curta.amostras.pop_back();
    EXPECT_THROW(reduzir_lanczos(curta), std::invalid_argument);
}

TEST(RenderizarPreview, PaginaA4ViraImagemDoPainel) {
    DiretorioDeTrabalho dir;
    const QString caminho = dir.arquivo("preview_cache.pdf");
    gravar_arquivo(caminho, pdf_com_retangulo(595.2756, 841.8898, {0, 421, 298, 421}));
    const ImagemRgb img = renderizar_preview(caminho.toStdString());
    ASSERT_EQ(img.largura, 707);
    ASSERT_EQ(img.altura, 1000);
    // Top-left quarter black, the opposite quarter white.
    EXPECT_LE(pixel(img, 150, 250).g, 10);
    EXPECT_GE(pixel(img, 550, 750).g, 245);
}

// A picture with detail everywhere, so that any difference in decoding, scaling or placing
// shows in the page's pixels.
void gravar_imagem(const QString& caminho, int largura, int altura, int semente, bool alfa,
                   const char* formato) {
    QImage img(largura, altura, alfa ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < altura; ++y)
        for (int x = 0; x < largura; ++x)
            img.setPixel(x, y,
                         qRgba((x * 7 + semente * 40) & 255, (y * 5 + x / 3) & 255,
                               ((x ^ y) * 3 + semente) & 255,
                               alfa ? ((x + y) * 255 / (largura + altura)) : 255));
    gravar_arquivo(caminho, teste::em_formato(img, formato));
}

struct Passo {
    const char* nome;
    void (*mudar)(documento::ConteudoPagina&, const DiretorioDeTrabalho&);
    // What the render should do with its images: take the kept picture, or draw them.
    bool reaproveita;
    bool desenha;
};

// Each refresh of a page with a logo and a watermark must show exactly a fresh render of the
// same file, whether its images came from the kept picture or not; the images are drawn only
// when they changed.
TEST(Fundo, PreviewIgualAoRenderDoArquivoEmCadaAtualizacao) {
    DiretorioDeTrabalho dir;
    ASSERT_NO_FATAL_FAILURE(gravar_imagem(dir.arquivo("logo.png"), 300, 150, 1, true, "PNG"));
    ASSERT_NO_FATAL_FAILURE(gravar_imagem(dir.arquivo("logo2.png"), 200, 200, 2, true, "PNG"));
    ASSERT_NO_FATAL_FAILURE(gravar_imagem(dir.arquivo("marca.png"), 900, 700, 3, false, "PNG"));
    esquecer_fundo();

    const Passo passos[] = {
        {"primeira", [](auto&, const auto&) {}, false, true},
        {"outro paciente", [](auto& c, const auto&) { c.paciente = std::string("Bruno"); }, true,
         false},
        {"outra data e corpo",
         [](auto& c, const auto&) {
             c.data_emissao = std::string("06/03/2024");
             c.descritivo = std::string("dipirona 500 mg\nse dor");
         },
         true, false},
        {"marca regravada no mesmo caminho",
         [](auto&, const auto& d) {
             gravar_imagem(d.arquivo("marca.png"), 900, 700, 9, false, "PNG");
         },
         false, true},
        {"de novo sem mudar as imagens", [](auto& c, const auto&) { c.numero = std::string("8"); },
         true, false},
        {"outro logo",
         [](auto& c, const auto& d) { c.logo_path = d.arquivo("logo2.png").toStdString(); }, false,
         true},
        {"marca JPEG",
         [](auto& c, const auto& d) {
             gravar_imagem(d.arquivo("marca.jpg"), 640, 480, 4, false, "JPEG");
             c.watermark_path = d.arquivo("marca.jpg").toStdString();
         },
         false, true},
        {"JPEG de novo", [](auto& c, const auto&) { c.paciente = std::string("Carla"); }, true,
         false},
        {"sem imagens",
         [](auto& c, const auto&) {
             c.logo_path.clear();
             c.watermark_path.clear();
         },
         false, false},
        {"imagens de volta",
         [](auto& c, const auto& d) {
             c.logo_path = d.arquivo("logo.png").toStdString();
             c.watermark_path = d.arquivo("marca.png").toStdString();
         },
         false, true},
    };

    documento::ConteudoPagina c;
    c.numero = "7";
    c.paciente = "Ana";
    c.descritivo = "tomar 1 comprimido";
    c.data_emissao = "05/03/2024";
    c.logo_path = dir.arquivo("logo.png").toStdString();
    c.watermark_path = dir.arquivo("marca.png").toStdString();
    const std::string pdf = dir.arquivo("preview_cache.pdf").toStdString();
    for (const Passo& passo : passos) {
        SCOPED_TRACE(passo.nome);
        passo.mudar(c, dir);
        documento::construir_pdf(pdf, c, documento::Gravacao::Rapida);
        const UsoDoFundo antes = uso_do_fundo();
        const ImagemRgb mostrada = renderizar_preview(pdf);
        const UsoDoFundo depois = uso_do_fundo();
        EXPECT_EQ(depois.reaproveitados - antes.reaproveitados, passo.reaproveita ? 1 : 0);
        EXPECT_EQ(depois.desenhados - antes.desenhados, passo.desenha ? 1 : 0);

        const ImagemRgb fresca = reduzir_lanczos(renderizar_primeira_pagina(pdf));
        ASSERT_EQ(mostrada.largura, fresca.largura);
        ASSERT_EQ(mostrada.altura, fresca.altura);
        EXPECT_TRUE(mostrada.amostras == fresca.amostras) << "not the file's page";
    }
}

} // namespace
} // namespace medifolha::preview
