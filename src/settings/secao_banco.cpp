#include "settings/secao_banco.h"

#include "settings/textos.h"

#include "app/laco_local.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <exception>
#include <thread>

namespace medifolha {

namespace {

QFont fonte(int pontos = 10, bool negrito = false) {
    return QFont(QStringLiteral("Arial"), pontos, negrito ? QFont::Bold : QFont::Normal);
}

} // namespace

SecaoBanco::SecaoBanco(const DadosBanco& dados, QWidget* pai) : QWidget(pai) {
    namespace textos = configuracoes::textos;
    auto* secao = new QVBoxLayout(this);
    secao->setContentsMargins(20, 10, 20, 0);
    secao->setSpacing(4);

    auto* titulo = new QLabel(textos::secao_banco);
    titulo->setFont(fonte(11, true));
    secao->addWidget(titulo);

    caixa_ligado = new QCheckBox(textos::banco_ligado);
    caixa_ligado->setFont(fonte());
    caixa_ligado->setChecked(dados.ligado);
    secao->addWidget(caixa_ligado);

    auto* grade = new QGridLayout;
    grade->setContentsMargins(0, 0, 0, 0);
    grade->setHorizontalSpacing(5);
    grade->setVerticalSpacing(4);
    const auto campo = [grade](int linha, int coluna, const QString& rotulo, const QString& nome,
                               const QString& valor) {
        auto* r = new QLabel(rotulo);
        r->setFont(fonte());
        auto* e = new QLineEdit(valor);
        e->setFont(fonte());
        e->setAccessibleName(nome);
        r->setBuddy(e);
        grade->addWidget(r, linha, coluna);
        grade->addWidget(e, linha, coluna + 1);
        return e;
    };
    ent_servidor = campo(0, 0, textos::rotulo_servidor, textos::nome_servidor, dados.servidor);
    ent_porta = campo(0, 2, textos::rotulo_porta, textos::nome_porta, QString::number(dados.porta));
    ent_porta->setValidator(new QIntValidator(1, 65535, ent_porta));
    ent_porta->setFixedWidth(70);
    ent_banco = campo(1, 0, textos::rotulo_banco, textos::nome_banco, dados.banco);
    ent_usuario = campo(1, 2, textos::rotulo_usuario, textos::nome_usuario, dados.usuario);
    grade->setColumnStretch(1, 1);
    secao->addLayout(grade);

    auto* linha = new QHBoxLayout;
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(5);
    caixa_verificar = new QCheckBox(textos::verificar_certificado);
    caixa_verificar->setFont(fonte(9));
    caixa_verificar->setChecked(dados.verificar_certificado);
    linha->addWidget(caixa_verificar, 1);
    botao_testar = new QPushButton(textos::testar_conexao);
    botao_testar->setFocusPolicy(Qt::TabFocus);
    botao_testar->setAutoDefault(false);
    linha->addWidget(botao_testar);
    secao->addLayout(linha);
    // A row of its own, after the test's button as on the screen: what it allows is said in
    // full.
    caixa_sem_criptografia = new QCheckBox(textos::sem_criptografia);
    caixa_sem_criptografia->setFont(fonte(9));
    caixa_sem_criptografia->setChecked(dados.sem_criptografia);
    secao->addWidget(caixa_sem_criptografia);

    resultado_teste = new QLabel;
    resultado_teste->setTextFormat(Qt::PlainText);
    resultado_teste->setWordWrap(true);
    resultado_teste->setFont(fonte(9));
    resultado_teste->setAccessibleName(textos::nome_resultado_teste);
    resultado_teste->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultado_teste->hide();
    secao->addWidget(resultado_teste);

    auto* nota = new QLabel(textos::nota_banco.arg(textos::arquivo_senhas));
    nota->setTextFormat(Qt::PlainText);
    nota->setWordWrap(true);
    nota->setFont(fonte(9));
    nota->setStyleSheet(QStringLiteral("color: #555555;"));
    secao->addWidget(nota);

    connect(caixa_ligado, &QCheckBox::toggled, this, [this] { habilitar(); });
    habilitar();
}

void SecaoBanco::indisponivel(const QString& motivo) {
    disponivel_ = false;
    resultado_teste->setText(motivo);
    resultado_teste->show();
    habilitar();
}

void SecaoBanco::habilitar() {
    caixa_ligado->setEnabled(disponivel_);
    const bool ligado = disponivel_ && caixa_ligado->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{ent_servidor, ent_porta, ent_banco, ent_usuario,
                                         caixa_verificar, caixa_sem_criptografia, botao_testar})
        w->setEnabled(ligado);
}

DadosBanco SecaoBanco::dados() const {
    bool ok = false;
    const int porta = ent_porta->text().trimmed().toInt(&ok);
    return {caixa_ligado->isChecked(),
            ent_servidor->text().trimmed(),
            ok && porta > 0 && porta <= 65535 ? porta : PORTA_PADRAO_POSTGRES,
            ent_banco->text().trimmed(),
            ent_usuario->text().trimmed(),
            caixa_verificar->isChecked(),
            caixa_sem_criptografia->isChecked()};
}

ResultadoTeste SecaoBanco::rodar_teste(const DadosBanco& dados, const QByteArray& senha) {
    // The connection gives up on its own after its deadline; meanwhile the window is drawn but
    // takes no input, so that nothing is changed under the test.
    return em_outro_fio([&] { return testar(dados, senha); }, QEventLoop::ExcludeUserInputEvents);
}

void SecaoBanco::testar_conexao() {
    if (!testar)
        return;
    botao_testar->setEnabled(false);
    resultado_teste->setText(configuracoes::textos::testando);
    resultado_teste->show();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto restaurar = qScopeGuard([this] {
        QGuiApplication::restoreOverrideCursor();
        habilitar();
    });
    const DadosBanco d = dados();
    QByteArray senha = senha_guardada ? senha_guardada() : QByteArray();
    ResultadoTeste r = rodar_teste(d, senha);
    if (r.tipo == ResultadoTeste::Tipo::SenhaErrada && !senha.isEmpty() && guardar_senha)
        guardar_senha({}); // the kept one no longer serves
    if ((r.tipo == ResultadoTeste::Tipo::SemSenha || r.tipo == ResultadoTeste::Tipo::SenhaErrada) &&
        pedir_senha) {
        // The password dialog is the person's: the busy cursor is not over it.
        QGuiApplication::restoreOverrideCursor();
        std::optional<QByteArray> digitada = pedir_senha();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        if (digitada) {
            senha = *digitada;
            r = rodar_teste(d, senha);
            if (r.tipo == ResultadoTeste::Tipo::Ok && guardar_senha)
                guardar_senha(senha);
        }
    }
    senha.fill('\0');
    resultado_teste->setText(r.texto);
}

} // namespace medifolha
