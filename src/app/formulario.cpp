#include "app/formulario.h"

#include "app/comando_extenso.h"
#include "app/editor_cpf.h"
#include "app/editor_data.h"
#include "app/editor_hora.h"
#include "app/estilo.h"
#include "document/fragmentos.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace medifolha {

namespace {

using namespace estilo;

// The kinds' optional row is shown by the setting the settings dialog writes.
static_assert(std::string_view(documento::campo::endereco_paciente_opcional.mostrar_se) ==
              armazenamento::PEDIR_ENDERECO_PACIENTE);

// The caption as shown: with its Alt+letter when the row has one, its '&'s shown as such
// otherwise.
QString com_atalho(const Campo& campo) {
    if (campo.com_atalho)
        return QString::fromUtf8(campo.com_atalho);
    QString sem = QString::fromUtf8(campo.caption);
    return sem.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Whether some kind leaves the row out, or has it only when a setting says so.
bool pode_ocultar(const Campo& campo) {
    return std::ranges::any_of(documento::tipos_de_documento(), [&](const auto* tipo) {
        const Campo* seu = tipo->campo(campo.caption);
        return !seu || seu->mostrar_se;
    });
}

// The gap above each caption, as built and in a short pane.
constexpr int ESPACO_LEGENDA = 12;
constexpr int ESPACO_LEGENDA_COMPACTO = 4;

// Moves the focus to the next (or previous) widget that Tab would reach.
void passar_foco(QWidget* de, bool adiante) {
    QWidget* w = de;
    do {
        w = adiante ? w->nextInFocusChain() : w->previousInFocusChain();
    } while (w != de && !((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
                          !w->focusProxy()));
    w->setFocus(adiante ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace

Formulario::Formulario(const armazenamento::Mapa& anteriores, Guarda guarda, QWidget* pai)
    : QWidget(pai), guarda_(std::move(guarda)) {
    QVBoxLayout* coluna = coluna_justa(this);
    // Only as wide as the pane, like the column it stands in.
    coluna->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (const Campo& campo : campos()) {
        const QString caption = QString::fromUtf8(campo.caption);
        // An optional row lives in its own box, so that hidden it leaves no margins behind.
        QVBoxLayout* destino = coluna;
        QWidget* caixa = nullptr;
        if (pode_ocultar(campo)) {
            caixa = new QWidget;
            destino = coluna_justa(caixa);
            coluna->addWidget(caixa);
        }
        const auto anterior = anteriores.find(campo.caption);
        QWidget* entrada = criar_entrada(campo, anterior != anteriores.end()
                                                    ? QString::fromStdString(anterior->second)
                                                    : QString());
        entrada->setFont(arial(12));
        entrada->setObjectName(caption);
        entrada->installEventFilter(this);
        QWidget* rotulo = entrada;
        if (auto* marca = qobject_cast<QCheckBox*>(entrada)) {
            // A check box says what it means itself, Alt+letter included, where a caption goes.
            marca->setText(com_atalho(campo));
            legendas_.push_back(empilhar(destino, marca, MARGEM_FORM, ESPACO_LEGENDA, 0));
        } else {
            // The caption names its input: Alt+letter goes there and a screen reader says it.
            auto* texto = legenda(com_atalho(campo), 12);
            legendas_.push_back(empilhar(destino, texto, MARGEM_FORM, ESPACO_LEGENDA, 0));
            texto->setBuddy(entrada);
            entrada->setStyleSheet(QStringLiteral("background-color: %1;").arg(COR_ENTRADA));
            empilhar(destino, entrada, MARGEM_FORM, 2, 2);
            rotulo = texto;
        }
        rotulos_.emplace_back(&campo, rotulo);
        entradas_.emplace_back(caption, entrada);
        if (caixa)
            linhas_opcionais_.push_back({&campo, {caixa, rotulo, entrada}});
    }
}

QWidget* Formulario::criar_entrada(const Campo& campo, const QString& inicial) {
    if (campo.tipo == TipoCampo::Corpo) {
        auto* texto = new QPlainTextEdit;
        texto->setFont(arial(12));
        texto->setPlainText(inicial);
        new ComandoExtenso(texto, guarda_);
        // Tab types a tab here: say how to leave.
        texto->setPlaceholderText(
            QStringLiteral("Tab insere uma tabulação; Ctrl+Tab passa ao campo seguinte."));
        texto->setAccessibleDescription(texto->placeholderText());
        corpo_ = texto;
        texto->setFixedHeight(altura_corpo(LINHAS_CORPO));
        return texto;
    }
    if (campo.tipo == TipoCampo::Marca) {
        auto* marca = new QCheckBox;
        marca->setChecked(!inicial.isEmpty());
        marca->setAccessibleName(QString::fromUtf8(campo.caption));
        // Done once changed: the page follows at once, not when the focus leaves it.
        connect(marca, &QCheckBox::toggled, this, [this] { emit campo_deixado(); });
        return marca;
    }
    auto* linha = new QLineEdit(inicial);
    linha->setCursorPosition(0);
    if (campo.tipo == TipoCampo::Hora) {
        new EditorHora(linha, guarda_);
        linha->setPlaceholderText(QStringLiteral("HH:MM"));
    }
    if (campo.tipo == TipoCampo::Data)
        new EditorData(linha, guarda_);
    if (campo.tipo == TipoCampo::Cpf)
        new EditorCpf(linha, guarda_);
    return linha;
}

bool Formulario::com_corpo() const {
    return corpo_ && !corpo_->isHidden();
}

int Formulario::altura_corpo(int linhas) const {
    if (!com_corpo())
        return 0;
    const int moldura =
        2 * corpo_->frameWidth() + 2 * static_cast<int>(corpo_->document()->documentMargin());
    return linhas * corpo_->fontMetrics().lineSpacing() + moldura;
}

void Formulario::definir_altura_corpo(int altura) {
    if (com_corpo() && corpo_->maximumHeight() != altura)
        corpo_->setFixedHeight(altura);
}

int Formulario::altura_corpo_atual() const {
    return com_corpo() ? corpo_->maximumHeight() : 0;
}

void Formulario::compactar(bool compacto) {
    if (compacto == compacto_)
        return;
    compacto_ = compacto;
    for (QHBoxLayout* caixa : legendas_)
        caixa->setContentsMargins(MARGEM_FORM, compacto ? ESPACO_LEGENDA_COMPACTO : ESPACO_LEGENDA,
                                  MARGEM_FORM, 0);
}

int Formulario::altura_acima_do_corpo() const {
    if (!corpo_)
        return 0;
    int altura = 0;
    QLayout* coluna = layout();
    for (int i = 0; i < coluna->count(); ++i) {
        QLayoutItem* item = coluna->itemAt(i);
        if (item->layout() && item->layout()->indexOf(corpo_) >= 0)
            return altura + item->layout()->contentsMargins().top();
        if (!item->isEmpty())
            altura += item->sizeHint().height();
    }
    return altura;
}

QWidget* Formulario::entrada(const QString& caption) const {
    for (const auto& [chave, w] : entradas_) {
        if (chave == caption)
            return w;
    }
    return nullptr;
}

QString Formulario::texto_de(const QWidget* w) {
    if (const auto* linha = qobject_cast<const QLineEdit*>(w))
        return linha->text();
    if (const auto* texto = qobject_cast<const QPlainTextEdit*>(w))
        return texto->toPlainText();
    if (const auto* marca = qobject_cast<const QCheckBox*>(w))
        return marca->isChecked() ? QStringLiteral("1") : QString();
    return {};
}

const Campo* Formulario::campo_de(const QObject* entrada) {
    for (const Campo& c : campos()) {
        if (entrada && entrada->objectName() == QString::fromUtf8(c.caption))
            return &c;
    }
    return nullptr;
}

void Formulario::mostrar_linhas_opcionais(const documento::TipoDocumento& tipo,
                                          const std::function<bool(const Campo&)>& visivel) {
    // A hidden row's layout is empty and takes no room: the form looks as if it had none.
    for (const auto& [campo, widgets] : linhas_opcionais_) {
        for (QWidget* w : widgets)
            w->setVisible(visivel(*campo));
    }
    // Each row in the kind's words (the body of the exams request is its list of exams).
    for (const auto& [campo, rotulo] : rotulos_) {
        const Campo* seu = tipo.campo(campo->caption);
        const QString texto = com_atalho(seu ? *seu : *campo);
        if (auto* marca = qobject_cast<QCheckBox*>(rotulo); marca && marca->text() != texto)
            marca->setText(texto);
        else if (auto* l = qobject_cast<QLabel*>(rotulo); l && l->text() != texto)
            l->setText(texto);
    }
}

bool Formulario::eventFilter(QObject* alvo, QEvent* evento) {
    bool usado = false;
    if (evento->type() == QEvent::FocusOut) {
        // A focus move inside the window counts; a dialog or another application taking the
        // window's focus does not.
        const auto motivo = static_cast<const QFocusEvent*>(evento)->reason();
        if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason)
            emit campo_deixado();
    } else if (evento->type() == QEvent::KeyPress) {
        guarda_("tecla", [&] { usado = sair_do_corpo(alvo, static_cast<QKeyEvent*>(evento)); });
    }
    return usado || QWidget::eventFilter(alvo, evento);
}

bool Formulario::sair_do_corpo(QObject* alvo, const QKeyEvent* tecla) {
    // Tab types a tab in the body; Ctrl+Tab and Ctrl+Shift+Tab leave it.
    const bool tab = tecla->key() == Qt::Key_Tab || tecla->key() == Qt::Key_Backtab;
    const Campo* campo = campo_de(alvo);
    if (!tab || !(tecla->modifiers() & Qt::ControlModifier) || !campo ||
        campo->tipo != TipoCampo::Corpo)
        return false;
    const bool voltar = tecla->key() == Qt::Key_Backtab || (tecla->modifiers() & Qt::ShiftModifier);
    passar_foco(static_cast<QWidget*>(alvo), !voltar);
    return true;
}

} // namespace medifolha
