/*
 * Opens the history database on first use and keeps the one connection in banco_, which later
 * calls reuse. Three of the four entry points tell a failed open or write in a box and try again
 * on the next call; banco_sem_aviso writes it to stderr and sets falhou_sem_aviso_ instead. A
 * std::exception thrown while opening or recording ends here and reaches the caller as nullptr, an
 * empty optional or false.
 */
#include "app/receitas_emitidas.h"

#include "app/textos.h"

#include <iostream>

namespace medifolha {

ReceitasEmitidas::ReceitasEmitidas(Interacao& interacao, QString caminho)
    : interacao_(interacao), caminho_(std::move(caminho)) {}

ReceitasEmitidas::~ReceitasEmitidas() = default;

void ReceitasEmitidas::avisar(QWidget* pai, const QString& texto) {
    std::cerr << texto.toStdString() << std::endl;
    interacao_.mensagem(pai, Interacao::Tipo::Aviso, textos::titulo_aviso, texto);
}

historico::Historico* ReceitasEmitidas::banco(QWidget* pai) {
    if (banco_)
        return banco_.get();
    // banco_ is assigned only once the constructor succeeds, so a throw leaves it empty for the
    // next attempt. falhou_sem_aviso_ is not consulted: an earlier silent failure does not block
    // this path.
    try {
        banco_ = std::make_unique<historico::Historico>(caminho_);
    } catch (const std::exception& e) {
        avisar(pai, textos::historico_indisponivel.arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
    if (banco_->separado())
        avisar(pai, historico::descrever(*banco_->separado()));
    return banco_.get();
}

// conteudo is a copy, so dropping its logo pointer leaves the caller's page as it was.
std::optional<historico::Registro> ReceitasEmitidas::registrar(QWidget* pai,
                                                               documento::ConteudoPagina conteudo,
                                                               const std::string& falha_logo,
                                                               const historico::Evento& evento) {
    // What the page left out is not part of what was issued.
    if (!falha_logo.empty())
        conteudo.logo_bytes = nullptr;
    // One try covers opening and recording, so either failure gives a single box. Going through
    // banco() would show its own box first.
    try {
        historico::Historico* h = banco_ ? banco_.get() : nullptr;
        if (!h) {
            // Opening told its own failure; this box says what it meant for the page.
            banco_ = std::make_unique<historico::Historico>(caminho_);
            h = banco_.get();
            if (h->separado())
                avisar(pai, historico::descrever(*h->separado()));
        }
        return h->registrar(conteudo, conteudo.tipo_receita, evento);
    } catch (const std::exception& e) {
        avisar(pai, textos::receita_fora_do_historico.arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

bool ReceitasEmitidas::registrar_evento(QWidget* pai, std::int64_t id,
                                        const historico::Evento& evento) {
    try {
        if (!banco_) {
            banco_ = std::make_unique<historico::Historico>(caminho_);
            if (banco_->separado())
                avisar(pai, historico::descrever(*banco_->separado()));
        }
        banco_->registrar_evento(id, evento);
        return true;
    } catch (const std::exception& e) {
        avisar(pai, textos::evento_fora_do_historico.arg(QString::fromUtf8(e.what())));
        return false;
    }
}

historico::Historico* ReceitasEmitidas::banco_sem_aviso() {
    // After a silent failure this gives nullptr until another method opens the database; from then
    // on banco_ is set and is returned here too.
    if (banco_ || falhou_sem_aviso_)
        return banco_.get();
    try {
        banco_ = std::make_unique<historico::Historico>(caminho_);
    } catch (const std::exception& e) {
        falhou_sem_aviso_ = true;
        std::cerr << e.what() << std::endl;
        return nullptr;
    }
    // A database set aside is news the person must hear, whatever opened it.
    if (banco_->separado())
        avisar(nullptr, historico::descrever(*banco_->separado()));
    return banco_.get();
}

} // namespace medifolha
