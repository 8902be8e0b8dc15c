// MuPDF out of memory at every point of a refresh: composing the page, preparing its images
// and rendering the preview. Each run makes the N-th allocation fail, for N = 1, 2, 3, ...
// until a run needs fewer than N; every run must end in a clean error or in success. The
// sanitizer build turns a double free, a use after free or a leak on any of those paths into
// a failure.
#include "document/imagem.h"
#include "document/imagens_teste.h"
#include "document/pagina.h"
#include "mupdf/contexto.h"
#include "preview/fundo.h"
#include "preview/preview.h"
#include "support/diretorio.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

// MuPDF 1.21's own leaks when an allocation fails inside these functions, found by this loop
// (a few hundred bytes over the whole run): the leaked objects are made and lost within the
// named function, with nothing of ours holding them. Listed for this program only; the other
// tests, where nothing fails, still see any leak from these functions.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:pdf_add_simple_font\n"
           "leak:pdf_graft_mapped_object\n"
           "leak:pdf_dict_puts_dict\n"
           "leak:deflatebuf\n"
           "leak:writexref\n";
}

// Those functions are named only in whole stacks; MuPDF is built without frame pointers, so
// the sanitizer's quick unwinding stops at MuPDF's allocator.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace medifolha {
namespace {

using teste::DiretorioDeTrabalho;

// Counts the allocations of one thread's MuPDF context while active, and refuses the N-th.
// (Only that one: when every allocation from the N-th on fails, FreeType itself, inside
// MuPDF's glyph loading, dereferences a null pointer later on.)
struct Falhador {
    bool ativo = false;
    long contador = 0;
    long falhar_em = 0;
    bool falhou = false;
    bool recusando = false;
    size_t tamanho_recusado = 0;
    bool estrito = false;

