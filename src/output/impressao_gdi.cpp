// The GDI half of printing without a PDF program: the printer's own settings with A4 asked
// for, its resolution and printable area, and the bands drawn on its pages. What to draw and
// where is decided by output/raster.h.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <winspool.h>

#include "arquivo/erros.h"
#include "output/raster.h"
#include "output/spooler.h"
#include "output/textos.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace medifolha::saida {

namespace {

// "erro 1801: a impressora “X” não pôde ser aberta (the system's text)"; GDI's drawing calls
// often set no error number, and then the step says it alone.
ResultadoEnvio falha(DWORD codigo, std::string_view passo, const std::string& impressora) {
    const std::string causa = textos::com_impressora(passo, impressora);
    if (codigo == 0)
        return {false, causa};
    return {false, "erro " + std::to_string(codigo) + ": " +
                       arquivo::descrever_erro(causa, arquivo::texto_do_sistema_windows(codigo))};
}

class Impressora {
public:
    explicit Impressora(std::wstring& nome) {
        if (!OpenPrinterW(nome.data(), &h_, nullptr))
            h_ = nullptr;
    }
    ~Impressora() {
        if (h_)
            ClosePrinter(h_);
    }
    Impressora(const Impressora&) = delete;
    Impressora& operator=(const Impressora&) = delete;
    HANDLE h() const { return h_; }

    // The port the printer is on, for DeviceCapabilities; empty when the spooler does not say.
    std::wstring porta() const {
        DWORD necessario = 0;
        GetPrinterW(h_, 2, nullptr, 0, &necessario);
        if (necessario == 0)
            return {};
        std::vector<PRINTER_INFO_2W> info((necessario + sizeof(PRINTER_INFO_2W) - 1) /
                                          sizeof(PRINTER_INFO_2W));
        if (!GetPrinterW(h_, 2, reinterpret_cast<LPBYTE>(info.data()),
                         static_cast<DWORD>(info.size() * sizeof(PRINTER_INFO_2W)), &necessario) ||
            !info[0].pPortName)
            return {};
        return info[0].pPortName;
    }

private:
    HANDLE h_ = nullptr;
};

// The device context and the job open on it: a job not ended is taken out of the queue, so
// nothing half-sent is left there.
class Contexto {
public:
    explicit Contexto(HDC dc) : dc_(dc) {}
    ~Contexto() {
        if (documento_)
            AbortDoc(dc_);
        if (dc_)
            DeleteDC(dc_);
    }
    Contexto(const Contexto&) = delete;
    Contexto& operator=(const Contexto&) = delete;
    HDC dc() const { return dc_; }
    void documento_aberto(bool aberto) { documento_ = aberto; }

private:
    HDC dc_;
    bool documento_ = false;
};

// A bitmap's header with room for the 256 grays of an 8-bit one.
struct InfoBitmap {
    BITMAPINFOHEADER cabecalho;
    RGBQUAD paleta[256];
};

std::vector<unsigned char> ler_arquivo(const std::string& caminho) {
    std::ifstream f(std::filesystem::path(arquivo::utf16_de(caminho)), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

ResultadoEnvio imprimir(const Trabalho& trabalho, const std::string& impressora) {
    std::wstring nome = arquivo::utf16_de(impressora);
    const Impressora aberta(nome);
    if (!aberta.h())
        return falha(GetLastError(), textos::IMPRESSORA_NAO_ABRE, impressora);

    // The user's own settings for the printer (tray, quality, copies), with the paper set to
    // A4 portrait and the driver's scaling to 100 %: a queue whose paper is Letter would
    // otherwise cut the page's foot, and a form name or a custom size would win over A4.
    const LONG tamanho = DocumentPropertiesW(nullptr, aberta.h(), nome.data(), nullptr, nullptr, 0);
    if (tamanho <= 0)
        return falha(GetLastError(), textos::PAPEL_RECUSADO, impressora);
    std::vector<DEVMODEW> memoria((static_cast<std::size_t>(tamanho) + sizeof(DEVMODEW) - 1) /
                                  sizeof(DEVMODEW));
    DEVMODEW* modo = memoria.data();
    if (DocumentPropertiesW(nullptr, aberta.h(), nome.data(), modo, nullptr, DM_OUT_BUFFER) != IDOK)
        return falha(GetLastError(), textos::PAPEL_RECUSADO, impressora);
    modo->dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);
    modo->dmFields |= DM_PAPERSIZE | DM_ORIENTATION | DM_SCALE;
    modo->dmPaperSize = DMPAPER_A4;
    modo->dmOrientation = DMORIENT_PORTRAIT;
    modo->dmScale = 100;
    if (DocumentPropertiesW(nullptr, aberta.h(), nome.data(), modo, modo,
                            DM_IN_BUFFER | DM_OUT_BUFFER) != IDOK)
        return falha(GetLastError(), textos::PAPEL_RECUSADO, impressora);

    Contexto contexto(CreateDCW(L"WINSPOOL", nome.c_str(), nullptr, modo));
    HDC dc = contexto.dc();
    if (!dc)
        return falha(GetLastError(), textos::SEM_CONTEXTO, impressora);
    const Dispositivo dispositivo{
        GetDeviceCaps(dc, LOGPIXELSX),      GetDeviceCaps(dc, LOGPIXELSY),
        GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, PHYSICALOFFSETY),
        GetDeviceCaps(dc, HORZRES),         GetDeviceCaps(dc, VERTRES)};
    // A device that does not tell its resolution would get a blank sheet.
    if (dispositivo.dpi_x <= 0 || dispositivo.dpi_y <= 0)
        return falha(0, textos::SEM_CONTEXTO, impressora);
    const std::wstring porta = aberta.porta();
    const Cores cores = escolher_cores(DeviceCapabilitiesW(
        nome.c_str(), porta.empty() ? nullptr : porta.c_str(), DC_COLORDEVICE, nullptr, modo));
    const int render_x = resolucao_de_render(dispositivo.dpi_x);
    const int render_y = resolucao_de_render(dispositivo.dpi_y);

    // Opened before the job starts: a page that cannot be read never reaches the queue.
    const std::vector<unsigned char> lido =
        trabalho.pdf.empty() ? ler_arquivo(trabalho.arquivo) : std::vector<unsigned char>{};
    DocumentoRaster documento(trabalho.pdf.empty() ? lido : trabalho.pdf);
    const int paginas = documento.paginas();

    const std::wstring titulo =
        arquivo::utf16_de(trabalho.nome.empty() ? "Medifolha" : trabalho.nome);
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = titulo.c_str();
    if (StartDocW(dc, &info) <= 0)
        return falha(GetLastError(), textos::DOCUMENTO_NAO_INICIADO, impressora);
    contexto.documento_aberto(true);
    // The picture is never shrunk (it is rendered at most at the device's resolution): each
    // device pixel takes the nearest picture pixel, and lines stay sharp.
    SetStretchBltMode(dc, COLORONCOLOR);

    InfoBitmap bitmap{};
    bitmap.cabecalho.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.cabecalho.biPlanes = 1;
    bitmap.cabecalho.biCompression = BI_RGB;
    bitmap.cabecalho.biXPelsPerMeter = static_cast<LONG>(render_x * 10000 / 254);
    bitmap.cabecalho.biYPelsPerMeter = static_cast<LONG>(render_y * 10000 / 254);
    if (cores == Cores::Cinza) {
        bitmap.cabecalho.biBitCount = 8;
        bitmap.cabecalho.biClrUsed = 256;
        for (int i = 0; i < 256; ++i)
            bitmap.paleta[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i),
                                0};
    } else {
        bitmap.cabecalho.biBitCount = 24;
    }

