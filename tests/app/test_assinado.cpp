// "Salvar PDF assinado" in the real window: Ctrl+Shift+S, the password typed in the real
// dialog, and the file judged by Poppler's pdfsig; the signing settings; the rule on which
// sheets may still be signed.
#include "app/salvar_assinado.h"
#include "assinatura/pki_teste.h"
#include "historico/historico.h"
#include "settings/configuracoes.h"
#include "support/fecha_modal.h"
#include "support/janela.h"
#include "support/leitor_pdf.h"

#include "app/assinatura_assincrona.h"
#include "document/tipos.h"
#include "storage/dados.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

// Compared for equality with each text read back from the page, so the whole sentence has to come
// back as a single text: one broken in two would count as zero.
const QString LINHA = QStringLiteral("Documento assinado digitalmente com certificado ICP-Brasil. "
                                     "Valide o arquivo em validar.iti.gov.br");

// A file that cannot be opened reads as empty bytes, just like an empty file. A test that
// something is absent from the result therefore needs another one showing that content was read.
QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the password dialog as a person does: `senha` typed and confirmed with Enter, or
// Escape when it is empty. `visto`, when given, sees the dialog first.
FechaModal::Tratar digitar_senha(QString senha,
                                 std::function<void(DialogoSegredo*)> visto = nullptr) {
    return [senha = std::move(senha), visto = std::move(visto)](QWidget* modal) {
        auto* dialogo = qobject_cast<DialogoSegredo*>(modal);
        if (!dialogo)
            return false;
        if (visto)
            visto(dialogo);
        if (senha.isEmpty()) {
            QTest::keyClick(dialogo->entrada, Qt::Key_Escape);
        } else {
            QTest::keyClicks(dialogo->entrada, senha);
            QTest::keyClick(dialogo->entrada, Qt::Key_Return);
        }
        return true;
    };
}

