#include "app/medifolha_app.h"
#include "app/traducao.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication aplicacao(argc, argv);
    medifolha::instalar_traducoes(aplicacao);
    QMainWindow root;
    medifolha::MedifolhaApp app(&root);
    root.show();
    return QApplication::exec();
}
