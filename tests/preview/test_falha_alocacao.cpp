// MuPDF out of memory at every point of a refresh: composing the page, preparing its images
// and rendering the preview. Each run makes the N-th allocation fail, for N = 1, 2, 3, ...
// until a run needs fewer than N; every run must end in a clean error or in success. The
// sanitizer build turns a double free, a use after free or a leak on any of those paths into
// a failure.
#include "document/pagina.h"
#include "mupdf/contexto.h"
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

namespace medifolha {
namespace {

using teste::DiretorioDeTrabalho;

// Counts the allocations of one thread's MuPDF context and refuses the N-th (only that one,
// or that one and every later one).
struct Falhador {
    long contador = 0;
    long falhar_em = 0;
    bool dali_em_diante = false;
    bool falhou = false;

    bool recusar() {
        ++contador;
        if (contador == falhar_em || (dali_em_diante && contador > falhar_em)) {
            falhou = true;
            return true;
        }
        return false;
    }
};

void* alocar(void* usuario, size_t tamanho) {
    return static_cast<Falhador*>(usuario)->recusar() ? nullptr : std::malloc(tamanho);
}

void* realocar(void* usuario, void* antigo, size_t tamanho) {
    return static_cast<Falhador*>(usuario)->recusar() ? nullptr : std::realloc(antigo, tamanho);
}

void liberar(void*, void* ponteiro) {
    std::free(ponteiro);
}

struct Execucao {
    bool concluida = false; // the picture was made
    std::string erro;       // otherwise, why not
    bool falhou = false;    // an allocation was refused
    long alocacoes = 0;
};

// One refresh in a thread of its own, so that it gets a context of its own with the failing
// allocator, and every cache tied to that context goes away with the thread.
Execucao executar(const documento::ConteudoPagina& pagina, const std::string& pdf, long n,
                  bool dali_em_diante) {
    // Outlives the thread: its caches are dropped after the thread's function returns.
    Falhador falhador;
    falhador.falhar_em = n;
    falhador.dali_em_diante = dali_em_diante;
    const fz_alloc_context alocador{&falhador, alocar, realocar, liberar};
    Execucao resultado;
    std::thread t([&] {
        mupdf::usar_alocador_nesta_thread(&alocador);
        try {
            documento::construir_pdf(pdf, pagina, documento::Gravacao::Rapida);
            const preview::ImagemRgb imagem = preview::renderizar_preview(pdf);
            resultado.concluida = imagem.largura == 707 && imagem.altura == 1000;
            if (!resultado.concluida)
                resultado.erro = "a picture of the wrong size";
        } catch (const std::exception& e) {
            resultado.erro = e.what();
        }
    });
    t.join();
    resultado.falhou = falhador.falhou;
    resultado.alocacoes = falhador.contador;
    return resultado;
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

TEST(FalhaDeAlocacao, CadaAlocacaoRecusadaTerminaLimpa) {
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

    struct Modo {
        const char* nome;
        bool dali_em_diante;
    };
    const Modo modos[] = {{"only the N-th", false}, {"the N-th and every later one", true}};
    // Far above what one refresh of this page allocates, so a loop that never completes
    // fails instead of running on.
    constexpr long LIMITE = 100'000;
    for (const Modo& modo : modos) {
        SCOPED_TRACE(modo.nome);
        long n = 1;
        long erros = 0;
        for (; n <= LIMITE; ++n) {
            // The logo's failure report goes to standard output; not wanted here.
            testing::internal::CaptureStdout();
            const Execucao e = executar(pagina, pdf, n, modo.dali_em_diante);
            testing::internal::GetCapturedStdout();
            if (!e.falhou) {
                EXPECT_TRUE(e.concluida) << "no allocation refused, yet: " << e.erro;
                break;
            }
            if (!e.concluida) {
                ++erros;
                EXPECT_FALSE(e.erro.empty()) << "failed without a reason at N = " << n;
            }
        }
        EXPECT_LE(n, LIMITE) << "never completed";
        EXPECT_GT(erros, 0) << "no refused allocation ever reached the caller";
        std::cout << modo.nome << ": " << n - 1 << " allocations, " << erros << " clean errors"
                  << std::endl;
    }
}

} // namespace
} // namespace medifolha
