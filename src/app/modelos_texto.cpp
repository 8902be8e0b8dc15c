/*
 * Stores pieces of a text field as named models and puts them back while typing. ModelosTexto adds
 * three actions to the body: saving takes the selection or the whole text, inserting opens a popup
 * list at the word before the cursor, and managing opens a dialog to rename or delete. The models
 * live in the history database, which is asked for when a command runs, and a null answer ends
 * that command. Both lists build their rows with item_de and read the text or name back from the
 * item's data roles. Database failures are rethrown as FalhaVisivel inside work run through the
 * Guarda.
 */
#include "app/modelos_texto.h"

#include "app/estilo.h"
#include "app/textos.h"
#include "historico/textos.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace medifolha {

namespace {

// The visible label mixes the name with the text's beginning, so the exact name and full text
// travel in these roles, and commands read them from there, never from the label.
constexpr int PAPEL_TEXTO = Qt::UserRole;
constexpr int PAPEL_NOME = Qt::UserRole + 1;

// "Dipirona 500 mg\n1 comprimido" gives "Dipirona 500 mg": inner runs of spaces shrink to one, and
// the result is cut at 40 characters.
QString nome_sugerido(const QString& texto) {
    // The first line's start: a name to edit rather than to type.
    return texto.section(QLatin1Char('\n'), 0, 0).simplified().left(40);
}

// Passing the list to the item's constructor appends the item and hands over its ownership, so
// callers may ignore the returned pointer. A model "Dor" holding "Dipirona 500 mg\n1 comprimido"
// shows as "Dor — Dipirona 500 mg".
QListWidgetItem* item_de(const historico::Modelo& m, QListWidget* lista) {
    const QString nome = QString::fromStdString(m.nome);
    const QString texto = QString::fromStdString(m.texto);
    auto* item = new QListWidgetItem(nome + QStringLiteral(" — ") + nome_sugerido(texto), lista);
    item->setData(PAPEL_TEXTO, texto);
    item->setData(PAPEL_NOME, nome);
    item->setToolTip(texto);
    return item;
}

} // namespace

// The body is the QObject parent, so this object and its actions are destroyed with it. `banco` is
// stored and not called here: building the editor does not touch the history.
ModelosTexto::ModelosTexto(QPlainTextEdit* corpo, Guarda guarda, Interacao& interacao,
                           std::function<historico::Historico*()> banco)
    : QObject(corpo), corpo_(corpo), guarda_(std::move(guarda)), interacao_(interacao),
      banco_(std::move(banco)) {
    acao_salvar = new QAction(textos::acao_salvar_modelo, this);
    acao_inserir = new QAction(textos::acao_inserir_modelo, this);
    acao_inserir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    // With the widget context, Ctrl+Space works only while the body itself has the focus, leaving
    // the key free in other fields.
    acao_inserir->setShortcutContext(Qt::WidgetShortcut);
    acao_inserir->setShortcutVisibleInContextMenu(true);
    acao_gerenciar = new QAction(textos::acao_gerenciar_modelos, this);
    // The body's context menu lists the body's actions.
    corpo->addActions({acao_salvar, acao_inserir, acao_gerenciar});
    conectar_protegido(acao_salvar, &QAction::triggered, this, guarda_, "salvar_modelo",
                       [this] { salvar(); });
    conectar_protegido(acao_inserir, &QAction::triggered, this, guarda_, "listar_modelos",
                       [this] { listar(); });
    conectar_protegido(acao_gerenciar, &QAction::triggered, this, guarda_, "gerenciar_modelos",
                       [this] { gerenciar(); });
}

void ModelosTexto::salvar() {
    QString texto = corpo_->textCursor().selectedText();
    // A selection marks its line breaks as paragraph separators.
    texto.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // A selection holding only blanks counts as no selection, and the whole body is taken instead.
    if (texto.trimmed().isEmpty())
        texto = corpo_->toPlainText();
    if (texto.trimmed().isEmpty()) {
        interacao_.mensagem(corpo_, Interacao::Tipo::Aviso, textos::titulo_modelos,
                            textos::modelo_vazio);
        return;
    }
    // Asked for only once there is text to save, so an empty body never reaches the history.
    historico::Historico* banco = banco_();
    if (!banco)
        return;
    QString inicial = nome_sugerido(texto);
    // Repeats until a name is accepted or the prompt is cancelled. A blank name brings the prompt
    // back with the same suggestion; a refused replacement brings it back with the name just
    // typed, ready to edit.
    for (;;) {
        const std::optional<QString> nome =
            interacao_.pedir_texto(corpo_, textos::titulo_modelos, textos::nome_do_modelo, inicial);
        if (!nome)
            return;
        if (nome->trimmed().isEmpty()) {
            interacao_.mensagem(corpo_, Interacao::Tipo::Aviso, textos::titulo_modelos,
                                historico::textos::MODELO_SEM_NOME);
            continue;
        }
        // Another model of that name is replaced only when the person says so.
        if (banco->existe_modelo(nome->toStdString()) &&
            !interacao_.perguntar(corpo_, textos::titulo_modelos,
                                  textos::substituir_modelo.arg(nome->trimmed()))) {
            inicial = *nome;
            continue;
        }
        try {
            banco->salvar_modelo(nome->toStdString(), texto.toStdString());
        } catch (const std::exception& e) {
            throw FalhaVisivel(e.what());
        }
        return;
    }
}

