#pragma once
// Helpers shared by the fuzz targets: a private scratch folder and reading a PDF back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace medifolha::fuzz {

// A folder of this process's own under $TMPDIR (or /tmp), made on first use and removed at
// exit, so that parallel jobs never share files and nothing lands in the working directory.
const std::string& pasta_temporaria();

// Writes `dados` to `caminho`, replacing it. Aborts on failure: a target that cannot write its
// input tests nothing.
void gravar_arquivo(const std::string& caminho, const std::uint8_t* dados, std::size_t tamanho);
void gravar_arquivo(const std::string& caminho, std::string_view dados);

// What MuPDF reads back from a PDF held in memory.
struct PdfLido {
    int paginas = 0;
    std::string texto; // structured text of the first page, UTF-8
    int avisos = 0;    // warnings MuPDF gave while opening and reading it
    std::string primeiro_aviso;
};

// Opens `pdf` as a viewer would and extracts its first page's text. Aborts if MuPDF cannot
// open it at all.
PdfLido ler_pdf(const std::vector<unsigned char>& pdf);

// Stops the process with a message: libFuzzer saves the input that got here.
[[noreturn]] void falha(std::string_view o_que);

} // namespace medifolha::fuzz

#define FUZZ_EXIGIR(condicao)                                                                      \
    do {                                                                                           \
        if (!(condicao))                                                                           \
            ::medifolha::fuzz::falha("falhou: " #condicao);                                        \
    } while (0)
