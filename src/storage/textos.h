#pragma once
// What the saved-data layer tells a person, in one place. "%1", "%2"… are filled with QString::arg.

#include <QString>

namespace medifolha::armazenamento::textos {

// Why a saved-data file that exists cannot be used.
inline const QString NAO_E_ARQUIVO = QStringLiteral("não é um arquivo comum");
inline const QString GRANDE_DEMAIS = QStringLiteral("tem mais de %1 bytes");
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

// Told once, at start, when the file is there but could not be read. %1 the file, %2 why.
inline const QString NAO_LIDO =
    QStringLiteral("O arquivo de dados salvos \"%1\" não pôde ser lido (%2). Ele foi deixado "
                   "como está e o formulário começa vazio; ele não será substituído enquanto não "
                   "puder ser lido.");

// A save that fails.
inline const QString ERRO_GRAVAR = QStringLiteral("não foi possível gravar \"%1\": %2");
inline const QString ERRO_LER = QStringLiteral(
    "não foi possível ler \"%1\" (%2); ele não foi substituído, para não perder o que ele guarda");
inline const QString ERRO_SEPARAR =
    QStringLiteral("\"%1\" %2 e não pôde ser renomeado (%3); ele não foi substituído");

} // namespace medifolha::armazenamento::textos
