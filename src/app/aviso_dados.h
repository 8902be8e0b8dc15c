#pragma once
// Telling the user that the saved-data file could not be used and where it was set aside.

#include "storage/dados.h"

class QObject;
class QWidget;

namespace medifolha {

class Interacao;

// Writes the one standard error line now, and shows a warning box once the event loop runs
// (so after the window is up), unless `contexto` is gone by then.
void avisar_dados_separados(QObject* contexto, QWidget* janela, Interacao& interacao,
                            const armazenamento::ArquivoSeparado& separado);

} // namespace medifolha
