#include "settings/configuracoes.h"

#include "settings/textos.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace medifolha {

namespace {

struct Secao {
    QLineEdit* entrada;
    QPushButton* botao;
    QLabel* nota;
};

// Shows the note while the entry holds a path to nothing; an empty entry means no image.
void acompanhar_existencia(QLineEdit* entrada, QLabel* nota) {
    const auto atualizar = [entrada, nota] {
        const QString caminho = entrada->text();
        nota->setVisible(!caminho.isEmpty() && !QFileInfo::exists(caminho));
    };
    QObject::connect(entrada, &QLineEdit::textChanged, nota, atualizar);
    atualizar();
}

// One section: a bold caption over an entry with its "Localizar" button at the right, and the
// note that the file does not exist under them.
Secao criar_secao(QVBoxLayout* dialogo, const QString& legenda, const QString& valor,
                  const QString& texto_botao) {
    auto* secao = new QVBoxLayout;
    secao->setContentsMargins(20, 10, 20, 10);
    secao->setSpacing(0);

    auto* rotulo = new QLabel(legenda);
    rotulo->setFont(QFont(QStringLiteral("Arial"), 10, QFont::Bold));
    rotulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    secao->addWidget(rotulo);

    auto* linha = new QHBoxLayout;
    linha->setContentsMargins(0, 5, 0, 5);
    linha->setSpacing(5);
    auto* entrada = new QLineEdit(valor);
    entrada->setFont(QFont(QStringLiteral("Arial"), 10));
    linha->addWidget(entrada, 1);
    auto* botao = new QPushButton(texto_botao);
    botao->setFocusPolicy(Qt::TabFocus);
    botao->setAutoDefault(false);
    linha->addWidget(botao);
    secao->addLayout(linha);

    auto* nota = new QLabel(configuracoes::textos::arquivo_inexistente);
    nota->setTextFormat(Qt::PlainText);
    nota->setStyleSheet(QStringLiteral("color: #b03a2e;"));
    secao->addWidget(nota);
    acompanhar_existencia(entrada, nota);

    dialogo->addLayout(secao);
    return {entrada, botao, nota};
}

} // namespace

DialogoConfiguracoes::DialogoConfiguracoes(QWidget* pai, const QString& logo, const QString& marca,
                                           std::function<QString()> escolher_imagem,
                                           std::function<void(DialogoConfiguracoes*)> ao_salvar,
                                           Guarda guarda, const DadosConsultorio& consultorio,
                                           const DadosAssinatura& assinatura,
                                           const DadosBanco& banco)
    : QDialog(pai), escolher_imagem_(std::move(escolher_imagem)) {
    namespace textos = configuracoes::textos;
    setWindowTitle(textos::titulo);
    setFixedSize(700, 690);
    setWindowModality(Qt::ApplicationModal);

    auto* externo = new QVBoxLayout(this);
    externo->setContentsMargins(0, 0, 0, 0);
    externo->setSpacing(0);
    // The sections scroll (a Tab into one out of sight brings it into view); "Salvar" is
    // always in sight under them.
    rolagem = new QScrollArea;
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* conteudo = new QWidget;
    auto* layout = new QVBoxLayout(conteudo);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const Secao secao_logo = criar_secao(layout, textos::rotulo_logo, logo, textos::localizar_logo);
    ent_logo = secao_logo.entrada;
    botao_localizar_logo = secao_logo.botao;
    nota_logo = secao_logo.nota;
    const Secao secao_marca =
        criar_secao(layout, textos::rotulo_marca, marca, textos::localizar_marca);
    ent_water = secao_marca.entrada;
    botao_localizar_marca = secao_marca.botao;
    nota_marca = secao_marca.nota;
    conectar_protegido(botao_localizar_logo, &QPushButton::clicked, this, guarda,
                       "localizar_arquivo", [this] { localizar_arquivo(ent_logo); });
    conectar_protegido(botao_localizar_marca, &QPushButton::clicked, this, guarda,
                       "localizar_arquivo", [this] { localizar_arquivo(ent_water); });

    criar_secao_consultorio(layout, consultorio);
    secao_assinatura = new SecaoAssinatura(assinatura);
    layout->addWidget(secao_assinatura);
    conectar_protegido(secao_assinatura->botao_localizar_a1, &QPushButton::clicked, this, guarda,
                       "localizar_certificado",
                       [this] { secao_assinatura->localizar_certificado(); });
    secao_banco = new SecaoBanco(banco);
    layout->addWidget(secao_banco);
    conectar_protegido(secao_banco->botao_testar, &QPushButton::clicked, this, guarda,
                       "testar_conexao", [this] { secao_banco->testar_conexao(); });
    layout->addStretch(1);
    secoes_ = layout;
    rolagem->setWidget(conteudo);
    // The scroll area is no stop of its own: the dialog opens in the logo's field, as it did
    // before the sections scrolled, and Tab goes from field to field.
    rolagem->setFocusPolicy(Qt::NoFocus);
    externo->addWidget(rolagem, 1);

    botao_salvar = new QPushButton(textos::salvar);
    botao_salvar->setFont(QFont(QStringLiteral("Arial"), 11, QFont::Bold));
    botao_salvar->setFocusPolicy(Qt::TabFocus);
    botao_salvar->setAutoDefault(false);
    // Enter confirms, from any entry of the dialog.
    botao_salvar->setDefault(true);
    botao_salvar->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #27ae60; color: white; border: none;"
                       " padding-top: 8px; padding-bottom: 8px; }"));
    auto* rodape = new QHBoxLayout;
    rodape->setContentsMargins(20, 12, 20, 16);
    rodape->addWidget(botao_salvar);
    externo->addLayout(rodape);
    conectar_protegido(botao_salvar, &QPushButton::clicked, this, guarda, "confirmar_salvamento",
                       [this, ao_salvar = std::move(ao_salvar)] {
                           // What is being saved is not thrown away when saving closes it.
                           salvando_ = true;
                           const auto fim = qScopeGuard([this] { salvando_ = false; });
                           if (ao_salvar)
                               ao_salvar(this);
                       });
    inicial_ = estado();
    ent_logo->setFocus();
}

