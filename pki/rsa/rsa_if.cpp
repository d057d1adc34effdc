/*
 * Holds one RSA key and runs padded or raw operations with it. A key arrives by generation, here
 * or on a thread, by adoption, or by import from bytes; one with a private half has to pass
 * PairwiseCheck in SettleNewPair before the state becomes a lasting kKeyPair. While m_thread_state
 * is not kIdle, the thread may be writing m_key and m_error, so the other methods refuse or give a
 * fixed answer. GetKeyState joins a finished thread and CancelGenerate stops one; either brings
 * the object back to kIdle.
 */
#include "pki/rsa/rsa_if.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "crypto/crypto_error_scope.h"
#include "crypto/fips/fips_mode.h"
#include "crypto/rsa_numbers.h"

namespace Morvane {

namespace {

constexpr uint32_t kPublicExponent = 65537;
// The least that PKCS #1 v1.5 padding adds: two leading bytes, eight bytes of padding and a zero
// separator.
constexpr int32_t kPkcs1Overhead = 11;

// MCL_FUTURE also covers pages mapped later, such as memory the generation has yet to allocate.
int LockAllPagesDefault() { return mlockall(MCL_CURRENT | MCL_FUTURE); }

// The pointer has no lock and is read on the generating thread, so a replacement has to be set
// before generation starts.
RsaIf::LockAllPages& LockHook() {
    static RsaIf::LockAllPages hook = LockAllPagesDefault;
    return hook;
}

}  // namespace

void RsaIf::SetLockAllPagesForTest(LockAllPages lock) {
    LockHook() = lock ? lock : LockAllPagesDefault;
}

// The thread works on this object, so it has to be joined before the key and the members go away.
RsaIf::~RsaIf() {
    CancelGenerate();
    FreeKey();
}

void RsaIf::FreeKey() {
    ScrubRsaKey(&m_key);
    // A digest of private key bytes goes with the key.
    OPENSSL_cleanse(m_set_digest, sizeof m_set_digest);
    // Without this, SetPrivateKey could take the digest of a key already gone for that of the
    // current one.
    m_set_from_bytes = false;
}

// Takes the queued errors oldest first and joins them into one text. With an empty queue the
// result is an empty m_error, so calling it after a success clears the old text.
void RsaIf::RecordErrors() {
    m_error.Release();
    char text[256];
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
        m_error.AppendFormat("Rsaif Error: %s  ", text);
    }
}

// Returning 0 makes the library give up the generation: the only safe way
// to stop a thread that is inside it.
int RsaIf::KeygenProgress(EVP_PKEY_CTX* ctx) {
    auto* self = static_cast<RsaIf*>(EVP_PKEY_CTX_get_app_data(ctx));
    return self && self->m_cancel.load() ? 0 : 1;
}

// Returns a key the caller owns, or null with the reason left in the error queue of the calling
// thread. It does not touch m_key, so the blocking and the threaded path can share it.
EVP_PKEY* RsaIf::Generate(uint32_t bits, bool cancellable) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* e = BN_new();
    EVP_PKEY* key = nullptr;
    bool ok = ctx && e && BN_set_word(e, kPublicExponent) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)) == 1 &&
              EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1;
    // Only the threaded path sets the callback. A blocking generation has nobody to cancel it, and
    // a cancel flag still raised from before would otherwise end it at once.
    if (ok && cancellable) {
        EVP_PKEY_CTX_set_app_data(ctx, this);
        EVP_PKEY_CTX_set_cb(ctx, KeygenProgress);
    }
    ok = ok && EVP_PKEY_keygen(ctx, &key) == 1;
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

// Ready admits private operations only in kKeyPair, so the state is set before the check and taken
// back if the check fails.
void RsaIf::SettleNewPair() {
    m_error.Release();
    m_key_state = kKeyPair;
    if (!PairwiseCheck()) {
        // Kept aside because the next line replaces m_error with a text that contains it.
        string reason = m_error;
        m_error = string::Format("Pairwise Consistency Check failed: %s", reason.c_str());
        m_key_state = kNoKey;
    }
}

