#pragma once
// The form's rows, as the registry of document kinds (document/tipos.h) has them: every kind's
// rows, each caption once, in display order. Which of them the current kind shows is
// MedifolhaApp::campo_visivel; a field is its kind's row there, not here.

#include "document/tipos.h"

#include <span>

namespace medifolha {

using documento::Campo;
using documento::TIPO_RECEITA;
using documento::TipoCampo;

inline std::span<const Campo> campos() {
    return documento::campos_do_formulario();
}

} // namespace medifolha
