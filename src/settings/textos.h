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

// The practice, printed at the foot of the sheet and in the signer block.
inline const QString secao_consultorio = QStringLiteral("Consultório");
inline const QString rotulo_endereco = QStringLiteral("Endereço do consultório (até duas linhas):");
inline const QString rotulo_telefone = QStringLiteral("Telefone:");
inline const QString rotulo_rqe = QStringLiteral("RQE:");
// For the special-control sheet issued in an institution's name.
inline const QString rotulo_instituicao =
    QStringLiteral("Instituição que emite, e seu CNPJ ou CNES (controle especial; opcional):");
inline const QString nome_instituicao = QStringLiteral("Nome da instituição");
inline const QString registro_instituicao = QStringLiteral("CNPJ ou CNES da instituição");
inline const QString pedir_endereco_paciente =
    QStringLiteral("Pedir o endereço do paciente no formulário");
inline const QString logo_traz_endereco = QStringLiteral("o logotipo já traz o endereço");

} // namespace medifolha::configuracoes::textos