// Returns the start and length of the run of letters and digits that ends at the cursor. In "tomar
// dip" with the cursor at 9, it steps back to 6 and returns {6, 3}. After a space or at the start
// of the text the length is 0. Characters after the cursor are not counted.
std::pair<int, int> ModelosTexto::palavra_antes_do_cursor() const {
    const QString texto = corpo_->toPlainText();
    const int fim = corpo_->textCursor().position();
    int inicio = fim;
    while (inicio > 0 && texto[inicio - 1].isLetterOrNumber())
        --inicio;
    return {inicio, fim - inicio};
}

void ModelosTexto::listar() {
    historico::Historico* banco = banco_();
    if (!banco)
        return;
    const auto [inicio, tamanho] = palavra_antes_do_cursor();
    const QString palavra = corpo_->toPlainText().mid(inicio, tamanho);
    std::vector<historico::Modelo> achados;
    try {
        achados = banco->modelos(palavra);
    } catch (const std::exception& e) {
        throw FalhaVisivel(
            textos::modelos_indisponiveis.arg(QString::fromUtf8(e.what())).toStdString());
    }
    if (achados.empty()) {
        QApplication::beep();
        return;
    }
    // A closed list may still be waiting for its deferred deletion, so any earlier one goes before
    // the new one is made.
    delete lista_;
    lista_ = new QListWidget(corpo_);
    lista_->setWindowFlags(Qt::Popup);
    lista_->setAttribute(Qt::WA_DeleteOnClose);
    lista_->setAccessibleName(textos::nome_lista_modelos);
    // The comparison makes sure that a list being destroyed clears the pointer only when the
    // pointer still refers to it.
    connect(lista_, &QObject::destroyed, this, [this](QObject* o) {
        if (o == lista_)
            lista_ = nullptr;
    });
    for (const historico::Modelo& m : achados)
        item_de(m, lista_);
    lista_->setCurrentRow(0);
    lista_->installEventFilter(this);
    connect(lista_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The text is copied before close(), because closing schedules the list and its items for
        // deletion.
        const QString texto = item->data(PAPEL_TEXTO).toString();
        lista_->close();
        guarda_("inserir_modelo", [&] { inserir(texto); });
    });
    // Under the word, as wide as the body allows.
    const QRect cursor = corpo_->cursorRect();
    // Up to eight rows show without scrolling. The width follows the body between 260 and 480
    // pixels: a body 200 wide gives 260, one 700 wide gives 480.
    const int linhas = std::min<int>(static_cast<int>(achados.size()), 8);
    const int altura = linhas * lista_->sizeHintForRow(0) + 2 * lista_->frameWidth() + 4;
    const int largura = std::max(260, std::min(corpo_->width(), 480));
    lista_->setGeometry(
        QRect(corpo_->viewport()->mapToGlobal(cursor.bottomLeft()), QSize(largura, altura)));
    lista_->show();
    lista_->setFocus(Qt::PopupFocusReason);
}

// The word is located again here, by the same rule listar used to search, so the typed letters are
// replaced by the model's text. With no word before the cursor, the text is simply inserted there.
void ModelosTexto::inserir(const QString& texto) {
    const auto [inicio, tamanho] = palavra_antes_do_cursor();
    QTextCursor c = corpo_->textCursor();
    // The edit block makes removing the word and inserting the text a single undo step.
    c.beginEditBlock();
    c.setPosition(inicio);
    c.setPosition(inicio + tamanho, QTextCursor::KeepAnchor);
    c.insertText(texto);
    c.endEditBlock();
    // textCursor() returned a copy, so the widget's own cursor moves only when it is set back.
    corpo_->setTextCursor(c);
    corpo_->setFocus(Qt::OtherFocusReason);
}

