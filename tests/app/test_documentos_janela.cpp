// The certificate, the attendance declaration, the exams request and the referral in the real
// window, chosen and filled with the keyboard: the rows each kind shows and in which words, the
// values its rules refuse before anything is issued, the diagnosis that reaches the page (and
// the history) only with the patient's consent, and the name its file is offered under.
#include "historico/historico.h"
#include "storage/dados.h"
#include "support/janela.h"
#include "support/leitor_pdf.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace medifolha;
using namespace medifolha::teste;

namespace {

const QString PACIENTE = QStringLiteral("Paciente:");
const QString NUMERO = QStringLiteral("Numero:");
const QString DIAS = QStringLiteral("Dias de afastamento:");
const QString CID = QStringLiteral("CID:");
const QString CONSENTE = QStringLiteral("O paciente autoriza o CID no atestado");
const QString CHEGADA = QStringLiteral("Horário de chegada:");
const QString SAIDA = QStringLiteral("Horário de saída:");
const QString CORPO = QStringLiteral("Descritivo da receita:");

// The chooser's places of the documents, after the three prescriptions.
constexpr int ATESTADO = 3, COMPARECIMENTO = 4, EXAMES = 5, ENCAMINHAMENTO = 6;

// What the form shows as a row's caption: its caption's text, or the check box's own.
QString mostrado(const QWidget* entrada) {
    QString texto;
    if (const auto* marca = qobject_cast<const QCheckBox*>(entrada)) {
        texto = marca->text();
    } else {
        for (const QLabel* l : entrada->window()->findChildren<QLabel*>()) {
            if (l->buddy() == entrada)
                texto = l->text();
        }
    }
    return texto.remove(QLatin1Char('&'));
}

bool tem_texto(const QByteArray& pdf, const std::string& trecho) {
    for (const TextoLido& t : PdfLido(pdf).textos()) {
        if (t.texto.find(trecho) != std::string::npos)
            return true;
    }
    return false;
}

class DocumentosJanela : public ::testing::Test {
protected:
    void SetUp() override {
        j.janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        QApplication::setActiveWindow(j.janela.get());
        ASSERT_EQ(j.app->escolha_tipo->count(), 7);
    }
    // The kind chosen with the keyboard alone: Alt+T to the chooser, the arrows to the kind.
    void escolher(int indice) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
        ASSERT_EQ(QApplication::focusWidget(), j.app->escolha_tipo);
        QTest::keyClick(j.app->escolha_tipo, Qt::Key_Home);
        for (int i = 0; i < indice; ++i)
            QTest::keyClick(j.app->escolha_tipo, Qt::Key_Down);
        ASSERT_EQ(j.app->escolha_tipo->currentIndex(), indice);
    }
    QStringList linhas_mostradas() const {
        QStringList v;
        for (const auto& [caption, w] : j.app->formulario().entradas()) {
            if (!w->isHidden())
                v << mostrado(w);
        }
        return v;
    }
    QCheckBox* consentimento() const { return qobject_cast<QCheckBox*>(j.app->entrada(CONSENTE)); }
    // A command's Alt+letter; back once its button has done what it does (a button's letter
    // clicks it a moment later, as a person sees it pressed).
    void acionar(QPushButton* botao, Qt::Key letra) {
        bool clicado = false;
        const auto conexao =
            QObject::connect(botao, &QPushButton::clicked, [&] { clicado = true; });
        QTest::keyClick(QApplication::focusWidget(), letra, Qt::AltModifier);
        EXPECT_TRUE(aguardar([&] { return clicado; })) << "Alt+letter never pressed it";
        QObject::disconnect(conexao);
    }
    // Save in PDF (Alt+S) to `nome`; the file's bytes (empty when none was written).
    QByteArray salvar(const QString& nome) {
        j.dialogos.respostas_arquivo = {dir.arquivo(nome)};
        acionar(j.app->comandos().salvar, Qt::Key_S);
        return QFileInfo::exists(dir.arquivo(nome)) ? ler_arquivo(dir.arquivo(nome)) : QByteArray();
    }
    // The text typed key by key in a row.
    void digitar(const QString& caption, const QString& texto) {
        QWidget* w = j.app->entrada(caption);
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(w, texto);
    }

    DiretorioDeTrabalho dir;
    Janela j;
};