    void armar(long n) {
        contador = 0;
        falhar_em = n;
        falhou = recusando = false;
        ativo = true;
    }
    // MuPDF answers a refused allocation by emptying its cache and asking again for the same
    // size. `estrito` refuses those retries too, so that the failure reaches the caller
    // wherever MuPDF had something to empty.
    bool recusar(size_t tamanho) {
        if (!ativo)
            return false;
        if (estrito && recusando && tamanho == tamanho_recusado)
            return true;
        recusando = false;
        ++contador;
        if (contador == falhar_em) {
            falhou = recusando = true;
            tamanho_recusado = tamanho;
            return true;
        }
        return false;
    }
};

void* alocar(void* usuario, size_t tamanho) {
    return static_cast<Falhador*>(usuario)->recusar(tamanho) ? nullptr : std::malloc(tamanho);
}

void* realocar(void* usuario, void* antigo, size_t tamanho) {
    return static_cast<Falhador*>(usuario)->recusar(tamanho) ? nullptr
                                                             : std::realloc(antigo, tamanho);
}

void liberar(void*, void* ponteiro) {
    std::free(ponteiro);
}

struct Execucao {
    long n = 0;
    bool concluida = false; // the picture was made
    std::string erro;       // otherwise, why not
    bool falhou = false;    // an allocation was refused
};

Execucao atualizar(const documento::ConteudoPagina& pagina, const std::string& pdf) {
    Execucao e;
    try {
        documento::construir_pdf(pdf, pagina, documento::Gravacao::Rapida);
        const preview::ImagemRgb imagem = preview::renderizar_preview(pdf);
        e.concluida = imagem.largura == 707 && imagem.altura == 1000;
        if (!e.concluida)
            e.erro = "a picture of the wrong size";
    } catch (const std::exception& ex) {
        e.erro = ex.what();
    }
    return e;
}

// Refreshes in one thread with one context, as the window does, the N-th allocation of each
// refused, for N = 1, 2, 3, ... until one needs fewer than N. A refresh after a failed one
// starts from whatever that one left behind.
std::vector<Execucao> atualizar_com_falhas(const documento::ConteudoPagina& pagina,
                                           const std::string& pdf, long limite) {
    // Outlives the thread: its caches are dropped after the thread's function returns.
    Falhador falhador;
    const fz_alloc_context alocador{&falhador, alocar, realocar, liberar};
    std::vector<Execucao> execucoes;
    std::thread t([&] {
        mupdf::usar_alocador_nesta_thread(&alocador);
        mupdf::contexto(); // made before counting starts
        for (long n = 1; n <= limite; ++n) {
            // Each refresh from scratch: the images read and prepared, and drawn, again.
            documento::esvaziar_cache_de_imagens();
            preview::esquecer_fundo();
            falhador.armar(n);
            Execucao e = atualizar(pagina, pdf);
            falhador.ativo = false;
            e.n = n;
            e.falhou = falhador.falhou;
            execucoes.push_back(e);
            if (!e.falhou)
                break;
        }
        // Nothing left half-done: a refresh without failures gives the page.
        execucoes.push_back(atualizar(pagina, pdf));
    });
    t.join();
    return execucoes;
}

void gravar_imagem(const QString& caminho, bool transparente) {
    QImage img(24, 12, transparente ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(transparente ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter p(&img);
    p.setBrush(QColor(20, 90, 160));
    p.drawEllipse(2, 2, 20, 8);
    p.end();
    ASSERT_TRUE(img.save(caminho, "PNG"));
}

// Far above what one refresh of this page allocates, so a loop that never completes fails
// instead of running on.
constexpr long LIMITE = 100'000;

TEST(FalhaDeAlocacao, ContextoQueNaoSeCriaDaUmErro) {
    for (long n = 1; n <= LIMITE; ++n) {
        Falhador falhador;
        falhador.armar(n);
        const fz_alloc_context alocador{&falhador, alocar, realocar, liberar};
        bool criado = false;
        std::string erro;
        std::thread t([&] {
            mupdf::usar_alocador_nesta_thread(&alocador);
            try {
                criado = mupdf::contexto() != nullptr;
            } catch (const mupdf::ErroMupdf& e) {
                erro = e.what();
            }
        });
        t.join();
        if (!falhador.falhou) {
            EXPECT_TRUE(criado) << erro;
            break;
        }
        EXPECT_TRUE(criado || !erro.empty()) << "N = " << n;
    }
}

// Preparing the logo and the watermark (decode, reduce, compress), every failure reaching the
// caller: the double free that compressing an image once had shows here. A photo turned by its
// Exif tag goes through every step too, reduced (its pixels turned) and copied as it is.
TEST(FalhaDeAlocacao, PreparoDasImagensComCadaAlocacaoRecusada) {
    DiretorioDeTrabalho dir;
    ASSERT_NO_FATAL_FAILURE(gravar_imagem(dir.arquivo("logo.png"), true));
    ASSERT_NO_FATAL_FAILURE(gravar_imagem(dir.arquivo("marca.png"), false));
    {
        QImage foto(24, 12, QImage::Format_RGB32);
        foto.fill(QColor(20, 90, 160));
        teste::gravar_arquivo(dir.arquivo("foto.jpg"), teste::jpeg_orientado(foto, 6));
    }
    Falhador falhador;
    falhador.estrito = true;
    const fz_alloc_context alocador{&falhador, alocar, realocar, liberar};
    long n = 1, erros = 0, alocacoes = 0;
    bool sem_motivo = false;
    std::thread t([&] {
        mupdf::usar_alocador_nesta_thread(&alocador);
        mupdf::contexto(); // made before counting starts
        for (; n <= LIMITE; ++n) {
            documento::esvaziar_cache_de_imagens();
            falhador.armar(n);
            try {
                // Boxes the size of the page's, which reduce the 24 x 12 logo (above 450 ppi in
                // a box of 2 x 1 points) and keep the watermark as it is.
                documento::carregar_imagem(dir.arquivo("logo.png").toStdString(), 2, 1);
                documento::carregar_imagem(dir.arquivo("marca.png").toStdString(), 425, 538);
                documento::carregar_imagem(dir.arquivo("foto.jpg").toStdString(), 2, 1);
                documento::carregar_imagem(dir.arquivo("foto.jpg").toStdString(), 425, 538);
            } catch (const documento::ErroImagem& e) {
                ++erros;
                sem_motivo = sem_motivo || std::string(e.what()).empty();
            }
            falhador.ativo = false;
            if (!falhador.falhou) {
                alocacoes = falhador.contador;
                break;
            }
        }
        documento::esvaziar_cache_de_imagens();
    });
    t.join();
    EXPECT_LE(n, LIMITE) << "never completed";
    EXPECT_GT(erros, 0);
    EXPECT_FALSE(sem_motivo);
    std::cout << alocacoes << " allocations, " << erros << " clean errors" << std::endl;
}

// (A whole refresh refuses only the N-th call itself: with its retries refused as well,
// FreeType, inside MuPDF's glyph loading, dereferences a null pointer later on.)
TEST(FalhaDeAlocacao, CadaAlocacaoRecusadaNumaAtualizacaoTerminaLimpa) {
    DiretorioDeTrabalho dir;
    ASSERT_NO_FATAL_FAILURE(gravar_imagem(dir.arquivo("logo.png"), true));
    ASSERT_NO_FATAL_FAILURE(gravar_imagem(dir.arquivo("marca.png"), false));
    documento::ConteudoPagina pagina;
    pagina.numero = "7";
    pagina.paciente = "Ana";
    pagina.descritivo = "tomar 1 comprimido\nao deitar";
    pagina.data_emissao = "05/03/2024";
    pagina.assinatura = "Dra. Maria";
    pagina.logo_path = dir.arquivo("logo.png").toStdString();
    pagina.watermark_path = dir.arquivo("marca.png").toStdString();
    const std::string pdf = dir.arquivo("preview_cache.pdf").toStdString();

    // The logo's failure report goes to standard output; not wanted here.
    testing::internal::CaptureStdout();
    const std::vector<Execucao> execucoes = atualizar_com_falhas(pagina, pdf, LIMITE);
    testing::internal::GetCapturedStdout();

    ASSERT_GE(execucoes.size(), 2u);
    long erros = 0;
    for (std::size_t i = 0; i + 1 < execucoes.size(); ++i) {
        const Execucao& e = execucoes[i];
        if (!e.concluida) {
            ++erros;
            EXPECT_FALSE(e.erro.empty()) << "failed without a reason at N = " << e.n;
            EXPECT_TRUE(e.falhou) << "failed with every allocation granted: " << e.erro;
        }
    }
    const Execucao& ultima_armada = execucoes[execucoes.size() - 2];
    EXPECT_FALSE(ultima_armada.falhou) << "never completed within " << LIMITE;
    EXPECT_TRUE(execucoes.back().concluida) << execucoes.back().erro;
    EXPECT_GT(erros, 0) << "no refused allocation ever reached the caller";
    std::cout << ultima_armada.n - 1 << " allocations, " << erros << " clean errors" << std::endl;
}

} // namespace
} // namespace medifolha
