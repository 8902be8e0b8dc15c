// Reaches the shared history on a PostgreSQL server from the Windows build, under Wine: the
// connection check, then a page recorded there and found again. The password comes from
// libpq's own file (%APPDATA%\postgresql\pgpass.conf), as the program's does; psql on Linux
// then looks at what arrived (scripts/windows/test.sh).
//   historico_servidor HOST PORTA BANCO USUARIO PACIENTE
// Exit 0: recorded and found. 1: wrong use. 2: the connection check failed (its Portuguese
// sentence on standard error). 3: recording or reading failed.
#include "historico/historico.h"
#include "historico/servidor.h"

#include <QCoreApplication>
#include <QStringList>

#include <exception>
#include <iostream>

using namespace medifolha;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Unicode arguments, whatever the console's code page.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6) {
        std::cerr << "uso: historico_servidor HOST PORTA BANCO USUARIO PACIENTE\n";
        return 1;
    }
    historico::Servidor s;
    s.host = args[1].toStdString();
    s.porta = args[2].toInt();
    s.banco = args[3].toStdString();
    s.usuario = args[4].toStdString();
    // The test's server offers no TLS.
    s.sem_criptografia = true;
    const std::string paciente = args[5].toStdString();

    const historico::Diagnostico d = historico::testar_conexao(s, {});
    if (d.resultado != historico::Conexao::Ok) {
        std::cerr << d.texto.toStdString() << std::endl;
        return 2;
    }
    std::cout << d.texto.toStdString() << std::endl;

    try {
        historico::Historico h(s, {});
        documento::ConteudoPagina c;
        c.numero = "0042";
        c.data_emissao = "15/12/2026";
        c.paciente = paciente;
        c.descritivo = "Losartana 50 mg ---- 30 comprimidos\nTomar 1 comprimido ao dia";
        c.assinatura = "Dra. Maria Souza";
        c.especialidade = "Cardiologia";
        c.documento = "CRM/SP 123456";
        c.numero = h.reservar_numero(c);
        historico::Evento e;
        e.tipo = historico::Evento::Tipo::Impresso;
        e.destino = "Recepção";
        const historico::Registro r = h.registrar(c, c.tipo_receita, e);
        const auto achadas = h.receitas_do_paciente(paciente);
        if (achadas.size() != 1 || achadas.front().id != r.id) {
            std::cerr << "a receita gravada no servidor não foi encontrada de novo" << std::endl;
            return 3;
        }
        std::cout << "gravada no servidor com o número " << achadas.front().numero << std::endl;
    } catch (const std::exception& erro) {
        std::cerr << erro.what() << std::endl;
        return 3;
    }
    return 0;
}
