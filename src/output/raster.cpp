#include "output/raster.h"

#include "mupdf/contexto.h"
#include "output/textos.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace medifolha::saida {

int resolucao_de_render(int dpi_dispositivo, int preferida) {
    const int alvo = std::clamp(preferida, 1, DPI_MAXIMO);
    return std::clamp(dpi_dispositivo, 1, alvo);
}

Cores escolher_cores(long dc_colordevice) {
    return dc_colordevice == 0 ? Cores::Cinza : Cores::Rgb;
}

namespace {

// Device pixel (from the sheet's edge) where the picture's pixel boundary `p` falls, at
// `render` picture pixels and `dispositivo` device pixels per inch; rounded to the nearest.
long long no_dispositivo(long long p, int render, int dispositivo) {
    return (p * dispositivo * 2 + render) / (2LL * render);
}

// The picture's pixel range [inicio, fim) that covers device pixels [deslocamento,
// deslocamento + extensao) of the sheet, within [0, tamanho). extensao 0: to the picture's end.
std::pair<int, int> cobertura(int deslocamento, int extensao, int render, int dispositivo,
                              int tamanho) {
    // The last picture boundary at or before the printable area's first device pixel.
    long long inicio = static_cast<long long>(deslocamento) * render / dispositivo;
    while (inicio > 0 && no_dispositivo(inicio, render, dispositivo) > deslocamento)
        --inicio;
    long long fim = tamanho;
    if (extensao > 0) {
        const long long ultimo = static_cast<long long>(deslocamento) + extensao;
        // The first picture boundary at or after the printable area's end.
        fim = (ultimo * render + dispositivo - 1) / dispositivo;
        while (fim > 0 && no_dispositivo(fim - 1, render, dispositivo) >= ultimo)
            --fim;
    }
    inicio = std::clamp<long long>(inicio, 0, tamanho);
    fim = std::clamp<long long>(fim, inicio, tamanho);
    return {static_cast<int>(inicio), static_cast<int>(fim)};
}

} // namespace

std::vector<Faixa> planejar_faixas(const Dispositivo& d, int render_x, int render_y, int largura,
                                   int altura, int linhas) {
    std::vector<Faixa> faixas;
    if (render_x <= 0 || render_y <= 0 || d.dpi_x <= 0 || d.dpi_y <= 0 || largura <= 0 ||
        altura <= 0)
        return faixas;
    linhas = std::max(linhas, 1);
    const auto [x0, x1] = cobertura(d.deslocamento_x, d.largura, render_x, d.dpi_x, largura);
    const auto [y0, y1] = cobertura(d.deslocamento_y, d.altura, render_y, d.dpi_y, altura);
    if (x1 <= x0 || y1 <= y0)
        return faixas;
    const auto dx = [&](int p) {
        return static_cast<int>(no_dispositivo(p, render_x, d.dpi_x) - d.deslocamento_x);
    };
    const auto dy = [&](int p) {
        return static_cast<int>(no_dispositivo(p, render_y, d.dpi_y) - d.deslocamento_y);
    };
    for (int y = y0; y < y1; y += linhas) {
        const int fim = std::min(y + linhas, y1);
        faixas.push_back(
            {{x0, y, x1 - x0, fim - y}, {dx(x0), dy(y), dx(x1) - dx(x0), dy(fim) - dy(y)}});
    }
    return faixas;
}

std::string nome_do_trabalho(std::string_view especie, std::string_view numero) {
    const auto aparar = [](std::string_view s) {
        while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
            s.remove_prefix(1);
        while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
            s.remove_suffix(1);
        return s;
    };
    std::string nome = "Medifolha — ";
    nome += aparar(especie);
    numero = aparar(numero);
    if (!numero.empty()) {
        nome += " Nº ";
        nome += numero;
    }
    for (char& c : nome)
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f')
            c = ' ';
    constexpr std::size_t MAXIMO = 255;
    if (nome.size() > MAXIMO) {
        std::size_t corte = MAXIMO;
        // Not inside a character: back to the byte that starts one.
        while (corte > 0 && (static_cast<unsigned char>(nome[corte]) & 0xC0) == 0x80)
            --corte;
        nome.resize(corte);
    }
    return nome;
}

