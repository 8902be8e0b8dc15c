#pragma once
// What the history puts into the form: the patient's name completed as it is typed and, once
// chosen, the rest of what the sheet keeps of them; a prescription repeated; and "Nova
// receita" with the next number.

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QCompleter;
class QStringListModel;

namespace medifolha {

class MedifolhaApp;
namespace historico {
struct Receita;
}

class Preenchimento : public QObject {
    Q_OBJECT

public:
    explicit Preenchimento(MedifolhaApp& app);

    // The name's completion, on the form's "Paciente" row.
    void criar_completar_paciente();
    // "Nova receita": empties the patient's rows and the body, keeps the prescriber's identity
    // and the settings, puts today's date and the next number, and the cursor in "Paciente".
    void nova_receita();
    // The prescription's values put into the form with today's date and the next number.
    void repetir_receita(const historico::Receita& receita);
    // The number a new page of the form's kind takes: the one after the highest issued in its
    // sequence (the history's, or for the prescriptions the last one remembered when it is
    // higher), with the zeros in front it had; empty when neither is a number.
    QString proximo_numero() const;
    // The kind changed: a number the program put in the "Numero" row and the person left as it
    // was is the old kind's sequence's, and gives way to the new kind's next. One the person
    // typed stays.
    void tipo_mudou();

    QCompleter* completar_paciente = nullptr;

private:
    void sugerir_pacientes(const QString& inicio);
    void preencher_paciente(const QString& nome);
    // The names offered for what was typed.
    void mostrar_sugestoes(const QString& inicio, QStringList nomes);
    // What the sheet keeps of the patient, from their last prescription.
    void preencher_com(const QString& nome, const historico::Receita& receita);
    // The number after `maior` (the history's highest), or after the last one remembered
    // when that is higher.
    QString numero_seguinte(std::optional<long long> maior) const;
    // The sequence of numbers of the kind in the form (documento::sequencia_de_numeros).
    std::string sequencia_do_tipo() const;
    // The next number of the form's kind in the "Numero" row (on the server, as it comes,
    // unless the person changes it meanwhile).
    void numerar(QWidget* numero);

    MedifolhaApp& app_;
    QStringListModel* nomes_pacientes_ = nullptr;
};

} // namespace medifolha
