#include "document/pagina.h"

#include "arquivo/arquivo.h"
#include "arquivo/erros.h"
#include "document/imagem.h"
#include "document/leiaute.h"
#include "document/modelo.h"
#include "document/quebra.h"
#include "document/textos.h"
#include "document/tipos.h"
#include "document/winansi.h"
#include "mupdf/contexto.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

namespace medifolha::documento {

namespace {

using namespace leiaute;

// Resource names used in the content stream.
constexpr const char* FONTE_NORMAL = "F1";  // Helvetica
constexpr const char* FONTE_NEGRITO = "F2"; // Helvetica-Bold
constexpr const char* IMAGEM_LOGO = "Im1";
constexpr const char* IMAGEM_MARCA = "Im2";
constexpr const char* ESTADO_MARCA = "GS1";

// Builds the page's content stream. Numbers are written by std::to_chars, which ignores the
// C locale that Qt sets from the environment (a decimal comma would break the stream).
class FluxoDeConteudo {
public:
    FluxoDeConteudo& num(double v) {
        char buf[32];
        auto [fim, erro] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
        std::string_view s(buf, static_cast<size_t>(fim - buf));
        if (erro != std::errc())
            s = "0";
        while (s.find('.') != s.npos && (s.back() == '0' || s.back() == '.'))
            s.remove_suffix(1);
        if (s == "-0")
            s = "0";
        texto_ += s;
        texto_ += ' ';
        return *this;
    }
    FluxoDeConteudo& nome(const char* n) {
        texto_ += '/';
        texto_ += n;
        texto_ += ' ';
        return *this;
    }
    // A literal string in WinAnsiEncoding bytes, escaped.
    FluxoDeConteudo& cadeia(std::string_view bytes) {
        texto_ += '(';
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (ch == '(' || ch == ')' || ch == '\\') {
                texto_ += '\\';
                texto_ += ch;
            } else if (b < 0x20 || b == 0x7F) {
                const char octal[] = {'\\', char('0' + (b >> 6)), char('0' + ((b >> 3) & 7)),
                                      char('0' + (b & 7))};
                texto_.append(octal, sizeof octal);
            } else {
                texto_ += ch;
            }
        }
        texto_ += ") ";
        return *this;
    }
    FluxoDeConteudo& op(std::string_view o) {
        texto_ += o;
        texto_ += '\n';
        return *this;
    }
    const std::string& texto() const { return texto_; }

private:
    std::string texto_;
};

Caixa encaixar(const Caixa& caixa, const ImagemPronta& imagem, bool centrada) {
    return encaixar(caixa, imagem.largura(), imagem.altura(), centrada);
}

void desenhar_imagem(FluxoDeConteudo& c, const Caixa& onde, const ImagemPronta& imagem,
                     const char* nome) {
    for (const double v :
         imagem.orientacao().matriz_na_pagina(onde.x, onde.y, onde.largura, onde.altura))
        c.num(v);
    c.op("cm");
    c.nome(nome).op("Do");
}

void desenhar_winansi(FluxoDeConteudo& c, const char* fonte, double tamanho, Ponto onde,
                      std::string_view winansi) {
    c.op("BT").nome(fonte).num(tamanho).op("Tf");
    c.num(onde.x).num(onde.y).op("Td");
    c.cadeia(winansi).op("Tj");
    c.op("ET");
}

void desenhar_texto(FluxoDeConteudo& c, const char* fonte, double tamanho, Ponto onde,
                    std::string_view utf8) {
    desenhar_winansi(c, fonte, tamanho, onde, para_winansi(utf8));
}

// The body as one text block: a line under the other by the leading; an empty line only moves
// down.
void desenhar_corpo(FluxoDeConteudo& c, const Elemento& e, const std::vector<std::string>& linhas) {
    if (linhas.empty())
        return;
    c.op("BT").nome(e.negrito ? FONTE_NEGRITO : FONTE_NORMAL).num(e.tamanho).op("Tf");
    c.num(e.entrelinha).op("TL");
    c.num(e.onde.x).num(e.onde.y).op("Td");
    for (size_t i = 0; i < linhas.size(); ++i) {
        if (i > 0)
            c.op("T*");
        if (!linhas[i].empty())
            c.cadeia(para_winansi(linhas[i])).op("Tj");
    }
    c.op("ET");
}

// Draws the sheet's elements in order. The line width is set where it changes: by the frame,
// and by a line drawn thinner or thicker than the one before it.
class Desenhista {
public:
    Desenhista(FluxoDeConteudo& c, const ModeloFolha& modelo, const ConteudoPagina& d,
               const Caixa* logo)
        : c_(c), modelo_(modelo), d_(d), logo_(logo) {}

