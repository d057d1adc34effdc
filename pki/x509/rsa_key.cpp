#include "pki/x509/rsa_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

#include "crypto/crypto_error_scope.h"
#include "crypto/rsa_numbers.h"
#include "pki/x509/bio_adaptors.h"
#include "pki/x509/crypto_error.h"

namespace Morvane {

namespace {

constexpr const char kGenerateSig[] = "bool Morvane::RSAkey::GeneratePrivateKeypair()";
constexpr const char kLoadSig[] =
    "bool Morvane::RSAkey::LoadPrivate(Morvane::string, int (*)(char*, int, int, void*), void*)";
constexpr const char kEncryptedSig[] =
    "bool Morvane::RSAkey::FormatPrivateEncrypted(Morvane::string&, int (*)(char*, int, int, "
    "void*), const char*) const";
constexpr const char kUnencryptedSig[] =
    "bool Morvane::RSAkey::FormatPrivateUnencrypted(Morvane::string&) const";

constexpr uint32_t kKeyBits = 2048;
constexpr uint32_t kPublicExponent = 65537;

EVP_PKEY* DupRsa(const EVP_PKEY* key) {
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return nullptr;
    return EVP_PKEY_dup(const_cast<EVP_PKEY*>(key));
}

}  // namespace

RSAkey::RSAkey(const RSAkey& other) : m_key(DupRsa(other.m_key)) {}

RSAkey::RSAkey(const EVP_PKEY* key) : m_key(DupRsa(key)) {}

RSAkey::~RSAkey() { EVP_PKEY_free(m_key); }

void RSAkey::Clear() {
    EVP_PKEY_free(m_key);
    m_key = nullptr;
}

bool RSAkey::GeneratePrivateKeypair() {
    const CryptoErrorScope errors;
    Clear();
    m_key = GenerateRsaKey(kKeyBits, kPublicExponent);
    if (!m_key) {
        RecordCryptoError(kGenerateSig, &m_error, "failed to generate RSA keypair");
        return false;
    }
    return true;
}

bool RSAkey::LoadPrivate(string text, PassPhraseCallback callback, void* user_data) {
    const CryptoErrorScope errors;
    Clear();
    BIO* bio = BIO_new_mem_buf(text.c_str(), -1);
    if (!bio) {
        m_error = "failed to create BIO";
        return false;
    }
    if (!callback && !user_data) user_data = const_cast<char*>(kNoPassPhrase);
    m_key = PEM_read_bio_PrivateKey(bio, nullptr, callback, user_data);
    BIO_free(bio);
    if (m_key && EVP_PKEY_get_base_id(m_key) != EVP_PKEY_RSA) Clear();
    if (!m_key) {
        RecordCryptoError(kLoadSig, &m_error, "failed to parse RSA private key");
        return false;
    }
    return true;
}

bool RSAkey::FormatPrivateEncrypted(string& text, PassPhraseCallback callback,
                                    const char* user_data) const {
    const CryptoErrorScope errors;
    if (!m_key) {
        m_error = "no key loaded";
        return false;
    }
    MorvaneStringBIO out(&text);
    if (!out.Get()) {
        m_error = "failed to alloc bio";
        return false;
    }
    if (!HasPrivateKey() ||
        PEM_write_bio_PrivateKey_traditional(out.Get(), m_key, EVP_aes_256_cbc(), nullptr, 0,
                                             callback, const_cast<char*>(user_data)) != 1) {
        RecordCryptoError(kEncryptedSig, &m_error, "failed to format rsa privatekey");
        return false;
    }
    return true;
}

bool RSAkey::FormatPrivateUnencrypted(string& text) const {
    const CryptoErrorScope errors;
    if (!m_key) {
        m_error = "no key loaded";
        return false;
    }
    MorvaneStringBIO out(&text);
    if (!out.Get()) {
        m_error = "failed to alloc bio";
        return false;
    }
    // A public key alone has no private form: the library would write an
    // empty structure, so it is refused here.
    if (!HasPrivateKey() || PEM_write_bio_PrivateKey_traditional(out.Get(), m_key, nullptr, nullptr,
                                                                 0, nullptr, nullptr) != 1) {
        RecordCryptoError(kUnencryptedSig, &m_error, "failed to format rsa privatekey");
        return false;
    }
    return true;
}

bool RSAkey::HasPrivateKey() const { return m_key && RsaHasPrivate(m_key); }

bool RSAkey::operator==(const RSAkey& other) const {
    if (!m_key || !other.m_key) return !m_key && !other.m_key;
    string mine, theirs;
    return FormatPrivateUnencrypted(mine) && other.FormatPrivateUnencrypted(theirs) &&
           std::strcmp(mine.c_str(), theirs.c_str()) == 0;
}

void RSAkey::Scrub() { ScrubRsaKey(&m_key); }

}  // namespace Morvane
