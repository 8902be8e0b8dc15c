// The issue-date mask and validation as pure functions.
#include "app/data.h"

#include <gtest/gtest.h>

using medifolha::aplicar_mascara_data;
using medifolha::data_valida;

namespace {

TEST(Data, Mascara) {
    const struct {
        const char* digitado;
        const char* mostrado;
    } casos[] = {
        {"", ""},
        {"1", "1"},
        {"12", "12/"},
        {"123", "12/3"},
        {"1234", "12/34/"},
        {"12345", "12/34/5"},
        {"12345678", "12/34/5678"},
        {"123456789", "12/34/5678"},
        {"a1b2", "12/"},
        {"12/", "12/"},
        {"12", "12/"},
        {"1/5/2024", "15/20/24"},
        {"١٢٣٤", ""}, // other scripts' digits do not count
        {"12/34/5678x", "12/34/5678"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(aplicar_mascara_data(QString::fromUtf8(c.digitado)),
                  QString::fromUtf8(c.mostrado))
            << c.digitado;
}

TEST(Data, Validacao) {
    const struct {
        const char* texto;
        bool valida;
    } casos[] = {
        {"29/02/2024", true},   {"1/5/2024", true},     {"31/12/1999", true},
        {"29/02/2000", true},   {"29/02/2023", false},  {"29/02/1900", false},
        {"31/04/2024", false},  {"00/01/2024", false},  {"12/13/2024", false},
        {"12/00/2024", false},  {"12/05/24", false},    {"01/01/0000", false},
        {"01/01/2024x", false}, {" 01/01/2024", false}, {"01/01/2024\n", false},
        {"001/01/2024", false}, {"01/01/20245", false}, {"01-01-2024", false},
        {"١٢/٠٥/٢٠٢٤", false},  {"12/", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(data_valida(QString::fromUtf8(c.texto)), c.valida) << c.texto;
}

} // namespace
