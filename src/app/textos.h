#pragma once
// The texts the window shows, in one place. Field captions live in the kinds of
// document (document/tipos.h and the kinds' files).

#include <QString>

namespace medifolha::textos {

inline const QString titulo_janela = QStringLiteral("Medifolha - Versão 1.00");
inline const QString doacao = QStringLiteral("$$");
inline const QString selecione_impressora = QStringLiteral("Selecione a I&mpressora:");
inline const QString nome_impressora = QStringLiteral("Impressora");
inline const QString botao_imprimir = QStringLiteral("🖨️ &Imprimir na impressora selecionada");
inline const QString botao_salvar = QStringLiteral("💾 &Salvar em PDF");
inline const QString botao_configuracoes = QStringLiteral("⚙️ &Configurações");
inline const QString botao_nova_receita = QStringLiteral("N&ova receita (Ctrl+N)");
inline const QString botao_historico = QStringLiteral("&Histórico (Ctrl+H)");
// In a short pane, where the menu says the keys.
inline const QString botao_nova_receita_curto = QStringLiteral("N&ova receita");
inline const QString botao_historico_curto = QStringLiteral("&Histórico");
// The commands as the menu lists them and a screen reader names them (without the buttons'
// emoji), and the letter each button underlines.
inline const QString acao_imprimir = QStringLiteral("&Imprimir na impressora selecionada");
inline const QString acao_salvar = QStringLiteral("&Salvar em PDF");
inline const QString acao_salvar_assinado = QStringLiteral("Salvar PDF &assinado");
inline const QString acao_nova_receita = QStringLiteral("&Nova receita");
inline const QString acao_historico = QStringLiteral("&Histórico");
inline const QString acao_configuracoes = QStringLiteral("&Configurações");
inline const QString acao_doacao = QStringLiteral("&Doação");
inline const QString nome_imprimir = QStringLiteral("Imprimir na impressora selecionada");
inline const QString nome_salvar = QStringLiteral("Salvar em PDF");
inline const QString nome_salvar_assinado = QStringLiteral("Salvar PDF assinado");
inline const QString nome_nova_receita = QStringLiteral("Nova receita");
inline const QString nome_historico = QStringLiteral("Histórico");
inline const QString nome_configuracoes = QStringLiteral("Configurações");
inline const QString nome_doacao = QStringLiteral("Doação");
inline const QString tecla_imprimir = QStringLiteral("Alt+I");
inline const QString tecla_salvar = QStringLiteral("Alt+S");
inline const QString tecla_configuracoes = QStringLiteral("Alt+C");
// The button that opens the menu of every command.
inline const QString botao_menu = QStringLiteral("Menu (F10)");
inline const QString botao_menu_curto = QStringLiteral("Menu");
inline const QString nome_menu = QStringLiteral("Menu de comandos");

// Message box titles.
inline const QString titulo_erro = QStringLiteral("Erro");
inline const QString titulo_aviso = QStringLiteral("Aviso");
inline const QString titulo_sucesso = QStringLiteral("Sucesso");
inline const QString titulo_impressao = QStringLiteral("Impressão");
inline const QString titulo_doacao = QStringLiteral("Doação");

// %1 the field's caption.
inline const QString data_invalida = QStringLiteral("Data inválida: %1\nUse o formato DD/MM/AAAA");
// %1 the field's caption, %2 why the day it names does not exist.
inline const QString data_inexistente = QStringLiteral("Data inválida: %1\n%2");
// %1 the field's caption.
inline const QString hora_invalida = QStringLiteral("Hora inválida: %1\nUse o formato HH:MM");
// In the line under the picture. %1 why (the day does not exist, or the format).
inline const QString aviso_data_invalida = QStringLiteral("Data de emissão inválida: %1");
inline const QString use_formato_data = QStringLiteral("use o formato DD/MM/AAAA");
inline const QString filtro_pdf = QStringLiteral("PDF (*.pdf)");
inline const QString sufixo_pdf = QStringLiteral("pdf");
// What the suggested name of all of one patient's pages starts with: "Receitas - Ana Lucia
// Prado.pdf" (one page's is its kind's: TipoDocumento::nome_arquivo).
inline const QString nome_arquivo_paciente = QStringLiteral("Receitas");
inline const QString pdf_salvo = QStringLiteral("Medifolha salvo!");
inline const QString sem_impressora = QStringLiteral("Selecione uma impressora na lista!");
// %1 the printer's name.
inline const QString enviado_para = QStringLiteral("Documento enviado para: %1");
// %1 the printing service's description of the failure.
inline const QString erro_impressao = QStringLiteral("Erro ao processar impressão: %1");
inline const QString sem_programa_pdf =
    QStringLiteral("Erro ao processar impressão: %1\n\nNenhum programa de PDF respondeu ao pedido "
                   "de impressão. Imprimir direto pela impressora, sem o programa de PDF?");
inline const QString titulo_selecionar_imagem = QStringLiteral("Selecionar Imagem");
inline const QString filtro_imagens =
    QStringLiteral("Arquivos de Imagem (*.png *.jpg *.jpeg *.bmp *.gif)");
inline const QString titulo_configuracoes_descartar = QStringLiteral("Configurações");
inline const QString configuracoes_descartar =
    QStringLiteral("Descartar as alterações feitas nas configurações?");
inline const QString configuracoes_salvas = QStringLiteral("Configurações salva!");
// %1 the payee's CPF, %2 the payee's name.
inline const QString texto_doacao = QStringLiteral("Ajude a manter este app\n"
                                                   "Envie um PIX de qualquer valor para\n"
                                                   "CPF %1 - %2");

// Failures shown to the person. %1 is the reason, as the failing code gave it.
inline const QString pdf_nao_salvo = QStringLiteral("O PDF não foi salvo.\n%1");
// %1 the PDF's path, %2 the reason.
inline const QString dados_nao_lembrados =
    QStringLiteral("O PDF foi salvo em \"%1\", mas os valores do formulário não puderam ser "
                   "guardados para a próxima vez.\n%2");
inline const QString impressao_sem_dados =
    QStringLiteral("Nada foi impresso: os valores do formulário não puderam ser guardados.\n%1");
inline const QString impressao_sem_pagina =
    QStringLiteral("Nada foi impresso: a página não pôde ser montada.\n%1");
inline const QString configuracoes_nao_salvas =
    QStringLiteral("As configurações não foram salvas.\n%1");
inline const QString configuracoes_sem_preview =
    QStringLiteral("As configurações foram salvas, mas a página não pôde ser montada.\n%1");
inline const QString imagem_logo_invalida =
    QStringLiteral("A imagem do logotipo não pode ser usada.\n%1");
inline const QString imagem_marca_invalida =
    QStringLiteral("A imagem da marca d'água não pode ser usada.\n%1");

// The line under the preview. %1 the reason.
inline const QString preview_sem_pagina = QStringLiteral("A página não pôde ser montada: %1");
inline const QString preview_sem_imagem = QStringLiteral("A prévia não pôde ser desenhada: %1");
inline const QString preview_antiga =
    QStringLiteral("A imagem mostra a página como estava antes desta alteração.");
// The prescriptions' history.
inline const QString receita_fora_do_historico =
    QStringLiteral("A receita foi emitida, mas não entrou no histórico de receitas.\n%1");
inline const QString historico_indisponivel =
    QStringLiteral("O histórico de receitas não está disponível agora.\n%1");
// Issuing a number that another prescription holds. %1 what the line under the picture says.
inline const QString titulo_numero_usado = QStringLiteral("Número já usado");
inline const QString emitir_numero_usado = QStringLiteral("%1.\nEmitir esta receita mesmo assim?");
// A value the sheet will still cut: %1 one sentence per field, from the sheet's model.
inline const QString titulo_folha_cortada = QStringLiteral("Valor cortado na folha");
inline const QString emitir_cortado = QStringLiteral("%1 Emitir mesmo assim?");

// The history's window.
inline const QString titulo_historico = QStringLiteral("Histórico de receitas");
inline const QString rotulo_busca = QStringLiteral("&Buscar (nome, número ou data):");
inline const QString nome_busca = QStringLiteral("Buscar receitas");
inline const QString nome_limpar_busca = QStringLiteral("Limpar a busca");
inline const QString nome_lista_historico = QStringLiteral("Receitas emitidas");
inline const QString nome_pagina_historico = QStringLiteral("Página da receita selecionada");
inline const QString botao_repetir = QStringLiteral("&Repetir");
inline const QString botao_reimprimir = QStringLiteral("Re&imprimir");
inline const QString botao_salvar_pdf_historico = QStringLiteral("Salvar &PDF");
inline const QString botao_fechar = QStringLiteral("&Fechar");
inline const QString botao_exportar_paciente = QStringLiteral("E&xportar paciente…");
inline const QString botao_cancelar_exportacao = QStringLiteral("Cancelar e&xportação");
// %1 the patient, %2 the prescriptions composed so far, %3 all of theirs.
inline const QString exportando = QStringLiteral("Exportando as receitas de %1: %2 de %3…");
inline const QString exportacao_cancelada =
    QStringLiteral("Exportação cancelada: nenhum arquivo foi salvo.");
inline const QString botao_copiar_historico = QStringLiteral("&Cópia do histórico…");
inline const QString filtro_historico = QStringLiteral("Banco de dados SQLite (*.sqlite)");
inline const QString sufixo_historico = QStringLiteral("sqlite");
// %1 the patient's name.
inline const QString paciente_exportado =
    QStringLiteral("Todas as receitas emitidas para %1 foram salvas no PDF, na ordem em que foram "
                   "emitidas.");
inline const QString exportacao_nao_salva =
    QStringLiteral("As receitas do paciente não foram exportadas.\n%1");
inline const QString historico_copiado = QStringLiteral(
    "A cópia do histórico foi salva. Guarde-a junto com as outras cópias de segurança.");
inline const QString copia_nao_salva = QStringLiteral("A cópia do histórico não foi salva.\n%1");
// A line of the list. %1 the number, %2 the date, %3 the kind (the chooser's name), %4 the
// patient.
inline const QString linha_historico = QStringLiteral("Nº %1  ·  %2  ·  %3  ·  %4");
inline const QString sem_numero = QStringLiteral("s/n");
inline const QString nenhuma_receita = QStringLiteral("Nenhuma receita encontrada.");
// Under the history's list. %1 how many were found.
inline const QString uma_receita_achada = QStringLiteral("1 receita");
inline const QString receitas_achadas = QStringLiteral("%1 receitas");
// %1 how many the list has read, %2 how many were found.
inline const QString receitas_achadas_em_parte =
    QStringLiteral("%1 de %2 receitas — role a lista para ver as mais antigas");
// Until they are counted. %1 how many the list has read.
inline const QString receitas_achadas_sem_total =
    QStringLiteral("Mais de %1 receitas — role a lista para ver as mais antigas");
// %1 the reason.
inline const QString pagina_historico_sem_imagem =
    QStringLiteral("A página não pôde ser desenhada: %1");
inline const QString evento_fora_do_historico =
    QStringLiteral("A receita foi emitida de novo, mas isso não entrou no histórico.\n%1");

// The body's text models.
inline const QString acao_salvar_modelo = QStringLiteral("Salvar como modelo…");
inline const QString acao_inserir_modelo = QStringLiteral("Inserir modelo");
inline const QString acao_gerenciar_modelos = QStringLiteral("Gerenciar modelos…");
inline const QString titulo_modelos = QStringLiteral("Modelos de texto");
inline const QString nome_do_modelo = QStringLiteral("Nome do modelo:");
inline const QString modelo_vazio = QStringLiteral("Não há texto para guardar como modelo.");
inline const QString modelo_salvo = QStringLiteral("Modelo \"%1\" salvo.");
// %1 the model's name.
inline const QString substituir_modelo =
    QStringLiteral("Já existe um modelo chamado \"%1\". Substituí-lo?");
inline const QString excluir_modelo = QStringLiteral("Excluir o modelo \"%1\"?");
inline const QString nenhum_modelo = QStringLiteral("Nenhum modelo de texto encontrado.");
inline const QString nome_lista_modelos = QStringLiteral("Modelos de texto");
inline const QString botao_renomear = QStringLiteral("Re&nomear…");
inline const QString botao_excluir = QStringLiteral("&Excluir");
inline const QString modelos_indisponiveis =
    QStringLiteral("Os modelos de texto não estão disponíveis agora.\n%1");

inline const QString logo_omitido = QStringLiteral("Logotipo não incluído: %1");
// Under a picture drawn without an image that is still being prepared.
inline const QString preparando_marca = QStringLiteral("Preparando a marca d'água…");
inline const QString preparando_logo = QStringLiteral("Preparando o logotipo…");
inline const QString preparando_ambos = QStringLiteral("Preparando o logotipo e a marca d'água…");
// While a command waits for them.
inline const QString preparando_imagens = QStringLiteral("Preparando as imagens da receita…");
inline const QString titulo_preparando = QStringLiteral("Preparando imagens");
inline const QString separador_avisos = QStringLiteral(" · ");
// Beside the commands, and under the preview when it is on.
inline const QString duas_vias = QStringLiteral("2 vias");
inline const QString caixa_duas_vias = QStringLiteral("&2 vias");

// What the printer chooser says while it has no printer to show.
inline const QString procurando_impressoras = QStringLiteral("Procurando impressoras…");
inline const QString nenhuma_impressora = QStringLiteral("Nenhuma impressora encontrada");
inline const QString impressoras_sem_resposta =
    QStringLiteral("O serviço de impressão não respondeu");

// A print job that could not even start. %1 the system's reason.
inline const QString sem_fio_impressao =
    QStringLiteral("o sistema não permitiu iniciar o envio agora; tente de novo (%1)");
// Closing the window while jobs are on their way. %1 the printers' names, %2 the longest wait.
inline const QString aguardando_impressao =
    QStringLiteral("Aguardando o serviço de impressão confirmar o documento enviado para “%1”. "
                   "A janela fecha assim que ele responder (no máximo %2 s).");
// %1 the printers' names.
inline const QString impressao_sem_resposta_ao_fechar =
    QStringLiteral("O serviço de impressão não respondeu a tempo: o documento enviado para “%1” "
                   "pode não ter sido impresso.");

// Signed PDFs.
inline const QString botao_salvar_assinado = QStringLiteral("🔏 Salvar PDF assinado (Ctrl+Shift+S)");
inline const QString titulo_assinatura = QStringLiteral("Assinatura digital");
inline const QString titulo_senha = QStringLiteral("Senha do certificado");
// %1 the certificate file's name.
inline const QString pedir_senha =
    QStringLiteral("Digite a senha do certificado A1 \"%1\" para assinar a receita:");
inline const QString titulo_pin = QStringLiteral("PIN do token");
inline const QString pedir_pin =
    QStringLiteral("Digite o PIN do token ou cartão para assinar a receita:");
inline const QString botao_assinar = QStringLiteral("Assinar");
inline const QString botao_cancelar = QStringLiteral("Cancelar");
inline const QString assinatura_desligada =
    QStringLiteral("A assinatura digital não está ativada. Ative-a e escolha o certificado em "
                   "Configurações, na seção \"Assinatura digital\".");
inline const QString sem_certificado =
    QStringLiteral("Nenhum certificado foi escolhido. Escolha o arquivo A1 ou o módulo do token "
                   "A3 em Configurações, na seção \"Assinatura digital\".");
inline const QString sem_crm =
    QStringLiteral("O número do CRM e a UF não puderam ser lidos do campo \"Documento\" (por "
                   "exemplo, CRM/SP 123456). Informe-os em Configurações, na seção \"Assinatura "
                   "digital\".");
// %1 the kind of sheet ("Antimicrobiano"), %2 the last day it could be signed.
inline const QString so_em_papel = QStringLiteral(
    "Depois de %2, a receita \"%1\" em documento eletrônico só pode ser emitida pelo "
    "sistema nacional (SNCR), que este programa não acessa. Ela não será "
    "assinada.\n\nDeseja imprimi-la em papel?");
// A kind of document that is never signed (TipoDocumento::assinavel). %1 the kind's name.
inline const QString nunca_assinado =
    QStringLiteral("O documento \"%1\" não é emitido como arquivo assinado digitalmente.\n\nDeseja "
                   "imprimi-lo em papel?");
inline const QString titulo_certificado = QStringLiteral("Selecionar Certificado A1");
inline const QString filtro_certificado = QStringLiteral("Certificado A1 (*.pfx *.p12)");
inline const QString pdf_assinado_salvo = QStringLiteral("PDF assinado salvo!");
// %1 what the pharmacy requires and the form leaves blank ("idade do paciente e sexo do
// paciente").
inline const QString falta_para_assinar = QStringLiteral(
    "A receita não foi assinada: falta o que a farmácia exige, %1. Um arquivo assinado não pode "
    "ser corrigido depois; preencha e assine de novo.");
inline const QString separador_faltas = QStringLiteral(", ");
inline const QString ultimo_separador_faltas = QStringLiteral(" e ");
inline const QString titulo_escolher_certificado = QStringLiteral("Certificado para assinar");
inline const QString escolher_certificado =
    QStringLiteral("Há mais de um certificado válido. Escolha com qual assinar:");
// %1 the holder, %2 the issuer, %3 the last day of validity.
inline const QString opcao_certificado = QStringLiteral("%1 — emitido por %2, válido até %3");
// %1 the holder, %2 the issuer that is missing.
inline const QString cadeia_incompleta = QStringLiteral(
    "Falta o certificado de quem emitiu o certificado de %1 (%2): as farmácias podem não "
    "conseguir validar a receita assinada. Escolha o arquivo do certificado da autoridade "
    "certificadora (ele fica guardado nas configurações e vai junto em cada assinatura), ou "
    "assine assim mesmo.");
inline const QString opcao_escolher_ac =
    QStringLiteral("Escolher o arquivo do certificado da autoridade certificadora…");
inline const QString opcao_assinar_sem_ac = QStringLiteral("Assinar assim mesmo");
inline const QString titulo_certificado_ac =
    QStringLiteral("Selecionar Certificado da Autoridade Certificadora");
inline const QString filtro_certificado_ac =
    QStringLiteral("Certificado da AC (*.cer *.crt *.pem *.der *.p7b);;Todos os arquivos (*)");
// %1 the reason.
inline const QString pdf_nao_assinado = QStringLiteral("O PDF assinado não foi salvo.\n%1");

// The history shared by the practice's computers. %1 how many records wait.
inline const QString compartilhado_fora_um =
    QStringLiteral("Histórico compartilhado fora do ar — %1 receita aguardando envio");
inline const QString compartilhado_fora_varios =
    QStringLiteral("Histórico compartilhado fora do ar — %1 receitas aguardando envio");
// %1 the number asked for, %2 the one the server gave.
// The server away: a number it keeps for this computer.
inline const QString numero_do_bloco =
    QStringLiteral("Histórico compartilhado fora do ar: em vez do %1, esta receita sai com o %2, "
                   "um número que o servidor reservou para este computador.");
inline const QString bloco_esgotado = QStringLiteral(
    "O histórico compartilhado está fora do ar, e os números que o servidor reservou para este "
    "computador acabaram. Emitir com o número %1, que o servidor não deu? Outro computador pode "
    "emitir o mesmo número enquanto o servidor não responde.");
// The same for a document whose numbers the server keeps no reserve of (only prescriptions'
// are kept for when it is away).
inline const QString sem_bloco = QStringLiteral(
    "O histórico compartilhado está fora do ar, e o servidor não reserva números deste documento "
    "para este computador. Emitir com o número %1, que o servidor não deu? Outro computador pode "
    "emitir o mesmo número enquanto o servidor não responde.");
inline const QString numero_trocado =
    QStringLiteral("O número %1 já foi usado em outro computador: esta receita sai com o %2.");
// The same in the history of this computer, another window on the same folder.
inline const QString numero_trocado_janela =
    QStringLiteral("O número %1 já foi usado em outra janela: esta receita sai com o %2");
inline const QString titulo_senha_banco = QStringLiteral("Senha do banco de dados");
// %1 user, %2 server.
inline const QString pedir_senha_banco =
    QStringLiteral("Senha de %1 no servidor %2 (não é guardada; vale até fechar o programa):");
inline const QString botao_conectar = QStringLiteral("Conectar");
inline const QString titulo_compartilhado = QStringLiteral("Histórico compartilhado");
// %1 the prescriptions, one a line.
inline const QString numeros_em_conflito = QStringLiteral(
    "O número destas receitas já pertencia a outra receita no servidor. Elas foram guardadas "
    "no histórico compartilhado sem o número, e nada foi sobrescrito:\n%1");
// %1 its number, %2 its patient, %3 the server's prescription that holds the number.
inline const QString receita_em_conflito = QStringLiteral("• Nº %1, de %2 — %3");
// The line while the server's history cannot be used.
// %1 the server's reason for the last one refused.
inline const QString nao_enviada_uma =
    QStringLiteral("1 receita não enviada ao histórico compartilhado: %1");
inline const QString nao_enviadas_varias =
    QStringLiteral("%1 receitas não enviadas ao histórico compartilhado: %2");
inline const QString historico_mudou =
    QStringLiteral("O histórico compartilhado deixou de responder: feche esta janela e abra o "
                   "histórico de novo (Ctrl+H).");
inline const QString botao_reenviar = QStringLiteral("Ree&nviar ao histórico compartilhado");
inline const QString compartilhado_em_uso_local = QStringLiteral(
    "Histórico compartilhado indisponível: as receitas ficam no histórico deste computador");
// %1 the reason.
inline const QString compartilhado_indisponivel = QStringLiteral(
    "O histórico compartilhado não pode ser usado; as receitas ficam no histórico deste "
    "computador.\n%1");

} // namespace medifolha::textos