// Blocks until the key is ready. It refuses while a thread runs or its result has not been
// collected; otherwise the old key is dropped first and is gone even if the generation fails.
bool RsaIf::GenerateKey(uint32_t bits) {
    const CryptoErrorScope errors;
    if (m_thread_state.load() != kIdle) return false;
    m_key_state = kNoKey;
    FreeKey();
    m_bits = bits;
    m_key = Generate(bits, false);
    if (!m_key) {
        RecordErrors();
        return false;
    }
    SettleNewPair();
    return m_key_state == kKeyPair;
}

void* RsaIf::ThreadMain(void* arg) {
    const CryptoErrorScope errors;
    auto* self = static_cast<RsaIf*>(arg);
    // Pages are locked only in FIPS mode and as root. If that fails, no key is generated, m_key
    // stays null and Collect settles on kNoKey.
    if (IsFipsMode() && geteuid() == 0 && LockHook()() != 0) {
        self->m_error = string("Failed to lock all pages");
    } else {
        self->m_key = self->Generate(self->m_bits, true);
        // The library keeps its error queue per thread, so the text has to be taken here; the
        // thread that collects the result would not see it.
        self->RecordErrors();
    }
    // Has to come last: once kFinished is visible, another thread may collect m_key and m_error.
    self->m_thread_state.store(kFinished);
    return nullptr;
}

bool RsaIf::GenerateKeyAsync(uint32_t bits) {
    if (m_thread_state.load() != kIdle) return false;
    m_key_state = kNoKey;
    FreeKey();
    m_bits = bits;
    // Lowered before the thread starts, since a flag left from an earlier cancel would stop the
    // new generation at its first progress call.
    m_cancel.store(false);
    // Stored before the thread exists. If it were stored afterwards, it could overwrite the
    // kFinished of a quick thread, and the result would never be collected.
    m_thread_state.store(kRunning);
    const int rc = pthread_create(&m_thread, nullptr, ThreadMain, this);
    if (rc != 0) {
        m_thread_state.store(kIdle);
        m_thread = 0;
        m_error = string::Format("Failed to create thread: %s (%d,%d)", strerror(errno), rc, 11);
        return false;
    }
    m_key_state = kGenerating;
    return true;
}

// Also covers a thread that has finished but was not collected. Returns false when there is
// nothing to cancel.
bool RsaIf::CancelGenerate() {
    const CryptoErrorScope errors;
    if (m_thread_state.load() == kIdle || !m_thread) return false;
    m_key_state = kNoKey;
    // Raised before the join, so the next progress call ends the generation; otherwise the join
    // would wait for the whole key.
    m_cancel.store(true);
    pthread_join(m_thread, nullptr);
    m_thread = 0;
    m_thread_state.store(kIdle);
    // A key finished before the request is not the one asked for any more.
    FreeKey();
    return true;
}

// Runs on the thread that asks for the state, so the pairwise check is paid for there. Without a
// key, the error text the thread recorded is left in place.
void RsaIf::Collect() {
    pthread_join(m_thread, nullptr);
    m_thread = 0;
    m_thread_state.store(kIdle);
    if (m_key)
        SettleNewPair();
    else
        m_key_state = kNoKey;
}

// More than a getter: polling it is what completes an asynchronous generation. Until it has seen
// kFinished, the state stays kGenerating, and new keys and operations are refused.
int32_t RsaIf::GetKeyState() {
    if (m_thread_state.load() == kFinished) Collect();
    return m_key_state;
}

// Takes over the caller's reference in every case, so the caller must not free key even on false.
// A public key is accepted without a check; a private one must pass the pairwise check.
bool RsaIf::AdoptKey(EVP_PKEY* key) {
    if (m_thread_state.load() != kIdle) {
        EVP_PKEY_free(key);
        return false;
    }
    FreeKey();
    m_key_state = kNoKey;
    if (!key) return false;
    m_key = key;
    m_bits = static_cast<uint32_t>(EVP_PKEY_get_bits(key));
    if (!RsaHasPrivate(key)) {
        m_key_state = kPublicKey;
        return true;
    }
    SettleNewPair();
    return m_key_state == kKeyPair;
}

