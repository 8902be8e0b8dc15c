#include "document/pagina.h"

#include "document/imagem.h"
#include "document/quebra.h"
#include "document/textos.h"
#include "document/winansi.h"
#include "mupdf/contexto.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace medifolha::documento {

namespace {

// Page layout, in PDF points from the bottom-left corner.
constexpr double CM = 72.0 / 2.54;
constexpr float LARGURA_PAGINA = 595.2756f;
constexpr float ALTURA_PAGINA = 841.8898f;
constexpr double H = 841.8898;

struct Caixa {
    double x, y, largura, altura;
};
struct Ponto {
    double x, y;
};

constexpr Caixa CAIXA_LOGO{1.7 * CM, H - 4.2 * CM, 4 * CM, 2 * CM};
constexpr Caixa CAIXA_MARCA{3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM};
constexpr Caixa MOLDURA{1.5 * CM, H - 26 * CM, 18 * CM, 24 * CM};
constexpr double ESPESSURA_LINHA = 1.5;
constexpr double OPACIDADE_MARCA = 0.08;
constexpr Ponto CABECALHO{4 * CM, H - 3.5 * CM};
constexpr Ponto PACIENTE{4 * CM, H - 4.2 * CM};
constexpr Ponto CORPO{2 * CM, H - 6 * CM};
constexpr double ENTRELINHA = 18;
constexpr Ponto EMISSAO{2 * CM, H - 19.5 * CM};
constexpr Ponto LINHA_ASSINATURA_INICIO{11 * CM, H - 20.5 * CM};
constexpr Ponto LINHA_ASSINATURA_FIM{18.5 * CM, H - 20.5 * CM};
constexpr Ponto LEGENDA_ASSINATURA{14.75 * CM, H - 21 * CM}; // centre of the text
constexpr double X_SIGNATARIO = 11 * CM;
constexpr double Y_SIGNATARIO[] = {H - 21.4 * CM, H - 21.8 * CM, H - 22.2 * CM};

constexpr double TAMANHO_TITULO = 14;
constexpr double TAMANHO_TEXTO = 12;
constexpr double TAMANHO_SIGNATARIO = 9;

// Resource names used in the content stream.
constexpr const char* FONTE_NORMAL = "F1";  // Helvetica
constexpr const char* FONTE_NEGRITO = "F2"; // Helvetica-Bold
constexpr const char* IMAGEM_LOGO = "Im1";
constexpr const char* IMAGEM_MARCA = "Im2";
constexpr const char* ESTADO_MARCA = "GS1";

// Builds the page's content stream. Numbers are written by std::to_chars, which ignores the
// C locale that Qt sets from the environment (a decimal comma would break the stream).
class Conteudo {
public:
    Conteudo& num(double v) {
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
    Conteudo& nome(const char* n) {
        texto_ += '/';
        texto_ += n;
        texto_ += ' ';
        return *this;
    }
    // A literal string in WinAnsiEncoding bytes, escaped.
    Conteudo& cadeia(std::string_view bytes) {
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
    Conteudo& op(std::string_view o) {
        texto_ += o;
        texto_ += '\n';
        return *this;
    }
    const std::string& texto() const { return texto_; }

private:
    std::string texto_;
};

// The image's largest size that fits the box without distortion: it fills the box in one
// direction. The logo keeps to the box's top-left corner, the watermark to its centre.
Caixa encaixar(const Caixa& caixa, const ImagemPronta& imagem, bool centrada) {
    const double escala =
        std::min(caixa.largura / imagem.largura(), caixa.altura / imagem.altura());
    const double largura = imagem.largura() * escala;
    const double altura = imagem.altura() * escala;
    if (centrada)
        return {caixa.x + (caixa.largura - largura) / 2, caixa.y + (caixa.altura - altura) / 2,
                largura, altura};
    return {caixa.x, caixa.y + caixa.altura - altura, largura, altura};
}

void desenhar_imagem(Conteudo& c, const Caixa& onde, const char* nome) {
    c.num(onde.largura).num(0).num(0).num(onde.altura).num(onde.x).num(onde.y).op("cm");
    c.nome(nome).op("Do");
}

void desenhar_texto(Conteudo& c, const char* fonte, double tamanho, Ponto onde,
                    std::string_view utf8) {
    c.op("BT").nome(fonte).num(tamanho).op("Tf");
    c.num(onde.x).num(onde.y).op("Td");
    c.cadeia(para_winansi(utf8)).op("Tj");
    c.op("ET");
}

// Width of WinAnsi text in Helvetica, from the font's own advances.
double largura_helvetica(std::string_view winansi, double tamanho) {
    fz_context* ctx = mupdf::contexto();
    const char* bytes = winansi.data();
    const size_t n = winansi.size();
    fz_font* fonte = nullptr;
    float largura = 0;
    mupdf::ErroCapturado erro;
    fz_var(fonte);
    fz_try(ctx) {
        fonte = fz_new_base14_font(ctx, "Helvetica");
        for (size_t i = 0; i < n; ++i) {
            const int unicode = fz_unicode_from_windows_1252[static_cast<unsigned char>(bytes[i])];
            largura += fz_advance_glyph(ctx, fonte, fz_encode_character(ctx, fonte, unicode), 0);
        }
    }
    fz_always(ctx) {
        fz_drop_font(ctx, fonte);
    }
    fz_catch(ctx) {
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();
    return largura * tamanho;
}

std::string desenhar_pagina(const ConteudoPagina& d, const ImagemPronta* logo,
                            const ImagemPronta* marca) {
    Conteudo c;
    if (logo) {
        c.op("q");
        desenhar_imagem(c, encaixar(CAIXA_LOGO, *logo, false), IMAGEM_LOGO);
        c.op("Q");
    }
    if (marca) {
        // The opacity stays inside q ... Q so that nothing drawn later is faint.
        c.op("q").nome(ESTADO_MARCA).op("gs");
        desenhar_imagem(c, encaixar(CAIXA_MARCA, *marca, true), IMAGEM_MARCA);
        c.op("Q");
    }

    // Set outside any q ... Q: the signature line keeps this width.
    c.num(ESPESSURA_LINHA).op("w");
    c.num(MOLDURA.x).num(MOLDURA.y).num(MOLDURA.largura).num(MOLDURA.altura).op("re").op("S");

    const std::string cabecalho = d.numero.empty()
                                      ? std::string(textos::cabecalho)
                                      : std::string(textos::cabecalho_com_numero) + d.numero;
    desenhar_texto(c, FONTE_NEGRITO, TAMANHO_TITULO, CABECALHO, cabecalho);
    if (!d.paciente.empty())
        desenhar_texto(c, FONTE_NEGRITO, TAMANHO_TITULO, PACIENTE,
                       std::string(textos::paciente) + d.paciente);

    const std::vector<std::string> linhas = quebrar_linhas(d.descritivo);
    if (!linhas.empty()) {
        c.op("BT").nome(FONTE_NORMAL).num(TAMANHO_TEXTO).op("Tf");
        c.num(ENTRELINHA).op("TL");
        c.num(CORPO.x).num(CORPO.y).op("Td");
        for (size_t i = 0; i < linhas.size(); ++i) {
            if (i > 0)
                c.op("T*");
            if (!linhas[i].empty())
                c.cadeia(para_winansi(linhas[i])).op("Tj");
        }
        c.op("ET");
    }

    if (!d.data_emissao.empty())
        desenhar_texto(c, FONTE_NORMAL, TAMANHO_TEXTO, EMISSAO,
                       std::string(textos::emissao) + d.data_emissao);

    c.num(LINHA_ASSINATURA_INICIO.x).num(LINHA_ASSINATURA_INICIO.y).op("m");
    c.num(LINHA_ASSINATURA_FIM.x).num(LINHA_ASSINATURA_FIM.y).op("l").op("S");

    const double largura_legenda =
        largura_helvetica(para_winansi(textos::assinatura), TAMANHO_TEXTO);
    desenhar_texto(c, FONTE_NORMAL, TAMANHO_TEXTO,
                   {LEGENDA_ASSINATURA.x - largura_legenda / 2, LEGENDA_ASSINATURA.y},
                   textos::assinatura);

    const std::string* signatario[] = {&d.assinatura, &d.especialidade, &d.documento};
    for (size_t i = 0; i < std::size(signatario); ++i)
        desenhar_texto(c, FONTE_NORMAL, TAMANHO_SIGNATARIO, {X_SIGNATARIO, Y_SIGNATARIO[i]},
                       *signatario[i]);
    return c.texto();
}

struct LiberaBuffer {
    void operator()(fz_buffer* b) const { fz_drop_buffer(mupdf::contexto(), b); }
};

std::vector<unsigned char> escrever_documento(const std::string& conteudo, const ImagemPronta* logo,
                                              const ImagemPronta* marca) {
    fz_context* ctx = mupdf::contexto();
    const auto* fluxo_dados = reinterpret_cast<const unsigned char*>(conteudo.data());
    const size_t fluxo_tamanho = conteudo.size();
    pdf_write_options opcoes = pdf_default_write_options;
    opcoes.do_compress = 1;
    opcoes.do_garbage = 1;

    pdf_document* doc = nullptr;
    fz_font* helvetica = nullptr;
    fz_font* negrito = nullptr;
    pdf_obj* recursos = nullptr;
    pdf_obj* pagina = nullptr;
    fz_buffer* fluxo = nullptr;
    fz_buffer* saida = nullptr;
    fz_output* out = nullptr;
    mupdf::ErroCapturado erro;
    fz_var(doc);
    fz_var(helvetica);
    fz_var(negrito);
    fz_var(recursos);
    fz_var(pagina);
    fz_var(fluxo);
    fz_var(saida);
    fz_var(out);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        recursos = pdf_new_dict(ctx, doc, 3);

        helvetica = fz_new_base14_font(ctx, "Helvetica");
        negrito = fz_new_base14_font(ctx, "Helvetica-Bold");
        pdf_obj* fontes = pdf_dict_put_dict(ctx, recursos, PDF_NAME(Font), 2);
        pdf_dict_puts_drop(ctx, fontes, FONTE_NORMAL,
                           pdf_add_simple_font(ctx, doc, helvetica, PDF_SIMPLE_ENCODING_LATIN));
        pdf_dict_puts_drop(ctx, fontes, FONTE_NEGRITO,
                           pdf_add_simple_font(ctx, doc, negrito, PDF_SIMPLE_ENCODING_LATIN));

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

        fluxo = fz_new_buffer_from_copied_data(ctx, fluxo_dados, fluxo_tamanho);
        pagina = pdf_add_page(ctx, doc, fz_make_rect(0, 0, LARGURA_PAGINA, ALTURA_PAGINA), 0,
                              recursos, fluxo);
        pdf_insert_page(ctx, doc, -1, pagina);

        saida = fz_new_buffer(ctx, 16 * 1024);
        out = fz_new_output_with_buffer(ctx, saida);
        pdf_write_document(ctx, doc, out, &opcoes);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        fz_drop_buffer(ctx, fluxo);
        pdf_drop_obj(ctx, pagina);
        pdf_drop_obj(ctx, recursos);
        fz_drop_font(ctx, negrito);
        fz_drop_font(ctx, helvetica);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, saida);
        saida = nullptr;
        erro.capturar(ctx);
    }
    erro.lancar_se_houver();

    const std::unique_ptr<fz_buffer, LiberaBuffer> guarda(saida);
    unsigned char* dados = nullptr;
    const size_t tamanho = fz_buffer_storage(ctx, saida, &dados);
    return std::vector<unsigned char>(dados, dados + tamanho);
}

// The standard-output report must stay on one line whatever the error's text holds.
std::string em_uma_linha(std::string texto) {
    std::replace_if(
        texto.begin(), texto.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
    return texto;
}

} // namespace

std::vector<unsigned char> compor_pagina(const ConteudoPagina& conteudo, std::string* falha_logo) {
    if (falha_logo)
        falha_logo->clear();
    std::shared_ptr<const ImagemPronta> logo;
    if (existe(conteudo.logo_path)) {
        try {
            logo = carregar_imagem(conteudo.logo_path);
        } catch (const std::exception& e) {
            std::cout << textos::erro_logo << em_uma_linha(e.what()) << std::endl;
            if (falha_logo)
                *falha_logo = em_uma_linha(e.what());
        }
    }
    std::shared_ptr<const ImagemPronta> marca;
    if (existe(conteudo.watermark_path)) {
        try {
            marca = carregar_imagem(conteudo.watermark_path);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string(textos::erro_marca_dagua) + e.what());
        }
    }
    return escrever_documento(desenhar_pagina(conteudo, logo.get(), marca.get()), logo.get(),
                              marca.get());
}

namespace {

[[noreturn]] void falha_ao_gravar(const QString& nome, const QString& motivo) {
    throw std::runtime_error(QString::fromUtf8(textos::erro_gravar.data(),
                                               static_cast<qsizetype>(textos::erro_gravar.size()))
                                 .arg(nome, motivo)
                                 .toStdString());
}

// QSaveFile writes beside the target, syncs and renames on commit: the target is either the
// whole new file or what it was before. Unbuffered, because a buffered write that the disk
// refuses halfway can still be committed as a short file.
void gravar_duravel(const QString& nome, const std::vector<unsigned char>& pdf) {
    QSaveFile arquivo(nome);
    const auto tamanho = static_cast<qint64>(pdf.size());
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        arquivo.write(reinterpret_cast<const char*>(pdf.data()), tamanho) != tamanho ||
        !arquivo.commit()) {
        const QString motivo = arquivo.errorString();
        arquivo.cancelWriting();
        falha_ao_gravar(nome, motivo);
    }
}

// The same replacement without waiting for the disk: a temporary file beside the target,
// renamed over it once it is complete.
void gravar_rapido(const QString& nome, const std::vector<unsigned char>& pdf) {
#ifdef _WIN32
    // QTemporaryFile::close() only rewinds: the handle stays open, and Windows refuses to rename
    // a file that is open without delete sharing (the rename failed every time). QSaveFile
    // really closes its file before renaming it.
    gravar_duravel(nome, pdf);
    return;
#endif
    const QFileInfo destino(nome);
    QTemporaryFile temporario(destino.absolutePath() + QStringLiteral("/.") + destino.fileName() +
                              QStringLiteral(".XXXXXX"));
    const auto tamanho = static_cast<qint64>(pdf.size());
    if (!temporario.open() ||
        temporario.write(reinterpret_cast<const char*>(pdf.data()), tamanho) != tamanho ||
        !temporario.flush())
        falha_ao_gravar(nome, temporario.errorString());
    temporario.close();
    if (QFileInfo(temporario.fileName()).size() != tamanho)
        falha_ao_gravar(nome, QStringLiteral("arquivo incompleto"));
    std::error_code erro;
    std::filesystem::rename(std::filesystem::path(temporario.fileName().toStdU16String()),
                            std::filesystem::path(destino.absoluteFilePath().toStdU16String()),
                            erro);
    if (erro)
        falha_ao_gravar(nome, QString::fromStdString(erro.message()));
    temporario.setAutoRemove(false); // its name is the target's now
}

} // namespace

void construir_pdf(const std::string& caminho, const ConteudoPagina& conteudo, Gravacao modo,
                   std::string* falha_logo) {
    const std::vector<unsigned char> pdf = compor_pagina(conteudo, falha_logo);
    const QString nome = QString::fromStdString(caminho);
    if (modo == Gravacao::Duravel)
        gravar_duravel(nome, pdf);
    else
        gravar_rapido(nome, pdf);
}

} // namespace medifolha::documento
