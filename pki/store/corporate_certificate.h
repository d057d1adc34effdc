// The corporate certificate: the trust anchor of the corporate signing
// hierarchy, built into the program. It is public (a CA certificate, RSA 2048,
// signed sha512WithRSAEncryption); its private key is kept outside this
// repository.
//
// One seam replaces it: tests put in a certificate of their own CA, and
// start-up lets a simulated root's file stand in for it. Event-loop thread only.
#pragma once

namespace Morvane {

// The built-in certificate's PEM text.
extern const char kBuiltInCorporateCertificatePem[];

// The PEM text the corporate chain and the signature validator load: the
// built-in one unless SetCorporateCertificatePem replaced it.
const char* CorporateCertificatePem();

// Replaces the corporate certificate's PEM text (copied); null or an empty
// text restores the built-in one. Takes effect at the next load.
void SetCorporateCertificatePem(const char* pem);

}  // namespace Morvane