class SalvarAssinado : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first because the test certificates are created inside its path; the
        // teardown deletes them in the opposite order.
        pasta_ = new QTemporaryDir;
        pki_ = new PkiTeste(pasta_->path());
        nss_ = pki_->preparar_nss();
    }
    static void TearDownTestSuite() {
        delete pki_;
        delete pasta_;
        pki_ = nullptr;
        pasta_ = nullptr;
    }

    // The window shown and active, signing on with the test's A1 file, the form filled in.
    void SetUp() override {
        j.janela->resize(1366, 768);
        j.janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        QApplication::setActiveWindow(j.janela.get());
        DadosAssinatura a;
        a.ligada = true;
        a.arquivo_a1 = pki_->pfx();
        // The settings go straight into the map the window works from, without passing through the
        // settings dialog. Tests that need others read them with assinatura_de, change the copy
        // and store it again.
        guardar_assinatura(j.app->dados_config, a);
        j.linha("Paciente:")->setText("Ana Souza");
        j.linha("Documento:")->setText("CRM/SP 123456");
        j.linha("Especialidade:")->setText("Cardiologia");
        j.descritivo()->setPlainText("Losartana 50 mg");
        // A fixed day keeps the results independent of the real calendar. It falls before the 3
        // March 2027 limit on controlled sheets; the test of that limit puts other days in its
        // place.
        j.app->hoje = [] {
            return QDate(2026, 12, 15);
        };
    }

    // Ctrl+Shift+S from the patient's entry; `senha` typed into the password dialog and
    // confirmed with Enter (Escape instead when it is empty). Returns whether the dialog came.
    bool assinar_com_teclado(const QString& nome, const QString& senha) {
        j.dialogos.respostas_arquivo << dir.arquivo(nome);
        bool pediu = false;
        FechaModal fechar(digitar_senha(senha, [&](DialogoSegredo* dialogo) {
            pediu = true;
            titulo_pedido = dialogo->windowTitle();
            EXPECT_EQ(dialogo->entrada->echoMode(), QLineEdit::Password);
        }));
        // A dialog closed before may have left no window active.
        QApplication::setActiveWindow(j.janela.get());
        j.linha("Paciente:")->setFocus();
        QTest::keyClick(j.linha("Paciente:"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(fechar.estourou());
        EXPECT_TRUE(aguardar_assinatura());
        return pediu;
    }

    // The signature's answers arrive from the worker; bounded.
    bool aguardar_assinatura() {
        return aguardar([&] { return !j.app->assinando(); });
    }

    void usar_a1(const QString& pfx) {
        DadosAssinatura a = assinatura_de(j.app->dados_config);
        a.arquivo_a1 = pfx;
        guardar_assinatura(j.app->dados_config, a);
    }

    // pdfsig judges the certificate by the NSS database it is given. The one prepared for the
    // suite is passed, so the verdict on trust does not depend on the machine's own certificates.
    QString pdfsig(const QString& arquivo) {
        return QString::fromUtf8(executar("pdfsig", {"-nssdir", nss_, arquivo}));
    }

    // Whether the whole chain travelled in the signature: pdfsig, trusting only the root, then
    // trusts the signer.
    bool confiavel(const QString& arquivo) {
        const QString saida = pdfsig(arquivo);
        return saida.contains("Signature is Valid.") &&
               saida.contains("Certificate Validation: Certificate is Trusted.");
    }

    // Every box shown since the list was last cleared, in order. Comparing the whole list also
    // proves that no other message came with the expected one.
    QStringList textos_das_caixas() const {
        QStringList t;
        for (const CaixaMostrada& c : j.dialogos.caixas)
            t << c.texto;
        return t;
    }

    static inline QTemporaryDir* pasta_ = nullptr;
    static inline PkiTeste* pki_ = nullptr;
    static inline QString nss_;
    QString titulo_pedido; // of the last password or PIN dialog
    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(SalvarAssinado, CtrlShiftSSenhaEnterGravaArquivoValidoEEntraNoHistorico) {
    ASSERT_TRUE(assinar_com_teclado("assinada.pdf", PkiTeste::SENHA));
    EXPECT_EQ(titulo_pedido, "Senha do certificado");
    ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
    const QString arquivo = dir.arquivo("assinada.pdf");
    const QString saida = pdfsig(arquivo);
    EXPECT_TRUE(saida.contains("Signature Validation: Signature is Valid.")) << saida.toStdString();
    EXPECT_TRUE(saida.contains("Certificate Validation: Certificate is Trusted."))
        << saida.toStdString();
    // The signature has to cover the file from end to end; bytes added after signing would still
    // leave it valid but no longer over the total document.
    EXPECT_TRUE(saida.contains("Total document signed")) << saida.toStdString();

    // One page, with the line that says how to check it.
    const PdfLido pdf(ler(arquivo));
    EXPECT_EQ(pdf.paginas(), 1);
    int linhas = 0;
    // Each comparison adds 0 or 1, so the sum is the number of times the line appears: a missing
    // line gives 0 and a repeated one 2, and both fail.
    for (const TextoLido& t : pdf.textos())
        linhas += QString::fromStdString(t.texto) == LINHA;
    EXPECT_EQ(linhas, 1);
    // Nothing else is left in the folder under another name.
    for (const QString& nome : QDir(dir.caminho()).entryList(QDir::Files))
        EXPECT_FALSE(nome.contains("assinada") && nome != "assinada.pdf") << nome.toStdString();

    historico::Historico h(dir.arquivo("receitas.sqlite"));
    // Searched in lower case and by the first name only, while the form holds "Ana Souza": the
    // lookup has to ignore case and accept part of the name.
    const auto lista = h.buscar(QStringLiteral("ana"));
    ASSERT_EQ(lista.size(), 1u);
    const historico::Receita r = h.ler(lista[0].id);
    // Exactly one event: signing must not also be recorded as a second kind of output.
    ASSERT_EQ(r.eventos.size(), 1u);
    EXPECT_EQ(r.eventos[0].tipo, historico::Evento::Tipo::Assinado);
    EXPECT_EQ(QString::fromStdString(r.eventos[0].destino), QFileInfo(arquivo).absoluteFilePath());

    // Remembered without the password.
    const QByteArray dados = ler(dir.arquivo("dados_salvos.json"));
    // Checked before the password's absence, since an unreadable file would come back empty and
    // make that second check pass for nothing.
    EXPECT_TRUE(dados.contains("assinatura_arquivo_a1")) << dados.toStdString();
    EXPECT_FALSE(dados.contains(PkiTeste::SENHA)) << dados.toStdString();
}

// A value the sheet will cut: asked before the file's name and the password; "Não" signs
// nothing, "Sim" signs the sheet as it is.
TEST_F(SalvarAssinado, ValorCortadoPerguntaAntesDeAssinar) {
    j.linha("Paciente:")->clear();
    QTest::keyClicks(j.linha("Paciente:"), QString(200, QLatin1Char('M')));
    const QString pergunta = QStringLiteral(
        "O nome do paciente não coube inteiro na folha e sairá cortado. Emitir mesmo assim?");
    j.dialogos.respostas_pergunta = {false};
    j.linha("Paciente:")->setFocus();
    QTest::keyClick(j.linha("Paciente:"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(j.dialogos.perguntas, QStringList{pergunta});
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 0);
    EXPECT_TRUE(j.dialogos.caixas.empty());

    j.dialogos.respostas_pergunta = {true};
    ASSERT_TRUE(assinar_com_teclado("cortada.pdf", PkiTeste::SENHA));
    EXPECT_EQ(j.dialogos.perguntas.size(), 2);
    ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
    EXPECT_TRUE(pdfsig(dir.arquivo("cortada.pdf")).contains("Signature is Valid."));
}

TEST_F(SalvarAssinado, SenhaErradaOuCanceladaNaoDeixaArquivo) {
    // Taken after SetUp has shown the window, so the files the window itself had already created
    // count as present before any attempt.
    const QStringList antes = QDir(dir.caminho()).entryList(QDir::Files);
    ASSERT_TRUE(assinar_com_teclado("errada.pdf", "nao-e-esta"));
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].tipo, Interacao::Tipo::Erro);
    EXPECT_TRUE(j.dialogos.caixas[0].texto.contains("A senha do certificado está incorreta"))
        << j.dialogos.caixas[0].texto.toStdString();
    EXPECT_FALSE(QFile::exists(dir.arquivo("errada.pdf")));

    // An existing file under the chosen name stays as it was.
    QFile existente(dir.arquivo("existente.pdf"));
    ASSERT_TRUE(existente.open(QIODevice::WriteOnly));
    existente.write("anterior");
    existente.close();
    ASSERT_TRUE(assinar_com_teclado("existente.pdf", "nao-e-esta"));
    // The old content survives a wrong password, so the destination must not be emptied or
    // replaced before signing has succeeded.
    EXPECT_EQ(ler(dir.arquivo("existente.pdf")), "anterior");

    // Escape: nothing said, nothing written.
    ASSERT_TRUE(assinar_com_teclado("cancelada.pdf", {}));
    // Still two boxes, one from each wrong password above; the cancelled attempt adds none.
    EXPECT_EQ(j.dialogos.caixas.size(), 2u);
    EXPECT_FALSE(QFile::exists(dir.arquivo("cancelada.pdf")));
    QStringList depois = QDir(dir.caminho()).entryList(QDir::Files);
    depois.removeAll("existente.pdf");
    // The preview's working file may have been rewritten, never joined by another.
    EXPECT_EQ(depois, antes);
}

// A signature that ends without its file (the password dialog cancelled, a wrong password)
// gives back the number it reserved at once; a signed file keeps it.
TEST_F(SalvarAssinado, SemArquivoDevolveONumeroReservado) {
    const QString arquivo = dir.arquivo("receitas.sqlite");
    { historico::Historico criar(arquivo); }
    j.linha("Numero:")->setText("7");
    ASSERT_TRUE(assinar_com_teclado("cancelada.pdf", {}));
    EXPECT_EQ(historico::Historico(arquivo).maior_numero(), std::nullopt);
    ASSERT_TRUE(assinar_com_teclado("errada.pdf", "nao-e-esta"));
    EXPECT_EQ(historico::Historico(arquivo).maior_numero(), std::nullopt);
    EXPECT_EQ(j.linha("Numero:")->text(), "7");

    ASSERT_TRUE(assinar_com_teclado("assinada.pdf", PkiTeste::SENHA));
    ASSERT_EQ(textos_das_caixas().last(), "PDF assinado salvo!");
    EXPECT_EQ(historico::Historico(arquivo).maior_numero(), 7);
}

TEST_F(SalvarAssinado, TokenA3PedeOPinEAssina) {
    DadosAssinatura a = assinatura_de(j.app->dados_config);
    a.token = true;
    a.modulo_a3 = pki_->preparar_token();
    guardar_assinatura(j.app->dados_config, a);
    ASSERT_TRUE(assinar_com_teclado("token_errado.pdf", "000000"));
    EXPECT_EQ(titulo_pedido, "PIN do token");
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_TRUE(j.dialogos.caixas[0].texto.contains("O PIN do token ou cartão está incorreto"))
        << j.dialogos.caixas[0].texto.toStdString();
    EXPECT_FALSE(QFile::exists(dir.arquivo("token_errado.pdf")));
    // Refused before the file's name was asked.
    EXPECT_EQ(j.dialogos.respostas_arquivo.size(), 1);
    j.dialogos.respostas_arquivo.clear();

    j.dialogos.caixas.clear();
    ASSERT_TRUE(assinar_com_teclado("token.pdf", PkiTeste::PIN));
    ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
    EXPECT_TRUE(pdfsig(dir.arquivo("token.pdf")).contains("Signature is Valid."));
}

TEST_F(SalvarAssinado, ErrosDeConfiguracaoEmCaixaSemPedirArquivo) {
    const struct {
        const char* nome;
        std::function<void(DadosAssinatura&, Janela&)> mudar;
        Interacao::Tipo tipo;
        const char* trecho;
    } casos[] = {
        {"desligada", [](DadosAssinatura& a, Janela&) { a.ligada = false; }, Interacao::Tipo::Aviso,
         "não está ativada"},
        {"sem arquivo", [](DadosAssinatura& a, Janela&) { a.arquivo_a1.clear(); },
         Interacao::Tipo::Erro, "Nenhum certificado foi escolhido"},
        {"sem CRM", [](DadosAssinatura&, Janela& j) { j.linha("Documento:")->setText("CPF 123"); },
         Interacao::Tipo::Erro, "CRM"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        DadosAssinatura a = assinatura_de(j.app->dados_config);
        a.arquivo_a1 = pki_->pfx();
        a.ligada = true;
        j.linha("Documento:")->setText("CRM/SP 123456");
        c.mudar(a, j);
        guardar_assinatura(j.app->dados_config, a);
        j.dialogos.caixas.clear();
        j.dialogos.dialogos_arquivo = 0;
        j.app->emissao().assinar();
        ASSERT_EQ(j.dialogos.caixas.size(), 1u);
        EXPECT_EQ(j.dialogos.caixas[0].tipo, c.tipo);
        EXPECT_TRUE(j.dialogos.caixas[0].texto.contains(QString::fromUtf8(c.trecho)))
            << j.dialogos.caixas[0].texto.toStdString();
        EXPECT_EQ(j.dialogos.dialogos_arquivo, 0);
    }
}

TEST_F(SalvarAssinado, ControladasSoAte3DeMarcoDe2027DepoisOferecePapel) {
    EXPECT_TRUE(pode_assinar("", QDate(2040, 1, 1)));
    const struct {
        const char* tipo;
        QDate hoje;
        bool assina;
    } casos[] = {
        {"antimicrobiano", QDate(2027, 3, 3), true},
        {"antimicrobiano", QDate(2027, 3, 4), false},
        {"controle_especial", QDate(2027, 3, 3), true},
        {"controle_especial", QDate(2028, 1, 1), false},
        {"", QDate(2027, 3, 4), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + " " + c.hoje.toString("dd/MM/yyyy").toStdString());
        EXPECT_EQ(pode_assinar(c.tipo, c.hoje), c.assina);
    }

    // In the window: the question instead of the file dialog; "Sim" goes to the printer.
    j.escolher_tipo(1);
    j.app->hoje = [] {
        return QDate(2027, 3, 4);
    };
    j.dialogos.respostas_pergunta = {true};
    j.app->emissao().assinar();
    ASSERT_EQ(j.dialogos.perguntas.size(), 1);
    EXPECT_TRUE(j.dialogos.perguntas[0].contains("SNCR")) << j.dialogos.perguntas[0].toStdString();
    EXPECT_TRUE(j.dialogos.perguntas[0].contains("03/03/2027"));
    EXPECT_TRUE(j.dialogos.perguntas[0].contains("papel"));
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 0);
    // No printer in this test's list: printing says so, which shows it was offered.
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_EQ(j.dialogos.caixas[0].texto, "Selecione uma impressora na lista!");

    // The day before: signed, one copy although this sheet always goes in two. What the
    // pharmacy requires of it filled in first.
    j.app->hoje = [] {
        return QDate(2027, 3, 3);
    };
    j.app->dados_config[armazenamento::LOGO_TRAZ_ENDERECO] = armazenamento::LIGADO;
    j.app->dados_config[armazenamento::RQE] = "12345";
    j.linha("Idade:")->setText("34 anos");
    j.linha("Sexo:")->setText("Feminino");
    j.linha("Data Emissão (DD/MM/AAAA):")->setText("03/03/2027");
    j.dialogos.caixas.clear();
    ASSERT_TRUE(assinar_com_teclado("antimicrobiano.pdf", PkiTeste::SENHA));
    ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
    EXPECT_EQ(PdfLido(ler(dir.arquivo("antimicrobiano.pdf"))).paginas(), 1);
}

// The attendance declaration is signed by hand at the desk: the signed save offers paper instead
// and asks for no file; answered "Não", nothing happens.
TEST_F(SalvarAssinado, DeclaracaoDeComparecimentoNuncaAssinadaOferecePapel) {
    EXPECT_FALSE(pode_assinar("comparecimento", QDate(2026, 1, 2)));
    EXPECT_TRUE(pode_assinar("atestado", QDate(2030, 1, 2)));
    EXPECT_TRUE(pode_assinar("exames", QDate(2030, 1, 2)));
    EXPECT_TRUE(pode_assinar("encaminhamento", QDate(2030, 1, 2)));

    j.app->dados_config[documento::TIPO_RECEITA] = "comparecimento";
    j.dialogos.respostas_pergunta = {false};
    j.app->emissao().assinar();
    ASSERT_EQ(j.dialogos.perguntas.size(), 1);
    EXPECT_EQ(j.dialogos.perguntas[0].toStdString(),
              "O documento \"Comparecimento\" não é emitido como arquivo assinado "
              "digitalmente.\n\nDeseja imprimi-lo em papel?");
    EXPECT_EQ(j.dialogos.dialogos_arquivo, 0);
    EXPECT_TRUE(j.dialogos.caixas.empty());
}

TEST_F(SalvarAssinado, ConfiguracoesGuardamCertificadoSemSenhaEMostramOComando) {
    j.app->dados_config = {};
    j.app->mostrar_comando_assinado();
    EXPECT_TRUE(j.app->comandos().salvar_assinado->isHidden());
    j.linha("Documento:")->setText("CRM-RJ 98.765");
    j.app->configuracoes().abrir_configuracoes();
    auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
    ASSERT_NE(d, nullptr);
    SecaoAssinatura* s = d->secao_assinatura;
    // Off by default, its entries waiting; the registration read from "Documento".
    EXPECT_FALSE(s->caixa_ligada->isChecked());
    EXPECT_FALSE(s->ent_arquivo_a1->isEnabled());
    EXPECT_EQ(s->ent_crm->text(), "98765");
    EXPECT_EQ(s->ent_uf->text(), "RJ");
    EXPECT_FALSE(d->alterado());

    QTest::mouseClick(s->caixa_ligada, Qt::LeftButton, {},
                      QPoint(5, s->caixa_ligada->height() / 2));
    EXPECT_TRUE(s->ent_arquivo_a1->isEnabled());
    EXPECT_FALSE(s->combo_modulo_a3->isEnabled());
    j.dialogos.respostas_arquivo << pki_->pfx();
    QTest::mouseClick(s->botao_localizar_a1, Qt::LeftButton);
    EXPECT_EQ(j.dialogos.ultimo_filtro, "Certificado A1 (*.pfx *.p12)");
    EXPECT_EQ(s->ent_arquivo_a1->text(), pki_->pfx());
    s->ent_uf->clear();
    QTest::keyClicks(s->ent_uf, "sp");
    EXPECT_EQ(s->ent_uf->text(), "SP");
    QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
    EXPECT_EQ(j.app->configuracoes().janela, nullptr);

    const DadosAssinatura a = assinatura_de(j.app->dados_config);
    EXPECT_TRUE(a.ligada);
    EXPECT_FALSE(a.token);
    EXPECT_EQ(a.arquivo_a1, pki_->pfx());
    EXPECT_EQ(a.crm, "98765");
    EXPECT_EQ(a.uf, "SP");
    EXPECT_FALSE(j.app->comandos().salvar_assinado->isHidden());
    const QByteArray dados = ler(dir.arquivo("dados_salvos.json"));
    EXPECT_TRUE(dados.contains("\"assinatura_uf\": \"SP\"")) << dados.toStdString();

    // The button does what the shortcut does.
    j.dialogos.respostas_arquivo << dir.arquivo("botao.pdf");
    FechaModal fechar([&](QWidget* modal) {
        auto* dialogo = qobject_cast<DialogoSegredo*>(modal);
        if (!dialogo)
            return false;
        QTest::keyClicks(dialogo->entrada, PkiTeste::SENHA);
        QTest::mouseClick(dialogo->botao_assinar, Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(j.app->comandos().salvar_assinado, Qt::LeftButton);
    ASSERT_TRUE(aguardar_assinatura());
    EXPECT_TRUE(pdfsig(dir.arquivo("botao.pdf")).contains("Signature is Valid."));
}

TEST_F(SalvarAssinado, CertificadoConferidoDepoisDaSenhaEAntesDoNomeDoArquivo) {
    // Each refused before the file's name is asked: the person does not start again for it.
    const struct {
        QString pfx;
        const char* trecho;
    } casos[] = {
        {pki_->pfx_curto(),
         "A chave deste certificado tem 1024 bits; a ICP-Brasil exige pelo menos 2048."},
        {pki_->pfx_vencido(), "venceu em"},
        {pki_->pfx_sem_assinatura(), "não permite assinatura digital"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pfx.toStdString());
        usar_a1(c.pfx);
        j.dialogos.caixas.clear();
        j.dialogos.respostas_arquivo.clear();
        j.dialogos.dialogos_arquivo = 0;
        ASSERT_TRUE(assinar_com_teclado("recusada.pdf", PkiTeste::SENHA));
        ASSERT_EQ(j.dialogos.caixas.size(), 1u);
        EXPECT_EQ(j.dialogos.caixas[0].tipo, Interacao::Tipo::Erro);
        EXPECT_TRUE(j.dialogos.caixas[0].texto.contains(QString::fromUtf8(c.trecho)))
            << j.dialogos.caixas[0].texto.toStdString();
        EXPECT_EQ(j.dialogos.dialogos_arquivo, 0);
        EXPECT_FALSE(QFile::exists(dir.arquivo("recusada.pdf")));
    }
}

TEST_F(SalvarAssinado, VariosValidosAPessoaEscolheEAEscolhaFicaLembrada) {
    usar_a1(pki_->pfx_dois_validos());
    j.dialogos.respostas_escolha = {1};
    ASSERT_TRUE(assinar_com_teclado("segundo.pdf", PkiTeste::SENHA));
    ASSERT_EQ(j.dialogos.escolhas.size(), 1u);
    const auto& oferecida = j.dialogos.escolhas[0];
    ASSERT_EQ(oferecida.opcoes.size(), 2);
    EXPECT_EQ(oferecida.inicial, 0);
    for (const QString& o : oferecida.opcoes) {
        EXPECT_TRUE(o.startsWith("FULANA DE TAL:12345678909 — emitido por AC Intermediaria de "
                                 "Teste, válido até "))
            << o.toStdString();
    }
    EXPECT_NE(oferecida.opcoes[0], oferecida.opcoes[1]);
    ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
    EXPECT_TRUE(confiavel(dir.arquivo("segundo.pdf")));
    // Remembered by issuer and serial (21 = 0x15), in the saved-data file too.
    EXPECT_TRUE(
        QString::fromStdString(j.app->dados_config.valor(armazenamento::ASSINATURA_ESCOLHIDA))
            .endsWith("#15"));
    EXPECT_TRUE(ler(dir.arquivo("dados_salvos.json")).contains("assinatura_escolhida"));

    // The next time the same one is offered first; cancelling the choice writes nothing.
    j.dialogos.caixas.clear();
    ASSERT_TRUE(assinar_com_teclado("cancelada.pdf", PkiTeste::SENHA));
    ASSERT_EQ(j.dialogos.escolhas.size(), 2u);
    EXPECT_EQ(j.dialogos.escolhas[1].inicial, 1);
    EXPECT_TRUE(j.dialogos.caixas.empty());
    EXPECT_FALSE(QFile::exists(dir.arquivo("cancelada.pdf")));
    j.dialogos.respostas_arquivo.clear();

    // An expired certificate beside its renewal: the renewal signs, nothing asked.
    usar_a1(pki_->pfx_renovado());
    ASSERT_TRUE(assinar_com_teclado("renovada.pdf", PkiTeste::SENHA));
    EXPECT_EQ(j.dialogos.escolhas.size(), 2u);
    ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
    EXPECT_TRUE(confiavel(dir.arquivo("renovada.pdf")));
}

TEST_F(SalvarAssinado, CadeiaIncompletaAvisaEOArquivoDaAcFicaNasConfiguracoes) {
    usar_a1(pki_->pfx_sem_cadeia());
    // Signed as it is when the person says so: the issuer is then unknown to the validator.
    j.dialogos.respostas_escolha = {1};
    ASSERT_TRUE(assinar_com_teclado("sem_ac.pdf", PkiTeste::SENHA));
    ASSERT_EQ(j.dialogos.escolhas.size(), 1u);
    EXPECT_TRUE(j.dialogos.escolhas[0].rotulo.contains("farmácias podem não conseguir validar"))
        << j.dialogos.escolhas[0].rotulo.toStdString();
    EXPECT_TRUE(j.dialogos.escolhas[0].rotulo.contains("AC Intermediaria de Teste"));
    EXPECT_TRUE(QFile::exists(dir.arquivo("sem_ac.pdf")));
    EXPECT_FALSE(confiavel(dir.arquivo("sem_ac.pdf")));

    // The authority's file chosen (a wrong one first, which is said and asked again).
    j.dialogos.caixas.clear();
    j.dialogos.respostas_escolha = {0, 0};
    j.dialogos.respostas_arquivo << pki_->medico_pem() << pki_->cadeia_pem();
    ASSERT_TRUE(assinar_com_teclado("com_ac.pdf", PkiTeste::SENHA));
    EXPECT_EQ(j.dialogos.escolhas.size(), 3u);
    ASSERT_EQ(textos_das_caixas().size(), 2);
    EXPECT_TRUE(textos_das_caixas()[0].contains("não contém o certificado de quem emitiu"));
    EXPECT_EQ(textos_das_caixas()[1], "PDF assinado salvo!");
    EXPECT_TRUE(confiavel(dir.arquivo("com_ac.pdf")));
    EXPECT_EQ(QString::fromStdString(j.app->dados_config.valor(armazenamento::ASSINATURA_CADEIA)),
              pki_->cadeia_pem());

    // From then on the chain is completed from the settings, with nothing asked.
    j.dialogos.caixas.clear();
    ASSERT_TRUE(assinar_com_teclado("de_novo.pdf", PkiTeste::SENHA));
    EXPECT_EQ(j.dialogos.escolhas.size(), 3u);
    ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
    EXPECT_TRUE(confiavel(dir.arquivo("de_novo.pdf")));
}

TEST_F(SalvarAssinado, ExigenciasDaFarmaciaAntesDeQualquerPergunta) {
    const struct {
        int botao; // the kind of sheet, in the chooser's order
        std::function<void(Janela&)> preencher;
        QStringList faltas;
        QString inicio = "A receita não foi assinada: falta o que a farmácia exige";
    } casos[] = {
        {1, [](Janela&) {}, {"idade do paciente", "sexo do paciente"}},
        {1, [](Janela& j) { j.linha("Idade:")->setText("34 anos"); }, {"sexo do paciente"}},
        {2, [](Janela&) {}, {"CPF"}},
        // The documents that are not prescriptions say what they are, not the pharmacy.
        {3,
         [](Janela&) {},
         {"dias de afastamento"},
         "O documento \"Atestado\" não foi assinado: falta "},
        {6,
         [](Janela& j) { j.descritivo()->setPlainText("Avaliação de sopro cardíaco"); },
         {"destino do encaminhamento"},
         "O documento \"Encaminhamento\" não foi assinado: falta destino do encaminhamento"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.faltas.join(", ").toStdString());
        j.escolher_tipo(c.botao);
        c.preencher(j);
        j.dialogos.caixas.clear();
        j.dialogos.dialogos_arquivo = 0;
        // No password dialog either: nothing is asked of a sheet that will be refused.
        bool pediu = false;
        QTimer vigia;
        vigia.setInterval(20);
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<DialogoSegredo*>(QApplication::activeModalWidget())) {
                pediu = true;
                d->reject();
            }
        });
        vigia.start();
        j.app->emissao().assinar();
        EXPECT_FALSE(pediu);
        ASSERT_EQ(j.dialogos.caixas.size(), 1u);
        const QString& texto = j.dialogos.caixas[0].texto;
        EXPECT_TRUE(texto.startsWith(c.inicio)) << texto.toStdString();
        for (const QString& f : c.faltas)
            EXPECT_TRUE(texto.contains(f)) << texto.toStdString();
        EXPECT_EQ(j.dialogos.dialogos_arquivo, 0);
        EXPECT_FALSE(j.app->assinando());
    }
}

// The signing job held on the worker, so that the test sees the window meanwhile.
class Segurado {
public:
    Segurado() { AssinaturaAssincrona::segurar(true); }
    ~Segurado() { AssinaturaAssincrona::segurar(false); }
};

TEST_F(SalvarAssinado, AssinaNoTrabalhadorComOsComandosEsperandoSemLacoAninhado) {
    j.dialogos.respostas_arquivo << dir.arquivo("segundo_plano.pdf");
    // Held once the file's name is chosen: the signing itself waits on the worker.
    std::optional<Segurado> segurado;
    j.dialogos.ao_abrir_arquivo = [&] {
        segurado.emplace();
    };
    FechaModal fechar(digitar_senha(PkiTeste::SENHA));
    QTest::keyClick(j.linha("Paciente:"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(aguardar([&] { return segurado.has_value(); }));
    // The key's handler has returned while the file is still to be signed: the window's own
    // loop runs, a timer fires, and no command that issues a sheet can start.
    bool disparou = false;
    QTimer::singleShot(0, [&] { disparou = true; });
    EXPECT_TRUE(aguardar([&] { return disparou; }));
    EXPECT_TRUE(j.app->assinando());
    EXPECT_FALSE(QFile::exists(dir.arquivo("segundo_plano.pdf")));
    EXPECT_FALSE(j.app->comandos().salvar_assinado->isEnabled());
    EXPECT_FALSE(j.app->comandos().salvar->isEnabled());
    EXPECT_FALSE(j.app->comandos().imprimir->isEnabled());
    const int arquivos = j.dialogos.dialogos_arquivo;
    QTest::keyClick(j.linha("Paciente:"), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(j.linha("Paciente:"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(j.dialogos.dialogos_arquivo, arquivos);
    EXPECT_EQ(fechar.tratados(), 1);

    segurado.reset();
    ASSERT_TRUE(aguardar_assinatura());
    ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
    EXPECT_TRUE(confiavel(dir.arquivo("segundo_plano.pdf")));
    EXPECT_TRUE(j.app->comandos().salvar_assinado->isEnabled());
    EXPECT_TRUE(j.app->comandos().salvar->isEnabled());
}

TEST_F(SalvarAssinado, FecharOuSalvarConfiguracoesDuranteAssinaturaEsperamPorEla) {
    for (const bool fechar_janela : {false, true}) {
        SCOPED_TRACE(fechar_janela ? "fechar" : "configurações");
        const QString nome = fechar_janela ? "ao_fechar.pdf" : "ao_configurar.pdf";
        j.dialogos.caixas.clear();
        j.dialogos.respostas_arquivo << dir.arquivo(nome);
        std::optional<Segurado> segurado;
        j.dialogos.ao_abrir_arquivo = [&] {
            segurado.emplace();
        };
        FechaModal senha(digitar_senha(PkiTeste::SENHA));
        QApplication::setActiveWindow(j.janela.get());
        QTest::keyClick(j.linha("Paciente:"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(aguardar([&] { return segurado.has_value(); }));
        j.dialogos.ao_abrir_arquivo = nullptr;

        if (fechar_janela) {
            // The window stays until the file is signed and recorded.
            j.janela->close();
            EXPECT_TRUE(j.janela->isVisible());
        } else {
            j.app->configuracoes().abrir_configuracoes();
            auto* d = qobject_cast<DialogoConfiguracoes*>(j.app->configuracoes().janela);
            ASSERT_NE(d, nullptr);
            d->secao_assinatura->ent_uf->setText("RJ");
            QTest::mouseClick(d->botao_salvar, Qt::LeftButton);
            // Not applied under the signature.
            EXPECT_EQ(assinatura_de(j.app->dados_config).uf, "");
            EXPECT_NE(j.app->configuracoes().janela, nullptr);
        }
        segurado.reset();
        if (fechar_janela) {
            ASSERT_TRUE(aguardar([&] { return !j.janela->isVisible(); }));
            ASSERT_EQ(textos_das_caixas(), QStringList{"PDF assinado salvo!"});
        } else {
            ASSERT_TRUE(aguardar([&] { return j.app->configuracoes().janela == nullptr; }));
            // The signature's box first, then the settings'.
            ASSERT_EQ(textos_das_caixas().size(), 2);
            EXPECT_EQ(textos_das_caixas()[0], "PDF assinado salvo!");
            EXPECT_EQ(assinatura_de(j.app->dados_config).uf, "RJ");
        }
        EXPECT_TRUE(confiavel(dir.arquivo(nome)));
        // Recorded before the window went.
        historico::Historico h(dir.arquivo("receitas.sqlite"));
        bool registrado = false;
        for (const auto& item : h.buscar(QStringLiteral("ana")))
            for (const auto& e : h.ler(item.id).eventos)
                registrado |= QString::fromStdString(e.destino).endsWith(nome);
        EXPECT_TRUE(registrado);
    }
}

} // namespace
