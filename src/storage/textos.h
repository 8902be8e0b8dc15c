#pragma once
// What the saved-data layer tells a person, in one place. "%1", "%2"… are filled with QString::arg.

#include <QString>

namespace medifolha::armazenamento::textos {

// Why a saved-data file that exists cannot be used.
inline const QString NAO_E_ARQUIVO = QStringLiteral("não é um arquivo comum");
inline const QString GRANDE_DEMAIS = QStringLiteral("tem mais de %1 bytes");
inline const QString NAO_ABRE = QStringLiteral("não pôde ser lido (%1)");
inline const QString JSON_INVALIDO = QStringLiteral("não é um JSON válido");
inline const QString NAO_E_OBJETO = QStringLiteral("não contém um objeto JSON");
inline const QString FUNDO_DEMAIS = QStringLiteral("tem estruturas aninhadas demais");

// The name a file set aside takes: the original, this mark and the date and time.
inline const QString MARCA_ILEGIVEL = QStringLiteral(".ilegivel-");

// Told once, at start.
inline const QString TITULO_SEPARADO = QStringLiteral("Aviso");
inline const QString SEPARADO =
    QStringLiteral("O arquivo de dados salvos \"%1\" %2. Ele foi guardado como \"%3\" e o "
                   "formulário começa vazio.");
inline const QString NAO_SEPARADO =
    QStringLiteral("O arquivo de dados salvos \"%1\" %2 e não pôde ser renomeado (%3). Ele não "
                   "será substituído: os dados do formulário não serão lembrados até que ele "
                   "seja removido ou corrigido.");

// A save that fails.
inline const QString ERRO_GRAVAR = QStringLiteral("não foi possível gravar \"%1\": %2");
inline const QString ERRO_SEPARAR =
    QStringLiteral("\"%1\" %2 e não pôde ser renomeado (%3); ele não foi substituído");

} // namespace medifolha::armazenamento::textos
