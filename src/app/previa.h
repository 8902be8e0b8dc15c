#pragma once
// What the preview pane shows: the page drawn into its working file at every refresh (without
// the images still being prepared, which the worker prepares meanwhile), its picture, and the
// lines under it (what went wrong, what will not print as typed, a number another prescription
// holds, what the sheet lacks).

#include "document/pagina.h"
#include "preview/preview.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace medifolha {

class MedifolhaApp;
namespace documento {
class PreparoEmSegundoPlano;
}

inline constexpr char PREVIEW_FILE[] = "preview_cache.pdf";

class Previa : public QObject {
    Q_OBJECT

public:
    // `em_segundo_plano`: new images are prepared on a worker thread, the page drawn without
    // them meanwhile; otherwise a refresh prepares them itself.
    Previa(MedifolhaApp& app, bool em_segundo_plano);
    ~Previa() override;

    void atualizar_preview();
    // The images being prepared: until they are ready, saving, printing and signing wait, in a
    // dialog that counts them and can cancel the command (false then).
    bool esperar_imagens();
    // The worker preparing images, when there is one.
    documento::PreparoEmSegundoPlano* preparo() const { return preparo_.get(); }
    // The window is built: from now on the number's line asks the history.
    void iniciar() { iniciado_ = true; }
    // The history changed, or a page was recorded: the number's line is asked again.
    void renovar_aviso_numero();

    // Draws the preview's working file at full scale, for the screen's device pixels; tests
    // replace it to make a render fail.
    std::function<preview::ImagemRgb(const std::string& caminho)> renderizar_pagina;

private:
    void ao_preparar_imagens();
    bool desenhar_preview(std::string* falha);
    // `conteudo` is what the picture shows; `preparando`, what it still lacks.
    void informar_preview(const QString& falha, const std::string& falha_logo,
                          const documento::ConteudoPagina& conteudo,
                          const QString& preparando = {});
    // The line under the picture for a number another prescription holds (empty otherwise).
    // Asked off the window's thread when the number changes (or a page was recorded, or the
    // history changed), and kept for every refresh until then.
    QString aviso_numero(const documento::ConteudoPagina& conteudo);
    void perguntar_numero(const documento::ConteudoPagina& conteudo);

    MedifolhaApp& app_;
    bool iniciado_ = false;
    std::optional<std::string> numero_perguntado_;
    QString linha_numero_;
    struct Informe {
        QString falha;
        std::string falha_logo;
        documento::ConteudoPagina conteudo;
        QString preparando;
    };
    std::optional<Informe> ultimo_informe_;
    // The values of the last picture drawn without images still being prepared.
    std::optional<documento::ConteudoPagina> aguardando_imagens_;
    // Last, so that it goes first: from then on its thread reports to nothing here (a
    // preparation under way finishes on its own, and the window does not wait for it).
    std::unique_ptr<documento::PreparoEmSegundoPlano> preparo_;
};

} // namespace medifolha
