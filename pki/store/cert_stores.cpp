#include "pki/store/cert_stores.h"

#include <cstring>
#include <new>

#include "crypto/pkey_signature.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/corporate_certificate.h"
#include "pki/store/x509_disk_store.h"
#include "pki/x509/revocation_list.h"
#include "pki/x509/rsa_key.h"

using Morvane::Certificate;
using Morvane::KeyRecord;
using Morvane::RevocationList;
using Morvane::RSAkey;
using Morvane::SignatureRecord;
using Morvane::string;
using Morvane::SysPath;
using Morvane::X509DiskStore;

namespace {

constexpr const char kLocalKeyName[] = "local private key";

Morvane::ChainRefusalForTest g_refusal = nullptr;

// Whether a test has the checker refuse this intermediate or list.
bool RefusedForTest(Morvane::ChainFile file, int index) {
    return g_refusal != nullptr && g_refusal(file, index);
}

}  // namespace

void Morvane::SetChainRefusalForTest(ChainRefusalForTest refuse) { g_refusal = refuse; }

// ---- Corporate chain ----

bool CorporateCert::LoadFromDisk(const char* directory) {
    Reset();
    m_corporate_cert.Clear();
    if (!m_corporate_cert.Load(string(Morvane::CorporateCertificatePem()))) return false;
    if (!AddTrustedCert(m_corporate_cert)) {
        TracePrintf("CorporateCert::LoadFromDisk() failed\n");
        return false;
    }
    X509DiskStore<Certificate> untrusted(directory, Morvane::kUntrustedCertFile, true);
    int index = 0;
    for (auto* node = untrusted.Objects().First(); node;
         node = untrusted.Objects().Next(node), ++index) {
        if (RefusedForTest(Morvane::ChainFile::kUntrusted, index) ||
            !AddUntrustedCert(*node->m_value)) {
            TracePrintf("CorporateCert::LoadFromDisk(): Failed to untrusted cert: %s\n",
                        GetError().c_str());
        }
    }
    X509DiskStore<RevocationList> crls(directory, Morvane::kCrlFile, true);
    index = 0;
    for (auto* node = crls.Objects().First(); node; node = crls.Objects().Next(node), ++index) {
        if (RefusedForTest(Morvane::ChainFile::kCrl, index) || !AddRevocationList(*node->m_value)) {
            TraceLevelPrintf(2, "CorporateCert::LoadFromDisk(): Failed to load CRL: %s\n",
                             GetError().c_str());
        }
    }
    // Succeeds only the first time in the process; later loads keep that key.
    GetCorporateSigValidator().Init();
    m_loaded = true;
    return true;
}

void CorporateCert::Erase() {
    Scrub();
    m_corporate_cert.Scrub();
    m_loaded = false;
}

// ---- Customer chain ----

