#pragma once
// The page as a printer's spooler receives it when no PDF program prints it: the same PDF
// bytes a save writes, rendered by MuPDF into bands of pixels, and where each band goes on
// the sheet. Everything here is plain code, tested on every platform; only the few GDI calls
// that hand the bands over are Windows'. Qt-free, like the rest of this folder.

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace medifolha::saida {

// The resolution a page is rendered at when the device offers more: enough for 8-point text
// and the frame's thin lines, at a ninth of the bytes of 900 dpi.
inline constexpr int DPI_PREFERIDO = 300;
// Never above this, whatever is asked.
inline constexpr int DPI_MAXIMO = 600;
// Rows per StretchDIBits call: one whole-page bitmap fails on some drivers.
inline constexpr int LINHAS_POR_FAIXA = 1000;

// The resolution (dots per inch) to render at for a device of `dpi_dispositivo`: `preferida`
// when the device offers at least that, the device's own when less; never above DPI_MAXIMO,
// never below 1.
int resolucao_de_render(int dpi_dispositivo, int preferida = DPI_PREFERIDO);

enum class Cores { Cinza, Rgb };

// 8-bit gray for a printer without colour, RGB otherwise. `dc_colordevice` is what
// DeviceCapabilities(DC_COLORDEVICE) answered: 1 colour, 0 not, -1 (it could not tell) colour,
// which prints right on either kind.
Cores escolher_cores(long dc_colordevice);

// What the printer's device context says of itself, in device pixels (GetDeviceCaps).
struct Dispositivo {
    int dpi_x = 0, dpi_y = 0;                   // LOGPIXELSX/Y
    int deslocamento_x = 0, deslocamento_y = 0; // PHYSICALOFFSETX/Y: sheet edge to printable area
    int largura = 0, altura = 0;                // HORZRES/VERTRES: the printable area; 0 unknown
};

struct Retangulo {
    int x = 0, y = 0, largura = 0, altura = 0;
    bool operator==(const Retangulo&) const = default;
};

// One StretchDIBits call: rows and columns of the rendered page (`origem`, pixels at the render
// resolution from the page's top-left corner) to the device's rectangle (`destino`, device
// pixels from the printable area's top-left corner, as GDI draws).
struct Faixa {
    Retangulo origem;
    Retangulo destino;
};

// The bands that put a page rendered at `render_x` x `render_y` dpi, `largura` x `altura` pixels,
// on the device at its true size: a point the page draws d from the sheet's left edge is printed
// d from it, whatever the printable area's offset. Only the part of the page that falls on the
// printable area is sent; each band has at most `linhas` rows, and the bands' destinations abut
// exactly (no row of the device is drawn twice or left out between them).
std::vector<Faixa> planejar_faixas(const Dispositivo& dispositivo, int render_x, int render_y,
                                   int largura, int altura, int linhas = LINHAS_POR_FAIXA);

// The job's name in the print queue: "Medifolha — receita Nº 12". The kind's name and the
// number only: queues are seen by the computer's other users and by a print server, so a
// patient's name never goes there. Without a number, "Medifolha — receita". Control
// characters become blanks, and the name is cut (at a character) to the 255 bytes IPP allows.
std::string nome_do_trabalho(std::string_view especie, std::string_view numero);

// A failure to render the page for printing; what() is Portuguese, for the person.
class ErroRaster : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A band's pixels as a device-independent bitmap holds them: 1 byte per pixel (gray) or 3
// (blue, green, red), each row padded to 4 bytes, the bottom row first.
struct ImagemFaixa {
    int largura = 0, altura = 0;
    int bytes_por_pixel = 0;
    int passo = 0; // bytes per row
    std::vector<unsigned char> amostras;

    // Row `i` counted from the top.
    const unsigned char* linha(int i) const {
        return amostras.data() + static_cast<std::size_t>(altura - 1 - i) * passo;
    }
};

// The pages of a PDF rendered for printing, on the calling thread's MuPDF context (use one
// object on one thread). A page is rendered whole, as MuPDF's whole-page pixmap (its images'
// interpolation depends on where a drawing starts: bands rendered apart would differ from it by
// a level here and there), and handed over in bands.
class DocumentoRaster {
public:
    // Throws ErroRaster when the bytes are not a PDF MuPDF can open.
    explicit DocumentoRaster(std::span<const unsigned char> pdf);
    ~DocumentoRaster();
    DocumentoRaster(const DocumentoRaster&) = delete;
    DocumentoRaster& operator=(const DocumentoRaster&) = delete;

    int paginas() const;
    // Renders page `pagina` at `render_x` x `render_y` dpi, on white, in place of the page
    // rendered before; returns its size in pixels (the page's extent rounded outward). Throws
    // ErroRaster (out of memory included).
    std::pair<int, int> renderizar(int pagina, int render_x, int render_y, Cores cores);
    // Copies `area` (pixels of the page last rendered) into `saida`, whose memory is reused from
    // band to band. Throws ErroRaster when out of memory, std::out_of_range for an area outside
    // the page or before any page was rendered.
    void copiar_faixa(const Retangulo& area, ImagemFaixa& saida) const;

private:
    struct Dados;
    std::unique_ptr<Dados> d_;
};

} // namespace medifolha::saida
