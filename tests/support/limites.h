#pragma once
// Test helpers that change the process's conditions for one scope.

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sstream>
#include <string>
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

// Captures what is written to std::cerr for the scope.
class CapturaErro {
public:
    CapturaErro() : anterior_(std::cerr.rdbuf(texto_.rdbuf())) {}
    ~CapturaErro() { std::cerr.rdbuf(anterior_); }
    CapturaErro(const CapturaErro&) = delete;
    CapturaErro& operator=(const CapturaErro&) = delete;
    std::string texto() const { return texto_.str(); }
    long linhas() const {
        const std::string t = texto();
        return static_cast<long>(std::count(t.begin(), t.end(), '\n'));
    }

private:
    std::ostringstream texto_;
    std::streambuf* anterior_;
};

} // namespace medifolha::teste
