#pragma once
// Test helpers that change the process's conditions for one scope.

#include "support/captura_erro.h"

#include <csignal>
#include <sys/resource.h>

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

} // namespace medifolha::teste
