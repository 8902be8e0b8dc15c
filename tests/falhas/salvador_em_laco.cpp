// Saves the form over and over, alternating two versions, until it is killed. Usage:
//     salvador_em_laco FILE PARENT_PID
// It writes one byte to standard output when it starts saving, dies with its parent, and gives
// up by itself after a minute should both of those fail.
#include "falhas/versoes.h"

#include <QString>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace medifolha;
    if (argc != 3)
        return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::atol(argv[2])))
        return 3; // the test is already gone
    const QString caminho = QString::fromLocal8Bit(argv[1]);
    const armazenamento::Mapa versoes[] = {teste::versao_do_formulario('B'),
                                           teste::versao_do_formulario('A')};
    if (write(STDOUT_FILENO, "p", 1) != 1)
        return 4;
    const auto fim = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (unsigned i = 0; std::chrono::steady_clock::now() < fim; ++i)
        armazenamento::gravar_dados(caminho, versoes[i % 2]); // a failure aborts: the test sees it
    return 0;
}
