#pragma once
// Test helpers that change the process's conditions for one scope.

#include "support/captura_erro.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace medifolha::teste {

// Lowers RLIMIT_FSIZE for the scope, as a full disk would stop writes (and it holds for root
// too, unlike permissions). SIGXFSZ is ignored, so a write just fails with EFBIG.
class LimiteDeArquivo {
public:
    explicit LimiteDeArquivo(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &anterior_);
        sinal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit novo = anterior_;
        novo.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &novo);
    }
    ~LimiteDeArquivo() {
        setrlimit(RLIMIT_FSIZE, &anterior_);
        std::signal(SIGXFSZ, sinal_);
    }
    LimiteDeArquivo(const LimiteDeArquivo&) = delete;
    LimiteDeArquivo& operator=(const LimiteDeArquivo&) = delete;

private:
    rlimit anterior_{};
    void (*sinal_)(int) = nullptr;
};

// No file can be opened for the scope: the process's limit on open files is lowered to the
// ones already open ("too many open files", which holds for root too).
class SemDescritoresLivres {
public:
    SemDescritoresLivres() {
        getrlimit(RLIMIT_NOFILE, &anterior_);
        // The lowest free number: every one below it is in use.
        const int livre = ::dup(0);
        if (livre >= 0)
            ::close(livre);
        rlimit novo = anterior_;
        novo.rlim_cur = static_cast<rlim_t>(livre < 0 ? 0 : livre);
        setrlimit(RLIMIT_NOFILE, &novo);
    }
    ~SemDescritoresLivres() { setrlimit(RLIMIT_NOFILE, &anterior_); }
    SemDescritoresLivres(const SemDescritoresLivres&) = delete;
    SemDescritoresLivres& operator=(const SemDescritoresLivres&) = delete;

private:
    rlimit anterior_{};
};

} // namespace medifolha::teste
