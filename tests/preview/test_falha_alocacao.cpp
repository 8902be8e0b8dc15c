// MuPDF out of memory at every point of a refresh: composing the page, preparing its images
// and rendering the preview. Each run makes the N-th allocation fail, for N = 1, 2, 3, ...
// until a run needs fewer than N; every run must end in a clean error or in success. The
// sanitizer build turns a double free or a use after free on any of those paths into a failure,
// and the test's own allocator, which sees every MuPDF allocation, finds every block that was
// never given back.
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

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEDIFOLHA_COM_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define MEDIFOLHA_COM_ASAN 1
#endif

#ifdef MEDIFOLHA_COM_ASAN
#include <sanitizer/common_interface_defs.h>
#include <unwind.h>
#endif

namespace medifolha {
namespace {

using teste::DiretorioDeTrabalho;

// MuPDF 1.21's own leaks when an allocation fails, found by this program (a few hundred bytes
// over a whole run), each as the function the refused allocation was made in and the function
// that made the block that was lost. pdf_dict_puts_drop loses the value it was given, which it
// owns, when the key's name cannot be made; pdf_write_document's helpers lose their own
// buffers. A block left over is put down to MuPDF only when it was made in an armed run whose
// refused allocation matches it here, with only MuPDF's code between each named function and
// the allocator; every other block left over fails the test, with where it was made.
struct VazamentoDoMupdf {
    std::string_view recusa;
    std::string_view bloco;
};
constexpr std::array<VazamentoDoMupdf, 5> VAZAMENTOS_DO_MUPDF = {{
    {"pdf_dict_puts_drop", "pdf_add_simple_font"},
    {"pdf_dict_puts_drop", "pdf_graft_mapped_object"},
    {"pdf_dict_puts_drop", "pdf_dict_puts_dict"},
    {"deflatebuf", "deflatebuf"},
    {"writexref", "writexref"},
}};

// Return addresses, innermost first: enough frames to get from the allocator out of MuPDF.
struct Pilha {
    std::array<void*, 32> enderecos{};
    int quadros = 0;
};

#ifdef MEDIFOLHA_COM_ASAN
// MuPDF is built without frame pointers: the unwinder that reads the unwind tables is needed
// to see past its allocator. Only in the sanitizer build, the one that can name the frames.
_Unwind_Reason_Code quadro(_Unwind_Context* contexto, void* dados) {
    auto* pilha = static_cast<Pilha*>(dados);
    pilha->enderecos[static_cast<std::size_t>(pilha->quadros++)] =
        reinterpret_cast<void*>(_Unwind_GetIP(contexto));
    return pilha->quadros < static_cast<int>(pilha->enderecos.size()) ? _URC_NO_REASON
                                                                      : _URC_END_OF_STACK;
}
#endif

Pilha capturar_pilha() {
    Pilha pilha;
#ifdef MEDIFOLHA_COM_ASAN
    _Unwind_Backtrace(quadro, &pilha);
#endif
    return pilha;
}

// A block MuPDF holds: its size, the armed run it was allocated in (0: none) and where.
struct Bloco {
    size_t tamanho = 0;
    long execucao = 0;
    Pilha pilha;
};

// Counts the allocations of one thread's MuPDF context while active, and refuses the N-th.
// (Only that one: when every allocation from the N-th on fails, FreeType itself, inside
// MuPDF's glyph loading, dereferences a null pointer later on.) It also keeps every block it
// handed out and has not got back, with where each was made, and where each refused
// allocation was asked for.
struct Falhador {
    bool ativo = false;
    long contador = 0;
    long falhar_em = 0;
    bool falhou = false;
    bool recusando = false;
    size_t tamanho_recusado = 0;
    bool estrito = false;
    long execucao = 0; // the armed run going on, 0 between runs
    long execucoes = 0;
    std::unordered_map<void*, Bloco> vivos;
    std::map<long, Pilha> recusas; // per armed run, where its refused allocation was asked for

