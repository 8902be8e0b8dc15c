#pragma once
// What the benchmarks that build the real window share: one offscreen QApplication for the
// whole process, and a printing service with no printers, so no measurement depends on (or
// reaches) the machine's print scheduler.

#include "output/impressao.h"

#include <QApplication>

#include <string>

namespace medifolha::bench {

class SemImpressoras : public saida::ServicoImpressao {
public:
    saida::ListaImpressoras listar_impressoras() override { return {}; }
    saida::ResultadoEnvio enviar_pdf(const std::string&, const std::string&) override {
        return {false, "sem impressoras"};
    }
};

// The one application object of the process, whichever benchmark asks first.
inline void garantir_aplicacao() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char nome[] = "medifolha_bench";
    static char* argv[] = {nome, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

} // namespace medifolha::bench
