#include "document/png_direto.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace medifolha::documento {

namespace {

std::uint32_t grande_endiano(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Chunks that change nothing of the pixels as MuPDF draws them. Any other (a palette, a
// transparent colour, a colour profile, gamma, Exif) sends the file the general way.
bool chunk_indiferente(std::string_view tipo) {
    return tipo == "pHYs" || tipo == "tEXt" || tipo == "zTXt" || tipo == "iTXt" || tipo == "tIME" ||
           tipo == "bKGD";
}

// How the old pixels along one side fall into the new ones: new pixel j takes the old ones
// from inicio[j] on, pesos[deslocamento[j]...] each, the weights of one new pixel adding up to 1.
struct Pesos {
    std::vector<int> inicio, quantos, deslocamento;
    std::vector<float> pesos;
};

Pesos calcular_pesos(int velho, int novo) {
    Pesos p;
    const double escala = static_cast<double>(velho) / novo;
    for (int j = 0; j < novo; ++j) {
        const double a = j * escala, b = std::min<double>((j + 1) * escala, velho);
        const int primeiro = static_cast<int>(std::floor(a));
        const int ultimo = std::min(velho - 1, static_cast<int>(std::ceil(b)) - 1);
        p.inicio.push_back(primeiro);
        p.quantos.push_back(ultimo - primeiro + 1);
        p.deslocamento.push_back(static_cast<int>(p.pesos.size()));
        for (int i = primeiro; i <= ultimo; ++i)
            p.pesos.push_back(
                static_cast<float>((std::min<double>(b, i + 1) - std::max<double>(a, i)) / escala));
    }
    return p;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Undoes the row's PNG filter in place, `BPP` bytes to a pixel; false for a filter PNG does not
// have. The pixel to the left is kept in locals: Sub, Average and Paeth wait on it, and reading
// it back from the row just written costs more than the arithmetic.
template <int BPP>
bool desfiltrar(int tipo, unsigned char* linha, const unsigned char* acima, std::size_t n) {
    int esquerda[BPP] = {}, diagonal[BPP] = {};
    switch (tipo) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = 0; i < n; i += BPP)
            for (int c = 0; c < BPP; ++c)
                linha[i + c] =
                    static_cast<unsigned char>(esquerda[c] = (linha[i + c] + esquerda[c]) & 0xFF);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            linha[i] = static_cast<unsigned char>(linha[i] + acima[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < n; i += BPP)
            for (int c = 0; c < BPP; ++c)
                linha[i + c] = static_cast<unsigned char>(
                    esquerda[c] = (linha[i + c] + ((esquerda[c] + acima[i + c]) >> 1)) & 0xFF);
        return true;
    case 4:
        for (std::size_t i = 0; i < n; i += BPP)
            for (int c = 0; c < BPP; ++c) {
                const int b = acima[i + c];
                linha[i + c] = static_cast<unsigned char>(
                    esquerda[c] = (linha[i + c] + paeth(esquerda[c], b, diagonal[c])) & 0xFF);
                diagonal[c] = b;
            }
        return true;
    default:
        return false;
    }
}

bool desfiltrar(int tipo, unsigned char* linha, const unsigned char* acima, std::size_t n,
                int bpp) {
    switch (bpp) {
    case 1:
        return desfiltrar<1>(tipo, linha, acima, n);
    case 2:
        return desfiltrar<2>(tipo, linha, acima, n);
    case 3:
        return desfiltrar<3>(tipo, linha, acima, n);
    default:
        return desfiltrar<4>(tipo, linha, acima, n);
    }
}

// MuPDF's rounding of c × a / 255.
unsigned char vezes_alfa(int c, int a) {
    const int x = c * a + 128;
    return static_cast<unsigned char>((x + (x >> 8)) >> 8);
}

// Takes the old rows one at a time and writes the new rows as they are complete: each old row
// added, with its weight, to the one or two new rows it falls into (still at the old width), and
// a new row narrowed once, when its last old row is in.
class Redutor {
public:
    Redutor(int largura, int altura, int nova_largura, int nova_altura, int n, bool alfa,
            unsigned char* saida)
        : colunas_(calcular_pesos(largura, nova_largura)),
          linhas_(calcular_pesos(altura, nova_altura)), nova_largura_(nova_largura),
          nova_altura_(nova_altura), n_(n), alfa_(alfa),
          saida_(saida), soma_{std::vector<float>(static_cast<std::size_t>(largura) * n),
                               std::vector<float>(static_cast<std::size_t>(largura) * n)},
          premultiplicada_(alfa ? static_cast<std::size_t>(largura) * n : 0) {}

    void linha(int y, const unsigned char* pixels) {
        if (alfa_) {
            const std::size_t total = premultiplicada_.size();
            for (std::size_t i = 0; i < total; i += n_) {
                const int a = pixels[i + n_ - 1];
                for (int c = 0; c < n_ - 1; ++c)
                    premultiplicada_[i + c] = vezes_alfa(pixels[i + c], a);
                premultiplicada_[i + n_ - 1] = static_cast<unsigned char>(a);
            }
            pixels = premultiplicada_.data();
        }
        // The new rows this old one falls into: at most two, since the picture only shrinks.
        for (int j = proxima_; j < nova_altura_ && j <= proxima_ + 1 && linhas_.inicio[j] <= y;
             ++j) {
            const int k = y - linhas_.inicio[j];
            if (k >= linhas_.quantos[j])
                continue;
            const float peso = linhas_.pesos[static_cast<std::size_t>(linhas_.deslocamento[j] + k)];
            float* soma = soma_[j % 2].data();
            const std::size_t total = soma_[j % 2].size();
            for (std::size_t i = 0; i < total; ++i)
                soma[i] += peso * static_cast<float>(pixels[i]);
        }
        while (proxima_ < nova_altura_ &&
               linhas_.inicio[proxima_] + linhas_.quantos[proxima_] - 1 <= y)
            escrever(proxima_++);
    }

private:
    void escrever(int j) {
        std::vector<float>& soma = soma_[j % 2];
        unsigned char* destino =
            saida_ + static_cast<std::size_t>(j) * static_cast<std::size_t>(nova_largura_) * n_;
        for (int x = 0; x < nova_largura_; ++x, destino += n_) {
            const float* origem = soma.data() + static_cast<std::size_t>(colunas_.inicio[x]) * n_;
            const float* peso = colunas_.pesos.data() + colunas_.deslocamento[x];
            float valor[4] = {0, 0, 0, 0};
            for (int k = 0; k < colunas_.quantos[x]; ++k, origem += n_)
                for (int c = 0; c < n_; ++c)
                    valor[c] += peso[k] * origem[c];
            for (int c = 0; c < n_; ++c)
                destino[c] = static_cast<unsigned char>(std::clamp(valor[c] + 0.5f, 0.0f, 255.0f));
        }
        std::fill(soma.begin(), soma.end(), 0.0f);
    }

    Pesos colunas_, linhas_;
    int nova_largura_, nova_altura_, n_;
    int proxima_ = 0; // the first new row not yet written
    bool alfa_;
    unsigned char* saida_;
    std::vector<float> soma_[2];
    std::vector<unsigned char> premultiplicada_;
};

struct Trecho {
    const unsigned char* dados;
    std::size_t tamanho;
};

std::optional<PixelsReduzidos> reduzir(const unsigned char* bytes, std::size_t tamanho, int largura,
                                       int altura, int nova_largura, int nova_altura) {
    static constexpr unsigned char ASSINATURA[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (tamanho < 8 + 25 || std::memcmp(bytes, ASSINATURA, 8) != 0 || nova_largura < 1 ||
        nova_altura < 1 || nova_largura > largura || nova_altura > altura)
        return std::nullopt;
    // The chunks, IHDR first; every one looked at before anything is inflated.
    std::vector<Trecho> idat;
    int cores = 0;
    bool alfa = false;
    bool fim = false;
    for (std::size_t p = 8; !fim;) {
        if (tamanho - p < 12)
            return std::nullopt;
        const std::uint32_t n = grande_endiano(bytes + p);
        const std::string_view tipo(reinterpret_cast<const char*>(bytes + p + 4), 4);
        if (n > tamanho - p - 12)
            return std::nullopt;
        const unsigned char* dados = bytes + p + 8;
        if (p == 8) {
            if (tipo != "IHDR" || n != 13 || grande_endiano(dados) != std::uint32_t(largura) ||
                grande_endiano(dados + 4) != std::uint32_t(altura) || dados[8] != 8 ||
                dados[10] != 0 || dados[11] != 0 || dados[12] != 0)
                return std::nullopt;
            switch (dados[9]) {
            case 0: // grey
                cores = 1;
                break;
            case 2: // RGB
                cores = 3;
                break;
            case 4: // grey and alpha
                cores = 1;
                alfa = true;
                break;
            case 6: // RGB and alpha
                cores = 3;
                alfa = true;
                break;
            default: // a palette
                return std::nullopt;
            }
        } else if (tipo == "IDAT") {
            idat.push_back({dados, n});
        } else if (tipo == "IEND") {
            fim = true;
        } else if (!chunk_indiferente(tipo)) {
            return std::nullopt;
        }
        p += 12 + n;
    }
    if (idat.empty())
        return std::nullopt;

    const int n = cores + (alfa ? 1 : 0);
    const std::size_t bytes_linha = static_cast<std::size_t>(largura) * n;
    PixelsReduzidos r{nova_largura, nova_altura, cores, alfa, {}};
    r.amostras.resize(static_cast<std::size_t>(nova_largura) * nova_altura * n);
    Redutor redutor(largura, altura, nova_largura, nova_altura, n, alfa, r.amostras.data());
    // The row being inflated (its filter byte first) and the one above it, decoded.
    std::vector<unsigned char> linha(bytes_linha + 1), acima(bytes_linha + 1, 0);

    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    int y = 0;
    std::size_t cheio = 0;
    bool ok = true;
    for (const Trecho& t : idat) {
        z.next_in = const_cast<unsigned char*>(t.dados);
        z.avail_in = static_cast<uInt>(t.tamanho);
        while (ok && y < altura && z.avail_in > 0) {
            z.next_out = linha.data() + cheio;
            z.avail_out = static_cast<uInt>(linha.size() - cheio);
            const int resultado = inflate(&z, Z_NO_FLUSH);
            cheio = linha.size() - z.avail_out;
            if (cheio == linha.size()) {
                if (!desfiltrar(linha[0], linha.data() + 1, acima.data() + 1, bytes_linha, n)) {
                    ok = false;
                    break;
                }
                redutor.linha(y++, linha.data() + 1);
                linha.swap(acima);
                cheio = 0;
            }
            if (resultado == Z_STREAM_END)
                break;
            if (resultado != Z_OK) {
                ok = false;
                break;
            }
        }
        if (!ok || y == altura)
            break;
    }
    inflateEnd(&z);
    // Cut short or damaged: left for the general way to say so.
    if (!ok || y < altura)
        return std::nullopt;
    return r;
}

} // namespace

std::optional<PixelsReduzidos> reduzir_png_simples(const unsigned char* bytes, std::size_t tamanho,
                                                   int largura, int altura, int nova_largura,
                                                   int nova_altura) {
    try {
        return reduzir(bytes, tamanho, largura, altura, nova_largura, nova_altura);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace medifolha::documento