    void armar(long n) {
        contador = 0;
        falhar_em = n;
        falhou = recusando = false;
        execucao = ++execucoes;
        ativo = true;
    }
    void desarmar() {
        ativo = false;
        execucao = 0;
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
            recusas[execucao] = capturar_pilha();
            return true;
        }
        return false;
    }
    void guardar(void* bloco, size_t tamanho) {
        vivos[bloco] = {tamanho, execucao, capturar_pilha()};
    }
};

void* alocar(void* usuario, size_t tamanho) {
    auto* f = static_cast<Falhador*>(usuario);
    if (f->recusar(tamanho))
        return nullptr;
    void* bloco = std::malloc(tamanho);
    if (bloco)
        f->guardar(bloco, tamanho);
    return bloco;
}

void* realocar(void* usuario, void* antigo, size_t tamanho) {
    auto* f = static_cast<Falhador*>(usuario);
    if (f->recusar(tamanho))
        return nullptr;
    // The old block's record leaves before realloc (its address means nothing after it) and
    // comes back only if the block stays where it was.
    std::optional<std::pair<void*, Bloco>> anterior;
    if (const auto it = f->vivos.find(antigo); it != f->vivos.end()) {
        anterior.emplace(*it);
        f->vivos.erase(it);
    }
    void* bloco = std::realloc(antigo, tamanho);
    if (bloco)
        f->guardar(bloco, tamanho);
    else if (anterior)
        f->vivos.insert(std::move(*anterior));
    return bloco;
}

void liberar(void* usuario, void* ponteiro) {
    static_cast<Falhador*>(usuario)->vivos.erase(ponteiro);
    std::free(ponteiro);
}

#ifdef MEDIFOLHA_COM_ASAN

// The functions of a stack, innermost first (inlined ones included).
std::vector<std::string> nomes(const Pilha& pilha) {
    std::vector<std::string> resultado;
    for (int i = 0; i < pilha.quadros; ++i) {
        const auto endereco =
            reinterpret_cast<std::uintptr_t>(pilha.enderecos[static_cast<std::size_t>(i)]);
        if (endereco == 0)
            break;
        std::array<char, 4096> texto{};
        // A return address: the call is the instruction before it.
        __sanitizer_symbolize_pc(reinterpret_cast<void*>(endereco - 1), "%f", texto.data(),
                                 texto.size());
        // One name per inlined frame, each ended by a null character.
        for (const char* p = texto.data(); *p && p < texto.data() + texto.size();
             p += std::char_traits<char>::length(p) + 1)
            resultado.emplace_back(p);
    }
    return resultado;
}

// The first of `procurados` met going out from the allocator through MuPDF's own frames; ""
// if this program's code comes first.
template <typename Nome>
std::string_view primeira_do_mupdf(const std::vector<std::string>& funcoes, Nome procurado) {
    std::size_t i = 0;
    while (i < funcoes.size() && funcoes[i].find("alocar(") == std::string::npos)
        ++i;
    for (++i; i < funcoes.size(); ++i) {
        if (funcoes[i].find("medifolha") != std::string::npos)
            return {};
        for (const VazamentoDoMupdf& v : VAZAMENTOS_DO_MUPDF)
            if (funcoes[i] == procurado(v))
                return procurado(v);
    }
    return {};
}

bool vazamento_do_mupdf(const std::vector<std::string>& bloco,
                        const std::vector<std::string>& recusa) {
    const std::string_view feito =
        primeira_do_mupdf(bloco, [](const VazamentoDoMupdf& v) { return v.bloco; });
    const std::string_view recusado =
        primeira_do_mupdf(recusa, [](const VazamentoDoMupdf& v) { return v.recusa; });
    return std::any_of(VAZAMENTOS_DO_MUPDF.begin(), VAZAMENTOS_DO_MUPDF.end(),
                       [&](const VazamentoDoMupdf& v) {
                           return !feito.empty() && v.bloco == feito && v.recusa == recusado;
                       });
}

std::string descrever(const Bloco& bloco, const std::vector<std::string>& funcoes,
                      const std::vector<std::string>& recusa) {
    std::ostringstream texto;
    texto << bloco.tamanho << " bytes never freed, allocated "
          << (bloco.execucao ? "in armed run " + std::to_string(bloco.execucao)
                             : std::string("outside the armed runs"))
          << ":";
    for (const std::string& f : funcoes)
        texto << "\n    " << f;
    if (!recusa.empty())
        texto << "\n  the allocation refused in that run:";
    for (const std::string& f : recusa)
        texto << "\n    " << f;
    return texto.str();
}

#endif

// Once the thread that used the allocator has ended (its context and caches are gone): the
// blocks never given back that MuPDF's own failure paths lost are freed, and every other one
// is described. Without the sanitizer there is nothing to name the frames with: the blocks are
// freed and only counted.
std::vector<std::string> vazamentos_nao_explicados(Falhador& f) {
    std::vector<std::string> relatos;
#ifdef MEDIFOLHA_COM_ASAN
    std::map<long, std::vector<std::string>> recusas;
    for (const auto& [execucao, pilha] : f.recusas)
        recusas[execucao] = nomes(pilha);
    for (auto i = f.vivos.begin(); i != f.vivos.end();) {
        const std::vector<std::string> funcoes = nomes(i->second.pilha);
        const std::vector<std::string>& recusa = recusas[i->second.execucao];
        if (i->second.execucao != 0 && vazamento_do_mupdf(funcoes, recusa)) {
            std::free(i->first);
            i = f.vivos.erase(i);
        } else {
            relatos.push_back(descrever(i->second, funcoes, recusa));
            ++i;
        }
    }
#else
    if (!f.vivos.empty())
        std::cout << f.vivos.size()
                  << " blocks never freed (told apart only in the sanitizer build)" << std::endl;
    for (const auto& [bloco, dados] : f.vivos)
        std::free(bloco);
    f.vivos.clear();
#endif
    return relatos;
}

std::string juntar(const std::vector<std::string>& relatos) {
    std::string texto;
    for (const std::string& r : relatos)
        texto += r + "\n";
    return texto;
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

struct ResultadoDasFalhas {
    std::vector<Execucao> execucoes; // the armed runs, then one with nothing refused
    std::vector<std::string> vazamentos;
};

// Refreshes in one thread with one context, as the window does, its caches warm as they are
// from one refresh to the next: first one refresh with nothing refused, then the N-th
// allocation of each refused for N = primeiro, primeiro + passo, ... until one needs fewer
// than N. A refresh after a failed one starts from whatever that one left behind.
ResultadoDasFalhas atualizar_com_falhas(const documento::ConteudoPagina& pagina,
                                        const std::string& pdf, long primeiro, long passo,
                                        long limite) {
    // Outlives the thread: its caches are dropped after the thread's function returns.
    Falhador falhador;
    const fz_alloc_context alocador{&falhador, alocar, realocar, liberar};
    ResultadoDasFalhas r;
    std::thread t([&] {
        mupdf::usar_alocador_nesta_thread(&alocador);
        const Execucao aquecimento = atualizar(pagina, pdf);
        if (!aquecimento.concluida) {
            r.execucoes.push_back(aquecimento);
            return;
        }
        for (long n = primeiro; n <= limite; n += passo) {
            falhador.armar(n);
            Execucao e = atualizar(pagina, pdf);
            falhador.desarmar();
            e.n = n;
            e.falhou = falhador.falhou;
            r.execucoes.push_back(e);
            if (!e.falhou)
                break;
        }
        // Nothing left half-done: a refresh without failures gives the page.
        r.execucoes.push_back(atualizar(pagina, pdf));
    });
    t.join();
    r.vazamentos = vazamentos_nao_explicados(falhador);
    return r;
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
        const std::vector<std::string> vazamentos = vazamentos_nao_explicados(falhador);
        EXPECT_TRUE(vazamentos.empty()) << "N = " << n << ":\n" << juntar(vazamentos);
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
            falhador.desarmar();
            if (!falhador.falhou) {
                alocacoes = falhador.contador;
                break;
            }
        }
        documento::esvaziar_cache_de_imagens();
    });
    t.join();
    const std::vector<std::string> vazamentos = vazamentos_nao_explicados(falhador);
    EXPECT_LE(n, LIMITE) << "never completed";
    EXPECT_GT(erros, 0);
    EXPECT_FALSE(sem_motivo);
    EXPECT_TRUE(vazamentos.empty()) << juntar(vazamentos);
    std::cout << alocacoes << " allocations, " << erros << " clean errors" << std::endl;
}

