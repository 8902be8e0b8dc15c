/*
 * Builds the digital signature section and keeps its widgets consistent with each other. The
 * constructor loads the given data into the widgets, then connects the switch and the certificate
 * choice to habilitar(), which decides what can be edited. Module paths can be offered later
 * without disturbing the current choice. dados() reads everything back in normalised form, whether
 * or not the widgets are enabled.
 */
#include "settings/secao_assinatura.h"

#include "settings/textos.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace medifolha {

namespace {

QFont fonte(int pontos = 10, bool negrito = false) {
    return QFont(QStringLiteral("Arial"), pontos, negrito ? QFont::Bold : QFont::Normal);
}

} // namespace

// Values are loaded before the signals are connected, so loading triggers no slot and the closing
// habilitar() call sets the first enabled state. The certificate button is not connected here; the
// dialog that holds this section does that, so the click runs inside its guard.
SecaoAssinatura::SecaoAssinatura(const DadosAssinatura& dados, QWidget* pai) : QWidget(pai) {
    namespace textos = configuracoes::textos;
    auto* secao = new QVBoxLayout(this);
    secao->setContentsMargins(20, 10, 20, 0);
    secao->setSpacing(4);

    auto* titulo = new QLabel(textos::secao_assinatura);
    titulo->setFont(fonte(11, true));
    secao->addWidget(titulo);

    caixa_ligada = new QCheckBox(textos::assinatura_ligada);
    caixa_ligada->setFont(fonte());
    caixa_ligada->setChecked(dados.ligada);
    secao->addWidget(caixa_ligada);

    auto* grade = new QGridLayout;
    grade->setContentsMargins(0, 0, 0, 0);
    grade->setHorizontalSpacing(5);
    grade->setVerticalSpacing(4);
    opcao_a1 = new QRadioButton(textos::opcao_a1);
    opcao_a3 = new QRadioButton(textos::opcao_a3);
    // Makes the two options exclusive, which habilitar() and dados() rely on. The group does not
    // own the buttons.
    auto* grupo = new QButtonGroup(this);
    for (QRadioButton* opcao : {opcao_a1, opcao_a3}) {
        opcao->setFont(fonte());
        grupo->addButton(opcao);
    }
    (dados.token ? opcao_a3 : opcao_a1)->setChecked(true);

    ent_arquivo_a1 = new QLineEdit(dados.arquivo_a1);
    ent_arquivo_a1->setFont(fonte());
    botao_localizar_a1 = new QPushButton(textos::localizar_certificado);
    botao_localizar_a1->setFocusPolicy(Qt::TabFocus);
    botao_localizar_a1->setAutoDefault(false);
    grade->addWidget(opcao_a1, 0, 0);
    grade->addWidget(ent_arquivo_a1, 0, 1);
    grade->addWidget(botao_localizar_a1, 0, 2);

    // Editable: a module the system does not register is typed or pasted as its path.
    combo_modulo_a3 = new QComboBox;
    combo_modulo_a3->setEditable(true);
    // Pressing Enter on a typed path does not add it to the list; the path lives only in the edit
    // field, which is what dados() reads.
    combo_modulo_a3->setInsertPolicy(QComboBox::NoInsert);
    combo_modulo_a3->setFont(fonte());
    // Ignores the width the contents ask for, so a long module path cannot widen the grid.
    combo_modulo_a3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Listing the stored path lets the user return to it after trying another; an empty one would
    // only add a blank row.
    if (!dados.modulo_a3.isEmpty())
        combo_modulo_a3->addItem(dados.modulo_a3);
    combo_modulo_a3->setCurrentText(dados.modulo_a3);
    grade->addWidget(opcao_a3, 1, 0);
    grade->addWidget(combo_modulo_a3, 1, 1, 1, 2);
    grade->setColumnStretch(1, 1);
    secao->addLayout(grade);

    auto* linha = new QHBoxLayout;
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(5);
    const auto rotulo = [linha](const QString& texto, QWidget* entrada) {
        auto* r = new QLabel(texto);
        r->setFont(fonte());
        // Ties the label to its entry, which also gives assistive tools a name for it.
        r->setBuddy(entrada);
        linha->addWidget(r);
        linha->addWidget(entrada);
    };
    ent_crm = new QLineEdit(dados.crm);
    ent_crm->setFont(fonte());
    ent_crm->setMaxLength(10);
    // The pattern must match the whole text, so only digits can be typed, and an empty entry is
    // accepted. The entry does not take ownership of its validator, hence the entry as its parent.
    ent_crm->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ent_crm));
    ent_crm->setFixedWidth(110);
    ent_uf = new QLineEdit(dados.uf);
    ent_uf->setFont(fonte());
    ent_uf->setMaxLength(2);
    ent_uf->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z]*")), ent_uf));
    ent_uf->setFixedWidth(40);
    // Written as the registration is: "SP", however it is typed.
    connect(ent_uf, &QLineEdit::textEdited, ent_uf, [this](const QString& texto) {
        // Rewrites only when needed, because setText moves the cursor to the end: "sp" becomes
        // "SP", while "SP" is left alone. The signal is textEdited, which setText does not emit,
        // so this cannot call itself.
        if (texto != texto.toUpper())
            ent_uf->setText(texto.toUpper());
    });
    rotulo(textos::rotulo_crm, ent_crm);
    rotulo(textos::rotulo_uf, ent_uf);
    linha->addStretch(1);
    secao->addLayout(linha);

    caixa_formato_pbad = new QCheckBox(textos::formato_pbad);
    caixa_formato_pbad->setFont(fonte(9));
    caixa_formato_pbad->setChecked(dados.formato_pbad);
    secao->addWidget(caixa_formato_pbad);

    auto* nota = new QLabel(textos::nota_assinatura);
    nota->setTextFormat(Qt::PlainText);
    nota->setWordWrap(true);
    nota->setFont(fonte(9));
    nota->setStyleSheet(QStringLiteral("color: #555555;"));
    secao->addWidget(nota);

    connect(caixa_ligada, &QCheckBox::toggled, this, [this] { habilitar(); });
    // One option is enough to watch: the two are exclusive, so choosing A3 unchecks A1 and toggles
    // it as well.
    connect(opcao_a1, &QRadioButton::toggled, this, [this] { habilitar(); });
    habilitar();
}

