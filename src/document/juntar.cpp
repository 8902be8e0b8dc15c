// Joining finished PDF files into one: a patient's pages exported together.
#include "document/pagina.h"

#include "document/textos.h"
#include "mupdf/contexto.h"

#include <mupdf/pdf.h>

#include <QString>

#include <stdexcept>

namespace medifolha::documento {

std::vector<unsigned char> juntar_pdfs(const std::vector<std::vector<unsigned char>>& pdfs) {
    fz_context* ctx = mupdf::contexto();
    pdf_document* destino = nullptr;
    pdf_document* origem = nullptr;
    pdf_graft_map* mapa = nullptr;
    fz_stream* fluxo = nullptr;
    fz_buffer* saida = nullptr;
    fz_output* out = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(destino);
    fz_var(origem);
    fz_var(mapa);
    fz_var(fluxo);
    fz_var(saida);
    fz_var(out);
    fz_try(ctx) {
        destino = pdf_create_document(ctx);
        for (const auto& pdf : pdfs) {
            fluxo = fz_open_memory(ctx, pdf.data(), pdf.size());
            origem = pdf_open_document_with_stream(ctx, fluxo);
            mapa = pdf_new_graft_map(ctx, destino);
            const int paginas = pdf_count_pages(ctx, origem);
            for (int i = 0; i < paginas; ++i)
                pdf_graft_mapped_page(ctx, mapa, -1, origem, i);
            pdf_drop_graft_map(ctx, mapa);
            mapa = nullptr;
            pdf_drop_document(ctx, origem);
            origem = nullptr;
            fz_drop_stream(ctx, fluxo);
            fluxo = nullptr;
        }
        pdf_write_options opcoes = pdf_default_write_options;
        opcoes.do_compress = 1;
        opcoes.do_garbage = 1;
        saida = fz_new_buffer(ctx, 64 * 1024);
        out = fz_new_output_with_buffer(ctx, saida);
        pdf_write_document(ctx, destino, out, &opcoes);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        pdf_drop_graft_map(ctx, mapa);
        pdf_drop_document(ctx, origem);
        fz_drop_stream(ctx, fluxo);
        pdf_drop_document(ctx, destino);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, saida);
        saida = nullptr;
        erro.capturar(ctx);
    }
    if (erro)
        throw std::runtime_error(
            QString::fromUtf8(textos::erro_juntar.data(),
                              static_cast<qsizetype>(textos::erro_juntar.size()))
                .arg(QString::fromStdString(erro.mensagem()))
                .toStdString());
    unsigned char* dados = nullptr;
    const size_t tamanho = fz_buffer_storage(ctx, saida, &dados);
    std::vector<unsigned char> pdf(dados, dados + tamanho);
    fz_drop_buffer(ctx, saida);
    return pdf;
}

} // namespace medifolha::documento
