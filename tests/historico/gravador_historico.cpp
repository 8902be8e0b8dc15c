// Records prescriptions in the history at FILE. Usage:
//     gravador_historico FILE PARENT_PID COUNT NAME
// Records COUNT prescriptions (0: until killed) for the patient NAME, each with a body of its
// own, and writes each one's id on a line of standard output once it is recorded. It dies with
// its parent, and gives up by itself after a minute should that fail.
#include "historico/historico.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace medifolha;
    if (argc != 5)
        return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::atol(argv[2])))
        return 3; // the test is already gone
    QCoreApplication app(argc, argv);
    const long quantas = std::atol(argv[3]);
    const std::string paciente = argv[4];
    try {
        historico::Historico h(QString::fromLocal8Bit(argv[1]));
        const auto fim = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (long i = 0; (quantas == 0 || i < quantas) && std::chrono::steady_clock::now() < fim;
             ++i) {
            documento::ConteudoPagina c;
            c.paciente = paciente;
            c.descritivo = "Uso contínuo\n" + std::to_string(getpid()) + "-" + std::to_string(i);
            const auto r = h.registrar(c, {}, {historico::Evento::Tipo::Impresso, "PDF", {}});
            // Reported only once recorded: what the test may expect to find.
            std::printf("%lld\n", static_cast<long long>(r.id));
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