bool RsaIf::SetPublicKey(const EncryptionKey* key) {
    const CryptoErrorScope errors;
    if (!key || m_thread_state.load() != kIdle) return false;
    EVP_PKEY* imported = ImportRsaKey(key->GetData(), key->GetLength(), false);
    if (!imported) {
        // A failed import also removes the key held before, so a caller that ignores the result
        // does not go on with the old one. A null argument or a running thread leaves everything
        // as it was.
        FreeKey();
        m_key_state = kNoKey;
        RecordErrors();
        return false;
    }
    return AdoptKey(imported);
}

// Setting the same bytes again is answered from a SHA-256 digest of the last accepted ones, which
// saves the import and the pairwise check. The shortcut counts only while that key is still held
// as a pair, since FreeKey resets the mark.
bool RsaIf::SetPrivateKey(const EncryptionKey* key) {
    const CryptoErrorScope errors;
    if (!key || m_thread_state.load() != kIdle) return false;
    uint8_t digest[sizeof m_set_digest];
    const bool digested =
        EVP_Digest(key->GetData(), key->GetLength(), digest, nullptr, EVP_sha256(), nullptr) == 1;
    if (digested && m_set_from_bytes && m_key && m_key_state == kKeyPair &&
        CRYPTO_memcmp(digest, m_set_digest, sizeof digest) == 0) {
        // What a fresh import of these bytes would leave.
        m_error.Release();
        return true;
    }
    EVP_PKEY* imported = ImportRsaKey(key->GetData(), key->GetLength(), true);
    if (!imported) {
        FreeKey();
        m_key_state = kNoKey;
        RecordErrors();
        return false;
    }
    const bool ok = AdoptKey(imported) && m_key_state == kKeyPair;
    if (ok && digested) {
        // Recorded only after AdoptKey, which calls FreeKey and would wipe a digest stored
        // earlier.
        std::memcpy(m_set_digest, digest, sizeof digest);
        m_set_from_bytes = true;
    }
    return ok;
}

bool RsaIf::GetPublicKey(EncryptionKey* key) {
    const CryptoErrorScope errors;
    // GetKeyState comes before the plain read of m_key_state because it may collect a finished
    // generation and change it.
    if (!key || !m_key || GetKeyState() == kNoKey || m_key_state == kGenerating) return false;
    return ExportRsaPublic(m_key, key);
}

bool RsaIf::GetPrivateKey(EncryptionKey* key) {
    const CryptoErrorScope errors;
    if (!key || !m_key || GetKeyState() != kKeyPair) return false;
    return ExportRsaPrivate(m_key, key);
}

int32_t RsaIf::KeySize() {
    if (!m_key || m_thread_state.load() != kIdle) return 0;
    return EVP_PKEY_get_size(m_key);
}

// For 2048 bits this is 256 bytes raw and 256 - 11 = 245 padded. With no key, KeySize is 0 and the
// padded result is negative.
int32_t RsaIf::MaxInputSize() { return m_raw ? KeySize() : KeySize() - kPkcs1Overhead; }

bool RsaIf::Init() {
    ERR_load_crypto_strings();
    return true;
}

void RsaIf::ClearKey() {
    if (m_thread_state.load() != kIdle) return;
    m_key_state = kNoKey;
    FreeKey();
}

bool RsaIf::Ready(bool private_op) {
    // The thread owns the error text while it runs, and GetError answers
    // for it then.
    if (m_thread_state.load() != kIdle) return false;
    // A public operation accepts a public key or a pair; a private one needs the pair.
    if (private_op ? m_key_state != kKeyPair
                   : m_key_state != kPublicKey && m_key_state != kKeyPair) {
        m_error = string(private_op ? "Private Key Unavaliable" : "Public Key Unavaliable");
        return false;
    }
    if (!m_key) {
        m_error = string("Not Initialized Properly");
        return false;
    }
    return true;
}