    void elemento(const Elemento& e) {
        switch (e.desenho) {
        case Desenho::Moldura:
            // Set outside any q ... Q: the lines drawn after the frame keep this width.
            espessura(e.espessura, true);
            c_.num(e.caixa.x)
                .num(e.caixa.y)
                .num(e.caixa.largura)
                .num(e.caixa.altura)
                .op("re")
                .op("S");
            return;
        case Desenho::Traco:
            espessura(e.espessura, false);
            c_.num(e.onde.x).num(e.onde.y).op("m");
            c_.num(e.ate.x).num(e.ate.y).op("l").op("S");
            return;
        case Desenho::Corpo:
            desenhar_corpo(c_, e, textos_do_elemento(e, d_));
            return;
        case Desenho::Texto:
        case Desenho::Rodape:
            break;
        }
        for (const LinhaDesenhada& l : linhas_desenhadas(modelo_, e, d_, logo_))
            desenhar_winansi(c_, e.negrito ? FONTE_NEGRITO : FONTE_NORMAL, l.tamanho, l.onde,
                             l.winansi);
    }

private:
    void espessura(double largura, bool sempre) {
        if (largura <= 0 || (!sempre && largura == atual_))
            return;
        c_.num(largura).op("w");
        atual_ = largura;
    }

    FluxoDeConteudo& c_;
    const ModeloFolha& modelo_;
    const ConteudoPagina& d_;
    const Caixa* logo_; // the drawn logo's box, which the texts keep clear of
    double atual_ = 1;  // PDF's initial line width
};

std::string desenhar_pagina(const ModeloFolha& modelo, const ConteudoPagina& d,
                            const ImagemPronta* logo, const ImagemPronta* marca) {
    FluxoDeConteudo c;
    std::optional<Caixa> caixa_logo;
    if (logo) {
        caixa_logo = encaixar(modelo.caixa_logo, *logo, false);
        c.op("q");
        desenhar_imagem(c, *caixa_logo, *logo, IMAGEM_LOGO);
        c.op("Q");
    }
    if (marca) {
        // The opacity stays inside q ... Q so that nothing drawn later is faint.
        c.op("q").nome(ESTADO_MARCA).op("gs");
        desenhar_imagem(c, encaixar(modelo.caixa_marca, *marca, true), *marca, IMAGEM_MARCA);
        c.op("Q");
    }
    Desenhista desenhista(c, modelo, d, caixa_logo ? &*caixa_logo : nullptr);
    for (const Elemento& e : modelo.elementos)
        desenhista.elemento(e);
    return c.texto();
}

// Marks a copy in the top right corner; drawn last, so the rest of the page is the same in
// both copies.
std::string desenhar_via(std::string pagina, const ModeloFolha& modelo, std::string_view via) {
    FluxoDeConteudo c;
    const double largura = largura_texto(para_winansi(via), true, modelo.tamanho_via);
    desenhar_texto(c, FONTE_NEGRITO, modelo.tamanho_via,
                   {modelo.fim_via.x - largura, modelo.fim_via.y}, via);
    return pagina + c.texto();
}

struct LiberaBuffer {
    void operator()(fz_buffer* b) const { fz_drop_buffer(mupdf::contexto(), b); }
};

// The page object, as pdf_add_page makes it. That function drops the page twice when memory
// runs out half-way (a crash or a corrupted heap later), so the dictionary is built here, with
// one owner at every step. A MuPDF step: call it inside fz_try.
pdf_obj* adicionar_pagina(fz_context* ctx, pdf_document* doc, pdf_obj* recursos, fz_buffer* fluxo) {
    pdf_obj* pagina = nullptr;
    pdf_obj* referencia = nullptr;
    fz_var(pagina);
    fz_var(referencia);
    fz_try(ctx) {
        pagina = pdf_new_dict(ctx, doc, 5);
        pdf_dict_put(ctx, pagina, PDF_NAME(Type), PDF_NAME(Page));
        pdf_dict_put_rect(ctx, pagina, PDF_NAME(MediaBox),
                          fz_make_rect(0, 0, static_cast<float>(LARGURA_PAGINA),
                                       static_cast<float>(ALTURA_PAGINA)));
        pdf_dict_put_int(ctx, pagina, PDF_NAME(Rotate), 0);
        pdf_dict_put(ctx, pagina, PDF_NAME(Resources), recursos);
        // Drops the new stream's reference even when it fails.
        pdf_dict_put_drop(ctx, pagina, PDF_NAME(Contents),
                          pdf_add_stream(ctx, doc, fluxo, nullptr, 0));
        referencia = pdf_add_object(ctx, doc, pagina);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, pagina);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return referencia;
}

// The two fonts in the shared resources. A MuPDF step: call it inside fz_try.
void adicionar_fontes(fz_context* ctx, pdf_document* doc, pdf_obj* recursos) {
    fz_font* helvetica = nullptr;
    fz_font* negrito = nullptr;
    fz_var(helvetica);
    fz_var(negrito);
    fz_try(ctx) {
        helvetica = fz_new_base14_font(ctx, "Helvetica");
        negrito = fz_new_base14_font(ctx, "Helvetica-Bold");
        pdf_obj* fontes = pdf_dict_put_dict(ctx, recursos, PDF_NAME(Font), 2);
        pdf_dict_puts_drop(ctx, fontes, FONTE_NORMAL,
                           pdf_add_simple_font(ctx, doc, helvetica, PDF_SIMPLE_ENCODING_LATIN));
        pdf_dict_puts_drop(ctx, fontes, FONTE_NEGRITO,
                           pdf_add_simple_font(ctx, doc, negrito, PDF_SIMPLE_ENCODING_LATIN));
    }
    fz_always(ctx) {
        fz_drop_font(ctx, negrito);
        fz_drop_font(ctx, helvetica);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// The images and the watermark's opacity in the shared resources. Every object made here goes
// straight into a dictionary that owns it. A MuPDF step: call it inside fz_try.
void adicionar_imagens(fz_context* ctx, pdf_document* doc, pdf_obj* recursos,
                       const ImagemPronta* logo, const ImagemPronta* marca) {
    if (logo || marca) {
        pdf_obj* imagens = pdf_dict_put_dict(ctx, recursos, PDF_NAME(XObject), 2);
        if (logo)
            pdf_dict_puts_drop(ctx, imagens, IMAGEM_LOGO, logo->copiar_para(ctx, doc));
        // The same file as logo and watermark is stored once.
        if (marca)
            pdf_dict_puts_drop(ctx, imagens, IMAGEM_MARCA,
                               marca == logo
                                   ? pdf_keep_obj(ctx, pdf_dict_gets(ctx, imagens, IMAGEM_LOGO))
                                   : marca->copiar_para(ctx, doc));
    }
    if (marca) {
        pdf_obj* estados = pdf_dict_put_dict(ctx, recursos, PDF_NAME(ExtGState), 1);
        pdf_obj* estado = pdf_dict_puts_dict(ctx, estados, ESTADO_MARCA, 2);
        pdf_dict_put(ctx, estado, PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_real(ctx, estado, PDF_NAME(ca), OPACIDADE_MARCA);
    }
}

// One more page at the end of the document, drawing `conteudo` on the shared resources.
// A MuPDF step: call it inside fz_try.
void inserir_pagina(fz_context* ctx, pdf_document* doc, pdf_obj* recursos,
                    const std::string& conteudo) {
    fz_buffer* fluxo = nullptr;
    pdf_obj* pagina = nullptr;
    fz_var(fluxo);
    fz_var(pagina);
    fz_try(ctx) {
        fluxo = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(conteudo.data()), conteudo.size());
        pagina = adicionar_pagina(ctx, doc, recursos, fluxo);
        pdf_insert_page(ctx, doc, -1, pagina);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, pagina);
        fz_drop_buffer(ctx, fluxo);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// The finished file's bytes, in a buffer the caller drops. A MuPDF step: call it inside fz_try.
fz_buffer* gravar_em_memoria(fz_context* ctx, pdf_document* doc) {
    pdf_write_options opcoes = pdf_default_write_options;
    opcoes.do_compress = 1;
    opcoes.do_garbage = 1;
    fz_buffer* saida = nullptr;
    fz_output* out = nullptr;
    fz_var(saida);
    fz_var(out);
    fz_try(ctx) {
        saida = fz_new_buffer(ctx, 16 * 1024);
        out = fz_new_output_with_buffer(ctx, saida);
        pdf_write_document(ctx, doc, out, &opcoes);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, saida);
        fz_rethrow(ctx);
    }
    return saida;
}

// One page per content stream, all on the same resources.
std::vector<unsigned char> escrever_documento(const std::vector<std::string>& conteudos,
                                              const ImagemPronta* logo, const ImagemPronta* marca) {
    fz_context* ctx = mupdf::contexto();
    pdf_document* doc = nullptr;
    pdf_obj* recursos = nullptr;
    fz_buffer* saida = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(doc);
    fz_var(recursos);
    fz_var(saida);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        recursos = pdf_new_dict(ctx, doc, 3);
        adicionar_fontes(ctx, doc, recursos);
        adicionar_imagens(ctx, doc, recursos, logo, marca);
        for (const std::string& conteudo : conteudos)
            inserir_pagina(ctx, doc, recursos, conteudo);
        saida = gravar_em_memoria(ctx, doc);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, recursos);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();

    const std::unique_ptr<fz_buffer, LiberaBuffer> guarda(saida);
    unsigned char* dados = nullptr;
    const size_t tamanho = fz_buffer_storage(ctx, saida, &dados);
    return std::vector<unsigned char>(dados, dados + tamanho);
}

// The images of the page composed last, kept to tell whether the next page draws others.
// Per thread, like the cache they come from, and made after the context, which outlives them.
struct ImagensDaPagina {
    std::shared_ptr<const ImagemPronta> logo, marca;
};
ImagensDaPagina& ultima_pagina() {
    mupdf::contexto();
    thread_local ImagensDaPagina imagens;
    return imagens;
}

// The line of a signed page, centred under the sheet's frame (the page's foot when it has
// none); drawn last, so the rest of the page is the same as unsigned.
std::string desenhar_linha_assinada(std::string pagina, const ModeloFolha& modelo) {
    Ponto centro{LARGURA_PAGINA / 2, DISTANCIA_LINHA_ASSINADA};
    for (const Elemento& e : modelo.elementos) {
        if (e.desenho == Desenho::Moldura) {
            centro = {e.caixa.x + e.caixa.largura / 2, e.caixa.y - DISTANCIA_LINHA_ASSINADA};
            break;
        }
    }
    const std::string winansi = para_winansi(textos::linha_assinada);
    const double largura = largura_texto(winansi, false, TAMANHO_LINHA_ASSINADA);
    FluxoDeConteudo c;
    desenhar_winansi(c, FONTE_NORMAL, TAMANHO_LINHA_ASSINADA, {centro.x - largura / 2, centro.y},
                     winansi);
    return pagina + c.texto();
}

} // namespace

bool imagens_a_preparar(const std::string& logo_path, const std::string& watermark_path) {
    const ImagensDaPagina& ultima = ultima_pagina();
    const auto outra = [](const std::string& caminho, const Caixa& caixa,
                          const std::shared_ptr<const ImagemPronta>& antes) {
        if (!existe(caminho))
            return false; // no image: nothing to decode
        const auto pronta = imagem_em_cache(caminho, caixa.largura, caixa.altura);
        return !pronta || pronta != antes;
    };
    // Every kind's images take boxes of the same size.
    const ModeloFolha& modelo = modelo_da_folha("");
    return outra(logo_path, modelo.caixa_logo, ultima.logo) ||
           outra(watermark_path, modelo.caixa_marca, ultima.marca);
}

std::vector<ImagemDaPagina> imagens_por_preparar(const ConteudoPagina& conteudo) {
    std::vector<ImagemDaPagina> faltam;
    const ModeloFolha& modelo = modelo_da_folha(conteudo.tipo_receita);
    const ImagemDaPagina imagens[] = {
        {ImagemDaPagina::Papel::Logo, conteudo.logo_path, modelo.caixa_logo.largura,
         modelo.caixa_logo.altura},
        {ImagemDaPagina::Papel::Marca, conteudo.watermark_path, modelo.caixa_marca.largura,
         modelo.caixa_marca.altura},
    };
    for (const ImagemDaPagina& i : imagens)
        if (!imagem_disponivel(i.caminho, i.caixa_largura, i.caixa_altura))
            faltam.push_back(i);
    return faltam;
}

std::vector<unsigned char> compor_pagina(const ConteudoPagina& conteudo, std::string* falha_logo) {
    if (falha_logo)
        falha_logo->clear();
    const TipoDocumento& tipo = tipo_de_documento(conteudo.tipo_receita);
    const ModeloFolha& modelo = *tipo.modelo;
    std::shared_ptr<const ImagemPronta> logo;
    if (conteudo.logo_bytes || existe(conteudo.logo_path)) {
        try {
            logo =
                conteudo.logo_bytes
                    ? carregar_imagem_de_bytes(conteudo.logo_path, *conteudo.logo_bytes,
                                               modelo.caixa_logo.largura, modelo.caixa_logo.altura)
                    : carregar_imagem(conteudo.logo_path, modelo.caixa_logo.largura,
                                      modelo.caixa_logo.altura);
        } catch (const std::exception& e) {
            std::cout << textos::erro_logo << arquivo::em_uma_linha(e.what()) << std::endl;
            if (falha_logo)
                *falha_logo = arquivo::em_uma_linha(e.what());
        }
    }
    std::shared_ptr<const ImagemPronta> marca;
    if (conteudo.watermark_bytes || existe(conteudo.watermark_path)) {
        try {
            marca = conteudo.watermark_bytes
                        ? carregar_imagem_de_bytes(
                              conteudo.watermark_path, *conteudo.watermark_bytes,
                              modelo.caixa_marca.largura, modelo.caixa_marca.altura)
                        : carregar_imagem(conteudo.watermark_path, modelo.caixa_marca.largura,
                                          modelo.caixa_marca.altura);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string(textos::erro_marca_dagua) + e.what());
        }
    }
    std::string pagina = desenhar_pagina(modelo, conteudo, logo.get(), marca.get());
    std::vector<std::string> paginas;
    if (conteudo.assinada_digitalmente) {
        // An electronic prescription is one copy: the pharmacy keeps the file itself.
        paginas.push_back(desenhar_linha_assinada(std::move(pagina), modelo));
    } else if (tipo.duas_vias(conteudo.duas_vias)) {
        paginas.push_back(desenhar_via(pagina, modelo, modelo.vias[0]));
        paginas.push_back(desenhar_via(std::move(pagina), modelo, modelo.vias[1]));
    } else {
        paginas.push_back(std::move(pagina));
    }
    std::vector<unsigned char> pdf = escrever_documento(paginas, logo.get(), marca.get());
    ultima_pagina() = {logo, marca};
    return pdf;
}

