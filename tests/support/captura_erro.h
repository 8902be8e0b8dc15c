#pragma once
// Captures what is written to std::cerr for one scope.

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>

namespace medifolha::teste {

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
