// The medical certificate (atestado médico): the patient, the days off in figures and words
// from the day they start, and the diagnosis only when the patient consents to it, with the
// patient's signature under that consent; the physician's block and the practice's foot.

#include "document/cpf.h"
#include "document/folhas_documentos.h"
#include "document/regras_documentos.h"
#include "document/tipo_documentos.h"

#include <QString>

namespace medifolha::documento {

namespace {

using namespace folhas;
using C = ConteudoPagina;

namespace texto {
constexpr std::string_view nome = "Atestado";
constexpr std::string_view nome_trabalho = "atestado médico";
constexpr std::string_view nome_arquivo = "Atestado";
constexpr std::string_view campo_declaracao = "Atestado";
constexpr std::string_view falta_paciente = "nome do paciente";
constexpr std::string_view falta_dias = "dias de afastamento";
constexpr std::string_view falta_data = "data de emissão";
constexpr std::string_view falta_medico = "nome do médico";
constexpr std::string_view falta_documento = "CRM do médico";
constexpr std::string_view falta_rqe = "RQE da especialidade";
} // namespace texto

// Without the patient's consent the diagnosis is no value of the page: neither printed nor
// kept in the history. The form keeps it, for when the box is checked.
void sem_cid_nao_autorizado(C& c) {
    if (c.cid_autorizado != MARCADO)
        c.cid.clear();
}

// The diagnosis goes on the page only with the box checked; kept in the form otherwise.
bool cid_impresso(const C& c) {
    return c.cid_autorizado == MARCADO && !aparado(c.cid).empty();
}

std::string texto_cid(const C& c) {
    return cid_normalizado(c.cid).value_or(aparado(c.cid));
}

std::string texto_declaracao(const C& c) {
    std::string t =
        declaracao_atestado(c.paciente, c.cpf, c.dias_afastamento,
                            inicio_do_afastamento(c.inicio_afastamento, c.data_emissao));
    if (cid_impresso(c))
        t += "\n\n" + std::string(textos::cid) + texto_cid(c) + "\n" +
             std::string(textos::cid_autorizado);
    return em_linhas(t);
}

std::string linha_do_paciente(const C& c) {
    return cid_impresso(c) ? std::string(textos::linha_assinatura_paciente) : std::string();
}

std::string legenda_do_paciente(const C& c) {
    return cid_impresso(c) ? std::string(textos::assinatura_paciente) : std::string();
}

const std::vector<Elemento>& elementos() {
    // The patient signs under the consent, left of the physician's signature line.
    static const std::vector<Elemento> e =
        juntar(moldura(MOLDURA), titulo(textos::titulo_atestado_numero, textos::titulo_atestado),
               declaracao(texto_declaracao, texto::campo_declaracao), emissao(),
               Elemento{.desenho = Desenho::Texto,
                        .composto = linha_do_paciente,
                        .opcional = true,
                        .tamanho = 12,
                        .onde = {2 * CM, T(20.55)},
                        .largura_maxima = LARGURA_ESQUERDA,
                        .no_corpo = folhas::dizeres::sobre_assinatura},
               Elemento{.desenho = Desenho::Texto,
                        .composto = legenda_do_paciente,
                        .opcional = true,
                        .tamanho = 12,
                        .onde = {5.5 * CM, T(21)},
                        .centrado = true,
                        .largura_maxima = 7 * CM,
                        .no_corpo = folhas::dizeres::sobre_assinatura},
               assinante(), pe());
    return e;
}

const ModeloFolha& modelo() {
    static const ModeloFolha m = folha(elementos());
    return m;
}

constexpr Campo CAMPOS[] = {
    campo::numero,
    campo::data_emissao,
    campo::paciente,
    campo::cpf,
    campo_documentos::dias_afastamento,
    campo_documentos::inicio_afastamento,
    campo_documentos::cid_com_consentimento,
    campo_documentos::cid_autorizado,
    campo::assinatura,
    campo::especialidade,
    campo::documento,
};

constexpr Exigencia EXIGENCIAS[] = {
    {&C::paciente, texto::falta_paciente},   {&C::dias_afastamento, texto::falta_dias},
    {&C::data_emissao, texto::falta_data},   {&C::assinatura, texto::falta_medico},
    {&C::documento, texto::falta_documento}, {&C::rqe, texto::falta_rqe, &C::especialidade},
};

std::vector<std::string> lembretes(const C& c) {
    std::vector<std::string> frases;
    if (!aparado(c.dias_afastamento).empty() && !dias_de_afastamento(c.dias_afastamento))
        frases.emplace_back(textos::lembrete_dias);
    if (verificar_cpf(QString::fromStdString(c.cpf)) != ProblemaCpf::Nenhum)
        frases.emplace_back(textos::lembrete_cpf);
    if (!aparado(c.cid).empty()) {
        if (c.cid_autorizado != MARCADO)
            frases.emplace_back(textos::lembrete_cid_sem_autorizacao);
        else if (!cid_normalizado(c.cid))
            frases.emplace_back(textos::lembrete_cid);
    }
    return frases;
}

} // namespace

const TipoDocumento& tipo_atestado() {
    static const TipoDocumento tipo{
        .valor = TIPO_ATESTADO,
        .nome = texto::nome,
        .nome_trabalho = texto::nome_trabalho,
        .nome_arquivo = texto::nome_arquivo,
        .campos = CAMPOS,
        .modelo = &modelo(),
        .exigencias = EXIGENCIAS,
        .aviso_faltas = textos::falta_no_atestado,
        .lembretes = lembretes,
        .ajustar = sem_cid_nao_autorizado,
        .oid_documento = OID_ATESTADO,
        // A signed file cannot be corrected: nothing it asks may be missing.
        .exige_para_assinar = true,
        .sequencia = TIPO_ATESTADO,
    };
    return tipo;
}

} // namespace medifolha::documento