QStringList DialogoConfiguracoes::estado() const {
    const DadosConsultorio c = consultorio();
    const DadosAssinatura a = assinatura();
    const DadosBanco b = banco();
    return {texto_logo(),
            texto_marca(),
            c.endereco_linha1,
            c.endereco_linha2,
            c.telefone,
            c.rqe,
            QString::number(c.pedir_endereco_paciente),
            QString::number(c.logo_traz_endereco),
            c.instituicao,
            c.instituicao_registro,
            QString::number(a.ligada),
            QString::number(a.token),
            a.arquivo_a1,
            a.modulo_a3,
            a.crm,
            a.uf,
            QString::number(a.formato_pbad),
            QString::number(b.ligado),
            b.servidor,
            QString::number(b.porta),
            b.banco,
            b.usuario,
            QString::number(b.verificar_certificado),
            QString::number(imprimir_pelo_programa_pdf())};
}

void DialogoConfiguracoes::oferecer_programa_pdf(bool ligado) {
    namespace textos = configuracoes::textos;
    if (caixa_programa_pdf)
        return;
    auto* secao = new QVBoxLayout;
    secao->setContentsMargins(20, 10, 20, 10);
    secao->setSpacing(4);
    auto* legenda = new QLabel(textos::secao_impressao);
    legenda->setFont(QFont(QStringLiteral("Arial"), 11, QFont::Bold));
    secao->addWidget(legenda);
    caixa_programa_pdf = new QCheckBox(textos::imprimir_programa_pdf);
    caixa_programa_pdf->setFont(QFont(QStringLiteral("Arial"), 10));
    caixa_programa_pdf->setChecked(ligado);
    secao->addWidget(caixa_programa_pdf);
    auto* nota = new QLabel(textos::nota_programa_pdf);
    nota->setFont(QFont(QStringLiteral("Arial"), 9));
    nota->setWordWrap(true);
    secao->addWidget(nota);
    // Before the stretch that closes the sections.
    secoes_->insertLayout(secoes_->count() - 1, secao);
    inicial_ = estado();
}

bool DialogoConfiguracoes::imprimir_pelo_programa_pdf() const {
    return caixa_programa_pdf && caixa_programa_pdf->isChecked();
}

