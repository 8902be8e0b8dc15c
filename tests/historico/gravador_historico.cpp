// Records prescriptions in the history at FILE, or on a server. Usage:
//     gravador_historico FILE PARENT_PID COUNT NAME
//     gravador_historico --servidor HOST PORT DATABASE USER PARENT_PID COUNT NAME
// Records COUNT prescriptions (0: until killed) for the patient NAME, each with a body of its
// own, and writes each one's id on a line of standard output once it is recorded. On a server
// (whose password comes from libpq's password file) each page takes the next number and has
// it reserved first, as the window does, and the line is "id number". It dies with its parent,
// and gives up by itself after a minute should that fail.
#include "historico/historico.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace medifolha;
    const bool servidor = argc == 9 && std::strcmp(argv[1], "--servidor") == 0;
    if (argc != 5 && !servidor)
        return 2;
    char** args = servidor ? argv + 5 : argv + 1; // FILE-or-USER PARENT_PID COUNT NAME
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::atol(args[1])))
        return 3; // the test is already gone
    QCoreApplication app(argc, argv);
    const long quantas = std::atol(args[2]);
    const std::string paciente = args[3];
    try {
        std::unique_ptr<historico::Historico> h;
        if (servidor)
            h = std::make_unique<historico::Historico>(
                historico::Servidor{argv[2], std::atoi(argv[3]), argv[4], argv[5], false, true},
                QString());
        else
            h = std::make_unique<historico::Historico>(QString::fromLocal8Bit(args[0]));
        const auto fim = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (long i = 0; (quantas == 0 || i < quantas) && std::chrono::steady_clock::now() < fim;
             ++i) {
            documento::ConteudoPagina c;
            c.paciente = paciente;
            c.descritivo = "Uso contínuo\n" + std::to_string(getpid()) + "-" + std::to_string(i);
            if (servidor) {
                c.numero = h->proximo_numero();
                c.numero = h->reservar_numero(c);
            }
            const auto r = h->registrar(c, {}, {historico::Evento::Tipo::Impresso, "PDF", {}});
            // Reported only once recorded: what the test may expect to find.
            if (servidor)
                std::printf("%lld %s\n", static_cast<long long>(r.id), c.numero.c_str());
            else
                std::printf("%lld\n", static_cast<long long>(r.id));
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
