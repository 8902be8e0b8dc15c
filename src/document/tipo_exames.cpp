// The exams request (solicitação de exames): the exams, one per line of the body and numbered on
// the page, the clinical indication and the diagnosis code when given, the patient, the date
// and the prescriber's block.

#include "document/folhas_documentos.h"
#include "document/regras_documentos.h"
#include "document/tipo_documentos.h"

namespace medifolha::documento {

namespace {

using namespace folhas;
using C = ConteudoPagina;

namespace texto {
constexpr std::string_view nome = "Exames";
constexpr std::string_view nome_trabalho = "solicitação de exames";
constexpr std::string_view nome_arquivo = "Solicitação de exames";
constexpr std::string_view campo_exames = "Exames";
constexpr std::string_view falta_paciente = "nome do paciente";
constexpr std::string_view falta_exames = "exames solicitados";
constexpr std::string_view falta_data = "data de emissão";
constexpr std::string_view falta_medico = "nome do médico";
constexpr std::string_view falta_documento = "CRM do médico";
constexpr std::string_view falta_rqe = "RQE da especialidade";
} // namespace texto

// The numbered exams, broken as a prescription's body; after a blank line, the indication and
// the code, each when given, in lines that fit the room.
std::string exames(const C& c) {
    std::string t = numerar_exames(c.descritivo);
    std::vector<std::string> depois;
    if (const std::string i = aparado(c.indicacao_clinica); !i.empty())
        depois.push_back(std::string(textos::indicacao_clinica).append(i));
    if (const std::string cid = aparado(c.cid); !cid.empty())
        depois.push_back(std::string(textos::cid).append(cid_normalizado(cid).value_or(cid)));
    for (std::size_t i = 0; i < depois.size(); ++i) {
        if (!t.empty())
            t.append(i == 0 ? "\n\n" : "\n");
        t.append(em_linhas(depois[i]));
    }
    return t;
}

const std::vector<Elemento>& elementos() {
    static const std::vector<Elemento> e = juntar(
        moldura(MOLDURA), titulo(textos::titulo_exames_numero, textos::titulo_exames),
        linha_paciente(), declaracao(exames, texto::campo_exames), emissao(), assinante(), pe());
    return e;
}

const ModeloFolha& modelo() {
    static const ModeloFolha m = folha(elementos());
    return m;
}

static_assert(std::string_view(campo_documentos::exames_solicitados.caption) ==
              campo::descritivo.caption);

constexpr Campo CAMPOS[] = {
    campo::numero,
    campo::data_emissao,
    campo::paciente,
    campo_documentos::cid,
    campo_documentos::indicacao_clinica,
    campo_documentos::exames_solicitados,
    campo::assinatura,
    campo::especialidade,
    campo::documento,
};

constexpr Exigencia EXIGENCIAS[] = {
    {&C::paciente, texto::falta_paciente},   {&C::descritivo, texto::falta_exames},
    {&C::data_emissao, texto::falta_data},   {&C::assinatura, texto::falta_medico},
    {&C::documento, texto::falta_documento}, {&C::rqe, texto::falta_rqe, &C::especialidade},
};

std::vector<std::string> lembretes(const C& c) {
    std::vector<std::string> frases;
    if (!aparado(c.cid).empty() && !cid_normalizado(c.cid))
        frases.emplace_back(textos::lembrete_cid);
    return frases;
}

} // namespace

const TipoDocumento& tipo_exames() {
    static const TipoDocumento tipo{
        .valor = TIPO_EXAMES,
        .nome = texto::nome,
        .nome_trabalho = texto::nome_trabalho,
        .nome_arquivo = texto::nome_arquivo,
        .campos = CAMPOS,
        .modelo = &modelo(),
        .exigencias = EXIGENCIAS,
        .aviso_faltas = textos::falta_na_solicitacao,
        .lembretes = lembretes,
        .oid_documento = OID_EXAMES,
        // A signed file cannot be corrected: nothing it asks may be missing.
        .exige_para_assinar = true,
        .sequencia = TIPO_EXAMES,
    };
    return tipo;
}

} // namespace medifolha::documento
