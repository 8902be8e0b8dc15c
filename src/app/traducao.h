#pragma once

class QCoreApplication;

namespace medifolha {

// Makes the toolkit's own texts (dialog buttons, file dialogs) Brazilian Portuguese, whatever
// the system's locale. Returns false when Qt's translations are not installed.
bool instalar_traducoes(QCoreApplication& app);

} // namespace medifolha
