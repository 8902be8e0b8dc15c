// Any text in a date field of the form: the mask always yields its own fixed point of at most
// ten characters, the validation agrees with a plain reading of DD/MM/AAAA, and any sequence of
// key edits leaves a masked text with the insertion point inside it.

#include "apoio.h"

#include "app/campos.h"
#include "app/data.h"

#include <QString>
#include <QStringList>

#include <algorithm>

using medifolha::aplicar_mascara_data;
using medifolha::data_valida;
using medifolha::EdicaoData;
using medifolha::EstadoData;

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

// Replays the bytes as edits of an entry that starts with `texto`: each byte picks an edit
// and a selection; the entry must stay masked, with the cursor inside it.
void editar(const QString& texto, const std::uint8_t* dados, std::size_t tamanho) {
    EstadoData e{texto, 0, 0};
    for (std::size_t i = 0; i + 1 < tamanho; i += 2) {
        const int n = static_cast<int>(e.texto.size());
        e.cursor = n == 0 ? 0 : dados[i] % (n + 1);
        e.ancora = (dados[i] & 0x80) ? (dados[i + 1] % (n + 1)) : e.cursor;
        const auto tipo = static_cast<EdicaoData>(dados[i + 1] % 3);
        const QString inserido = QString(QChar(u'0' + dados[i + 1] % 12)); // 10, 11: ':' ';'
        const auto depois = medifolha::editar_data(e, tipo, inserido);
        if (!depois)
            continue;
        FUZZ_EXIGIR(depois->texto == aplicar_mascara_data(depois->texto));
        FUZZ_EXIGIR(depois->cursor >= 0 && depois->cursor <= depois->texto.size());
        FUZZ_EXIGIR(depois->cursor == depois->ancora);
        FUZZ_EXIGIR(depois->texto != e.texto || depois->cursor != e.cursor || e.cursor != e.ancora);
        e = *depois;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    // What a keyboard or a paste gives: decoded UTF-8.
    verificar(
        QString::fromUtf8(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho)));
    // The same bytes as raw UTF-16, which may hold lone surrogates.
    verificar(QString(reinterpret_cast<const QChar*>(dados), static_cast<qsizetype>(tamanho / 2)));
    // Every date field of the form edits the same way.
    for (const medifolha::Campo& campo : medifolha::campos()) {
        if (campo.tipo == medifolha::TipoCampo::Data)
            editar(QString(), dados, tamanho);
    }
    return 0;
}
