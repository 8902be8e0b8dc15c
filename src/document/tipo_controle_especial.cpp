// The special-control prescription (Receituário de Controle Especial): the issuer's, the
// patient's and the prescription's blocks, the validity line, the signature, and the blanks the
// pharmacy fills in about the buyer and itself. Always two copies, each marked in evidence with
// who keeps it.

#include "document/cpf.h"
#include "document/extenso.h"
#include "document/fragmentos.h"
#include "document/receituario.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace medifolha::documento {

namespace {

using namespace leiaute;
using C = ConteudoPagina;

// What this sheet prints around its values, how its warnings name its fields, and what its
// reminders say.
namespace texto {
constexpr std::string_view titulo = "RECEITUÁRIO DE CONTROLE ESPECIAL";
constexpr std::string_view via_farmacia = "1ª via – Retenção da Farmácia ou Drogaria";
constexpr std::string_view via_paciente = "2ª via – Orientação ao Paciente";
constexpr std::string_view numero = "Nº: ";
constexpr std::string_view bloco_emitente = "IDENTIFICAÇÃO DO EMITENTE";
constexpr std::string_view bloco_paciente = "PACIENTE";
constexpr std::string_view bloco_prescricao = "PRESCRIÇÃO";
constexpr std::string_view bloco_comprador = "IDENTIFICAÇÃO DO COMPRADOR";
constexpr std::string_view bloco_fornecedor = "IDENTIFICAÇÃO DO FORNECEDOR";
constexpr std::string_view nome = "Nome: ";
constexpr std::string_view registro = "CRM/UF: ";
constexpr std::string_view endereco = "Endereço: ";
constexpr std::string_view telefone = "Telefone: ";
constexpr std::string_view cpf = "CPF: ";
constexpr std::string_view separador_endereco = " – ";
constexpr std::string_view instituicao = "Instituição: ";
constexpr std::string_view cnpj = "CNPJ: ";
constexpr std::string_view cnes = "CNES: ";
constexpr std::string_view cnpj_ou_cnes = "CNPJ/CNES: ";
constexpr std::string_view campo_instituicao = "Instituição";
// Labels alone, for a value left blank and for the pharmacy's blanks.
constexpr std::string_view rotulo_nome = "Nome:";
constexpr std::string_view rotulo_registro = "CRM/UF:";
constexpr std::string_view rotulo_endereco = "Endereço:";
constexpr std::string_view rotulo_telefone = "Telefone:";
constexpr std::string_view rotulo_cpf = "CPF:";
constexpr std::string_view rotulo_emissao = "Emissão:";
constexpr std::string_view rotulo_identidade = "CPF ou identidade:";
constexpr std::string_view rotulo_carimbo = "Carimbo do estabelecimento (CNPJ ou CNES)";
constexpr std::string_view rotulo_farmaceutico = "Farmacêutico(a):";
constexpr std::string_view rotulo_data = "Data:";
constexpr std::string_view rotulo_assinatura_farmaceutico = "Assinatura do(a) farmacêutico(a)";
constexpr std::string_view campo_numero = "Numero";
constexpr std::string_view campo_paciente = "Paciente";
constexpr std::string_view campo_cpf = "CPF";
constexpr std::string_view campo_assinatura = "Assinatura";
constexpr std::string_view campo_documento = "Documento";
constexpr std::string_view campo_endereco_paciente = "Endereço do paciente";
constexpr std::string_view campo_consultorio = "Endereço do consultório";
constexpr std::string_view campo_telefone = "Telefone do consultório";
constexpr std::string_view sobre_fim =
    "fica por cima da validade, da data de emissão e da assinatura";
constexpr std::string_view falta_cpf = "CPF do paciente";
constexpr std::string_view o_numero = "O número";
constexpr std::string_view a_instituicao = "A identificação da instituição";
constexpr std::string_view o_prescritor = "O nome do prescritor";
constexpr std::string_view o_documento = "O documento do prescritor";
constexpr std::string_view o_telefone = "O telefone do consultório";
constexpr std::string_view o_consultorio = "O endereço do consultório";
constexpr std::string_view o_paciente = "O nome do paciente";
constexpr std::string_view o_cpf = "O CPF do paciente";
constexpr std::string_view o_endereco_paciente = "O endereço do paciente";
// %1 why, as the CPF's own message says it.
constexpr std::string_view cpf_invalido = "O CPF do paciente é inválido: %1.";
constexpr std::string_view cpf_formato = "use o formato 000.000.000-00";
constexpr std::string_view cpf_iguais = "um CPF não tem os 11 dígitos iguais";
constexpr std::string_view cpf_verificador = "os dígitos verificadores não conferem";
// %1 the quantities as typed, in quotes, with their lines.
constexpr std::string_view sem_extenso =
    "Quantidade sem o número por extenso: %1 (Ctrl+E no descritivo escreve o extenso).";
constexpr std::string_view extenso_errado = "Quantidade cujo extenso não é o do número: %1.";
// %1 a quantity, %2 its line of the body.
constexpr std::string_view trecho = "“%1” (linha %2)";
// %1 how many.
constexpr std::string_view itens =
    "O descritivo tem %1 itens numerados, e o receituário de controle especial aceita no máximo "
    "três substâncias.";
} // namespace texto

// y measured from the top of the page, in centimetres.
constexpr double T(double cm) {
    return H - cm * CM;
}

constexpr double ESQUERDA = 1.5 * CM;
constexpr double DIREITA = 19.5 * CM;
constexpr Caixa MOLDURA{ESQUERDA, T(28.2), 18 * CM, 26.7 * CM};
constexpr Caixa CAIXA_LOGO{1.7 * CM, T(4.0), 4 * CM, 2 * CM};
constexpr Caixa CAIXA_MARCA{3.5 * CM, 8.3 * CM, 15 * CM, 19 * CM};
constexpr double ESPESSURA_MOLDURA = 1.5;
constexpr double ESPESSURA_DIVISAO = 0.75;
// Texts start 0.5 cm inside the frame and end 0.5 cm before its right edge.
constexpr double X_TEXTO = 2 * CM;
constexpr double FIM_TEXTO = 19 * CM;
constexpr double MEIO = 10.5 * CM; // the buyer's and the supplier's blocks meet here
constexpr double X_DIREITA = 11 * CM;
constexpr double X_INSTITUICAO = 8 * CM; // after the issuer block's title
// The heading's texts are centred in the room right of the logo.
constexpr double CENTRO_TITULO = (5.7 * CM + FIM_TEXTO) / 2;
constexpr double LARGURA_TITULO = FIM_TEXTO - 5.9 * CM;

constexpr double ASSINATURA_X = 11 * CM;

constexpr double TAMANHO_BLOCO = 9;
constexpr double TAMANHO_DADO = 10;
constexpr double TAMANHO_ROTULO = 8;

constexpr std::string_view SOBRE_FIM = texto::sobre_fim;

// Where a value too wide for its line wraps: between the lines and the divisions around it.
constexpr Faixa BLOCO_NUMERO{T(3.3), T(4.42)};
constexpr Faixa BLOCO_INSTITUICAO{T(4.56), T(5.33)};
constexpr Faixa BLOCO_NOME{T(5.33), T(5.94)};
constexpr Faixa BLOCO_REGISTRO{T(5.94), T(6.54)};
constexpr Faixa BLOCO_ENDERECO{T(6.54), T(7.25)};
constexpr Faixa BLOCO_PACIENTE{T(7.87), T(8.74)};
constexpr Faixa BLOCO_ENDERECO_PACIENTE{T(9.08), T(10.05)};

// "Instituição: <name> – CNPJ: <number>", or the part that is set; the number's kind told by
// its digits (14 a CNPJ, 7 a CNES), as typed otherwise.
std::string linha_instituicao(const C& c) {
    const auto aparado = [](const std::string& s) {
        const std::size_t i = s.find_first_not_of(' ');
        return i == std::string::npos ? std::string()
                                      : s.substr(i, s.find_last_not_of(' ') + 1 - i);
    };
    const std::string nome = aparado(c.instituicao);
    const std::string registro = aparado(c.instituicao_registro);
    const auto digitos = std::count_if(registro.begin(), registro.end(),
                                       [](char d) { return d >= '0' && d <= '9'; });
    std::string saida;
    if (!nome.empty())
        saida = std::string(texto::instituicao) + nome;
    if (!registro.empty()) {
        if (!saida.empty())
            saida += texto::separador_endereco;
        saida += digitos == 14 ? texto::cnpj : digitos == 7 ? texto::cnes : texto::cnpj_ou_cnes;
        saida += registro;
    }
    return saida;
}

int dias(const C&) {
    return VALIDADE_CONTROLE_ESPECIAL;
}

std::string validade(const C& c) {
    return linha_validade(dias(c), c.data_emissao);
}

constexpr Elemento divisao(double y) {
    return {.desenho = Desenho::Traco,
            .onde = {ESQUERDA, T(y)},
            .ate = {DIREITA, T(y)},
            .espessura = ESPESSURA_DIVISAO};
}

constexpr Elemento titulo_de_bloco(std::string_view texto, double x, double y) {
    return {.desenho = Desenho::Texto,
            .sem_valor = texto,
            .negrito = true,
            .tamanho = TAMANHO_BLOCO,
            .onde = {x, T(y)}};
}

// A value with its label; the label alone when the value is empty, to be filled in by hand.
constexpr Elemento dado(std::string C::*campo, std::string_view prefixo, std::string_view rotulo,
                        double x, double y, double fim, Faixa bloco, std::string_view nome,
                        std::string_view o_campo) {
    return {.desenho = Desenho::Texto,
            .campo = campo,
            .prefixo = prefixo,
            .sem_valor = rotulo,
            .tamanho = TAMANHO_DADO,
            .onde = {x, T(y)},
            .largura_maxima = fim - x,
            .bloco = bloco,
            .nome = nome,
            .o_campo = o_campo};
}

// A label of the pharmacy's blanks and the line to write on after it.
constexpr Elemento rotulo(std::string_view texto, double x, double y) {
    return {.desenho = Desenho::Texto,
            .sem_valor = texto,
            .tamanho = TAMANHO_ROTULO,
            .onde = {x, T(y)}};
}
constexpr Elemento linha_em_branco(double de, double ate, double y) {
    return {.desenho = Desenho::Traco,
            .onde = {de, T(y)},
            .ate = {ate, T(y)},
            .espessura = ESPESSURA_DIVISAO};
}

QString q(std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// What a pharmacy refuses beyond a blank value: an invalid CPF, a quantity in figures alone or
// with words that say another number, more than three substances.
std::vector<std::string> lembretes(const C& c) {
    std::vector<std::string> frases;
    std::string_view motivo;
    switch (verificar_cpf(QString::fromStdString(c.cpf))) {
    case ProblemaCpf::Nenhum:
        break;
    case ProblemaCpf::Formato:
        motivo = texto::cpf_formato;
        break;
    case ProblemaCpf::DigitosIguais:
        motivo = texto::cpf_iguais;
        break;
    case ProblemaCpf::DigitoVerificador:
        motivo = texto::cpf_verificador;
        break;
    }
    if (!motivo.empty())
        frases.push_back(q(texto::cpf_invalido).arg(q(motivo)).toStdString());
    QStringList sem, errados;
    for (const QuantidadeSemExtenso& falta : quantidades_sem_extenso(c.descritivo)) {
        const QString t =
            q(texto::trecho).arg(QString::fromStdString(falta.trecho)).arg(falta.linha);
        (falta.extenso_errado ? errados : sem) << t;
    }
    if (!sem.isEmpty())
        frases.push_back(q(texto::sem_extenso).arg(sem.join(QStringLiteral(", "))).toStdString());
    if (!errados.isEmpty())
        frases.push_back(
            q(texto::extenso_errado).arg(errados.join(QStringLiteral(", "))).toStdString());
    const int itens = contar_itens(c.descritivo);
    if (itens > MAXIMO_ITENS_CONTROLE_ESPECIAL)
        frases.push_back(q(texto::itens).arg(itens).toStdString());
    return frases;
}

// The signer's lines, a stack above the pharmacy's blanks.
const std::array<Elemento, 5> PRESCRITOR = bloco_prescritor(
    {.fim = T(22.65), .largura_maxima = FIM_TEXTO - ASSINATURA_X, .no_corpo = SOBRE_FIM});

const Elemento ELEMENTOS[] = {
    moldura(MOLDURA, ESPESSURA_MOLDURA),
    {.desenho = Desenho::Texto,
     .sem_valor = texto::titulo,
     .negrito = true,
     .tamanho = 14,
     .onde = {CENTRO_TITULO, T(3.1)},
     .centrado = true,
     .largura_maxima = LARGURA_TITULO},
    {.desenho = Desenho::Texto,
     .campo = &C::numero,
     .prefixo = texto::numero,
     .opcional = true,
     .tamanho = TAMANHO_DADO,
     .onde = {CENTRO_TITULO, T(3.8)},
     .centrado = true,
     .largura_maxima = LARGURA_TITULO,
     .bloco = BLOCO_NUMERO,
     .nome = texto::campo_numero,
     .o_campo = texto::o_numero},

    divisao(4.5),
    titulo_de_bloco(texto::bloco_emitente, X_TEXTO, 5.0),
    // Right of the block's title, when an institution issues the sheet.
    {.desenho = Desenho::Texto,
     .composto = linha_instituicao,
     .opcional = true,
     .tamanho = TAMANHO_DADO,
     .onde = {X_INSTITUICAO, T(5.0)},
     .largura_maxima = FIM_TEXTO - X_INSTITUICAO,
     .bloco = BLOCO_INSTITUICAO,
     .nome = texto::campo_instituicao,
     .o_campo = texto::a_instituicao,
     .feminino = true},
    dado(&C::assinatura, texto::nome, texto::rotulo_nome, X_TEXTO, 5.6, FIM_TEXTO, BLOCO_NOME,
         texto::campo_assinatura, texto::o_prescritor),
    dado(&C::documento, texto::registro, texto::rotulo_registro, X_TEXTO, 6.2, MEIO - 0.2 * CM,
         BLOCO_REGISTRO, texto::campo_documento, texto::o_documento),
    dado(&C::telefone_consultorio, texto::telefone, texto::rotulo_telefone, MEIO, 6.2, FIM_TEXTO,
         BLOCO_REGISTRO, texto::campo_telefone, texto::o_telefone),
    {.desenho = Desenho::Texto,
     .composto = endereco_em_uma_linha,
     .prefixo = texto::endereco,
     .sem_valor = texto::rotulo_endereco,
     .tamanho = TAMANHO_DADO,
     .onde = {X_TEXTO, T(6.8)},
     .largura_maxima = FIM_TEXTO - X_TEXTO,
     .bloco = BLOCO_ENDERECO,
     .nome = texto::campo_consultorio,
     .o_campo = texto::o_consultorio},

    divisao(7.3),
    titulo_de_bloco(texto::bloco_paciente, X_TEXTO, 7.8),
    dado(&C::paciente, texto::nome, texto::rotulo_nome, X_TEXTO, 8.4, FIM_TEXTO, BLOCO_PACIENTE,
         texto::campo_paciente, texto::o_paciente),
    // The CPF's mask keeps it short: no block of its own, which leaves the address's room.
    dado(&C::cpf, texto::cpf, texto::rotulo_cpf, X_TEXTO, 9.0, MEIO - 0.2 * CM, {},
         texto::campo_cpf, texto::o_cpf),
    dado(&C::endereco_paciente, texto::endereco, texto::rotulo_endereco, X_TEXTO, 9.6, FIM_TEXTO,
         BLOCO_ENDERECO_PACIENTE, texto::campo_endereco_paciente, texto::o_endereco_paciente),

    divisao(10.1),
    titulo_de_bloco(texto::bloco_prescricao, X_TEXTO, 10.6),
    corpo({X_TEXTO, T(11.3)}),
    linha_de_validade(validade, {X_TEXTO, T(19.6)}, TAMANHO_BLOCO, FIM_TEXTO - X_TEXTO, SOBRE_FIM),
    linha_emissao({X_TEXTO, T(20.5)}, ASSINATURA_X - 0.3 * CM - X_TEXTO, SOBRE_FIM,
                  texto::rotulo_emissao),
    PRESCRITOR[0],
    PRESCRITOR[1],
    PRESCRITOR[2],
    PRESCRITOR[3],
    PRESCRITOR[4],

    // The pharmacy's blanks: the buyer on the left, the supplier on the right.
    divisao(22.7),
    {.desenho = Desenho::Traco,
     .onde = {MEIO, T(22.7)},
     .ate = {MEIO, MOLDURA.y},
     .espessura = ESPESSURA_DIVISAO},
    titulo_de_bloco(texto::bloco_comprador, X_TEXTO, 23.2),
    rotulo(texto::rotulo_nome, X_TEXTO, 24.0),
    linha_em_branco(3.0 * CM, MEIO - 0.3 * CM, 24.0),
    rotulo(texto::rotulo_identidade, X_TEXTO, 24.9),
    linha_em_branco(4.6 * CM, MEIO - 0.3 * CM, 24.9),
    rotulo(texto::rotulo_endereco, X_TEXTO, 25.8),
    linha_em_branco(3.5 * CM, MEIO - 0.3 * CM, 25.8),
    linha_em_branco(X_TEXTO, MEIO - 0.3 * CM, 26.7),
    rotulo(texto::rotulo_telefone, X_TEXTO, 27.6),
    linha_em_branco(3.4 * CM, MEIO - 0.3 * CM, 27.6),

    titulo_de_bloco(texto::bloco_fornecedor, X_DIREITA, 23.2),
    rotulo(texto::rotulo_carimbo, X_DIREITA, 23.8),
    rotulo(texto::rotulo_farmaceutico, X_DIREITA, 26.4),
    linha_em_branco(13.4 * CM, FIM_TEXTO, 26.4),
    rotulo(texto::rotulo_data, X_DIREITA, 27.2),
    linha_em_branco(11.9 * CM, 14.6 * CM, 27.2),
    linha_em_branco(15.0 * CM, FIM_TEXTO, 27.2),
    {.desenho = Desenho::Texto,
     .sem_valor = texto::rotulo_assinatura_farmaceutico,
     .tamanho = TAMANHO_ROTULO,
     .onde = {(15.0 * CM + FIM_TEXTO) / 2, T(27.6)},
     .centrado = true,
     // Wider than its line, as far as the frame's edge allows: at 8 pt it fits.
     .largura_maxima = 2 * (DIREITA - (15.0 * CM + FIM_TEXTO) / 2)},
};

const Exigencia EXIGENCIAS[] = {
    exigencia::paciente,     {&C::cpf, texto::falta_cpf},     exigencia::endereco_paciente,
    exigencia::data_emissao, exigencia::endereco_consultorio, exigencia::telefone_consultorio,
    exigencia::rqe,
};

const Campo CAMPOS[] = {
    campo::numero,     campo::data_emissao,      campo::paciente,
    campo::cpf,        campo::endereco_paciente, campo::descritivo,
    campo::assinatura, campo::especialidade,     campo::documento,
};

const ModeloFolha MODELO{
    .caixa_logo = CAIXA_LOGO,
    .caixa_marca = CAIXA_MARCA,
    .elementos = ELEMENTOS,
    .vias = {texto::via_farmacia, texto::via_paciente},
    .fim_via = {FIM_TEXTO, T(2.1)},
    .tamanho_via = 11,
};

} // namespace

const TipoDocumento& tipo_controle_especial() {
    static const TipoDocumento tipo{
        .valor = "controle_especial",
        .nome = "Controle especial",
        .nome_trabalho = "receituário de controle especial",
        .campos = CAMPOS,
        .modelo = &MODELO,
        .validade = dias,
        .vias = Vias::Sempre_duas,
        .exigencias = EXIGENCIAS,
        .lembretes = lembretes,
        .assinavel_ate = ULTIMO_DIA_ASSINATURA_CONTROLADA,
        .exige_para_assinar = true,
    };
    return tipo;
}

} // namespace medifolha::documento
