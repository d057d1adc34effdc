#pragma once

// Test helpers of the NMS link: a key and a self-signed certificate made at
// test time into a temporary simulated root, written as the certificate
// store writes them (header lines before the PEM object). Header-only, for
// the test programs.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Morvane::Testing {

inline std::string PemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data, size_t(len));
    BIO_free(bio);
    return out;
}

inline std::string PemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string out(data, size_t(len));
    BIO_free(bio);
    return out;
}

inline EVP_PKEY* NewTestKey() { return EVP_EC_gen("P-256"); }

inline X509* NewSelfSigned(EVP_PKEY* key, const char* common_name) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    return cert;
}

// A store file: its header lines (name, label, change counter, length), then
// the object.
inline void WriteStoreFile(const std::string& path, const std::string& pem) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "X509DiskStore\nNMS CA\n3\n" << pem.size() << "\n" << pem;
}

// A temporary simulated root holding a key and certificate under the board
// paths kKeyPath and kCertPath; MORVANE_SYSROOT points at it while it lives.
class TlsTestRoot {
  public:
    static constexpr const char* kKeyPath = "/etc/morvane/certs/x509_local_key.txt";
    static constexpr const char* kCertPath = "/etc/morvane/certs/x509_local_cert.txt";

    explicit TlsTestRoot(const char* common_name = "modem-under-test") {
        char root[] = "/tmp/mrv_tls_XXXXXX";
        m_root = mkdtemp(root) ? root : "";
        setenv("MORVANE_SYSROOT", m_root.c_str(), 1);
        m_key = NewTestKey();
        m_cert = NewSelfSigned(m_key, common_name);
        WriteStoreFile(m_root + kKeyPath, PemOf(m_key));
        WriteStoreFile(m_root + kCertPath, PemOf(m_cert));
    }
    ~TlsTestRoot() {
        unsetenv("MORVANE_SYSROOT");
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
        std::error_code ignored;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
    }
    TlsTestRoot(const TlsTestRoot&) = delete;
    TlsTestRoot& operator=(const TlsTestRoot&) = delete;

    std::string Path(const char* board_path) const { return m_root + board_path; }

    std::string m_root;
    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
};

}  // namespace Morvane::Testing
