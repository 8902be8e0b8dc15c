#pragma once
// The settings' "Assinatura digital" section: whether the window signs, with which certificate
// (an A1 file or an A3 token's module) and the prescriber's registration the signed file
// carries. The password or PIN is never part of it: it is asked at each signature.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace medifolha {

struct DadosAssinatura {
    bool ligada = false;
    bool token = false; // A3 through a PKCS#11 module; otherwise an A1 file
    QString arquivo_a1;
    QString modulo_a3;
    QString crm; // digits
    QString uf;
    // Names the signature's format as the Brazilian norm does, which common readers do not
    // verify; off: the name every PDF reader checks.
    bool formato_pbad = false;
    bool operator==(const DadosAssinatura&) const = default;
};

class SecaoAssinatura : public QWidget {
    Q_OBJECT

public:
    explicit SecaoAssinatura(const DadosAssinatura& dados, QWidget* pai = nullptr);

    DadosAssinatura dados() const;

    // The modules' paths offered in the A3 list (the system's registered ones, usually), after
    // the one already chosen.
    void oferecer_modulos(const QStringList& caminhos);

    // Shows the open-file dialog for a certificate file; returns the path, empty when
    // cancelled. Unset, "Localizar" does nothing.
    std::function<QString()> escolher_certificado;
    // "Localizar": the chosen file's path, whole, into the A1 entry.
    void localizar_certificado();

    QCheckBox* caixa_ligada = nullptr;
    QRadioButton* opcao_a1 = nullptr;
    QRadioButton* opcao_a3 = nullptr;
    QLineEdit* ent_arquivo_a1 = nullptr;
    QPushButton* botao_localizar_a1 = nullptr;
    QComboBox* combo_modulo_a3 = nullptr;
    QLineEdit* ent_crm = nullptr;
    QLineEdit* ent_uf = nullptr;
    QCheckBox* caixa_formato_pbad = nullptr;

private:
    void habilitar();
};

} // namespace medifolha