namespace {

[[noreturn]] void lancar(const mupdf::ErroCapturado& erro) {
    if (erro.sem_memoria())
        throw ErroRaster(std::string(textos::SEM_MEMORIA_PAGINA));
    throw ErroRaster(std::string(textos::PAGINA_ILEGIVEL) + " (" + erro.mensagem() + ")");
}

} // namespace

struct DocumentoRaster::Dados {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    fz_pixmap* pagina = nullptr;      // the page last rendered
    std::vector<unsigned char> bytes; // MuPDF reads the document from here

    ~Dados() {
        fz_drop_pixmap(ctx, pagina);
        fz_drop_document(ctx, doc);
    }
};

DocumentoRaster::DocumentoRaster(std::span<const unsigned char> pdf)
    : d_(std::make_unique<Dados>()) {
    fz_context* ctx = mupdf::contexto();
    d_->ctx = ctx;
    d_->bytes.assign(pdf.begin(), pdf.end());
    fz_stream* fluxo = nullptr;
    fz_document* doc = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(fluxo);
    fz_var(doc);
    fz_try(ctx) {
        fluxo = fz_open_memory(ctx, d_->bytes.data(), d_->bytes.size());
        doc = fz_open_document_with_stream(ctx, "application/pdf", fluxo);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, fluxo);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    if (erro)
        lancar(erro);
    d_->doc = doc;
}

DocumentoRaster::~DocumentoRaster() = default;

int DocumentoRaster::paginas() const {
    int n = 0;
    mupdf::ErroCapturado erro;
    fz_var(n);
    fz_try(d_->ctx) {
        n = fz_count_pages(d_->ctx, d_->doc);
    }
    fz_catch(d_->ctx) {
        erro.capturar(d_->ctx);
    }
    if (erro)
        lancar(erro);
    return n;
}

std::pair<int, int> DocumentoRaster::renderizar(int pagina, int render_x, int render_y,
                                                Cores cores) {
    fz_context* ctx = d_->ctx;
    fz_drop_pixmap(ctx, d_->pagina);
    d_->pagina = nullptr;
    const fz_matrix ctm =
        fz_scale(static_cast<float>(render_x) / 72.0f, static_cast<float>(render_y) / 72.0f);
    fz_pixmap* pix = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(pix);
    fz_try(ctx) {
        pix = fz_new_pixmap_from_page_number(
            ctx, d_->doc, pagina, ctm,
            cores == Cores::Cinza ? fz_device_gray(ctx) : fz_device_bgr(ctx), 0);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    if (erro)
        lancar(erro);
    d_->pagina = pix;
    return {fz_pixmap_width(ctx, pix), fz_pixmap_height(ctx, pix)};
}

void DocumentoRaster::copiar_faixa(const Retangulo& area, ImagemFaixa& saida) const {
    fz_context* ctx = d_->ctx;
    fz_pixmap* pix = d_->pagina;
    if (!pix || area.x < 0 || area.y < 0 || area.largura <= 0 || area.altura <= 0 ||
        area.x + area.largura > fz_pixmap_width(ctx, pix) ||
        area.y + area.altura > fz_pixmap_height(ctx, pix))
        throw std::out_of_range("faixa fora da página");
    const int n = fz_pixmap_components(ctx, pix);
    saida.largura = area.largura;
    saida.altura = area.altura;
    saida.bytes_por_pixel = n;
    // A bitmap's rows are whole 4-byte words.
    saida.passo = (area.largura * n + 3) / 4 * 4;
    try {
        saida.amostras.assign(static_cast<std::size_t>(saida.passo) * area.altura, 0xff);
    } catch (const std::bad_alloc&) {
        saida.amostras = {};
        throw ErroRaster(std::string(textos::SEM_MEMORIA_PAGINA));
    }
    const unsigned char* origem = fz_pixmap_samples(ctx, pix);
    const auto passo_origem = static_cast<std::size_t>(fz_pixmap_stride(ctx, pix));
    const auto bytes_linha = static_cast<std::size_t>(area.largura) * n;
    // The bottom row first, as a bitmap holds them.
    for (int y = 0; y < area.altura; ++y)
        std::memcpy(saida.amostras.data() +
                        static_cast<std::size_t>(area.altura - 1 - y) * saida.passo,
                    origem + (area.y + y) * passo_origem + static_cast<std::size_t>(area.x) * n,
                    bytes_linha);
}

} // namespace medifolha::saida