// A cancelled choice or an unset callback gives an empty path and keeps the entry as it was.
void SecaoAssinatura::localizar_certificado() {
    const QString caminho = escolher_certificado ? escolher_certificado() : QString();
    if (!caminho.isEmpty())
        ent_arquivo_a1->setText(caminho);
}

// The switch governs the whole section, and the chosen option then picks one row. With signing on
// and A3 chosen, the module list is enabled while the A1 entry and its button are not. With
// signing off, everything but the switch is disabled, yet no text is cleared.
void SecaoAssinatura::habilitar() {
    const bool ligada = caixa_ligada->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{opcao_a1, opcao_a3, ent_crm, ent_uf, caixa_formato_pbad})
        w->setEnabled(ligada);
    ent_arquivo_a1->setEnabled(ligada && opcao_a1->isChecked());
    botao_localizar_a1->setEnabled(ligada && opcao_a1->isChecked());
    combo_modulo_a3->setEnabled(ligada && opcao_a3->isChecked());
}

void SecaoAssinatura::oferecer_modulos(const QStringList& caminhos) {
    // What is chosen stays as it is: offering is not choosing.
    const QString atual = combo_modulo_a3->currentText();
    for (const QString& c : caminhos) {
        // The match is exact and case-sensitive. It also skips a path repeated within the offered
        // list, since its first occurrence has been added by then.
        if (combo_modulo_a3->findText(c) < 0)
            combo_modulo_a3->addItem(c);
    }
    // The first item added to an empty list becomes the current one, so without this an untouched
    // blank field would suddenly hold the first offered module.
    combo_modulo_a3->setCurrentText(atual);
}

// Fills the struct by position, in the order it is declared. Disabled fields are read too, so
// switching signing off does not lose the certificate path or the registration. Texts are trimmed,
// and the UF is upper-cased again because the entry's own rewriting only sees typed text: a loaded
// "sp" still comes out as "SP".
DadosAssinatura SecaoAssinatura::dados() const {
    return {caixa_ligada->isChecked(),        opcao_a3->isChecked(),
            ent_arquivo_a1->text().trimmed(), combo_modulo_a3->currentText().trimmed(),
            ent_crm->text().trimmed(),        ent_uf->text().trimmed().toUpper(),
            caixa_formato_pbad->isChecked()};
}

} // namespace medifolha
