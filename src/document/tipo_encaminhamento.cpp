// The referral (encaminhamento): to whom the patient is sent (a specialty, a service or a
// professional), the body as the reason and clinical summary, the patient, the date and the
// prescriber's block.

#include "document/folhas_documentos.h"
#include "document/tipo_documentos.h"

namespace medifolha::documento {

namespace {

using namespace folhas;
using C = ConteudoPagina;

namespace texto {
constexpr std::string_view nome = "Encaminhamento";
constexpr std::string_view nome_trabalho = "encaminhamento";
constexpr std::string_view nome_arquivo = "Encaminhamento";
constexpr std::string_view campo_destino = "Encaminhado a";
constexpr std::string_view o_destino = "O destino do encaminhamento";
constexpr std::string_view campo_motivo = "Motivo e resumo clínico";
constexpr std::string_view falta_paciente = "nome do paciente";
constexpr std::string_view falta_destino = "destino do encaminhamento";
constexpr std::string_view falta_motivo = "motivo do encaminhamento";
constexpr std::string_view falta_data = "data de emissão";
constexpr std::string_view falta_medico = "nome do médico";
constexpr std::string_view falta_documento = "CRM do médico";
constexpr std::string_view falta_rqe = "RQE da especialidade";
} // namespace texto

// Whom the patient goes to, in bold under the patient's line.
Elemento destino() {
    return {.desenho = Desenho::Texto,
            .campo = &C::encaminhado_a,
            .prefixo = textos::encaminhado_a,
            .opcional = true,
            .negrito = true,
            .tamanho = 12,
            .onde = {4 * CM, T(4.8)},
            .bloco = BLOCO_SEGUNDA_LINHA,
            .nome = texto::campo_destino,
            .o_campo = texto::o_destino};
}

// The list is built on the first call and lives until the program ends, so the reference handed to
// modelo() stays good.
const std::vector<Elemento>& elementos() {
    static const std::vector<Elemento> e = [] {
        // This is a local copy of the shared body element. Only its name changes here; where and
        // how it is drawn stays as corpo set it.
        Elemento motivo = corpo(CORPO);
        motivo.nome = texto::campo_motivo;
        return juntar(moldura(MOLDURA),
                      titulo(textos::titulo_encaminhamento_numero, textos::titulo_encaminhamento),
                      linha_paciente(), destino(), motivo, emissao(), assinante(), pe());
    }();
    return e;
}

const ModeloFolha& modelo() {
    static const ModeloFolha m = folha(elementos());
    return m;
}

// The caption is the saved key and what campos_do_formulario() matches rows by. If the two texts
// drifted apart, the form would gain a second body row and the referral's text would be kept under
// another key, so the build stops instead.
static_assert(std::string_view(campo_documentos::motivo_encaminhamento.caption) ==
              campo::descritivo.caption);

// The order also places new rows in the common form: encaminhado_a goes right after paciente
// unless an earlier kind already brought it, while the body falls on the row already there.
constexpr Campo CAMPOS[] = {
    campo::numero,
    campo::data_emissao,
    campo::paciente,
    campo_documentos::encaminhado_a,
    campo_documentos::motivo_encaminhamento,
    campo::assinatura,
    campo::especialidade,
    campo::documento,
};

// A destination is required because of its entry here; the element's `opcional` in destino() does
// not lift that.
constexpr Exigencia EXIGENCIAS[] = {
    {&C::paciente, texto::falta_paciente},          {&C::encaminhado_a, texto::falta_destino},
    {&C::descritivo, texto::falta_motivo},          {&C::data_emissao, texto::falta_data},
    {&C::assinatura, texto::falta_medico},          {&C::documento, texto::falta_documento},
    {&C::rqe, texto::falta_rqe, &C::especialidade},
};

} // namespace

// The registry keeps this object's address, so it must be a static, as must the arrays its spans
// point to. Members left out take their defaults: no validity period, copies as the form's box
// says, no reminders beyond the blank fields, and no last day for signing, so pode_assinar()
// accepts any date.
const TipoDocumento& tipo_encaminhamento() {
    static const TipoDocumento tipo{
        .valor = TIPO_ENCAMINHAMENTO,
        .nome = texto::nome,
        .nome_trabalho = texto::nome_trabalho,
        .nome_arquivo = texto::nome_arquivo,
        .campos = CAMPOS,
        .modelo = &modelo(),
        .exigencias = EXIGENCIAS,
        .aviso_faltas = textos::falta_no_encaminhamento,
        .oid_documento = OID_ENCAMINHAMENTO,
        // A signed file cannot be corrected: nothing it asks may be missing.
        .exige_para_assinar = true,
        .sequencia = TIPO_ENCAMINHAMENTO,
    };
    return tipo;
}

} // namespace medifolha::documento
