// The CRM and UF offered from the "Documento" field, in the ways people write them.
#include "assinatura/crm.h"

#include <gtest/gtest.h>

namespace {

using medifolha::assinatura::ler_crm;

TEST(LerCrm, FormasComunsELixo) {
    const struct {
        const char* documento;
        const char* numero; // nullptr: nothing read
        const char* uf;
    } casos[] = {
        {"CRM/SP 123456", "123456", "SP"},
        {"CRM-SP 123.456", "123456", "SP"},
        {"CRM SP nº 98765", "98765", "SP"},
        {"crm/rj: 52.123", "52123", "RJ"},
        {"Dra. Ana — CRM-MG 4321 RQE 999", "4321", "MG"},
        {"CRM 123456/SP", "123456", "SP"},
        {"CRM: 7654-DF", "7654", "DF"},
        {"CRM/XX 123456", nullptr, nullptr}, // no such UF
        {"CRO/SP 123456", nullptr, nullptr}, // another council
        {"CRM/SP", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"CRM/SP 123456789", nullptr, nullptr},
    };
    for (const auto& c : casos) {
        const auto r = ler_crm(QString::fromUtf8(c.documento));
        if (!c.numero) {
            EXPECT_FALSE(r.has_value()) << c.documento;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.documento;
        EXPECT_EQ(r->numero.toStdString(), c.numero) << c.documento;
        EXPECT_EQ(r->uf.toStdString(), c.uf) << c.documento;
    }
}

} // namespace
