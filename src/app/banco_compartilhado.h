#pragma once
// The window's side of the history shared by the practice's computers: its settings as the
// saved-data file keeps them, and the line the window shows while records wait for the server.

#include "historico/servidor.h"
#include "settings/secao_banco.h"
#include "storage/dados.h"

#include <QString>

namespace medifolha {

// The shared history's settings in the saved-data file, and back (an empty value for what is
// off or default). Never a password.
DadosBanco banco_de(const armazenamento::Mapa& dados);
void guardar_banco(armazenamento::Mapa& dados, const DadosBanco& banco);

// Where libpq connects for these settings.
historico::Servidor servidor_de(const DadosBanco& banco);

// The line under the preview while `pendentes` records wait and the server does not answer;
// empty otherwise.
QString linha_compartilhado(int pendentes, bool fora_do_ar);

} // namespace medifolha
