#pragma once
// The prescription every benchmark measures: all seven fields and a 12-line body, no images.

#include "document/pagina.h"

namespace medifolha::bench {

inline documento::ConteudoPagina receita_tipica() {
    documento::ConteudoPagina c;
    c.numero = "002471";
    c.data_emissao = "14/03/2025";
    c.paciente = "Maria Aparecida Conceição dos Santos";
    c.descritivo = "Uso oral\n"
                   "1. Amoxicilina 500 mg ............................ 21 cápsulas\n"
                   "   Tomar 1 cápsula de 8 em 8 horas por 7 dias.\n"
                   "2. Ibuprofeno 600 mg ............................. 10 comprimidos\n"
                   "   Tomar 1 comprimido de 12 em 12 horas, após as refeições, se dor.\n"
                   "3. Dipirona sódica 500 mg/mL ..................... 1 frasco\n"
                   "   Tomar 40 gotas de 6 em 6 horas se febre acima de 37,8 ºC.\n"
                   "Uso tópico\n"
                   "4. Cloreto de sódio 0,9% ......................... 1 frasco\n"
                   "   Lavar as narinas 3 vezes ao dia.\n"
                   "Retornar em 10 dias com os exames solicitados.\n"
                   "Em caso de reação alérgica, suspender e procurar atendimento.";
    c.assinatura = "Dr. João Henrique Albuquerque";
    c.especialidade = "Clínica Médica";
    c.documento = "CRM-SP 123.456";
    return c;
}

} // namespace medifolha::bench
