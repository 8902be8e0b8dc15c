#include "document/cpf.h"

#include "document/digitos.h"
#include "document/textos_receituario.h"

#include <algorithm>

namespace medifolha::documento {

namespace {

bool letra_ascii(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool comeca_com_letra(const QString& texto) {
    const QString t = texto.trimmed();
    return !t.isEmpty() && t.front().isLetter();
}

// The check digit that follows `digitos`, weighted from len+1 down to 2.
int digito_verificador(QStringView digitos) {
    int soma = 0;
    const int peso_inicial = static_cast<int>(digitos.size()) + 1;
    for (int i = 0; i < digitos.size(); ++i)
        soma += (digitos[i].unicode() - u'0') * (peso_inicial - i);
    const int resto = soma * 10 % 11;
    return resto == 10 ? 0 : resto;
}

} // namespace

QString aplicar_mascara_cpf(const QString& texto) {
    if (comeca_com_letra(texto))
        return texto;
    const QString v = so_digitos(texto).left(DIGITOS_CPF);
    QString r;
    for (int i = 0; i < v.size(); ++i) {
        if (i == 3 || i == 6)
            r += u'.';
        else if (i == 9)
            r += u'-';
        r += v[i];
    }
    return r;
}

CpfEditado remascarar_cpf(const QString& texto, int cursor) {
    CpfEditado r;
    r.texto = aplicar_mascara_cpf(texto);
    if (comeca_com_letra(texto)) {
        r.cursor = std::clamp(cursor, 0, static_cast<int>(texto.size()));
        return r;
    }
    r.cursor = depois_dos_digitos(r.texto, std::min(digitos_antes(texto, cursor), DIGITOS_CPF));
    return r;
}

bool parece_passaporte(const QString& texto) {
    if (texto.size() < 6 || texto.size() > 20 || !letra_ascii(texto.front()))
        return false;
    return std::all_of(texto.begin(), texto.end(),
                       [](QChar c) { return letra_ascii(c) || digito(c); });
}

ProblemaCpf verificar_cpf(const QString& texto) {
    if (texto.isEmpty() || parece_passaporte(texto))
        return ProblemaCpf::Nenhum;
    QString digitos;
    if (texto.size() == DIGITOS_CPF && so_digitos(texto).size() == DIGITOS_CPF) {
        digitos = texto;
    } else if (texto.size() == 14 && texto[3] == u'.' && texto[7] == u'.' && texto[11] == u'-') {
        digitos = so_digitos(texto);
        if (digitos.size() != DIGITOS_CPF)
            return ProblemaCpf::Formato;
    } else {
        return ProblemaCpf::Formato;
    }
    if (digitos.count(digitos.front()) == DIGITOS_CPF)
        return ProblemaCpf::DigitosIguais;
    const QStringView d(digitos);
    if (digito_verificador(d.left(9)) != d[9].unicode() - u'0' ||
        digito_verificador(d.left(10)) != d[10].unicode() - u'0')
        return ProblemaCpf::DigitoVerificador;
    return ProblemaCpf::Nenhum;
}

QString mensagem_cpf(ProblemaCpf problema, const QString& legenda) {
    std::string_view modelo;
    switch (problema) {
    case ProblemaCpf::Nenhum:
        return {};
    case ProblemaCpf::Formato:
        modelo = textos::cpf_formato;
        break;
    case ProblemaCpf::DigitosIguais:
        modelo = textos::cpf_digitos_iguais;
        break;
    case ProblemaCpf::DigitoVerificador:
        modelo = textos::cpf_digito_verificador;
        break;
    }
    return QString::fromUtf8(modelo.data(), static_cast<qsizetype>(modelo.size())).arg(legenda);
}

} // namespace medifolha::documento