TEST_F(DocumentosJanela, CadaTipoPeloTecladoMostraSuasLinhasENovaMantemOTipo) {
    const QStringList comuns = {"Numero:", "Data Emissão (DD/MM/AAAA):", "Paciente:"};
    const QStringList medico = {"Assinatura:", "Especialidade:", "Documento:"};
    const struct {
        int indice;
        const char* nome;
        QStringList linhas;
        std::vector<std::pair<Qt::Key, QString>> letras; // Alt+letter -> the row it reaches
    } casos[] = {
        {ATESTADO,
         "Atestado",
         comuns +
             QStringList{"CPF:", "Dias de afastamento:", "A partir de (DD/MM/AAAA):", "CID:",
                         "O paciente autoriza o CID no atestado"} +
             medico,
         {{Qt::Key_F, DIAS}, {Qt::Key_P, PACIENTE}}},
        {COMPARECIMENTO,
         "Comparecimento",
         // Whoever attended, the patient or their companion, in the patient's row.
         QStringList{"Numero:", "Data Emissão (DD/MM/AAAA):", "Quem compareceu:", "CPF:",
                     "Horário de chegada:", "Horário de saída:", "Acompanhante de:", "Assinatura:"},
         {{Qt::Key_G, CHEGADA}, {Qt::Key_P, PACIENTE}}},
        {EXAMES,
         "Exames",
         comuns + QStringList{"CID:", "Indicação clínica:", "Exames solicitados (um por linha):"} +
             medico,
         {{Qt::Key_R, CORPO}}},
        {ENCAMINHAMENTO,
         "Encaminhamento",
         comuns + QStringList{"Encaminhado a:", "Motivo e resumo clínico:"} + medico,
         {{Qt::Key_R, CORPO}}},
        {0,
         "Simples",
         comuns + QStringList{"Descritivo da receita:"} + medico,
         {{Qt::Key_R, CORPO}}},
    };
    j.linha(PACIENTE)->setFocus();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        escolher(caso.indice);
        EXPECT_EQ(j.app->escolha_tipo->currentText(), caso.nome);
        EXPECT_EQ(j.app->escolha_tipo->accessibleName(), "Tipo de documento");
        EXPECT_EQ(linhas_mostradas(), caso.linhas);
        for (const auto& [letra, caption] : caso.letras) {
            QTest::keyClick(QApplication::focusWidget(), letra, Qt::AltModifier);
            EXPECT_EQ(QApplication::focusWidget(), j.app->entrada(caption))
                << caption.toStdString();
        }
        // A new document keeps the kind, and its rows.
        QTest::keyClick(j.janela.get(), Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(j.app->escolha_tipo->currentIndex(), caso.indice);
        EXPECT_EQ(linhas_mostradas(), caso.linhas);
        EXPECT_EQ(QApplication::focusWidget(), j.app->entrada(PACIENTE));
    }
}

// No Alt letter is taken twice by what the window shows, whatever the kind: the captions, the
// check box, the chooser's caption and the command row.
TEST_F(DocumentosJanela, LetrasDeAtalhoUnicasEmCadaTipo) {
    for (int tipo = 0; tipo < j.app->escolha_tipo->count(); ++tipo) {
        j.app->escolha_tipo->setCurrentIndex(tipo);
        SCOPED_TRACE(j.app->escolha_tipo->currentText().toStdString());
        std::map<QChar, QString> letras;
        const auto anotar = [&](const QString& texto) {
            const qsizetype i = QString(texto).replace("&&", "__").indexOf(QLatin1Char('&'));
            if (i < 0 || i + 1 >= texto.size())
                return;
            const QChar letra = texto[i + 1].toLower();
            EXPECT_FALSE(letras.contains(letra))
                << "Alt+" << QString(letra).toStdString() << ": " << texto.toStdString() << " and "
                << letras[letra].toStdString();
            letras[letra] = texto;
        };
        for (const QLabel* l : j.janela->findChildren<QLabel*>()) {
            if (l->isVisible() && l->buddy())
                anotar(l->text());
        }
        for (const QAbstractButton* b : j.janela->findChildren<QAbstractButton*>()) {
            if (b->isVisible())
                anotar(b->text());
        }
        EXPECT_TRUE(letras.contains(QLatin1Char('t')));
    }
}

