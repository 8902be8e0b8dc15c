// Any text in the issue-date field: the mask always yields its own fixed point of at most
// ten characters, and the validation agrees with a plain reading of DD/MM/AAAA.

#include "apoio.h"

#include "app/data.h"

#include <QString>
#include <QStringList>

#include <algorithm>

using medifolha::aplicar_mascara_data;
using medifolha::data_valida;

namespace {

bool digito(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool bissexto(int ano) {
    return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
}

// An independent reading of the accepted form: 1-2 digits, '/', 1-2 digits, '/', 4 digits,
// year not 0000, and a day that exists in that month.
bool esperado_valido(const QString& texto) {
    const QStringList partes = texto.split(u'/');
    if (partes.size() != 3)
        return false;
    const qsizetype tamanhos_max[] = {2, 2, 4};
    const qsizetype tamanhos_min[] = {1, 1, 4};
    int valores[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QString& p = partes[i];
        if (p.size() < tamanhos_min[i] || p.size() > tamanhos_max[i])
            return false;
        for (QChar c : p) {
            if (!digito(c))
                return false;
            valores[i] = valores[i] * 10 + (c.unicode() - u'0');
        }
    }
    const auto [dia, mes, ano] = valores;
    if (ano == 0 || mes < 1 || mes > 12 || dia < 1)
        return false;
    static constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return dia <= dias[mes - 1] + (mes == 2 && bissexto(ano) ? 1 : 0);
}

void verificar(const QString& texto) {
    const QString mascara = aplicar_mascara_data(texto);
    FUZZ_EXIGIR(mascara.size() <= 10);
    qsizetype digitos_mascara = 0;
    for (QChar c : mascara) {
        FUZZ_EXIGIR(digito(c) || c == u'/');
        digitos_mascara += digito(c) ? 1 : 0;
    }
    qsizetype digitos_texto = 0;
    for (QChar c : texto)
        digitos_texto += digito(c) ? 1 : 0;
    FUZZ_EXIGIR(digitos_mascara == std::min<qsizetype>(digitos_texto, 8));
    FUZZ_EXIGIR(aplicar_mascara_data(mascara) == mascara);

    FUZZ_EXIGIR(data_valida(texto) == esperado_valido(texto));
    FUZZ_EXIGIR(data_valida(mascara) == esperado_valido(mascara));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    // What a keyboard or a paste gives: decoded UTF-8.
    verificar(
        QString::fromUtf8(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho)));
    // The same bytes as raw UTF-16, which may hold lone surrogates.
    verificar(QString(reinterpret_cast<const QChar*>(dados), static_cast<qsizetype>(tamanho / 2)));
    return 0;
}
