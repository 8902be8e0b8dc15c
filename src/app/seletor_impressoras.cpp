#include "app/seletor_impressoras.h"

#include "app/impressao_assincrona.h"
#include "app/textos.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <iostream>

namespace medifolha {

SeletorImpressoras::SeletorImpressoras(std::shared_ptr<saida::ServicoImpressao> servico,
                                       QWidget* pai)
    : QComboBox(pai), assincrona_(new ImpressaoAssincrona(std::move(servico), this)) {
    // The default printer is shown even when the list does not hold it: an editable box whose
    // text cannot be typed into.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setReadOnly(true);
    lineEdit()->setPlaceholderText(textos::procurando_impressoras);
    lineEdit()->installEventFilter(this);
}

SeletorImpressoras::~SeletorImpressoras() = default;

void SeletorImpressoras::atualizar() {
    // One request at a time: a service that does not answer would otherwise gather a thread
    // per opening of the list. Asked meanwhile, the list is read once more after the answer.
    if (carregando_) {
        ler_de_novo_ = true;
        return;
    }
    carregando_ = true;
    assincrona_->listar([this](const saida::ListaImpressoras& lista) {
        carregando_ = false;
        aplicar(lista);
        if (ler_de_novo_) {
            ler_de_novo_ = false;
            atualizar();
        }
    });
}

bool SeletorImpressoras::carregando() const {
    return carregando_;
}

void SeletorImpressoras::showPopup() {
    atualizar();
    QComboBox::showPopup();
}

void SeletorImpressoras::aplicar(const saida::ListaImpressoras& lista) {
    if (!lista.falha.empty()) {
        std::cerr << "Medifolha: impressoras: " << lista.falha << std::endl;
        lineEdit()->setToolTip(QString::fromStdString(lista.falha));
    } else {
        lineEdit()->setToolTip({});
    }
    // A failed re-read keeps what was found before.
    if (!lista.falha.empty() && recebeu_lista_ && lista.nomes.empty()) {
        emit lista_recebida();
        return;
    }

    QStringList nomes;
    for (const std::string& nome : lista.nomes)
        nomes << QString::fromStdString(nome);
    const QString padrao = lista.padrao ? QString::fromStdString(*lista.padrao) : QString();
    // The first answer selects the default printer; later ones keep the user's choice while
    // it still exists.
    QString escolha = padrao;
    if (recebeu_lista_) {
        const QString atual = currentText();
        if (!atual.isEmpty() && (nomes.contains(atual) || atual == padrao))
            escolha = atual;
    }
    QStringList atuais;
    for (int i = 0; i < count(); ++i)
        atuais << itemText(i);
    if (atuais != nomes) {
        clear();
        addItems(nomes);
    }
    setCurrentIndex(-1);
    setEditText(escolha);
    lineEdit()->setPlaceholderText(!lista.falha.empty() ? textos::impressoras_sem_resposta
                                   : nomes.isEmpty()    ? textos::nenhuma_impressora
                                                        : QString());
    recebeu_lista_ = true;
    emit lista_recebida();
}

bool SeletorImpressoras::eventFilter(QObject* alvo, QEvent* evento) {
    if (alvo == lineEdit()) {
        switch (evento->type()) {
        // The list opens on the release: opened on the press, the release that follows would
        // land on the list and close it again. A release whose press closed the list does not
        // open it again.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            pressionado_ = static_cast<QMouseEvent*>(evento)->button() == Qt::LeftButton;
            return true;
        case QEvent::MouseButtonRelease: {
            const auto* clique = static_cast<QMouseEvent*>(evento);
            if (pressionado_ && clique->button() == Qt::LeftButton &&
                lineEdit()->rect().contains(clique->position().toPoint()))
                showPopup();
            pressionado_ = false;
            return true;
        }
        case QEvent::KeyPress: {
            const auto* tecla = static_cast<QKeyEvent*>(evento);
            if (tecla->key() == Qt::Key_Space && tecla->modifiers() == Qt::NoModifier) {
                showPopup();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QComboBox::eventFilter(alvo, evento);
}

void SeletorImpressoras::keyPressEvent(QKeyEvent* evento) {
    // Space opens the list as on a non-editable drop-down; the text cannot be typed into anyway.
    if (evento->key() == Qt::Key_Space && evento->modifiers() == Qt::NoModifier) {
        showPopup();
        evento->accept();
        return;
    }
    QComboBox::keyPressEvent(evento);
}

} // namespace medifolha
