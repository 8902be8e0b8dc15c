#include "app/aviso_dados.h"

#include "app/interacao.h"
#include "storage/textos.h"

#include <QTimer>

#include <exception>
#include <iostream>

namespace medifolha {

void avisar_dados_separados(QObject* contexto, QWidget* janela, Interacao& interacao,
                            const armazenamento::ArquivoSeparado& separado) {
    const QString texto = armazenamento::descrever(separado);
    std::cerr << "Medifolha: " << texto.toStdString() << std::endl;
    QTimer::singleShot(0, contexto, [janela, &interacao, texto] {
        try {
            interacao.mensagem(janela, Interacao::Tipo::Aviso,
                               armazenamento::textos::TITULO_SEPARADO, texto);
        } catch (const std::exception& e) {
            std::cerr << "Medifolha: aviso: " << e.what() << std::endl;
        }
    });
}

} // namespace medifolha
