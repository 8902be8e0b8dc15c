/*
 * Finds a CRM number and its UF in text typed by a person. ler_crm tries a pattern with the UF
 * before the number, then one with it after, and brings either capture to one form before checking
 * it.
 */
#include "assinatura/crm.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace medifolha::assinatura {

namespace {

constexpr std::array<const char*, 27> UFS = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                                             "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                                             "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

bool uf_valida(const QString& uf) {
    return std::any_of(UFS.begin(), UFS.end(),
                       [&](const char* u) { return uf == QLatin1String(u); });
}

} // namespace

std::optional<Crm> ler_crm(QStringView documento) {
    // What may stand between the parts: spaces, "-", "/", ":", "nº", "n°", "no.".
    static const QRegularExpression uf_antes(
        QStringLiteral(R"(\bCRM\s*[-/:]?\s*([A-Z]{2})\b\s*[-/:]?\s*(?:n[º°o]\.?\s*)?(\d[\d.]*))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression uf_depois(
        QStringLiteral(R"(\bCRM\s*[-:]?\s*(?:n[º°o]\.?\s*)?(\d[\d.]*)\s*[-/]\s*([A-Z]{2})\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString texto = documento.toString();
    QString uf, numero;
    // "CRM/SP 123.456" matches here with "SP" and "123.456", and ends as numero "123456" and uf
    // "SP".
    if (const auto m = uf_antes.match(texto); m.hasMatch()) {
        uf = m.captured(1);
        numero = m.captured(2);
    } else if (const auto d = uf_depois.match(texto); d.hasMatch()) {
        numero = d.captured(1);
        uf = d.captured(2);
    } else {
        return std::nullopt;
    }
    // The patterns ignore case but the table holds capitals, so "sp" must be raised before the
    // lookup.
    uf = uf.toUpper();
    // Dots go before the length check, so "12.345.678" counts as eight digits and passes.
    numero.remove(QLatin1Char('.'));
    if (!uf_valida(uf) || numero.isEmpty() || numero.size() > 8)
        return std::nullopt;
    return Crm{numero, uf};
}

} // namespace medifolha::assinatura