    ImagemFaixa faixa;
    for (int p = 0; p < paginas; ++p) {
        const auto [largura, altura] = documento.renderizar(p, render_x, render_y, cores);
        if (StartPage(dc) <= 0)
            return falha(GetLastError(), textos::PAGINA_RECUSADA, impressora);
        for (const Faixa& f : planejar_faixas(dispositivo, render_x, render_y, largura, altura)) {
            documento.copiar_faixa(f.origem, faixa);
            bitmap.cabecalho.biWidth = faixa.largura;
            bitmap.cabecalho.biHeight = faixa.altura; // bottom row first
            bitmap.cabecalho.biSizeImage = static_cast<DWORD>(faixa.amostras.size());
            const int linhas = StretchDIBits(
                dc, f.destino.x, f.destino.y, f.destino.largura, f.destino.altura, 0, 0,
                faixa.largura, faixa.altura, faixa.amostras.data(),
                reinterpret_cast<const BITMAPINFO*>(&bitmap), DIB_RGB_COLORS, SRCCOPY);
            if (linhas == 0 || linhas == static_cast<int>(GDI_ERROR))
                return falha(GetLastError(), textos::IMAGEM_RECUSADA, impressora);
        }
        if (EndPage(dc) <= 0)
            return falha(GetLastError(), textos::PAGINA_RECUSADA, impressora);
    }
    if (EndDoc(dc) <= 0)
        return falha(GetLastError(), textos::DOCUMENTO_NAO_CONCLUIDO, impressora);
    contexto.documento_aberto(false);
    return {true, {}};
}

} // namespace

ResultadoEnvio imprimir_pelo_spooler(const Trabalho& trabalho, const std::string& impressora) {
    try {
        return imprimir(trabalho, impressora);
    } catch (const std::bad_alloc&) {
        return {false, std::string(textos::SEM_MEMORIA_PAGINA)};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

} // namespace medifolha::saida
