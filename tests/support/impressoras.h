#pragma once
// Printing services for tests and benchmarks that must not reach the machine's scheduler.

#include "output/impressao.h"

#include <string>
#include <utility>
#include <vector>

namespace medifolha::teste {

// A printing service with a fixed list that records what it was asked to print.
class ImpressaoFixa : public saida::ServicoImpressao {
public:
    struct Estado {
        saida::ListaImpressoras lista;
        saida::ResultadoEnvio resposta{true, {}};
        std::vector<std::pair<std::string, std::string>> enviados; // (file, printer)
        std::vector<saida::Trabalho> trabalhos;                    // each job whole
        std::vector<saida::ResultadoEnvio> respostas; // taken in order before `resposta`
    };
    explicit ImpressaoFixa(Estado* estado) : estado_(estado) {}
    saida::ListaImpressoras listar_impressoras() override { return estado_->lista; }
    saida::ResultadoEnvio enviar_pdf(const std::string& arquivo,
                                     const std::string& impressora) override {
        estado_->enviados.emplace_back(arquivo, impressora);
        if (!estado_->respostas.empty()) {
            const saida::ResultadoEnvio r = estado_->respostas.front();
            estado_->respostas.erase(estado_->respostas.begin());
            return r;
        }
        return estado_->resposta;
    }
    saida::ResultadoEnvio enviar(const saida::Trabalho& trabalho,
                                 const std::string& impressora) override {
        estado_->trabalhos.push_back(trabalho);
        return enviar_pdf(trabalho.arquivo, impressora);
    }

private:
    Estado* estado_;
};

// No printers and no default; every job is refused.
class SemImpressoras : public saida::ServicoImpressao {
public:
    saida::ListaImpressoras listar_impressoras() override { return {}; }
    saida::ResultadoEnvio enviar_pdf(const std::string&, const std::string&) override {
        return {false, "sem impressoras"};
    }
};

} // namespace medifolha::teste