bool DialogoConfiguracoes::alterado() const {
    return estado() != inicial_;
}

void DialogoConfiguracoes::reject() {
    if (!salvando_ && alterado() && confirmar_descarte && !confirmar_descarte())
        return;
    QDialog::reject();
}

void DialogoConfiguracoes::criar_secao_consultorio(QVBoxLayout* dialogo,
                                                   const DadosConsultorio& consultorio) {
    namespace textos = configuracoes::textos;
    auto* secao = new QVBoxLayout;
    secao->setContentsMargins(20, 10, 20, 0);
    secao->setSpacing(4);
    const auto rotulo = [secao](const QString& texto, int pontos, bool negrito) {
        auto* r = new QLabel(texto);
        r->setFont(QFont(QStringLiteral("Arial"), pontos, negrito ? QFont::Bold : QFont::Normal));
        secao->addWidget(r);
    };
    const auto entrada = [secao](const QString& valor) {
        auto* e = new QLineEdit(valor);
        e->setFont(QFont(QStringLiteral("Arial"), 10));
        secao->addWidget(e);
        return e;
    };
    const auto caixa = [secao](const QString& texto, bool marcada) {
        auto* c = new QCheckBox(texto);
        c->setFont(QFont(QStringLiteral("Arial"), 10));
        c->setChecked(marcada);
        secao->addWidget(c);
        return c;
    };
    rotulo(textos::secao_consultorio, 11, true);
    rotulo(textos::rotulo_endereco, 10, false);
    ent_endereco_linha1 = entrada(consultorio.endereco_linha1);
    ent_endereco_linha2 = entrada(consultorio.endereco_linha2);
    caixa_logo_traz_endereco = caixa(textos::logo_traz_endereco, consultorio.logo_traz_endereco);
    rotulo(textos::rotulo_telefone, 10, false);
    ent_telefone = entrada(consultorio.telefone);
    rotulo(textos::rotulo_rqe, 10, false);
    ent_rqe = entrada(consultorio.rqe);
    caixa_endereco_paciente =
        caixa(textos::pedir_endereco_paciente, consultorio.pedir_endereco_paciente);
    // The institution's name and its number share a row.
    rotulo(textos::rotulo_instituicao, 10, false);
    ent_instituicao = new QLineEdit(consultorio.instituicao);
    ent_instituicao_registro = new QLineEdit(consultorio.instituicao_registro);
    for (QLineEdit* e : {ent_instituicao, ent_instituicao_registro})
        e->setFont(QFont(QStringLiteral("Arial"), 10));
    auto* linha = new QHBoxLayout;
    linha->addWidget(ent_instituicao, 3);
    linha->addWidget(ent_instituicao_registro, 1);
    secao->addLayout(linha);
    ent_instituicao->setPlaceholderText(textos::nome_instituicao);
    ent_instituicao->setAccessibleName(textos::nome_instituicao);
    ent_instituicao_registro->setPlaceholderText(textos::registro_instituicao);
    ent_instituicao_registro->setAccessibleName(textos::registro_instituicao);
    dialogo->addLayout(secao);
}

DadosConsultorio DialogoConfiguracoes::consultorio() const {
    return {ent_endereco_linha1->text(),
            ent_endereco_linha2->text(),
            ent_telefone->text(),
            ent_rqe->text(),
            caixa_endereco_paciente->isChecked(),
            caixa_logo_traz_endereco->isChecked(),
            ent_instituicao->text(),
            ent_instituicao_registro->text()};
}

DadosAssinatura DialogoConfiguracoes::assinatura() const {
    return secao_assinatura->dados();
}

DadosBanco DialogoConfiguracoes::banco() const {
    return secao_banco->dados();
}

QString DialogoConfiguracoes::texto_logo() const {
    return ent_logo->text();
}
QString DialogoConfiguracoes::texto_marca() const {
    return ent_water->text();
}

void DialogoConfiguracoes::localizar_arquivo(QLineEdit* entry_alvo) {
    const QString caminho = escolher_imagem_ ? escolher_imagem_() : QString();
    if (!caminho.isEmpty())
        entry_alvo->setText(caminho);
}

} // namespace medifolha
