#pragma once
// The small modal dialog that chooses the logo and the watermark images, and holds what the
// sheet says about the practice.

#include "app/guarda.h"
#include "settings/secao_assinatura.h"
#include "settings/secao_banco.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace medifolha {

// The practice's details, as the dialog shows and returns them.
struct DadosConsultorio {
    QString endereco_linha1, endereco_linha2, telefone, rqe;
    bool pedir_endereco_paciente = false; // the form shows a row for the patient's address
    bool logo_traz_endereco = false;      // the logo image already carries the address
    QString instituicao, instituicao_registro;
};

class DialogoConfiguracoes : public QDialog {
    Q_OBJECT

public:
    // `escolher_imagem` shows the open-file dialog and returns the chosen path (empty when
    // cancelled); `ao_salvar` is run by "Salvar" with this dialog and decides itself whether the
    // dialog closes. Every handler of the dialog runs inside `guarda`.
    DialogoConfiguracoes(QWidget* pai, const QString& logo, const QString& marca,
                         std::function<QString()> escolher_imagem,
                         std::function<void(DialogoConfiguracoes*)> ao_salvar, Guarda guarda,
                         const DadosConsultorio& consultorio = {},
                         const DadosAssinatura& assinatura = {}, const DadosBanco& banco = {});

    QString texto_logo() const;
    QString texto_marca() const;
    DadosConsultorio consultorio() const;
    DadosAssinatura assinatura() const;
    DadosBanco banco() const;

    // Windows: adds the "Impressão" section, whose box says whether pages go through the PDF
    // program registered for the shell's "printto" (`ligado`) rather than straight to the
    // spooler.
    void oferecer_programa_pdf(bool ligado);
    // The box's state; false when it is not offered.
    bool imprimir_pelo_programa_pdf() const;

    // Lets the user pick an image and puts its path, whole, into `entry_alvo`.
    void localizar_arquivo(QLineEdit* entry_alvo);

    QLineEdit* ent_logo = nullptr;
    QLineEdit* ent_water = nullptr;
    QPushButton* botao_localizar_logo = nullptr;
    QPushButton* botao_localizar_marca = nullptr;
    QPushButton* botao_salvar = nullptr;
    // Say, under each entry, when its path names nothing.
    QLabel* nota_logo = nullptr;
    QLabel* nota_marca = nullptr;
    // The "Consultório" section.
    QLineEdit* ent_endereco_linha1 = nullptr;
    QLineEdit* ent_endereco_linha2 = nullptr;
    QLineEdit* ent_telefone = nullptr;
    QLineEdit* ent_rqe = nullptr;
    QLineEdit* ent_instituicao = nullptr;
    QLineEdit* ent_instituicao_registro = nullptr;
    QCheckBox* caixa_endereco_paciente = nullptr;
    QCheckBox* caixa_logo_traz_endereco = nullptr;
    // The "Assinatura digital" section.
    SecaoAssinatura* secao_assinatura = nullptr;
    // The "Banco de dados compartilhado" section.
    SecaoBanco* secao_banco = nullptr;
    // The "Impressão" section's box, when offered.
    QCheckBox* caixa_programa_pdf = nullptr;
    // Holds every section; "Salvar" stays under it.
    QScrollArea* rolagem = nullptr;
    // Asked when Escape (or the window's close) would throw changes away: true to discard.
    // Unset, changes are discarded without asking.
    std::function<bool()> confirmar_descarte;
    // Whether anything differs from what the dialog opened with.
    bool alterado() const;

    void reject() override;

private:
    void criar_secao_consultorio(QVBoxLayout* dialogo, const DadosConsultorio& consultorio);

    QStringList estado() const;

    std::function<QString()> escolher_imagem_;
    QVBoxLayout* secoes_ = nullptr;
    QStringList inicial_;
    bool salvando_ = false;
};

} // namespace medifolha