// Handles the popup's keys: Return or keypad Enter inserts the current row, Escape closes and
// returns the focus to the body. Other keys go on to the list, so the arrows still move the
// selection.
bool ModelosTexto::eventFilter(QObject* alvo, QEvent* evento) {
    if (alvo == lista_ && evento->type() == QEvent::KeyPress) {
        const auto* tecla = static_cast<const QKeyEvent*>(evento);
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            const QListWidgetItem* item = lista_->currentItem();
            const QString texto = item ? item->data(PAPEL_TEXTO).toString() : QString();
            lista_->close();
            // After close() the item is only tested for null; the text was copied beforehand.
            if (item)
                guarda_("inserir_modelo", [&] { inserir(texto); });
            return true;
        }
        if (tecla->key() == Qt::Key_Escape) {
            lista_->close();
            corpo_->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(alvo, evento);
}

void ModelosTexto::gerenciar() {
    historico::Historico* banco = banco_();
    if (!banco)
        return;
    // Only one manager exists at a time; asking again brings the open one forward. The pointer is
    // cleared when the dialog is destroyed, which lets the next call build a new one.
    if (gerenciador_) {
        gerenciador_->raise();
        gerenciador_->activateWindow();
        return;
    }
    auto* g = new GerenciadorModelos(*banco, guarda_, interacao_, corpo_->window());
    g->setAttribute(Qt::WA_DeleteOnClose);
    gerenciador_ = g;
    connect(g, &QObject::destroyed, this, [this] { gerenciador_ = nullptr; });
    g->show();
}

GerenciadorModelos::GerenciadorModelos(historico::Historico& banco, Guarda guarda,
                                       Interacao& interacao, QWidget* pai)
    : QDialog(pai), banco_(banco), guarda_(std::move(guarda)), interacao_(interacao) {
    setWindowTitle(textos::titulo_modelos);
    lista = new QListWidget;
    lista->setAccessibleName(textos::nome_lista_modelos);
    botao_renomear = new QPushButton(textos::botao_renomear);
    botao_excluir = new QPushButton(textos::botao_excluir);
    botao_fechar = new QPushButton(textos::botao_fechar);
    for (QPushButton* b : {botao_renomear, botao_excluir, botao_fechar}) {
        // Push buttons in a QDialog are auto-default, so without this Enter pressed in the list
        // could trigger one of them.
        b->setAutoDefault(false);
        estilo::acionar_com_enter(b);
    }
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(botao_renomear);
    botoes->addWidget(botao_excluir);
    botoes->addStretch(1);
    botoes->addWidget(botao_fechar);
    auto* coluna = new QVBoxLayout(this);
    coluna->addWidget(lista, 1);
    coluna->addLayout(botoes);
    resize(520, 420);
    conectar_protegido(botao_renomear, &QPushButton::clicked, this, guarda_, "renomear_modelo",
                       [this] { renomear(); });
    conectar_protegido(botao_excluir, &QPushButton::clicked, this, guarda_, "excluir_modelo",
                       [this] { excluir(); });
    connect(botao_fechar, &QPushButton::clicked, this, &QDialog::reject);
    // recarregar may throw, so the first load goes through the guard just as the button commands
    // do.
    guarda_("listar_modelos", [this] { recarregar(); });
    lista->setFocus(Qt::OtherFocusReason);
}

void GerenciadorModelos::recarregar() {
    // Read before clear(), which drops the current row. Deleting the last of five models leaves
    // linha at 4 and a count of 4, so row 3 is selected; on the first load, -1 becomes 0.
    const int linha = std::max(0, lista->currentRow());
    lista->clear();
    std::vector<historico::Modelo> modelos;
    try {
        modelos = banco_.modelos();
    } catch (const std::exception& e) {
        throw FalhaVisivel(
            textos::modelos_indisponiveis.arg(QString::fromUtf8(e.what())).toStdString());
    }
    for (const historico::Modelo& m : modelos)
        item_de(m, lista);
    if (lista->count() > 0)
        lista->setCurrentRow(std::min(linha, lista->count() - 1));
    botao_renomear->setEnabled(lista->count() > 0);
    botao_excluir->setEnabled(lista->count() > 0);
}

void GerenciadorModelos::renomear() {
    const QListWidgetItem* item = lista->currentItem();
    // The list can have no current row, for instance after a reload that failed once the list was
    // cleared.
    if (!item)
        return;
    const QString de = item->data(PAPEL_NOME).toString();
    const std::optional<QString> para =
        interacao_.pedir_texto(this, textos::titulo_modelos, textos::nome_do_modelo, de);
    // Cancelling or leaving the name unchanged does not touch the database.
    if (!para || *para == de)
        return;
    try {
        banco_.renomear_modelo(de.toStdString(), para->toStdString());
    } catch (const std::exception& e) {
        throw FalhaVisivel(e.what());
    }
    // Reads the models again; the selection returns to the same row number, not to the renamed
    // model by name.
    recarregar();
}

void GerenciadorModelos::excluir() {
    const QListWidgetItem* item = lista->currentItem();
    if (!item)
        return;
    // The name is copied out of the item and identifies the model to delete, since the items
    // themselves are discarded by the reload.
    const QString nome = item->data(PAPEL_NOME).toString();
    if (!interacao_.perguntar(this, textos::titulo_modelos, textos::excluir_modelo.arg(nome)))
        return;
    try {
        banco_.excluir_modelo(nome.toStdString());
    } catch (const std::exception& e) {
        throw FalhaVisivel(e.what());
    }
    recarregar();
}

} // namespace medifolha
