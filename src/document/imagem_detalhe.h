#pragma once
// What the parts of the image preparation share, and no other file: reading and checking an
// image file (imagem_leitura.cpp), shrinking, compressing and embedding it
// (imagem_preparo.cpp), and the caches and the loaders built on them (imagem_cache.cpp).

#include "document/imagem.h"
#include "mupdf/contexto.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string_view>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace medifolha::documento::detalhe_imagem {

// ---- reading and checking (imagem_leitura.cpp) ----

QString texto(std::string_view t);
[[noreturn]] void falhar(std::string_view modelo, const QString& caminho);
[[noreturn]] void falhar(std::string_view modelo, const QString& caminho, const QString& motivo);

bool grande_demais(int largura, int altura);

struct Tamanho {
    int largura = 0;
    int altura = 0;
};

[[noreturn]] void falhar_grande_demais(const QString& caminho, Tamanho tamanho);

// An image of a known format that MuPDF fails to read (for any reason but a lack of memory) is
// one that cannot be decoded whole.
[[noreturn]] void recusar_ilegivel(const QString& caminho, const mupdf::ErroCapturado& erro);

// The format, from the first bytes; anything but the four formats is refused here, and so is
// a GIF whose frames would take too much to decode.
int reconhecer_formato(fz_context* ctx, const QString& caminho, const QByteArray& bytes);

// Whether a JPEG carries Adobe's APP14 marker (its CMYK inks stored inverted).
bool tem_marcador_adobe(const QByteArray& bytes);

// libjpeg's failures end in a jump back to the check below; its corrupt-data warnings are
// counted.
struct ErrosJpeg {
    jpeg_error_mgr gerente;
    std::jmp_buf retorno;
    int avisos = 0;
    char motivo[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_falhou(j_common_ptr info);

// Refuses a JPEG that cannot be decoded whole.
void conferir_jpeg_inteiro(const QString& caminho, const QByteArray& bytes);

struct LiberaImagemFz {
    fz_context* ctx;
    void operator()(fz_image* i) const { fz_drop_image(ctx, i); }
};
using ImagemFz = std::unique_ptr<fz_image, LiberaImagemFz>;

// The image from its bytes, header read only (see imagem_leitura.cpp for `emprestados`).
ImagemFz abrir_imagem(fz_context* ctx, const QString& caminho, const QByteArray& bytes,
                      bool emprestados = false);

// The bytes of the image file `nome`, within IMAGEM_BYTES_MAXIMO; ErroImagem otherwise.
QByteArray ler_bytes(const QString& nome, const QFileInfo& info);

// ---- shrinking, compressing and embedding (imagem_preparo.cpp) ----

// How the Up-predicted rows are deflated, measured on a reduced 12-megapixel watermark
// (1772 x 1329, RGB) against the recipe used before (each row's filter chosen of the five, then
// level 3): a photo-like picture (one with transparency, which stays lossless) with zlib's
// run-length strategy, 85 ms with the prediction instead of 323 ms, and a stream 14 % smaller,
// since its noise leaves nothing for longer matches to find (level 3 alone takes 194 ms, zlib's
// default level 960 ms); drawn art, whose runs and repeated rows that strategy misses (its
// stream a third larger), at level 3: 29 ms instead of 111 ms, 2.5 % larger. Level 1 would
// save drawn art another 3 ms for a stream up to 10 % larger than before.
inline constexpr int NIVEL_DEFLATE = 3;

// The JPEG quality of a photo-like image made smaller: at 300 ppi and the watermark's 8 %,
// its rendered page differs from the lossless one by less than a grey level on average.
inline constexpr int QUALIDADE_JPEG = 90;

// Reads, checks and prepares the image's bytes for the box (see carregar_imagem).
std::shared_ptr<const ImagemPronta> preparar(const QString& caminho, const QByteArray& bytes,
                                             double caixa_largura, double caixa_altura);

} // namespace medifolha::documento::detalhe_imagem
