#pragma once
// Deals with the modal dialogs a test cannot avoid (a real message box, a real file dialog):
// a timer looks for them again and again, hands each one to the test, and when the deadline
// passes it records a failure and closes whatever modal is up, so the test fails instead of
// hanging in exec().

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

namespace medifolha::teste {

class FechaModal : public QObject {
public:
    // `tratar` gets the active modal widget; it returns true once it has dealt with it (and
    // closed it, or set it on its way to close). The helper stops after `vezes` of them.
    using Tratar = std::function<bool(QWidget* modal)>;

    explicit FechaModal(Tratar tratar, int vezes = 1,
                        std::chrono::milliseconds limite = std::chrono::seconds(20));
    ~FechaModal() override;
    FechaModal(const FechaModal&) = delete;
    FechaModal& operator=(const FechaModal&) = delete;

    int tratados() const { return tratados_; }
    bool estourou() const { return estourou_; }

private:
    void tentar();

    Tratar tratar_;
    int vezes_;
    std::chrono::milliseconds limite_;
    int tratados_ = 0;
    bool estourou_ = false;
    QElapsedTimer relogio_;
    QTimer timer_;
};

} // namespace medifolha::teste
