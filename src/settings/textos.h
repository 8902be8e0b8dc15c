#pragma once
// The texts the settings dialog shows, in one place.

#include <QString>

namespace medifolha::configuracoes::textos {

inline const QString titulo = QStringLiteral("Configurações");
inline const QString rotulo_logo = QStringLiteral("Arquivo de Logotipo:");
inline const QString rotulo_marca = QStringLiteral("Arquivo de Marca d'água:");
inline const QString localizar_logo = QStringLiteral("🔍 Localizar Logo");
inline const QString localizar_marca = QStringLiteral("🔍 Localizar Marca");
inline const QString salvar = QStringLiteral("Salvar");
// Under an entry whose path names nothing: it is accepted, and the page goes without the image.
inline const QString arquivo_inexistente =
    QStringLiteral("O arquivo não existe: a página sairá sem esta imagem.");

} // namespace medifolha::configuracoes::textos
