#pragma once
// Token modules the system already knows, for the settings to offer before asking for a path.

#include <QString>
#include <QStringList>

#include <vector>

namespace medifolha::assinatura {

struct ModuloRegistrado {
    QString nome;    // the registration's name ("opensc-pkcs11", "softhsm2")
    QString caminho; // the library's absolute path
};

// The PKCS#11 modules registered with p11-kit: the "*.module" files in `pastas` (a later
// folder's file replaces an earlier one of the same name), each naming its library after
// "module:", a bare name being looked for in `pasta_modulos`. Only libraries that exist are
// listed, by name, each file once; p11-kit's own trust module, which holds no keys, is left
// out.
std::vector<ModuloRegistrado> modulos_registrados(const QStringList& pastas,
                                                  const QString& pasta_modulos);

// `caminhos` with each library file once: a path that leads to the same file as an earlier
// one (a link, another spelling of the folder) is left out.
QStringList um_por_arquivo(const QStringList& caminhos);

// The same with p11-kit's folders on this system (the user's own last). Empty where there is
// no p11-kit (Windows): there the module's path is chosen in the settings.
std::vector<ModuloRegistrado> modulos_registrados();

} // namespace medifolha::assinatura
