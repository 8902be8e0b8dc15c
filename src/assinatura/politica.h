#pragma once
// The ICP-Brasil signature policy every signature of this program declares: PAdES with a
// basic reference (AD-RB), version 1.3.

namespace medifolha::assinatura::politica {

inline constexpr const char* OID = "2.16.76.1.7.1.11.1.3";
inline constexpr const char* URI = "http://politicas.icpbrasil.gov.br/PA_PAdES_AD_RB_v1_3.der";

// The sigPolicyHash value (SHA-256). CONFIRM BEFORE RELEASE: the one value here that could
// not be read from the policy file itself, which is not reachable from where this was built.
//
// Two values circulate for this policy:
//   23e4be4b…fc60  the signPolicyHash field inside PA_PAdES_AD_RB_v1_3.der (the hash of its
//                  signPolicyInfo, as RFC 3125 and ETSI TS 101 733 5.8.1 define
//                  sigPolicyHash for a policy written in ASN.1);
//   23da544a…54dd  the SHA-256 of the whole .der file, which the list of approved policies
//                  (LPA_PAdES.der) records to check the download.
// The first is the one the standard defines, the one SERPRO's signing component takes from
// the policy, and the one implementers report the official validator approving after it
// rejected the file's digest ("O valor do resumo criptográfico não é equivalente ao
// esperado"). Check it against signPolicyHash in the downloaded policy, then with a real
// certificate on validar.iti.gov.br.
inline constexpr const char* RESUMO_HEX =
    "23e4be4b9b362172e4ebb0e72b86a133ece5aad843d8651c6e38a0ba3f08fc60";

} // namespace medifolha::assinatura::politica
