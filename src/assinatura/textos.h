#pragma once
// What signing tells a person, in one place. "%1", "%2"… are filled with QString::arg.

#include <QString>

namespace medifolha::assinatura::textos {

inline const QString SENHA_INCORRETA =
    QStringLiteral("A senha do certificado está incorreta. Nada foi assinado.");
inline const QString PIN_INCORRETO =
    QStringLiteral("O PIN do token ou cartão está incorreto. Nada foi assinado.");
inline const QString PIN_BLOQUEADO =
    QStringLiteral("O PIN do token ou cartão está bloqueado. Use o PUK ou o programa do "
                   "fabricante para desbloqueá-lo.");
inline const QString VENCIDO =
    QStringLiteral("O certificado de %1 venceu em %2. Renove-o com a autoridade certificadora.");
inline const QString FUTURO =
    QStringLiteral("O certificado de %1 só é válido a partir de %2. Confira a data e a hora "
                   "do computador.");
inline const QString SEM_ASSINATURA_DIGITAL =
    QStringLiteral("O certificado de %1 não permite assinatura digital (uso de chave). Use "
                   "o seu certificado de pessoa física ICP-Brasil.");
inline const QString CHAVE_CURTA =
    QStringLiteral("A chave deste certificado tem %1 bits; a ICP-Brasil exige pelo menos %2.");
inline const QString TOKEN_AUSENTE =
    QStringLiteral("Nenhum token ou cartão foi encontrado. Conecte-o e tente de novo.");
inline const QString MODULO_AUSENTE =
    QStringLiteral("O módulo PKCS#11 \"%1\" não existe. Confira o caminho em Configurações, na "
                   "seção \"Assinatura digital\".");
inline const QString MODULO_NAO_CARREGA =
    QStringLiteral("O módulo PKCS#11 \"%1\" não pôde ser carregado (é de outro sistema, de "
                   "outra arquitetura ou lhe falta uma biblioteca). Detalhe: %2");
inline const QString MODULO_NAO_E_PKCS11 =
    QStringLiteral("\"%1\" não é um módulo PKCS#11 (não tem C_GetFunctionList).");
inline const QString MODULO_FALHOU =
    QStringLiteral("O módulo PKCS#11 \"%1\" falhou ao %2 (código 0x%3).");
inline const QString ARQUIVO_AUSENTE =
    QStringLiteral("O arquivo de certificado \"%1\" não pôde ser lido: %2");
inline const QString ARQUIVO_NAO_PKCS12 =
    QStringLiteral("\"%1\" não é um certificado A1 (arquivo .pfx ou .p12).");
inline const QString SEM_CERTIFICADO_A1 =
    QStringLiteral("O arquivo \"%1\" não contém um certificado com a sua chave privada.");
inline const QString SEM_CERTIFICADO_A3 =
    QStringLiteral("O token ou cartão não contém um certificado com a sua chave privada.");
inline const QString CHAVE_NAO_SUPORTADA =
    QStringLiteral("A chave do certificado de %1 não é RSA; este programa assina só com "
                   "chaves RSA.");
inline const QString ASSINATURA_RECUSADA =
    QStringLiteral("A chave privada não produziu a assinatura (%1). Nada foi assinado.");
inline const QString ASSINATURA_NAO_CONFERE =
    QStringLiteral("a assinatura devolvida não confere com o certificado");
inline const QString AC_ILEGIVEL =
    QStringLiteral("O arquivo \"%1\" não contém certificados legíveis (PEM, DER ou .p7b).");
inline const QString AC_NAO_EMITIU =
    QStringLiteral("O arquivo \"%1\" não contém o certificado de quem emitiu o de %2 (%3).");
inline const QString PDF_INVALIDO = QStringLiteral("A página não pôde ser assinada: %1");
inline const QString GRAVACAO = QStringLiteral("O arquivo assinado não pôde ser gravado: %1");

// What the module was doing when it failed (MODULO_FALHOU's %2).
inline const QString ETAPA_INICIAR = QStringLiteral("iniciar");
inline const QString ETAPA_LISTAR = QStringLiteral("listar os tokens");
inline const QString ETAPA_SESSAO = QStringLiteral("abrir uma sessão");
inline const QString ETAPA_ENTRAR = QStringLiteral("conferir o PIN");

} // namespace medifolha::assinatura::textos
