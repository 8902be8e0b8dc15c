#include "output/impressao.h"

namespace medifolha::saida {

namespace {
class ServicoWindows : public ServicoImpressao {
public:
    ListaImpressoras listar_impressoras() override { return {}; }
    ResultadoEnvio enviar_pdf(const std::string&, const std::string&) override {
        return {false, "impressão ainda não implementada"};
    }
};
} // namespace

std::unique_ptr<ServicoImpressao> criar_servico_impressao() {
    return std::make_unique<ServicoWindows>();
}

} // namespace medifolha::saida
