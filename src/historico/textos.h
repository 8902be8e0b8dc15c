#pragma once
// What the history tells a person, in one place. "%1", "%2"… are filled with QString::arg.

#include <QString>

namespace medifolha::historico::textos {

inline const QString NUMERO_USADO = QStringLiteral("Número já usado na receita de %1 para %2");
inline const QString SEM_NOME = QStringLiteral("paciente sem nome");

inline const QString ERRO_ABRIR =
    QStringLiteral("Não foi possível abrir o histórico de receitas \"%1\": %2");
// Why the file cannot be used, each with the system's own text (%1, or %2 after a link's
// target).
inline const QString OCUPADO =
    QStringLiteral("o arquivo está em uso por outro programa, que o mantém travado (%1)");
inline const QString SOMENTE_LEITURA =
    QStringLiteral("o arquivo está somente para leitura: as receitas podem ser consultadas, e as "
                   "novas aguardam até que ele possa ser gravado (%1)");
inline const QString SEM_ESPACO = QStringLiteral("não há espaço no disco (%1)");
inline const QString INACESSIVEL = QStringLiteral("o arquivo não pôde ser aberto ou lido (%1)");
inline const QString E_PASTA =
    QStringLiteral("no lugar do arquivo há uma pasta com esse nome (%1)");
inline const QString NAO_E_ARQUIVO =
    QStringLiteral("no lugar do arquivo há algo que não é um arquivo comum (%1)");
inline const QString LINK_QUEBRADO = QStringLiteral("é um link para \"%1\", que não existe (%2)");
inline const QString LINK_NAO_ARQUIVO =
    QStringLiteral("é um link para \"%1\", que não é um arquivo comum (%2)");
inline const QString LINK_SOMENTE_LEITURA =
    QStringLiteral("é um link para \"%1\", que não pode ser gravado (%2)");
// The line under the preview while the history has a problem. %1 the history, %2 why.
inline const QString PROBLEMA_LINHA = QStringLiteral("Histórico de receitas \"%1\": %2");
inline const QString VERSAO_NOVA =
    QStringLiteral("o histórico de receitas \"%1\" é de uma versão mais nova do Medifolha "
                   "(versão %2 do banco; esta versão conhece até a %3). Ele não foi alterado.");
inline const QString ERRO_BANCO = QStringLiteral("Erro no histórico de receitas: %1");

// A database set aside.
inline const QString DANIFICADO = QStringLiteral("não é um banco de dados válido (%1)");
inline const QString MARCA_ILEGIVEL = QStringLiteral(".ilegivel-");
inline const QString SEPARADO =
    QStringLiteral("O histórico de receitas \"%1\" %2. Ele foi guardado como \"%3\" e um "
                   "histórico novo foi começado.");
// A damaged database whose readable rows were copied into a new one. %1 the history, %2 why,
// %3 how many prescriptions were kept, %4 where the damaged file is.
inline const QString REPARADO =
    QStringLiteral("O histórico de receitas \"%1\" estava danificado (%2). As receitas que ainda "
                   "podiam ser lidas (%3) foram copiadas para um histórico novo, que continua a "
                   "numeração; o arquivo danificado foi guardado como \"%4\".");
inline const QString REPARADO_UMA = QStringLiteral("1 receita");
inline const QString REPARADO_VARIAS = QStringLiteral("%1 receitas");
inline const QString MARCA_DANIFICADO = QStringLiteral(".danificado-");
inline const QString NAO_SEPARADO =
    QStringLiteral("O histórico de receitas \"%1\" %2 e não pôde ser renomeado (%3). Ele não "
                   "será substituído: as receitas não entram no histórico até que ele seja "
                   "removido ou corrigido.");

// The shared history on a server.
inline const QString FORA_DO_AR = QStringLiteral("Histórico compartilhado fora do ar (%1): %2");
inline const QString SEM_RESPOSTA = QStringLiteral("o servidor não respondeu em %1 s");
inline const QString FORA_DO_AR_UMA =
    QStringLiteral("Histórico compartilhado fora do ar — 1 receita aguardando envio");
inline const QString FORA_DO_AR_VARIAS =
    QStringLiteral("Histórico compartilhado fora do ar — %1 receitas aguardando envio");
inline const QString SEM_PERMISSAO =
    QStringLiteral("O usuário \"%1\" não tem permissão para criar ou alterar as tabelas do "
                   "histórico compartilhado em %2. Abra o Medifolha uma vez com um usuário que "
                   "tenha esse direito (o dono do banco), ou peça ao administrador do servidor "
                   "que o conceda (%3).");
inline const QString OCUPADO_SERVIDOR =
    QStringLiteral("o histórico compartilhado está sendo alterado por outro computador há mais "
                   "tempo que o esperado (%1)");
inline const QString SEM_SERVIDOR =
    QStringLiteral("Esta versão do Medifolha foi feita sem acesso a servidores PostgreSQL.");
inline const QString COPIA_SERVIDOR =
    QStringLiteral("a cópia do histórico compartilhado é feita no servidor (pg_dump)");
inline const QString EVENTO_SEM_RECEITA =
    QStringLiteral("a receita de um registro aguardando envio não está no servidor; o "
                   "registro (%1 em %2) foi descartado");

// Pages that wait to be recorded (the journal beside the history).
inline const QString AGUARDANDO_UMA = QStringLiteral("1 receita aguardando o histórico");
inline const QString AGUARDANDO_VARIAS = QStringLiteral("%1 receitas aguardando o histórico");
inline const QString DIARIO_SEM_PASTA =
    QStringLiteral("a pasta \"%1\", onde as receitas aguardam o histórico, não pôde ser criada");
inline const QString DIARIO_NAO_GRAVADO =
    QStringLiteral("a receita não pôde ser guardada em \"%1\" para entrar no histórico depois: %2");

inline const QString RECEITA_AUSENTE = QStringLiteral("A receita %1 não está no histórico.");
inline const QString NENHUMA_RECEITA = QStringLiteral("Não há receitas de \"%1\" no histórico.");
inline const QString MODELO_EXISTE = QStringLiteral("Já existe um modelo chamado \"%1\".");
inline const QString MODELO_AUSENTE = QStringLiteral("Não há modelo chamado \"%1\".");
inline const QString MODELO_SEM_NOME = QStringLiteral("O modelo precisa de um nome.");
inline const QString ERRO_COPIA =
    QStringLiteral("Não foi possível copiar o histórico para \"%1\": %2");

} // namespace medifolha::historico::textos
