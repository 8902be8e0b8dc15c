/*
 * Builds the description of a saved-data problem, prints it to standard error at once and queues
 * the same text for a warning box; the two entry points differ only in the description they pass
 * on.
 */
#include "app/aviso_dados.h"

#include "app/interacao.h"
#include "storage/textos.h"

#include <QTimer>

#include <exception>
#include <iostream>

namespace medifolha {

namespace {

void avisar(QObject* contexto, QWidget* janela, Interacao& interacao, const QString& texto) {
    std::cerr << "Medifolha: " << texto.toStdString() << std::endl;
    // The text is captured by value because the caller's temporary is gone when the timer fires;
    // `janela` and `interacao` are not copied, so both must live at least as long as `contexto`.
    QTimer::singleShot(0, contexto, [janela, &interacao, texto] {
        // Caught here because Qt does not support exceptions leaving a handler into its event
        // loop.
        try {
            interacao.mensagem(janela, Interacao::Tipo::Aviso,
                               armazenamento::textos::TITULO_SEPARADO, texto);
        } catch (const std::exception& e) {
            std::cerr << "Medifolha: aviso: " << e.what() << std::endl;
        }
    });
}

} // namespace

void avisar_dados_separados(QObject* contexto, QWidget* janela, Interacao& interacao,
                            const armazenamento::ArquivoSeparado& separado) {
    avisar(contexto, janela, interacao, armazenamento::descrever(separado));
}

void avisar_dados_nao_lidos(QObject* contexto, QWidget* janela, Interacao& interacao,
                            const QString& caminho, const QString& motivo) {
    avisar(contexto, janela, interacao, armazenamento::descrever_erro_leitura(caminho, motivo));
}

} // namespace medifolha
