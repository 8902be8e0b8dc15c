#include "support/leitor_pdf.h"

#include "mupdf/contexto.h"

#include <mupdf/pdf.h>

#include <QString>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace medifolha::teste {

QByteArray pdf_de_objetos(const std::vector<QByteArray>& objetos) {
    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> posicoes;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        posicoes.push_back(pdf.size());
        pdf += QByteArray::number(static_cast<qulonglong>(i + 1)) + " 0 obj\n" + objetos[i] +
               "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    const QByteArray quantos = QByteArray::number(static_cast<qulonglong>(objetos.size() + 1));
    pdf += "xref\n0 " + quantos + "\n0000000000 65535 f \n";
    for (const qsizetype p : posicoes)
        pdf += QByteArray::number(p).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + quantos + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

using mupdf::contexto;
using mupdf::ErroCapturado;

namespace {

// Device that writes down each call a page makes. Its callbacks only append to a C++
// vector; no MuPDF call in them throws.
struct Gravador {
    fz_device base;
    std::vector<Marca>* marcas;
    float altura;
};

Retangulo para_pdf(fz_rect r, float altura) {
    return {r.x0, altura - r.y1, r.x1 - r.x0, r.y1 - r.y0};
}

Gravador* gravador(fz_device* dev) {
    return reinterpret_cast<Gravador*>(dev);
}

void contar_ponto(fz_context*, void* arg, float, float) {
    ++*static_cast<int*>(arg);
}
void contar_curva(fz_context*, void* arg, float, float, float, float, float, float) {
    ++*static_cast<int*>(arg);
}
void fechar(fz_context*, void*) {}

int pontos(fz_context* ctx, const fz_path* path) {
    fz_path_walker andar = {};
    andar.moveto = contar_ponto;
    andar.lineto = contar_ponto;
    andar.curveto = contar_curva;
    andar.closepath = fechar;
    int n = 0;
    fz_walk_path(ctx, path, &andar, &n);
    return n;
}

Marca marca_de_caminho(fz_context* ctx, Gravador* g, Marca::Tipo tipo, const fz_path* path,
                       const fz_stroke_state* traco, fz_matrix ctm, fz_colorspace* cs,
                       const float* cor, float alpha) {
    Marca m;
    m.tipo = tipo;
    // The path's own extent, without the line width.
    m.caixa = para_pdf(fz_bound_path(ctx, path, nullptr, ctm), g->altura);
    m.espessura = traco ? traco->linewidth : 0;
    m.opacidade = alpha;
    m.cor.assign(cor, cor + fz_colorspace_n(ctx, cs));
    m.pontos = pontos(ctx, path);
    return m;
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
               fz_colorspace* cs, const float* cor, float alpha, fz_color_params) {
    auto* g = gravador(dev);
    g->marcas->push_back(
        marca_de_caminho(ctx, g, Marca::Preenchimento, path, nullptr, ctm, cs, cor, alpha));
}

void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* traco,
                 fz_matrix ctm, fz_colorspace* cs, const float* cor, float alpha, fz_color_params) {
    auto* g = gravador(dev);
    g->marcas->push_back(
        marca_de_caminho(ctx, g, Marca::Contorno, path, traco, ctm, cs, cor, alpha));
}

void fill_text(fz_context* ctx, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace* cs,
               const float* cor, float alpha, fz_color_params) {
    Marca m;
    m.tipo = Marca::Texto;
    m.opacidade = alpha;
    m.cor.assign(cor, cor + fz_colorspace_n(ctx, cs));
    gravador(dev)->marcas->push_back(m);
}

void fill_image(fz_context*, fz_device* dev, fz_image* imagem, fz_matrix ctm, float alpha,
                fz_color_params) {
    auto* g = gravador(dev);
    Marca m;
    m.tipo = Marca::Imagem;
    m.caixa = para_pdf(fz_transform_rect(fz_unit_rect, ctm), g->altura);
    m.opacidade = alpha;
    m.imagem_com_mascara = imagem->mask != nullptr;
    g->marcas->push_back(m);
}

void outra(fz_device* dev) {
    Marca m;
    m.tipo = Marca::Outra;
    gravador(dev)->marcas->push_back(m);
}
void stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix,
                 fz_colorspace*, const float*, float, fz_color_params) {
    outra(dev);
}
void fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) {
    outra(dev);
}
void fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*,
                     const float*, float, fz_color_params) {
    outra(dev);
}