bool CustomerCert::LoadFromDisk(const char* directory) {
    Reset();
    X509DiskStore<Certificate> trusted(directory, Morvane::kTrustedCertFile, true);
    if (!trusted.IsEmpty()) {
        for (auto* node = trusted.Objects().First(); node; node = trusted.Objects().Next(node)) {
            Certificate& certificate = *node->m_value;
            if (!certificate.IsSelfSigned()) {
                TraceLevelPrintf(
                    2, "CustomerCert::LoadFromDisk(): Ignore trusted cert, not self-signed!\n");
                continue;
            }
            if (!AddTrustedCert(certificate)) {
                TracePrintf("CustomerCert::LoadFromDisk(): Failed loading trusted cert: %s\n",
                            GetError().c_str());
            }
        }
    } else {
        TraceLevelPrintf(3, "CurstomerCert::LoadFromDisk(): no TRUSTED cert,\n");
        // The remote's own certificate is the trust anchor when it is self-signed.
        X509DiskStore<Certificate> local(directory, Morvane::kLocalCertFile, true);
        Certificate* own = local.First();
        if (local.IsEmpty() || own == nullptr || !own->IsSelfSigned()) {
            m_status = local.IsEmpty() ? "HOST cert empty! Failed set TRUSTED cert!"
                       : own == nullptr
                           ? "Failed to set TRUSTED cert!"
                           : "HOST cert not self-signed. Can't be used as TRUSTED cert!";
            TraceLevelPrintf(3, "%s\n", m_status.c_str());
            return false;
        }
        if (!AddTrustedCert(*own)) {
            m_status = string::Concat("CustomerCert::LoadFromDisk(): Failed loading trusted cert: ",
                                      GetError().c_str());
            TracePrintf("%s\n", m_status.c_str());
            return false;
        }
    }
    X509DiskStore<Certificate> untrusted(directory, Morvane::kUntrustedCertFile, true);
    int index = 0;
    for (auto* node = untrusted.Objects().First(); node;
         node = untrusted.Objects().Next(node), ++index) {
        if (RefusedForTest(Morvane::ChainFile::kUntrusted, index) ||
            !AddUntrustedCert(*node->m_value)) {
            m_status =
                string::Concat("CustomerCert::LoadFromDisk(): Failed loading untrusted cert: ",
                               GetError().c_str());
            TracePrintf("%s\n", m_status.c_str());
            return false;
        }
    }
    X509DiskStore<RevocationList> crls(directory, Morvane::kCrlFile, true);
    index = 0;
    for (auto* node = crls.Objects().First(); node; node = crls.Objects().Next(node), ++index) {
        if (RefusedForTest(Morvane::ChainFile::kCrl, index) || !AddRevocationList(*node->m_value)) {
            m_status = string::Concat("CustomerCert::LoadFromDisk(): Failed loading CRL: ",
                                      GetError().c_str());
            TraceLevelPrintf(2, "%s\n", m_status.c_str());
            return false;
        }
    }
    m_loaded = true;
    m_status = "Loaded: OK";
    return true;
}

void CustomerCert::Erase() {
    Scrub();
    m_loaded = false;
    m_status = "zeroized!";
}

bool CustomerCert::Check(const Certificate& certificate, long time) {
    if (!m_loaded) return false;
    if (VerifyCert(certificate, time)) return true;
    m_status = GetError();
    return false;
}

// ---- Host credentials ----

namespace Morvane {

bool HostCert::LoadFromDisk(const char* directory) {
    m_key.Clear();
    m_certificate.Clear();
    X509DiskStore<RSAkey> keys(directory, kLocalKeyFile, true);
    if (keys.IsEmpty()) {
        TraceLevelPrintf(0, "Local RSA Keypair empty\n");
        return false;
    }
    if (m_key.LoadFromRsaKey(kLocalKeyName, keys.First()->GetKey())) m_flags |= kHasKey;
    X509DiskStore<Certificate> certificates(directory, kLocalCertFile, true);
    if (certificates.IsEmpty()) return false;
    m_certificate = *certificates.First();
    m_flags |= kHasCertificate;
    return true;
}

void HostCert::Erase(const char* directory) {
    m_certificate.Scrub();
    m_key.EraseKey();
    m_flags = 0;
    if (directory == nullptr || directory[0] == '\0') return;
    // The key file holds PEM keys: it is opened as an RSA-key store, so that
    // the keys read are scrubbed too.
    X509DiskStore<RSAkey> keys(directory, kLocalKeyFile, true);
    keys.Zeroize();
    X509DiskStore<Certificate> certificates(directory, kLocalCertFile, true);
    certificates.Zeroize();
}

}  // namespace Morvane

// ---- Corporate signature validator ----

CorporateSigValidator::~CorporateSigValidator() { Reset(); }

void CorporateSigValidator::Reset() {
    delete m_asym;
    m_asym = nullptr;
    while (auto* node = m_keys.First()) {
        delete node->m_value;
        delete node;
    }
    m_default_key = nullptr;
    m_initialised = false;
    m_error.Clear();
}