// The times and days go through their entries as typed; what the kind refuses stops saving,
// printing and signing with the reason and the cursor where it must be corrected.
TEST_F(DocumentosJanela, ValoresRecusadosAntesDeEmitirComOCursorNoCampo) {
    j.impressoras.lista = {{"recepcao"}, "recepcao", {}};
    j.aguardar_impressoras();
    j.app->comandos().impressoras->setEditText("recepcao");
    j.app->dados_config[armazenamento::ASSINATURA_LIGADA] = armazenamento::LIGADO;
    j.app->mostrar_comando_assinado();

    enum class Comando { Salvar, Imprimir, Assinar };
    const struct {
        const char* nome;
        int tipo;
        std::vector<std::pair<QString, QString>> digitado; // the row, and the keys typed there
        bool consente;
        Comando comando;
        QString mensagem; // empty: nothing refused
        QString foco;
    } casos[] = {
        {"zero dias",
         ATESTADO,
         {{DIAS, "0"}},
         false,
         Comando::Salvar,
         "Número de dias inválido: Dias de afastamento:\nUse um número inteiro de 1 a 365",
         DIAS},
        {"366 dias, ao imprimir",
         ATESTADO,
         {{DIAS, "366"}},
         false,
         Comando::Imprimir,
         "Número de dias inválido: Dias de afastamento:\nUse um número inteiro de 1 a 365",
         DIAS},
        {"três dias", ATESTADO, {{DIAS, "3"}}, false, Comando::Salvar, {}, {}},
        {"CID autorizado inválido, ao assinar",
         ATESTADO,
         {{DIAS, "3"}, {CID, "J1"}},
         true,
         Comando::Assinar,
         "CID inválido: CID:\nUse uma letra e dois algarismos, com ou sem um algarismo de "
         "subcategoria depois do ponto: J11 ou J11.1",
         CID},
        {"CID inválido sem autorização não sai na folha",
         ATESTADO,
         {{DIAS, "3"}, {CID, "J1"}},
         false,
         Comando::Salvar,
         {},
         {}},
        {"saída antes da chegada",
         COMPARECIMENTO,
         {{CHEGADA, "1015"}, {SAIDA, "0830"}},
         false,
         Comando::Salvar,
         "Horário inválido: Horário de saída:\nA saída precisa ser depois da chegada "
         "(Horário de chegada: 10:15)",
         SAIDA},
        {"chegada pela metade, ao imprimir",
         COMPARECIMENTO,
         {{CHEGADA, "083"}, {SAIDA, "1015"}},
         false,
         Comando::Imprimir,
         "Horário inválido: Horário de chegada:\nUse o formato HH:MM, de 00:00 a 23:59",
         CHEGADA},
        {"chegada e saída",
         COMPARECIMENTO,
         {{CHEGADA, "0830"}, {SAIDA, "1015"}},
         false,
         Comando::Salvar,
         {},
         {}},
        {"CID do pedido de exames",
         EXAMES,
         {{CID, "R5"}},
         false,
         Comando::Salvar,
         "CID inválido: CID:\nUse uma letra e dois algarismos, com ou sem um algarismo de "
         "subcategoria depois do ponto: J11 ou J11.1",
         CID},
    };
    int n = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        j.linha(PACIENTE)->setFocus();
        escolher(caso.tipo);
        QTest::keyClick(j.janela.get(), Qt::Key_N, Qt::ControlModifier);
        // Not typed: the name the history completes would open its list over the window.
        j.linha(PACIENTE)->setText(QStringLiteral("Maria"));
        for (const auto& [caption, texto] : caso.digitado)
            digitar(caption, texto);
        if (caso.consente) {
            consentimento()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(consentimento(), Qt::Key_Space);
        }
        if (caso.tipo == ATESTADO) {
            ASSERT_EQ(consentimento()->isChecked(), caso.consente);
        }
        // The entry took the digits as a time.
        if (caso.tipo == COMPARECIMENTO && caso.mensagem.isEmpty()) {
            EXPECT_EQ(j.linha(CHEGADA)->text(), "08:30");
            EXPECT_EQ(j.linha(SAIDA)->text(), "10:15");
        }
        j.linha(PACIENTE)->setFocus();
        j.dialogos.caixas.clear();
        j.dialogos.respostas_pergunta.assign(4, true); // whatever else the page asks, go on
        const int dialogos = j.dialogos.dialogos_arquivo;
        const std::size_t trabalhos = j.impressoras.trabalhos.size();
        const QString arquivo = QStringLiteral("doc%1.pdf").arg(++n);
        switch (caso.comando) {
        case Comando::Salvar:
            j.dialogos.respostas_arquivo << dir.arquivo(arquivo);
            acionar(j.app->comandos().salvar, Qt::Key_S);
            break;
        case Comando::Imprimir:
            acionar(j.app->comandos().imprimir, Qt::Key_I);
            break;
        case Comando::Assinar:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S,
                            Qt::ControlModifier | Qt::ShiftModifier);
            break;
        }
        if (caso.mensagem.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(dir.arquivo(arquivo)));
            continue;
        }
        ASSERT_FALSE(j.dialogos.caixas.empty());
        EXPECT_EQ(j.dialogos.caixas[0].titulo, "Erro");
        EXPECT_EQ(j.dialogos.caixas[0].texto, caso.mensagem);
        EXPECT_EQ(j.dialogos.caixas.size(), 1u);
        EXPECT_EQ(QApplication::focusWidget(), j.app->entrada(caso.foco));
        EXPECT_EQ(j.dialogos.dialogos_arquivo, dialogos) << "a file was asked for";
        EXPECT_EQ(j.impressoras.trabalhos.size(), trabalhos) << "a page was printed";
        j.dialogos.respostas_arquivo.clear();
    }
}

