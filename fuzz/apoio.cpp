#include "apoio.h"

#include "mupdf/contexto.h"

#include <mupdf/fitz.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace medifolha::fuzz {

namespace {

class Pasta {
public:
    Pasta() {
        const char* tmp = std::getenv("TMPDIR");
        std::string modelo = std::string(tmp && *tmp ? tmp : "/tmp") + "/medifolha-fuzz-XXXXXX";
        if (!mkdtemp(modelo.data()))
            falha("não foi possível criar a pasta temporária");
        caminho_ = modelo;
    }
    ~Pasta() {
        std::error_code erro;
        std::filesystem::remove_all(caminho_, erro);
    }
    const std::string& caminho() const { return caminho_; }

private:
    std::string caminho_;
};

struct Avisos {
    int quantos = 0;
    char primeiro[256] = {};
};

void contar_aviso(void* arg, const char* mensagem) {
    auto* avisos = static_cast<Avisos*>(arg);
    if (avisos->quantos++ == 0)
        std::snprintf(avisos->primeiro, sizeof avisos->primeiro, "%s", mensagem);
}

void calar(void*, const char*) {}

} // namespace

const std::string& pasta_temporaria() {
    static const Pasta pasta;
    return pasta.caminho();
}

void gravar_arquivo(const std::string& caminho, const std::uint8_t* dados, std::size_t tamanho) {
    // A new file each time: ext4 flushes a file that is truncated and written again to disk
    // at close, which would make every input wait for the disk.
    ::unlink(caminho.c_str());
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        falha("não foi possível criar " + caminho);
    while (tamanho > 0) {
        const ssize_t n = ::write(fd, dados, tamanho);
        if (n <= 0) {
            ::close(fd);
            falha("não foi possível gravar " + caminho);
        }
        dados += n;
        tamanho -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        falha("não foi possível fechar " + caminho);
}

void gravar_arquivo(const std::string& caminho, std::string_view dados) {
    gravar_arquivo(caminho, reinterpret_cast<const std::uint8_t*>(dados.data()), dados.size());
}

PdfLido ler_pdf(const std::vector<unsigned char>& pdf) {
    fz_context* ctx = mupdf::contexto();
    Avisos avisos;
    fz_stream* fluxo = nullptr;
    fz_document* doc = nullptr;
    fz_page* pagina = nullptr;
    fz_stext_page* texto = nullptr;
    fz_buffer* buf = nullptr;
    int paginas = 0;
    mupdf::ErroCapturado erro;
    fz_var(fluxo);
    fz_var(doc);
    fz_var(pagina);
    fz_var(texto);
    fz_var(buf);
    fz_set_warning_callback(ctx, contar_aviso, &avisos);
    fz_try(ctx) {
        fluxo = fz_open_memory(ctx, pdf.data(), pdf.size());
        doc = fz_open_document_with_stream(ctx, "application/pdf", fluxo);
        paginas = fz_count_pages(ctx, doc);
        if (paginas > 0) {
            pagina = fz_load_page(ctx, doc, 0);
            texto = fz_new_stext_page_from_page(ctx, pagina, nullptr);
            buf = fz_new_buffer_from_stext_page(ctx, texto);
            fz_terminate_buffer(ctx, buf);
        }
    }
    fz_always(ctx) {
        fz_set_warning_callback(ctx, calar, nullptr);
        fz_drop_stext_page(ctx, texto);
        fz_drop_page(ctx, pagina);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, fluxo);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, buf);
        buf = nullptr;
        erro.capturar(ctx);
    }
    if (erro)
        falha("o MuPDF não abre o PDF produzido: " + erro.mensagem());

    PdfLido lido;
    lido.paginas = paginas;
    if (buf) {
        lido.texto = fz_string_from_buffer(ctx, buf);
        fz_drop_buffer(ctx, buf);
    }
    lido.avisos = avisos.quantos;
    lido.primeiro_aviso = avisos.primeiro;
    return lido;
}

void falha(std::string_view o_que) {
    std::fprintf(stderr, "==medifolha-fuzz== %.*s\n", static_cast<int>(o_que.size()), o_que.data());
    std::abort();
}

} // namespace medifolha::fuzz