std::string utf8(int c) {
    const char32_t u = static_cast<char32_t>(c);
    return QString::fromUcs4(&u, 1).toStdString();
}

} // namespace

PdfLido::PdfLido(const QByteArray& pdf, int indice) : bytes_(pdf) {
    fz_context* ctx = contexto();
    fz_stream* fluxo = nullptr;
    fz_document* doc = nullptr;
    fz_page* pagina = nullptr;
    ErroCapturado erro;
    fz_var(fluxo);
    fz_var(doc);
    fz_var(pagina);
    fz_try(ctx) {
        fluxo = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes_.constData()),
                               static_cast<size_t>(bytes_.size()));
        doc = fz_open_document_with_stream(ctx, "application/pdf", fluxo);
        pagina = fz_load_page(ctx, doc, indice);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, fluxo);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, pagina);
        fz_drop_document(ctx, doc);
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    doc_ = doc;
    pagina_ = pagina;
}

QByteArray PdfLido::fluxo_conteudo() const {
    fz_context* ctx = contexto();
    fz_buffer* buf = nullptr;
    ErroCapturado erro;
    fz_var(buf);
    fz_try(ctx) {
        pdf_obj* pagina = pdf_page_from_fz_page(ctx, pagina_)->obj;
        buf = pdf_load_stream(ctx, pdf_dict_get(ctx, pagina, PDF_NAME(Contents)));
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    unsigned char* dados = nullptr;
    const size_t n = fz_buffer_storage(ctx, buf, &dados);
    QByteArray saida(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(n));
    fz_drop_buffer(ctx, buf);
    return saida;
}

PdfLido::~PdfLido() {
    fz_drop_page(contexto(), pagina_);
    fz_drop_document(contexto(), doc_);
}

int PdfLido::paginas() const {
    fz_context* ctx = contexto();
    int n = 0;
    ErroCapturado erro;
    fz_try(ctx) {
        n = fz_count_pages(ctx, doc_);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return n;
}

Retangulo PdfLido::mediabox() const {
    fz_context* ctx = contexto();
    fz_rect r = fz_empty_rect;
    ErroCapturado erro;
    fz_try(ctx) {
        pdf_obj* pagina = pdf_page_from_fz_page(ctx, pagina_)->obj;
        r = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, pagina, PDF_NAME(MediaBox)));
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
}

std::vector<TextoLido> PdfLido::textos() const {
    fz_context* ctx = contexto();
    fz_stext_page* stext = nullptr;
    ErroCapturado erro;
    fz_stext_options opcoes = {};
    opcoes.flags = FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES | FZ_STEXT_PRESERVE_SPANS;
    fz_var(stext);
    fz_try(ctx) {
        stext = fz_new_stext_page_from_page(ctx, pagina_, &opcoes);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();

    const float altura = stext->mediabox.y1 - stext->mediabox.y0;
    std::vector<TextoLido> textos;
    for (fz_stext_block* b = stext->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            if (!l->first_char)
                continue;
            TextoLido t;
            t.x = l->first_char->origin.x;
            t.y = altura - l->first_char->origin.y;
            t.fim = l->last_char->quad.lr.x;
            t.fonte = fz_font_name(ctx, l->first_char->font);
            t.tamanho = l->first_char->size;
            t.cor = static_cast<unsigned>(l->first_char->color);
            for (fz_stext_char* c = l->first_char; c; c = c->next)
                t.texto += utf8(c->c);
            textos.push_back(t);
        }
    }
    fz_drop_stext_page(ctx, stext);
    return textos;
}

std::vector<Marca> PdfLido::marcas() const {
    fz_context* ctx = contexto();
    std::vector<Marca> marcas;
    fz_device* dev = nullptr;
    ErroCapturado erro;
    fz_var(dev);
    fz_try(ctx) {
        Gravador* g = fz_new_derived_device(ctx, Gravador);
        dev = &g->base;
        g->marcas = &marcas;
        g->altura = fz_bound_page(ctx, pagina_).y1;
        dev->fill_path = fill_path;
        dev->stroke_path = stroke_path;
        dev->fill_text = fill_text;
        dev->stroke_text = stroke_text;
        dev->fill_shade = fill_shade;
        dev->fill_image = fill_image;
        dev->fill_image_mask = fill_image_mask;
        fz_run_page(ctx, pagina_, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return marcas;
}

std::vector<FonteLida> PdfLido::fontes() const {
    fz_context* ctx = contexto();
    ErroCapturado erro;
    pdf_obj* dic = nullptr;
    fz_try(ctx) {
        pdf_obj* pagina = pdf_page_from_fz_page(ctx, pagina_)->obj;
        dic =
            pdf_dict_getp(ctx, pdf_dict_get_inheritable(ctx, pagina, PDF_NAME(Resources)), "Font");
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();

    // Plain lookups of objects already in memory: they do not throw.
    std::vector<FonteLida> fontes;
    for (int i = 0; i < pdf_dict_len(ctx, dic); ++i) {
        pdf_obj* f = pdf_dict_get_val(ctx, dic, i);
        FonteLida lida;
        lida.nome = pdf_to_name(ctx, pdf_dict_get_key(ctx, dic, i));
        lida.subtipo = pdf_to_name(ctx, pdf_dict_get(ctx, f, PDF_NAME(Subtype)));
        lida.base = pdf_to_name(ctx, pdf_dict_get(ctx, f, PDF_NAME(BaseFont)));
        lida.codificacao = pdf_to_name(ctx, pdf_dict_get(ctx, f, PDF_NAME(Encoding)));
        lida.descritor = pdf_dict_get(ctx, f, PDF_NAME(FontDescriptor)) != nullptr;
        fontes.push_back(lida);
    }
    return fontes;
}

std::vector<std::pair<std::string, bool>> PdfLido::imagens() const {
    fz_context* ctx = contexto();
    ErroCapturado erro;
    pdf_obj* dic = nullptr;
    fz_try(ctx) {
        pdf_obj* pagina = pdf_page_from_fz_page(ctx, pagina_)->obj;
        dic = pdf_dict_getp(ctx, pdf_dict_get_inheritable(ctx, pagina, PDF_NAME(Resources)),
                            "XObject");
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();

    std::vector<std::pair<std::string, bool>> imagens;
    for (int i = 0; i < pdf_dict_len(ctx, dic); ++i) {
        pdf_obj* im = pdf_dict_get_val(ctx, dic, i);
        imagens.emplace_back(pdf_to_name(ctx, pdf_dict_get(ctx, im, PDF_NAME(Filter))),
                             pdf_dict_get(ctx, im, PDF_NAME(SMask)) != nullptr);
    }
    return imagens;
}

QImage PdfLido::renderizar(double escala) const {
    fz_context* ctx = contexto();
    fz_pixmap* pix = nullptr;
    ErroCapturado erro;
    fz_var(pix);
    fz_try(ctx) {
        pix =
            fz_new_pixmap_from_page(ctx, pagina_, fz_scale(escala, escala), fz_device_rgb(ctx), 0);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    QImage imagem(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix),
                  fz_pixmap_height(ctx, pix), static_cast<qsizetype>(fz_pixmap_stride(ctx, pix)),
                  QImage::Format_RGB888);
    QImage copia = imagem.copy();
    fz_drop_pixmap(ctx, pix);
    return copia;
}

namespace {

// Copies an 8-bit pixmap of one channel (grey, or a mask's alpha) or of RGB into a QImage.
QImage de_pixmap(fz_context* ctx, fz_pixmap* pix) {
    const int n = fz_pixmap_components(ctx, pix);
    const QImage::Format formato = n == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    if ((n == 3 && fz_pixmap_alpha(ctx, pix)) || (n != 1 && n != 3))
        throw std::runtime_error("unexpected pixmap layout");
    return QImage(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix),
                  fz_pixmap_height(ctx, pix), static_cast<qsizetype>(fz_pixmap_stride(ctx, pix)),
                  formato)
        .copy();
}

} // namespace

std::pair<qint64, qint64> PdfLido::bytes_da_imagem() const {
    fz_context* ctx = contexto();
    ErroCapturado erro;
    std::pair<qint64, qint64> bytes{0, 0};
    fz_buffer* cor = nullptr;
    fz_buffer* mascara = nullptr;
    fz_var(cor);
    fz_var(mascara);
    fz_try(ctx) {
        pdf_obj* pagina = pdf_page_from_fz_page(ctx, pagina_)->obj;
        pdf_obj* xobjetos = pdf_dict_getp(
            ctx, pdf_dict_get_inheritable(ctx, pagina, PDF_NAME(Resources)), "XObject");
        if (pdf_dict_len(ctx, xobjetos) != 1)
            fz_throw(ctx, FZ_ERROR_GENERIC, "expected exactly one image");
        pdf_obj* imagem = pdf_dict_get_val(ctx, xobjetos, 0);
        cor = pdf_load_raw_stream(ctx, imagem);
        bytes.first = static_cast<qint64>(cor->len);
        if (pdf_obj* smask = pdf_dict_get(ctx, imagem, PDF_NAME(SMask))) {
            mascara = pdf_load_raw_stream(ctx, smask);
            bytes.second = static_cast<qint64>(mascara->len);
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, cor);
        fz_drop_buffer(ctx, mascara);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return bytes;
}

std::pair<QImage, QImage> PdfLido::decodificar_imagem() const {
    fz_context* ctx = contexto();
    fz_image* imagem = nullptr;
    fz_pixmap* cor = nullptr;
    fz_pixmap* mascara = nullptr;
    ErroCapturado erro;
    fz_var(imagem);
    fz_var(cor);
    fz_var(mascara);
    fz_try(ctx) {
        pdf_obj* pagina = pdf_page_from_fz_page(ctx, pagina_)->obj;
        pdf_obj* xobjetos = pdf_dict_getp(
            ctx, pdf_dict_get_inheritable(ctx, pagina, PDF_NAME(Resources)), "XObject");
        if (pdf_dict_len(ctx, xobjetos) != 1)
            fz_throw(ctx, FZ_ERROR_GENERIC, "expected exactly one image");
        imagem = pdf_load_image(ctx, pdf_document_from_fz_document(ctx, doc_),
                                pdf_dict_get_val(ctx, xobjetos, 0));
        cor = fz_get_pixmap_from_image(ctx, imagem, nullptr, nullptr, nullptr, nullptr);
        if (imagem->mask)
            mascara =
                fz_get_pixmap_from_image(ctx, imagem->mask, nullptr, nullptr, nullptr, nullptr);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, imagem);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, cor);
        fz_drop_pixmap(ctx, mascara);
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    std::pair<QImage, QImage> resultado;
    try {
        resultado.first = de_pixmap(ctx, cor);
        if (mascara)
            resultado.second = de_pixmap(ctx, mascara);
    } catch (...) {
        fz_drop_pixmap(ctx, cor);
        fz_drop_pixmap(ctx, mascara);
        throw;
    }
    fz_drop_pixmap(ctx, cor);
    fz_drop_pixmap(ctx, mascara);
    return resultado;
}

QRgb pixel_em(const QImage& imagem, double escala, double x, double y) {
    const double altura = 841.8898; // A4, the only page size written
    const int px = static_cast<int>(std::floor(x * escala));
    const int py = static_cast<int>(std::floor((altura - y) * escala));
    if (!imagem.valid(px, py))
        throw std::out_of_range("point outside the rendered page");
    return imagem.pixel(px, py);
}

} // namespace medifolha::teste
