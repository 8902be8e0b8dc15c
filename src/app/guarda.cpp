#include "app/guarda.h"

#include <QString>

#include <iostream>

namespace medifolha {

std::string em_uma_linha(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            r += ' ';
        } else if (c == 0xC2 && i + 1 < texto.size() &&
                   static_cast<unsigned char>(texto[i + 1]) == 0x85) {
            r += ' '; // NEL
            ++i;
        } else if (c == 0xE2 && i + 2 < texto.size() &&
                   static_cast<unsigned char>(texto[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(texto[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(texto[i + 2]) == 0xA9)) {
            r += ' '; // line and paragraph separators
            i += 2;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

void relatar_falha(std::string_view acao, std::string_view texto) {
    std::cerr << "Medifolha: " << em_uma_linha(acao) << ": " << em_uma_linha(texto) << std::endl;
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
