#include "app/guarda.h"

#include <QString>

#include <iostream>

namespace medifolha {

void relatar_falha(std::string_view acao, std::string_view texto) {
    std::cerr << "Medifolha: " << arquivo::em_uma_linha(acao) << ": "
              << arquivo::em_uma_linha(texto) << std::endl;
}

bool executar_protegido(const char* acao, const std::function<void()>& f,
                        const std::function<void(const QString&)>& mostrar) {
    try {
        f();
        return true;
    } catch (const FalhaVisivel& e) {
        relatar_falha(acao, e.what());
        if (mostrar) {
            // Showing the box must not let a second failure out of the guard.
            try {
                mostrar(QString::fromUtf8(e.what()));
            } catch (const std::exception& outra) {
                relatar_falha(acao, outra.what());
            } catch (...) {
                relatar_falha(acao, "erro desconhecido");
            }
        }
    } catch (const std::exception& e) {
        relatar_falha(acao, e.what());
    } catch (...) {
        relatar_falha(acao, "erro desconhecido");
    }
    return false;
}

} // namespace medifolha
