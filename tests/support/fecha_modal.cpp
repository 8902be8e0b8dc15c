#include "support/fecha_modal.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <gtest/gtest.h>

namespace medifolha::teste {

FechaModal::FechaModal(Tratar tratar, int vezes, std::chrono::milliseconds limite)
    : tratar_(std::move(tratar)), vezes_(vezes), limite_(limite) {
    relogio_.start();
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { tentar(); });
    timer_.start();
}

FechaModal::~FechaModal() {
    timer_.stop();
    if (!estourou_ && tratados_ < vezes_)
        ADD_FAILURE() << "expected " << vezes_ << " modal dialog(s), dealt with " << tratados_;
}

void FechaModal::tentar() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!estourou_ && tratados_ < vezes_) {
        if (modal && tratar_(modal))
            ++tratados_;
        if (tratados_ >= vezes_) {
            timer_.stop();
            return;
        }
        if (relogio_.elapsed() < limite_.count())
            return;
        estourou_ = true;
        ADD_FAILURE() << "no modal dialog was dealt with in " << limite_.count()
                      << " ms (dealt with " << tratados_ << " of " << vezes_ << ")";
    }
    // Past the deadline: close every modal that comes up, so the code under test returns.
    if (modal) {
        if (auto* dialogo = qobject_cast<QDialog*>(modal))
            dialogo->reject();
        else
            modal->close();
    }
}

} // namespace medifolha::teste