bool CorporateSigValidator::Init() {
    if (m_initialised) {
        m_error = "Cannot call init twice";
        return false;
    }
    Certificate corporate;
    if (!corporate.Load(string(Morvane::CorporateCertificatePem()))) {
        m_error = corporate.GetError();
        return false;
    }
    auto* key = new (std::nothrow) KeyRecord;
    auto* node = key ? new (std::nothrow) Dlist<KeyRecord*>::Node(key) : nullptr;
    if (node == nullptr) {
        delete key;
        m_error = "CorporateSigValidator: out of memory allocating new public key entry";
        return false;
    }
    if (!key->LoadFromCertificate(corporate.GetX509())) {
        m_error = key->GetError();
        delete node;
        delete key;
        return false;
    }
    m_keys.PushBack(node);
    if (m_default_key == nullptr) m_default_key = key;
    delete m_asym;
    m_asym = new (std::nothrow) Morvane::RsaIf;
    if (m_asym == nullptr) {
        m_error = "unable to alloc rsaif";
        return false;
    }
    if (!m_asym->Init()) {
        m_error = m_asym->GetError();
    }
    m_initialised = true;
    return true;
}

KeyRecord* CorporateSigValidator::FindKey(const SignatureRecord& signature) {
    for (auto* node = m_keys.First(); node; node = m_keys.Next(node)) {
        if (StrEqual(node->m_value->m_name.c_str(), signature.m_signer.c_str()))
            return node->m_value;
    }
    if (m_default_key != nullptr) return m_default_key;
    m_error = string::Format("CorporateSigValidator: No key found to verify Signature signed by %s",
                             signature.m_signer.c_str());
    return nullptr;
}

bool CorporateSigValidator::ApplyKey(KeyRecord* key) {
    if (m_asym != nullptr && key->ApplyToAsymIf(m_asym)) return true;
    m_error = string::Format("Signer:%s, Error:%s", key->m_name.c_str(),
                             m_asym ? key->GetError().c_str() : "unable to alloc rsaif");
    return false;
}

bool CorporateSigValidator::VerifyFile(const char* data_file, const char* signature_file) {
    if (!m_initialised) {
        m_error = "Not Initialized";
        return false;
    }
    SignatureRecord signature;
    if (!SignatureRecord::ReadFromFile(&signature, SysPath(signature_file).c_str())) {
        m_error = signature.GetError();
        return false;
    }
    KeyRecord* key = FindKey(signature);
    if (key == nullptr || !ApplyKey(key)) return false;
    if (Morvane::PkeyVerifySha1File(&signature, SysPath(data_file).c_str(), m_asym)) return true;
    m_error =
        string::Format("Signer:%s, Error:%s", key->m_name.c_str(), signature.GetError().c_str());
    return false;
}

bool CorporateSigValidator::VerifyText(const void* data, uint32_t length,
                                       const char* signature_text) {
    SignatureRecord signature;
    const char* text = signature_text ? signature_text : "";
    const char* cursor = text;
    if (!signature.ParseText(&cursor, text + strlen(text))) {
        m_error = signature.GetError();
        return false;
    }
    return VerifyBuffer(data, length, &signature);
}

bool CorporateSigValidator::VerifyBuffer(const void* data, uint32_t length,
                                         SignatureRecord* signature) {
    if (!m_initialised) {
        m_error = "Not Initialized";
        return false;
    }
    KeyRecord* key = FindKey(*signature);
    if (key == nullptr || !ApplyKey(key)) return false;
    if (Morvane::PkeyVerifySha1(signature, data, length, m_asym)) return true;
    m_error =
        string::Format("Signer:%s, Error:%s", key->m_name.c_str(), signature->GetError().c_str());
    return false;
}

// ---- The process's instances ----

CorporateCert& GetCorporateCert() {
    static CorporateCert instance;
    return instance;
}

CustomerCert& GetCustomerCert() {
    static CustomerCert instance;
    return instance;
}

Morvane::HostCert& GetHostCert() {
    static Morvane::HostCert instance;
    return instance;
}

CorporateSigValidator& GetCorporateSigValidator() {
    static CorporateSigValidator instance;
    return instance;
}

bool VerifyWithCustomerCerts(const Certificate& certificate, uint32_t time) {
    return GetCustomerCert().Check(certificate, static_cast<long>(time));
}
