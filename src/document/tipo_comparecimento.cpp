// The attendance declaration (declaração de comparecimento): that the person was here on the
// issue date from one time to another, or came with a patient. It grants no leave and says
// nothing of one, never carries a diagnosis, and whoever is at the desk signs it by hand.

#include "document/cpf.h"
#include "document/folhas_documentos.h"
#include "document/regras_documentos.h"
#include "document/tipo_documentos.h"

#include <QString>

#include <algorithm>

namespace medifolha::documento {

namespace {

using namespace folhas;
using C = ConteudoPagina;

namespace texto {
constexpr std::string_view nome = "Comparecimento";
constexpr std::string_view nome_trabalho = "declaração de comparecimento";
constexpr std::string_view nome_arquivo = "Declaração de comparecimento";
constexpr std::string_view campo_declaracao = "Declaração";
constexpr std::string_view falta_pessoa = "nome de quem compareceu";
constexpr std::string_view falta_data = "data de emissão";
constexpr std::string_view falta_chegada = "horário de chegada";
constexpr std::string_view falta_saida = "horário de saída";
constexpr std::string_view falta_assinatura = "nome de quem assina";
} // namespace texto

std::string texto_declaracao(const C& c) {
    return em_linhas(declaracao_comparecimento(c.paciente, c.cpf, c.data_emissao, c.horario_chegada,
                                               c.horario_saida, c.acompanhante_de));
}

// The signer's line, its caption and the name under it: no specialty nor registration, since
// the desk signs it.
std::vector<Elemento> assinatura_da_recepcao() {
    std::vector<Elemento> e;
    for (const Elemento& b : assinante()) {
        if (b.campo != &C::documento && b.composto != linha_especialidade)
            e.push_back(b);
    }
    return e;
}

const std::vector<Elemento>& elementos() {
    static const std::vector<Elemento> e = [] {
        std::vector<Elemento> v =
            juntar(moldura(MOLDURA),
                   titulo(textos::titulo_comparecimento_numero, textos::titulo_comparecimento),
                   declaracao(texto_declaracao, texto::campo_declaracao), emissao());
        std::ranges::copy(assinatura_da_recepcao(), std::back_inserter(v));
        v.push_back(pe());
        return v;
    }();
    return e;
}

const ModeloFolha& modelo() {
    static const ModeloFolha m = folha(elementos());
    return m;
}

constexpr Campo CAMPOS[] = {
    campo::numero,
    campo::data_emissao,
    // The patient's row, shown as what it is here: whoever attended, the patient or the one who
    // came with them.
    {campo::paciente.caption, campo::paciente.tipo, campo::paciente.na_pagina, nullptr, true,
     "Quem com&pareceu:"},
    campo::cpf,
    campo_documentos::horario_chegada,
    campo_documentos::horario_saida,
    campo_documentos::acompanhante_de,
    campo::assinatura,
};

constexpr Exigencia EXIGENCIAS[] = {
    {&C::paciente, texto::falta_pessoa},         {&C::data_emissao, texto::falta_data},
    {&C::horario_chegada, texto::falta_chegada}, {&C::horario_saida, texto::falta_saida},
    {&C::assinatura, texto::falta_assinatura},
};

std::vector<std::string> lembretes(const C& c) {
    std::vector<std::string> frases;
    switch (verificar_horarios(c.horario_chegada, c.horario_saida)) {
    case ProblemaHorario::Nenhum:
        break;
    case ProblemaHorario::Chegada:
        frases.emplace_back(textos::lembrete_chegada);
        break;
    case ProblemaHorario::Saida:
        frases.emplace_back(textos::lembrete_saida);
        break;
    case ProblemaHorario::SaidaAntes:
        frases.emplace_back(textos::lembrete_saida_antes);
        break;
    }
    if (verificar_cpf(QString::fromStdString(c.cpf)) != ProblemaCpf::Nenhum)
        frases.emplace_back(textos::lembrete_cpf);
    return frases;
}

} // namespace

const TipoDocumento& tipo_comparecimento() {
    static const TipoDocumento tipo{
        .valor = TIPO_COMPARECIMENTO,
        .nome = texto::nome,
        .nome_trabalho = texto::nome_trabalho,
        .nome_arquivo = texto::nome_arquivo,
        .campos = CAMPOS,
        .modelo = &modelo(),
        .exigencias = EXIGENCIAS,
        .aviso_faltas = textos::falta_na_declaracao,
        .lembretes = lembretes,
        .assinavel = false,
        .oid_documento = {},
        .sequencia = TIPO_COMPARECIMENTO,
    };
    return tipo;
}

} // namespace medifolha::documento