namespace {

enum class Op { kEncrypt, kDecrypt, kSign, kRecover };

// One raw operation; the input is copied so that the output may overlap it.
int32_t RunOp(EVP_PKEY* key, Op op, int padding, int32_t length, const uint8_t* input,
              uint8_t* output) {
    // These refusals queue no library error, so the caller sees -1 with an empty error text. A
    // null input is accepted when length is 0.
    if (length < 0 || (length > 0 && !input) || !output) return -1;
    std::vector<uint8_t> in(input, input + length);
    // This tells the library that output has room for a whole key size, 256 bytes for 2048 bits.
    // No capacity is passed in, so the caller has to provide that much even for a shorter result.
    size_t out_length = static_cast<size_t>(EVP_PKEY_get_size(key));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (!ctx) return -1;
    int rc = 0;
    switch (op) {
        case Op::kEncrypt:
            rc = EVP_PKEY_encrypt_init(ctx) == 1 &&
                 EVP_PKEY_CTX_set_rsa_padding(ctx, padding) > 0 &&
                 EVP_PKEY_encrypt(ctx, output, &out_length, in.data(), in.size()) == 1;
            break;
        case Op::kDecrypt:
            rc = EVP_PKEY_decrypt_init(ctx) == 1 &&
                 EVP_PKEY_CTX_set_rsa_padding(ctx, padding) > 0 &&
                 EVP_PKEY_decrypt(ctx, output, &out_length, in.data(), in.size()) == 1;
            break;
        case Op::kSign:
            rc = EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) > 0 &&
                 EVP_PKEY_sign(ctx, output, &out_length, in.data(), in.size()) == 1;
            break;
        case Op::kRecover:
            rc = EVP_PKEY_verify_recover_init(ctx) == 1 &&
                 EVP_PKEY_CTX_set_rsa_padding(ctx, padding) > 0 &&
                 EVP_PKEY_verify_recover(ctx, output, &out_length, in.data(), in.size()) == 1;
            break;
    }
    EVP_PKEY_CTX_free(ctx);
    // The copy may hold a plaintext or key bytes, so it is wiped before the vector gives its
    // memory back.
    OPENSSL_cleanse(in.data(), in.size());
    return rc ? static_cast<int32_t>(out_length) : -1;
}

}  // namespace

int32_t RsaIf::PublicEncrypt(int32_t length, const uint8_t* input, uint8_t* output) {
    const CryptoErrorScope errors;
    if (!Ready(false)) return -1;
    // In raw mode the input must be exactly as long as the key size; with padding it may be
    // shorter, up to MaxInputSize.
    const int32_t n = RunOp(m_key, Op::kEncrypt, m_raw ? RSA_NO_PADDING : RSA_PKCS1_PADDING, length,
                            input, output);
    if (n < 0) RecordErrors();
    return n;
}

int32_t RsaIf::PrivateDecrypt(int32_t length, const uint8_t* input, uint8_t* output) {
    const CryptoErrorScope errors;
    if (!Ready(true)) return -1;
    const int32_t n = RunOp(m_key, Op::kDecrypt, m_raw ? RSA_NO_PADDING : RSA_PKCS1_PADDING, length,
                            input, output);
    if (n < 0) RecordErrors();
    return n;
}

// m_raw is not consulted: the input is always wrapped as a type 1 block without a digest prefix,
// so a 20-byte digest under a 1024-bit key gives 128 bytes.
int32_t RsaIf::PrivateEncrypt(int32_t length, const uint8_t* input, uint8_t* output) {
    const CryptoErrorScope errors;
    if (!Ready(true)) return -1;
    const int32_t n = RunOp(m_key, Op::kSign, RSA_PKCS1_PADDING, length, input, output);
    if (n < 0) RecordErrors();
    return n;
}

// Undoes PrivateEncrypt: it returns the number of bytes found inside the padding, 32 for a signed
// SHA-256 digest, or -1 when the padding does not fit.
int32_t RsaIf::PublicDecrypt(int32_t length, const uint8_t* input, uint8_t* output) {
    const CryptoErrorScope errors;
    if (!Ready(false)) return -1;
    const int32_t n = RunOp(m_key, Op::kRecover, RSA_PKCS1_PADDING, length, input, output);
    if (n < 0) RecordErrors();
    return n;
}

// The thread may be writing m_error, so a fixed text is returned until its result is collected.
// Otherwise the pointer leads into m_error and holds only until that text next changes.
const char* RsaIf::GetError() {
    if (m_thread_state.load() != kIdle) return "Thread Operation, call this function later!";
    return m_error.c_str();
}

}  // namespace Morvane
