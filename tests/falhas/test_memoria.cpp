// Memory across many preview refreshes: what one refresh takes, the next gives back.
#include "falhas/condicoes.h"
#include "support/janela.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <iostream>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool COM_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool COM_ASAN = true;
#else
constexpr bool COM_ASAN = false;
#endif
#else
constexpr bool COM_ASAN = false;
#endif

constexpr long long MIB = 1024 * 1024;

void gravar_imagem(const QString& caminho, QColor cor, bool transparente) {
    QImage img(600, 400, transparente ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(transparente ? Qt::transparent : Qt::white);
    QPainter p(&img);
    p.setBrush(cor);
    p.drawEllipse(50, 50, 500, 300);
    p.end();
    ASSERT_TRUE(img.save(caminho, "PNG"));
}

// A leak, or a cache that keeps what each refresh leaves behind, shows as steady growth once
// the first refreshes have warmed everything up. (bench_memoria takes the same measure over
// 1,000 refreshes, which is too slow for a test.)
TEST(Memoria, AtualizacoesDaPreviewNaoFazemAMemoriaCrescer) {
    if (COM_ASAN)
        GTEST_SKIP() << "AddressSanitizer holds freed memory in quarantine, so the resident size "
                        "says nothing here; LeakSanitizer covers this build";
    DiretorioDeTrabalho dir;
    ASSERT_NO_FATAL_FAILURE(gravar_imagem("logo.png", Qt::darkBlue, true));
    ASSERT_NO_FATAL_FAILURE(gravar_imagem("marca.png", Qt::darkGreen, false));
    Janela j;
    j.app->dados_config["logo_path"] = "logo.png";
    j.app->dados_config["watermark_path"] = "marca.png";
    j.linha("Data Emissão (DD/MM/AAAA):")->setText("05/11/2026");
    j.descritivo()->setPlainText("Amoxicilina 500 mg\n1 cápsula de 8 em 8 horas por 7 dias.");

    long long aquecida = 0;
    for (int i = 1; i <= 300; ++i) {
        // A different page each time, as when the user types.
        j.linha("Paciente:")->setText(QStringLiteral("Paciente nº %1").arg(i));
        j.app->atualizar_preview();
        if (i == 100)
            aquecida = memoria_residente_bytes();
    }
    const long long final = memoria_residente_bytes();
    ASSERT_FALSE(j.app->painel().rotulo->pixmap().isNull());
    std::cout << "resident memory after 100 and 300 refreshes: " << aquecida / 1024 << ", "
              << final / 1024 << " KiB" << std::endl;
    EXPECT_LT(final - aquecida, 20 * MIB);
}

} // namespace