// A date left half typed in the certificate's start of leave is the certificate's to refuse;
// a prescription, which has no such row, is issued.
TEST_F(DocumentosJanela, DataPelaMetadeDeOutroTipoNaoImpedeAReceita) {
    const QString inicio = QStringLiteral("A partir de (DD/MM/AAAA):");
    j.linha(PACIENTE)->setFocus();
    escolher(ATESTADO);
    j.linha(inicio)->clear();
    digitar(inicio, QStringLiteral("1203"));
    EXPECT_EQ(j.linha(inicio)->text(), "12/03/");
    EXPECT_TRUE(salvar(QStringLiteral("atestado.pdf")).isEmpty());
    ASSERT_EQ(j.dialogos.caixas.size(), 1u);
    EXPECT_TRUE(j.dialogos.caixas[0].texto.contains(inicio))
        << j.dialogos.caixas[0].texto.toStdString();
    escolher(0);
    EXPECT_FALSE(salvar(QStringLiteral("receita.pdf")).isEmpty());
}

// The diagnosis reaches the certificate's page and its record only with the box checked; the
// form keeps it either way, and the reminders say why it is missing.
TEST_F(DocumentosJanela, CidDoAtestadoSoComOConsentimento) {
    j.linha(PACIENTE)->setFocus();
    escolher(ATESTADO);
    QTest::keyClick(j.janela.get(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClicks(j.linha(PACIENTE), QStringLiteral("Maria"));
    j.linha(NUMERO)->setText(QStringLiteral("3"));
    digitar(DIAS, QStringLiteral("3"));
    digitar(CID, QStringLiteral("j111"));
    j.linha(PACIENTE)->setFocus(); // leaving the row refreshes the preview
    EXPECT_TRUE(j.app->painel().lembretes->text().contains(
        "O CID não sai no atestado: o paciente não autorizou."))
        << j.app->painel().lembretes->text().toStdString();
    EXPECT_TRUE(j.app->painel().lembretes->text().startsWith("Falta no atestado:"))
        << j.app->painel().lembretes->text().toStdString();
    EXPECT_EQ(j.app->conteudo_pagina().cid, "");

    const QByteArray sem = salvar(QStringLiteral("sem.pdf"));
    ASSERT_FALSE(sem.isEmpty());
    EXPECT_TRUE(tem_texto(sem, "ATESTADO MÉDICO"));
    EXPECT_TRUE(tem_texto(sem, "3 (três) dias"));
    for (const char* trecho : {"J11", "CID", "autorização"})
        EXPECT_FALSE(tem_texto(sem, trecho)) << trecho;
    EXPECT_EQ(j.linha(CID)->text(), "j111") << "the form keeps what was typed";

    // Checked from the keyboard: Tab reaches the box, Space checks it.
    j.linha(CID)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(j.linha(CID), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), consentimento());
    EXPECT_EQ(consentimento()->accessibleName(), CONSENTE);
    QTest::keyClick(consentimento(), Qt::Key_Space);
    ASSERT_TRUE(consentimento()->isChecked());
    j.linha(NUMERO)->setText(QStringLiteral("4"));
    const QByteArray com = salvar(QStringLiteral("com.pdf"));
    ASSERT_FALSE(com.isEmpty());
    EXPECT_TRUE(tem_texto(com, "CID: J11.1"));
    EXPECT_TRUE(tem_texto(com, "CID informado a pedido e com autorização do(a) paciente."));
    EXPECT_TRUE(tem_texto(com, "Assinatura do(a) paciente"));
    EXPECT_FALSE(j.app->painel().lembretes->text().contains("não autorizou"));

    // The history holds the page's values: the code only where it was printed.
    historico::Historico h(dir.arquivo("receitas.sqlite"));
    std::map<std::string, std::string> cid_por_numero;
    for (const auto& item : h.buscar({})) {
        const historico::Receita r = h.ler(item.id);
        cid_por_numero[r.conteudo.numero] = r.conteudo.cid;
    }
    EXPECT_EQ(cid_por_numero, (std::map<std::string, std::string>{{"3", ""}, {"4", "j111"}}));
    // The saved values keep the form's, the code and the box.
    const auto salvos = armazenamento::carregar_dados("dados_salvos.json");
    EXPECT_EQ(salvos.valor("CID:"), "j111");
    EXPECT_EQ(salvos.valor("O paciente autoriza o CID no atestado"), "1");
}

// A code kept in the saved values is never a value of a page that does not print it: the
// certificate without consent, the declaration (which has no such row).
TEST(DocumentosSalvos, CidGuardadoForaDaPaginaSemConsentimentoOuSemLinha) {
    for (const char* tipo : {"atestado", "comparecimento", "exames"}) {
        SCOPED_TRACE(tipo);
        DiretorioDeTrabalho dir;
        gravar_arquivo("dados_salvos.json", QStringLiteral(R"({"tipo_receita": "%1", "CID:": "J11",
                                          "Paciente:": "Ana"})")
                                                .arg(QString::fromUtf8(tipo))
                                                .toUtf8());
        Janela j;
        EXPECT_EQ(j.linha(CID)->text(), "J11");
        EXPECT_EQ(j.app->entrada(CID)->isHidden(), tipo == std::string_view("comparecimento"));
        EXPECT_EQ(j.app->conteudo_pagina().cid, tipo == std::string_view("exames") ? "J11" : "");
    }
}

