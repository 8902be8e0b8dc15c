#include "app/banco_compartilhado.h"

#include "app/textos.h"

namespace medifolha {

namespace a = armazenamento;

DadosBanco banco_de(const a::Mapa& dados) {
    const auto texto = [&](const char* chave) {
        return QString::fromStdString(dados.valor(chave)).trimmed();
    };
    DadosBanco b;
    b.ligado = a::ligado(dados.valor(a::BANCO_COMPARTILHADO));
    b.servidor = texto(a::BANCO_SERVIDOR);
    bool ok = false;
    const int porta = texto(a::BANCO_PORTA).toInt(&ok);
    if (ok && porta > 0 && porta <= 65535)
        b.porta = porta;
    b.banco = texto(a::BANCO_NOME);
    b.usuario = texto(a::BANCO_USUARIO);
    b.verificar_certificado = a::ligado(dados.valor(a::BANCO_VERIFICAR_CERTIFICADO));
    b.sem_criptografia = a::ligado(dados.valor(a::BANCO_SEM_CRIPTOGRAFIA));
    return b;
}

void guardar_banco(a::Mapa& dados, const DadosBanco& banco) {
    dados[a::BANCO_COMPARTILHADO] = a::como_ligado(banco.ligado);
    dados[a::BANCO_SERVIDOR] = banco.servidor.toStdString();
    // The usual port goes without saying.
    dados[a::BANCO_PORTA] =
        banco.porta == PORTA_PADRAO_POSTGRES ? std::string() : std::to_string(banco.porta);
    dados[a::BANCO_NOME] = banco.banco.toStdString();
    dados[a::BANCO_USUARIO] = banco.usuario.toStdString();
    dados[a::BANCO_VERIFICAR_CERTIFICADO] = a::como_ligado(banco.verificar_certificado);
    dados[a::BANCO_SEM_CRIPTOGRAFIA] = a::como_ligado(banco.sem_criptografia);
}

historico::Servidor servidor_de(const DadosBanco& banco) {
    return {banco.servidor.toStdString(), banco.porta,
            banco.banco.toStdString(),    banco.usuario.toStdString(),
            banco.verificar_certificado,  banco.sem_criptografia};
}

QString linha_compartilhado(int pendentes, bool fora_do_ar) {
    if (pendentes <= 0 || !fora_do_ar)
        return {};
    return (pendentes == 1 ? textos::compartilhado_fora_um : textos::compartilhado_fora_varios)
        .arg(pendentes);
}

} // namespace medifolha
