// Any bytes as the saved-data file: loading never fails loudly, and whatever loads is
// written back and read again unchanged, with either line ending.

#include "apoio.h"

#include "storage/dados.h"

#include <QString>

using medifolha::armazenamento::carregar_dados;
using medifolha::armazenamento::codificar_dados;
using medifolha::armazenamento::Mapa;
namespace fuzz = medifolha::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    static const std::string caminho = fuzz::pasta_temporaria() + "/dados_salvos.json";
    static const QString nome = QString::fromStdString(caminho);

    fuzz::gravar_arquivo(caminho, dados, tamanho);
    const Mapa m = carregar_dados(nome);

    for (const char* quebra : {"\n", "\r\n"}) {
        const std::string arquivo = codificar_dados(m, quebra);
        fuzz::gravar_arquivo(caminho, arquivo);
        FUZZ_EXIGIR(carregar_dados(nome) == m);
        // The writer's own shape: no byte-order mark, no line break after the closing brace.
        FUZZ_EXIGIR(arquivo.front() == '{' && arquivo.back() == '}');
    }
    return 0;
}