// The save dialog offers a name that says what the document is; the print queue names it too.
TEST_F(DocumentosJanela, NomeDoArquivoEDoTrabalhoDeCadaTipo) {
    j.impressoras.lista = {{"recepcao"}, "recepcao", {}};
    j.aguardar_impressoras();
    j.app->comandos().impressoras->setEditText("recepcao");
    const struct {
        int tipo;
        const char* arquivo;
        const char* trabalho;
    } casos[] = {
        {0, "Receita 3 - Maria.pdf", "Medifolha — receita Nº 3"},
        {1, "Receita 3 - Maria.pdf", "Medifolha — receita de antimicrobiano Nº 3"},
        {ATESTADO, "Atestado 3 - Maria.pdf", "Medifolha — atestado médico Nº 3"},
        {COMPARECIMENTO, "Declaração de comparecimento 3 - Maria.pdf",
         "Medifolha — declaração de comparecimento Nº 3"},
        {EXAMES, "Solicitação de exames 3 - Maria.pdf", "Medifolha — solicitação de exames Nº 3"},
        {ENCAMINHAMENTO, "Encaminhamento 3 - Maria.pdf", "Medifolha — encaminhamento Nº 3"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        j.linha(PACIENTE)->setFocus();
        escolher(caso.tipo);
        j.linha(PACIENTE)->setText(QStringLiteral("Maria"));
        j.linha(NUMERO)->setText(QStringLiteral("3"));
        j.linha(PACIENTE)->setFocus();
        j.dialogos.respostas_pergunta.assign(4, true);
        acionar(j.app->comandos().salvar, Qt::Key_S); // cancelled
        ASSERT_FALSE(j.dialogos.sugestoes.isEmpty());
        EXPECT_EQ(QFileInfo(j.dialogos.sugestoes.last()).fileName(), caso.arquivo);
        const std::size_t antes = j.impressoras.trabalhos.size();
        j.dialogos.respostas_pergunta.assign(4, true);
        acionar(j.app->comandos().imprimir, Qt::Key_I);
        ASSERT_TRUE(aguardar([&] { return j.impressoras.trabalhos.size() > antes; }));
        ASSERT_TRUE(j.aguardar_impressao());
        ASSERT_EQ(j.impressoras.trabalhos.size(), antes + 1);
        EXPECT_EQ(j.impressoras.trabalhos.back().nome, caso.trabalho);
    }
}

} // namespace