// The armed runs of a whole refresh are shared among this many test cases, which ctest runs
// side by side: case k refuses the N-th allocation for N = k + 1, k + 1 + PARTES, ...
constexpr int PARTES = 4;

class AtualizacaoComFalhas : public testing::TestWithParam<int> {};

// (A whole refresh refuses only the N-th call itself: with its retries refused as well,
// FreeType, inside MuPDF's glyph loading, dereferences a null pointer later on.)
TEST_P(AtualizacaoComFalhas, CadaAlocacaoRecusadaTerminaLimpa) {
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
    const ResultadoDasFalhas r = atualizar_com_falhas(pagina, pdf, GetParam() + 1, PARTES, LIMITE);
    testing::internal::GetCapturedStdout();

    ASSERT_GE(r.execucoes.size(), 2u) << r.execucoes.front().erro;
    long erros = 0;
    for (std::size_t i = 0; i + 1 < r.execucoes.size(); ++i) {
        const Execucao& e = r.execucoes[i];
        if (!e.concluida) {
            ++erros;
            EXPECT_FALSE(e.erro.empty()) << "failed without a reason at N = " << e.n;
            EXPECT_TRUE(e.falhou) << "failed with every allocation granted: " << e.erro;
        }
    }
    const Execucao& ultima_armada = r.execucoes[r.execucoes.size() - 2];
    EXPECT_FALSE(ultima_armada.falhou) << "never completed within " << LIMITE;
    EXPECT_TRUE(r.execucoes.back().concluida) << r.execucoes.back().erro;
    EXPECT_GT(erros, 0) << "no refused allocation ever reached the caller";
    EXPECT_TRUE(r.vazamentos.empty()) << juntar(r.vazamentos);
    std::cout << r.execucoes.size() - 1 << " runs up to N = " << ultima_armada.n << ", " << erros
              << " clean errors" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(FalhaDeAlocacao, AtualizacaoComFalhas, testing::Range(0, PARTES));

} // namespace
} // namespace medifolha
