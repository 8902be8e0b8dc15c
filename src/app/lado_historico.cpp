/*
 * Opens the history window, over a history already open here or over queries answered by the
 * server, and keeps what outlives that window: the running export, its progress line and the
 * history being read. The window gets its commands as lambdas, which come back here for the export
 * and the copy or go on to the parts that issue pages and fill the form. An export reports through
 * signals, and its line reaches whichever window is open at that moment. A change of history,
 * signalled by ReceitasEmitidas, cancels the export and may close the window.
 */
#include "app/lado_historico.h"

#include "app/consultas_historico.h"
#include "app/etapa.h"
#include "app/exportacao_paciente.h"
#include "app/janela_historico.h"
#include "app/medifolha_app.h"
#include "app/modelos_texto.h"
#include "app/preenchimento.h"
#include "app/receitas_emitidas.h"
#include "app/textos.h"
#include "app/valores_janela.h"
#include "historico/textos.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>

namespace medifolha {

LadoHistorico::LadoHistorico(MedifolhaApp& app) : app_(app) {
    ReceitasEmitidas* receitas = app_.receitas();
    connect(receitas, &ReceitasEmitidas::banco_mudou, this, [this] {
        // A history window on a server that went away would wait on it at every key;
        // reopened, it reads the local history.
        if (janela && janela_no_servidor_ && !app_.receitas()->consultas_no_servidor())
            janela->reject();
        // An export reads the history it started on.
        cancelar_exportacao();
    });
    connect(receitas, &ReceitasEmitidas::senha_necessaria, this, [this] {
        // The person asked for the server's history: the password is asked now, and the
        // window opened again with it.
        if (janela && janela_no_servidor_) {
            // Rejected first: the finished handler clears janela at once, so abrir_historico
            // builds a new window instead of raising the old one.
            janela->reject();
            app_.proteger("abrir_historico", [this] { abrir_historico(); });
        }
    });
}

LadoHistorico::~LadoHistorico() = default;

void LadoHistorico::fechar_janelas() {
    // The destroyed handler connected in abrir_historico sets janela to null while this delete
    // runs, and deleting a null pointer does nothing.
    delete janela;
    if (modelos_texto)
        delete modelos_texto->gerenciador();
    banco_da_janela = nullptr;
}

// The models get a function, not a pointer to the history, so each use asks for the history
// current then and a change of history leaves nothing stale in them.
void LadoHistorico::criar_modelos_texto(QPlainTextEdit* corpo) {
    modelos_texto = new ModelosTexto(corpo, app_.guarda(), app_.interacao(),
                                     [this] { return historico_com_aviso(); });
}

QWidget* LadoHistorico::pai() const {
    return janela ? static_cast<QWidget*>(janela) : app_.root;
}

historico::Historico* LadoHistorico::historico_com_aviso() {
    return app_.receitas()->banco(janela ? static_cast<QWidget*>(janela) : app_.root);
}

void LadoHistorico::abrir_historico() {
    if (janela) {
        janela->raise();
        janela->activateWindow();
        janela->busca->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // On the server, the window opens at once: its search and pages come from the worker, and
    // its commands connect when they are used.
    const bool no_servidor = app_.receitas()->consultas_no_servidor();
    // A null h has two meanings: on the server it is null on purpose and the window still opens;
    // locally it means the history could not be opened, and the method ends without a window.
    historico::Historico* h = no_servidor ? nullptr : app_.receitas()->banco(app_.root);
    if (!h && !no_servidor)
        return;
    // What the commands call to reach their history. With h set it is fixed for the life of the
    // window; on the server it is looked up at each use. If the history in use is by then no
    // longer the server's, the command fails instead of going on, because an id listed by the
    // server could name another prescription in the local file.
    const auto banco = [this, h]() -> historico::Historico& {
        if (h)
            return *h;
        historico::Historico* agora = app_.receitas()->banco(janela);
        if (!agora || !agora->no_servidor())
            throw FalhaVisivel(textos::historico_mudou.toStdString());
        // Null since the window opened on the server. The reprint and PDF commands read this field
        // when they run, not when the window is built, so they see the value set here.
        banco_da_janela = agora;
        return *agora;
    };
    // The lambdas are matched by position and several share a signature, so two of them swapped
    // would still compile and run the wrong command.
    JanelaHistorico::Acoes acoes{
        [this](const historico::Receita& r) { app_.preenchimento().repetir_receita(r); },
        [this](const historico::Receita& r) { app_.emissao().reimprimir(r, banco_da_janela); },
        [this](const historico::Receita& r) { app_.emissao().salvar_pdf(r, banco_da_janela); },
        [this, banco](const historico::Receita& r) { exportar_paciente(banco(), r); },
        [this, banco] { copiar_historico(banco()); },
        [this] { cancelar_exportacao(); },
        [this] { app_.receitas()->reenviar(); },
    };
    JanelaHistorico* nova = nullptr;
    if (h) {
        nova = new JanelaHistorico(*h, app_.guarda(), std::move(acoes), app_.root);
    } else {
        JanelaHistorico::Fonte fonte;
        ConsultasHistorico* consultas = app_.receitas()->consultas();
        fonte.busca = std::make_unique<FonteNasConsultas>(*consultas);
        // Reading to show a page goes through the queries and comes back in resposta, while
        // fonte.ler below returns the row to its caller directly. The janela here is the lambda's
        // own parameter, not the field.
        fonte.ler_para_ver = [consultas](QObject* janela, std::int64_t id, auto resposta) {
            consultas->pedir_ou_erro<historico::Receita>(
                QStringLiteral("pagina_historico"), janela,
                [id](historico::Historico& b) { return b.ler(id); }, std::move(resposta));
        };
        fonte.ler = [banco](std::int64_t id) {
            return banco().ler(id);
        };
        nova = new JanelaHistorico(std::move(fonte), app_.guarda(), std::move(acoes), app_.root);
    }
    banco_da_janela = h;
    // Also true when h is an open history that itself lies on the server; the two handlers in the
    // constructor rely on it to tell which windows they concern.
    janela_no_servidor_ = no_servidor || (h && h->no_servidor());
    nova->setAttribute(Qt::WA_DeleteOnClose);
    // Closing deletes the window later, so an old one may be destroyed after a new one has opened:
    // if A closes, B opens and then A is destroyed, the comparison keeps janela pointing at B.
    connect(nova, &QObject::destroyed, this, [this, nova] {
        if (janela == nova)
            janela = nullptr;
    });
    // Comes before the deletion, so from here on pai() gives the main window and no box is put
    // over a window that is closing.
    connect(nova, &QDialog::finished, this, [this, nova] {
        if (janela == nova)
            janela = nullptr;
    });
    janela = nova;
    // An export started from an earlier window goes on: this one shows it.
    if (exportacao_ || !linha_exportacao_.isEmpty())
        nova->informar_exportacao(linha_exportacao_, exportacao_ != nullptr);
    // The count is given once by hand, since the signal connected next speaks only of later
    // changes.
    nova->mostrar_nao_enviadas(app_.receitas()->nao_enviadas());
    connect(app_.receitas(), &ReceitasEmitidas::nao_enviadas_mudou, nova,
            &JanelaHistorico::mostrar_nao_enviadas);
    // Its list may have found the file damaged, and its readable pages kept in a new one.
    app_.receitas()->conferir_separado(app_.root);
    nova->show();
    nova->activateWindow();
    nova->busca->setFocus(Qt::ShortcutFocusReason);
}

void LadoHistorico::exportar_paciente(historico::Historico& banco,
                                      const historico::Receita& receita) {
    QWidget* pai = this->pai();
    // One export at a time: a second request only beeps, and the running one keeps its file and
    // its line.
    if (exportacao_) {
        QApplication::beep();
        return;
    }
    const QString caminho = app_.interacao().arquivo_para_salvar(
        pai, textos::filtro_pdf, textos::sufixo_pdf,
        app_.valores().sugestao_pdf(textos::nome_arquivo_paciente, {}, receita.conteudo.paciente));
    if (caminho.isEmpty())
        return;
    const QString paciente = QString::fromStdString(receita.conteudo.paciente);
    std::vector<std::int64_t> ids;
    // An empty list becomes an error inside the step, so it gets the same wording as a failed read
    // and no export starts with nothing to join.
    etapa([](const QString& m) { return motivo_em(textos::exportacao_nao_salva, m); },
          [&] {
              for (const historico::Resumo& r :
                   banco.receitas_do_paciente(receita.conteudo.paciente))
                  ids.push_back(r.id);
              if (ids.empty())
                  throw historico::ErroHistorico(
                      historico::textos::NENHUMA_RECEITA.arg(paciente).toStdString());
          });
    // Composed and joined on the worker; the rows are read here, one between two events. The
    // history it reads from is the window's: a change of history ends the export.
    auto* exportacao = new ExportacaoPaciente(
        std::move(ids), [&banco](std::int64_t id) { return banco.ler(id).conteudo; }, caminho,
        this);
    connect(exportacao, &ExportacaoPaciente::progresso, this,
            [this, paciente](int feitas, int total) {
                informar_exportacao(textos::exportando.arg(paciente).arg(feitas).arg(total), true);
            });
    connect(exportacao, &ExportacaoPaciente::terminou, this,
            [this, exportacao, paciente, caminho](const QString& erro, bool cancelada) {
                // Deleted later because this runs inside the export's own signal. The QPointer
                // would turn null only at that deletion, so it is cleared by hand; otherwise a new
                // export would be refused until then.
                exportacao->deleteLater();
                exportacao_.clear();
                informar_exportacao(cancelada ? textos::exportacao_cancelada : QString(), false);
                if (cancelada)
                    return;
                // Asked again, since the history window may have been closed or opened while the
                // export ran.
                QWidget* pai = this->pai();
                if (!erro.isEmpty()) {
                    relatar_falha("exportar_paciente", erro.toStdString());
                    app_.interacao().mensagem(pai, Interacao::Tipo::Erro, textos::titulo_erro,
                                              textos::exportacao_nao_salva.arg(erro));
                    return;
                }
                // Reached only on success, so a folder where the export failed is not remembered.
                app_.valores().lembrar_pasta_pdf(caminho, true);
                app_.interacao().mensagem(pai, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                                          textos::paciente_exportado.arg(paciente));
            });
    // Stored before the start, so that a signal sent from within iniciar finds the field set and
    // its clearing is not undone afterwards.
    exportacao_ = exportacao;
    exportacao->iniciar();
}

void LadoHistorico::cancelar_exportacao() {
    // Cancelling only asks: the field and the line are settled by the terminou handler. With no
    // export under way this does nothing, so banco_mudou can call it every time.
    if (exportacao_)
        exportacao_->cancelar();
}

void LadoHistorico::informar_exportacao(const QString& texto, bool em_curso) {
    // Kept even with no window open, for the next one to show.
    linha_exportacao_ = texto;
    if (janela)
        janela->informar_exportacao(texto, em_curso);
}

void LadoHistorico::copiar_historico(historico::Historico& banco) {
    QWidget* pai = this->pai();
    const QString caminho = app_.interacao().arquivo_para_salvar(pai, textos::filtro_historico,
                                                                 textos::sufixo_historico);
    if (caminho.isEmpty())
        return;
    // The copy is made within this call, and the success box below is reached only if the step did
    // not throw.
    etapa([](const QString& m) { return motivo_em(textos::copia_nao_salva, m); },
          [&] { banco.copiar_para(caminho); });
    app_.interacao().mensagem(pai, Interacao::Tipo::Informacao, textos::titulo_sucesso,
                              textos::historico_copiado);
}

} // namespace medifolha
