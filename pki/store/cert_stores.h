// The certificate stores of the certificate directory and the trust chains
// built from them:
//
// - CorporateCert: a checker that trusts the built-in corporate certificate,
//   with the directory's intermediates and revocation lists; bad ones are
//   traced and skipped.
// - CustomerCert: a checker that trusts the self-signed certificates the
//   customer's authority delivered (or, with none, the remote's own
//   certificate when it is self-signed); the first bad intermediate or
//   revocation list fails the load.
// - Morvane::HostCert: the remote's own key and certificate.
// - CorporateSigValidator: the corporate certificate's public key for
//   checking signature records.
//
// One instance of each lives for the whole process (the Get... functions);
// the chains are rebuilt by every LoadFromDisk and nothing of them is written
// back. Directories are board paths. Event-loop thread only.
#pragma once

#include <cstdint>

#include "crypto/key_record.h"
#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "pki/x509/cert_checker.h"
#include "pki/x509/certificate.h"

namespace Morvane {

class RsaIf;

inline constexpr const char kLocalKeyFile[] = "x509_local_key.txt";
inline constexpr const char kLocalCertFile[] = "x509_local_cert.txt";
inline constexpr const char kTrustedCertFile[] = "x509_trusted_cert.txt";
inline constexpr const char kUntrustedCertFile[] = "x509_untrusted_cert.txt";
inline constexpr const char kCrlFile[] = "x509_crl.txt";

// A checker refuses an intermediate or a revocation list only when memory
// runs out; tests have it refuse the index-th object of a file instead, to
// show how each chain goes on. Null: no refusal.
enum class ChainFile { kUntrusted, kCrl };
using ChainRefusalForTest = bool (*)(ChainFile file, int index);
void SetChainRefusalForTest(ChainRefusalForTest refuse);

class HostCert {
  public:
    enum : uint32_t { kHasKey = 1u << 0, kHasCertificate = 1u << 1 };

    // The key from x509_local_key.txt, then the certificate from
    // x509_local_cert.txt; true only when both are there.
    bool LoadFromDisk(const char* directory);
    // Scrubs both in memory; with a directory, zeroizes and removes both files.
    void Erase(const char* directory);

    Certificate& GetCertificate() { return m_certificate; }
    KeyRecord& GetKey() { return m_key; }
    uint32_t GetFlags() const { return m_flags; }

  private:
    Certificate m_certificate;
    KeyRecord m_key;
    uint32_t m_flags = 0;
};

}  // namespace Morvane

class CorporateCert : public Morvane::CertChecker {
  public:
    bool LoadFromDisk(const char* directory);
    void Erase();

    // The corporate certificate as last loaded (empty before).
    const Morvane::Certificate& GetCorporateCertificate() const { return m_corporate_cert; }
    bool IsLoaded() const { return m_loaded; }

  private:
    Morvane::Certificate m_corporate_cert;
    bool m_loaded = false;
};

class CustomerCert : public Morvane::CertChecker {
  public:
    bool LoadFromDisk(const char* directory);
    void Erase();
    // False at once while not loaded; otherwise the checker's verification at
    // time (0: now), whose error text becomes the status on failure.
    bool Check(const Morvane::Certificate& certificate, long time);

    const Morvane::string& GetStatus() const { return m_status; }
    bool IsLoaded() const { return m_loaded; }

  private:
    Morvane::string m_status = "never loaded!";
    bool m_loaded = false;
};

class CorporateSigValidator {
  public:
    CorporateSigValidator() = default;
    CorporateSigValidator(const CorporateSigValidator&) = delete;
    CorporateSigValidator& operator=(const CorporateSigValidator&) = delete;
    ~CorporateSigValidator();

    // Takes the corporate certificate's public key; succeeds once per process
    // (until Reset).
    bool Init();
    // The data file's SHA-1 digest against the signature file's record (both
    // board paths).
    bool VerifyFile(const char* data_file, const char* signature_file);
    bool VerifyText(const void* data, uint32_t length, const char* signature_text);
    bool VerifyBuffer(const void* data, uint32_t length, Morvane::SignatureRecord* signature);
    // Deletes the interface and every key, empties the error text.
    void Reset();

    bool IsInitialised() const { return m_initialised; }
    const Morvane::string& GetError() const { return m_error; }

  private:
    // The key named after the signer, else the default key; null with the error set.
    Morvane::KeyRecord* FindKey(const Morvane::SignatureRecord& signature);
    // The key loaded into the interface; false with the error set.
    bool ApplyKey(Morvane::KeyRecord* key);

    bool m_initialised = false;
    Dlist<Morvane::KeyRecord*> m_keys;
    Morvane::KeyRecord* m_default_key = nullptr;
    Morvane::RsaIf* m_asym = nullptr;
    Morvane::string m_error;
};

// The process's one instance of each, made at first use.
CorporateCert& GetCorporateCert();
CustomerCert& GetCustomerCert();
Morvane::HostCert& GetHostCert();
CorporateSigValidator& GetCorporateSigValidator();

// The certificate checked against the customer chain at time (Unix seconds,
// 0: now). On failure the chain's status and error texts tell why.
bool VerifyWithCustomerCerts(const Morvane::Certificate& certificate, uint32_t time);
