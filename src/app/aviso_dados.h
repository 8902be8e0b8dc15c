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

// The same for a saved-data file that is there but could not be read (left as it is).
void avisar_dados_nao_lidos(QObject* contexto, QWidget* janela, Interacao& interacao,
                            const QString& caminho, const QString& motivo);

} // namespace medifolha