void fixar_imagens(ConteudoPagina& conteudo) {
    const auto ler = [](const std::string& caminho) -> BytesImagem {
        if (!existe(caminho) || QFileInfo(QString::fromStdString(caminho)).isDir())
            return nullptr;
        const arquivo::Leitura leitura =
            arquivo::ler(QString::fromStdString(caminho), IMAGEM_BYTES_MAXIMO);
        if (leitura.estado != arquivo::Leitura::Estado::Lido)
            return nullptr;
        return std::make_shared<const std::string>(leitura.bytes.toStdString());
    };
    conteudo.logo_bytes = ler(conteudo.logo_path);
    conteudo.watermark_bytes = ler(conteudo.watermark_path);
}

namespace {

[[noreturn]] void falha_ao_gravar(const QString& nome, const QString& motivo) {
    throw std::runtime_error(QString::fromUtf8(textos::erro_gravar.data(),
                                               static_cast<qsizetype>(textos::erro_gravar.size()))
                                 .arg(nome, motivo)
                                 .toStdString());
}

} // namespace

void construir_pdf(const std::string& caminho, const ConteudoPagina& conteudo, Gravacao modo,
                   std::string* falha_logo) {
    const std::vector<unsigned char> pdf = compor_pagina(conteudo, falha_logo);
    const QString nome = QString::fromStdString(caminho);
    try {
        if (modo == Gravacao::Duravel)
            arquivo::gravar(nome, QByteArrayView(pdf.data(), std::ssize(pdf)),
                            arquivo::Tipo::Usuario, arquivo::Espera::Duravel);
        else
            arquivo::gravar(nome, QByteArrayView(pdf.data(), std::ssize(pdf)),
                            arquivo::Tipo::Trabalho, arquivo::Espera::Rapida);
    } catch (const arquivo::ErroGravacao& e) {
        falha_ao_gravar(nome, QString::fromUtf8(e.what()));
    }
}

} // namespace medifolha::documento
