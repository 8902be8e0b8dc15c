#pragma once
// What the benchmarks that build the real window share: one offscreen QApplication for the
// whole process, and a printing service with no printers, so no measurement depends on (or
// reaches) the machine's print scheduler.

#include "support/impressoras.h"

#include <QApplication>

namespace medifolha::bench {

// No printers: the same stand-in the tests use.
using SemImpressoras = teste::SemImpressoras;

// The one application object of the process, whichever benchmark asks first.
inline void garantir_aplicacao() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char nome[] = "medifolha_bench";
    static char* argv[] = {nome, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit it would go after Qt's own statics it depends on (a crash in
    // QPointingDevice's destructor once the results are printed).
    new QApplication(argc, argv);
}

} // namespace medifolha::bench
