#pragma once
// A scripted stand-in for the message boxes and file dialogs: records every box and answers
// every file dialog from a queue (an empty answer means "cancelled").

#include "app/interacao.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace medifolha::teste {

struct CaixaMostrada {
    Interacao::Tipo tipo;
    QString titulo;
    QString texto;
};

class InteracaoRoteirizada : public Interacao {
public:
    struct Estado {
        std::vector<CaixaMostrada> caixas;
        QStringList respostas_arquivo;        // taken in order; none left = cancelled
        std::vector<bool> respostas_pergunta; // taken in order; none left = no
        QStringList respostas_texto;          // taken in order; none left = cancelled
        QStringList pedidos_texto;            // the initial text of each request
        QStringList perguntas;
        int dialogos_arquivo = 0;
        QString ultimo_titulo_abrir, ultimo_filtro;
        QStringList sugestoes;                  // what each save dialog suggested (folder and name)
        std::function<void()> ao_mostrar_caixa; // runs while a box is "open"
        std::function<void()> ao_abrir_arquivo; // runs as a file dialog opens (may throw)
        // Choices among options: the answers taken in order (none left = cancelled), and
        // what each was offered with.
        std::vector<int> respostas_escolha;
        struct Escolha {
            QString rotulo;
            QStringList opcoes;
            int inicial;
        };
        std::vector<Escolha> escolhas;
    };

    explicit InteracaoRoteirizada(Estado* estado) : estado_(estado) {}

    void mensagem(QWidget*, Tipo tipo, const QString& titulo, const QString& texto) override {
        estado_->caixas.push_back({tipo, titulo, texto});
        if (estado_->ao_mostrar_caixa)
            estado_->ao_mostrar_caixa();
    }
    bool perguntar(QWidget*, const QString&, const QString& texto) override {
        estado_->perguntas << texto;
        if (estado_->respostas_pergunta.empty())
            return false;
        const bool r = estado_->respostas_pergunta.front();
        estado_->respostas_pergunta.erase(estado_->respostas_pergunta.begin());
        return r;
    }
    QString arquivo_para_salvar(QWidget*, const QString& filtro, const QString&,
                                const QString& sugestao = {}) override {
        estado_->ultimo_filtro = filtro;
        estado_->sugestoes << sugestao;
        return proxima();
    }
    QString arquivo_para_abrir(QWidget*, const QString& titulo, const QString& filtro) override {
        estado_->ultimo_titulo_abrir = titulo;
        estado_->ultimo_filtro = filtro;
        return proxima();
    }

    std::optional<QString> pedir_texto(QWidget*, const QString&, const QString&,
                                       const QString& inicial) override {
        estado_->pedidos_texto << inicial;
        if (estado_->respostas_texto.isEmpty())
            return std::nullopt;
        return estado_->respostas_texto.takeFirst();
    }

    std::optional<int> escolher(QWidget*, const QString&, const QString& rotulo,
                                const QStringList& opcoes, int inicial) override {
        estado_->escolhas.push_back({rotulo, opcoes, inicial});
        if (estado_->respostas_escolha.empty())
            return std::nullopt;
        const int r = estado_->respostas_escolha.front();
        estado_->respostas_escolha.erase(estado_->respostas_escolha.begin());
        return r;
    }

private:
    QString proxima() {
        ++estado_->dialogos_arquivo;
        if (estado_->ao_abrir_arquivo)
            estado_->ao_abrir_arquivo();
        return estado_->respostas_arquivo.isEmpty() ? QString()
                                                    : estado_->respostas_arquivo.takeFirst();
    }
    Estado* estado_;
};

} // namespace medifolha::teste
