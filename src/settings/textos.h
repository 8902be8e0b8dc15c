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

// Signing the saved PDF with the prescriber's ICP-Brasil certificate.
inline const QString secao_assinatura = QStringLiteral("Assinatura digital");
inline const QString assinatura_ligada =
    QStringLiteral("Salvar PDF assinado com o meu certificado ICP-Brasil (Ctrl+Shift+S)");
inline const QString opcao_a1 = QStringLiteral("A1, arquivo .pfx ou .p12:");
inline const QString opcao_a3 = QStringLiteral("A3, token ou cartão (módulo PKCS#11):");
inline const QString localizar_certificado = QStringLiteral("🔍 Localizar");
inline const QString rotulo_crm = QStringLiteral("CRM:");
inline const QString rotulo_uf = QStringLiteral("UF:");
inline const QString formato_pbad =
    QStringLiteral("Formato PBAD (o nome da norma; leitores de PDF comuns não o conferem)");
inline const QString nota_assinatura =
    QStringLiteral("A senha do certificado ou o PIN do token é pedido a cada assinatura e nunca "
                   "é guardado. Certificados em nuvem precisam de internet e não são atendidos.");

// The history shared by the practice's computers.
inline const QString secao_banco = QStringLiteral("Banco de dados compartilhado");
inline const QString secao_impressao = QStringLiteral("Impressão");
inline const QString imprimir_programa_pdf =
    QStringLiteral("Imprimir pelo programa de PDF do &Windows");
inline const QString nota_programa_pdf =
    QStringLiteral("Desligado, a página vai direto para a impressora, sem outro programa.");
inline const QString banco_ligado =
    QStringLiteral("&Usar o histórico compartilhado num servidor PostgreSQL");
inline const QString rotulo_servidor = QStringLiteral("Ser&vidor:");
inline const QString rotulo_porta = QStringLiteral("P&orta:");
inline const QString rotulo_banco = QStringLiteral("&Banco de dados:");
inline const QString rotulo_usuario = QStringLiteral("Usuár&io:");
inline const QString nome_servidor = QStringLiteral("Servidor");
inline const QString nome_porta = QStringLiteral("Porta");
inline const QString nome_banco = QStringLiteral("Banco de dados");
inline const QString nome_usuario = QStringLiteral("Usuário");
inline const QString verificar_certificado =
    QStringLiteral("Verificar o &certificado do servidor (verify-full)");
inline const QString sem_criptografia =
    QStringLiteral("Permitir conexão &sem criptografia (receitas e senha passam pela rede como "
                   "texto legível)");
inline const QString testar_conexao = QStringLiteral("&Testar conexão");
inline const QString nome_resultado_teste = QStringLiteral("Resultado do teste de conexão");
#ifdef _WIN32
inline const QString arquivo_senhas = QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf");
#else
inline const QString arquivo_senhas = QStringLiteral("~/.pgpass");
#endif
inline const QString nota_banco =
    QStringLiteral("A senha não é guardada: use o arquivo de senhas do PostgreSQL (%1) ou "
                   "digite-a uma vez por sessão. Sem o servidor, as receitas ficam no histórico "
                   "deste computador e são enviadas quando ele voltar.");
inline const QString testando = QStringLiteral("Testando a conexão…");

} // namespace medifolha::configuracoes::textos
