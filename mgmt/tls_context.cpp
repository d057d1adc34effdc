/*
 * Builds the server-side SSL_CTX of the management link from a key file and a certificate file,
 * and hands out sessions made from it. Init stores the two paths and goes through Reload, which
 * the console's "tls reload" also uses; Reload has Build make a complete new context before it
 * replaces m_ctx. The handshake lets any client certificate through, so the caller has to run
 * CheckPeer afterwards to have the installed hook judge it. Failures come back as text, partly
 * taken from OpenSSL's error queue.
 */
#include "mgmt/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>

#include "crypto/crypto_error_scope.h"
#include "foundation/core/sys_path.h"
#include "mgmt/console_command.h"
#include "mgmt/nms_texts.h"

namespace Morvane {

namespace {

std::string Formatted(const char* format, const std::string& arg) {
    char text[512];
    // Longer results are cut to 511 characters and the terminator.
    snprintf(text, sizeof(text), format, arg.c_str());
    return text;
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Client certificates are requested, and checked by the hook after the
// handshake: the chain of the customer store is not OpenSSL's to judge.
int AcceptAnyPeer(int, X509_STORE_CTX*) { return 1; }

std::string NameText(const X509_NAME* name) {
    if (name == nullptr) return "";
    // With a null buffer OpenSSL allocates the text itself, so it is freed here with OPENSSL_free,
    // which accepts null.
    char* text = X509_NAME_oneline(name, nullptr, 0);
    std::string out = text ? text : "";
    OPENSSL_free(text);
    return out;
}

std::string TimeText(const ASN1_TIME* time) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return "";
    ASN1_TIME_print(bio, time);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    // The memory BIO's data has no terminating NUL, hence the explicit length; it is copied before
    // BIO_free releases it.
    std::string out(data ? data : "", len > 0 ? size_t(len) : 0);
    BIO_free(bio);
    return out;
}

}  // namespace

TlsContext& GlobalTlsContext() {
    static TlsContext context;
    return context;
}

std::string TlsErrorText() {
    std::string out;
    unsigned long code;
    // ERR_get_error removes the entry it returns, oldest first, so the loop ends with the queue
    // empty. Two entries come out as "first; second", and an empty queue as "".
    while ((code = ERR_get_error()) != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof(text));
        if (!out.empty()) out += "; ";
        out += text;
    }
    return out;
}

TlsContext::~TlsContext() { SSL_CTX_free(m_ctx); }

bool TlsContext::Init(const char* key_file, const char* cert_file, std::string* error) {
    // The paths are kept even if loading fails, so a later Reload can try the same files again.
    m_key_file = key_file ? key_file : "";
    m_cert_file = cert_file ? cert_file : "";
    return Reload(nullptr, error);
}

bool TlsContext::Reload(const Options*, std::string* error) {
    // Read before Build, which picks the lowest protocol version by m_tls1. Only the exact value
    // "1" turns it on.
    const char* tls1 = getenv("USE_TLS1");
    m_tls1 = tls1 != nullptr && strcmp(tls1, "1") == 0;
    SSL_CTX* ctx = Build(error);
    if (ctx == nullptr) return false;
    // Drops only this object's reference: sessions already made from the old context keep it alive
    // until they are freed.
    SSL_CTX_free(m_ctx);
    m_ctx = ctx;
    return true;
}

SSL_CTX* TlsContext::Build(std::string* error) {
    const CryptoErrorScope errors;
    const string key_path = SysPath(m_key_file.c_str());
    const string cert_path = SysPath(m_cert_file.c_str());
    // The "e" opens the file close-on-exec, so a child program does not inherit the key file's
    // descriptor.
    BIO* key_bio = BIO_new_file(key_path.c_str(), "re");
    if (key_bio == nullptr) {
        SetError(error, Formatted(NmsTexts::kNoKeyFile, m_key_file));
        return nullptr;
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    if (key == nullptr) {
        std::string why = TlsErrorText();
        SetError(error, Formatted(NmsTexts::kNoKey, m_key_file) + (why.empty() ? "" : ": " + why));
        return nullptr;
    }
    BIO* cert_bio = BIO_new_file(cert_path.c_str(), "re");
    if (cert_bio == nullptr) {
        // From here on each early return has to free the key, and after the loop of checks below
        // nothing but ctx may remain owned.
        EVP_PKEY_free(key);
        SetError(error, Formatted(NmsTexts::kNoCertFile, m_cert_file));
        return nullptr;
    }
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    if (cert == nullptr) {
        std::string why = TlsErrorText();
        EVP_PKEY_free(key);
        SetError(error,
                 Formatted(NmsTexts::kNoCert, m_cert_file) + (why.empty() ? "" : ": " + why));
        return nullptr;
    }

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    bool ok = ctx != nullptr;
    if (ok && m_tls1) {
        SSL_CTX_set_security_level(ctx, 0);
        ok = SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION) == 1;
    } else if (ok) {
        ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1;
    }
    // Each step runs only if those before it succeeded, so a null ctx is never passed on. The
    // private key check refuses a key that does not belong to the certificate.
    ok = ok && SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1;
    ok = ok && SSL_CTX_use_certificate(ctx, cert) == 1;
    ok = ok && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    ok = ok && SSL_CTX_check_private_key(ctx) == 1;
    // The context took its own references to both objects, so these are released on success and
    // failure alike.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SetError(error, TlsErrorText());
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // SSL_VERIFY_PEER without SSL_VERIFY_FAIL_IF_NO_PEER_CERT requests a certificate but lets a
    // client without one finish the handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &AcceptAnyPeer);
    // Writes are retried from a queue that may have moved by then.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

SSL* TlsContext::NewSession() const { return m_ctx ? SSL_new(m_ctx) : nullptr; }

void TlsContext::SetPeerCheck(TlsPeerCheck check, void* context) {
    m_check = check;
    m_check_context = context;
}

bool TlsContext::CheckPeer(SSL* ssl, std::string* texts) const {
    // Returns a reference of its own, which is freed below once the hook has run; a hook that
    // wants to keep the certificate must take another.
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (peer == nullptr) return true;
    bool admitted;
    if (m_check == nullptr) {
        if (texts) *texts = NmsTexts::kNoPeerChecker;
        admitted = false;
    } else {
        admitted = m_check(m_check_context, peer, texts);
    }
    X509_free(peer);
    return admitted;
}

void TlsContext::Show(Writable* out) const {
    out->Printf(NmsTexts::kTlsProtocols,
                m_tls1 ? NmsTexts::kTlsProtocolsLegacy : NmsTexts::kTlsProtocolsModern);
    // A borrowed pointer that belongs to the context, so it is not freed.
    X509* cert = m_ctx ? SSL_CTX_get0_certificate(m_ctx) : nullptr;
    if (cert == nullptr) {
        out->Puts(NmsTexts::kTlsNone);
        return;
    }
    out->Printf(NmsTexts::kTlsSubject, NameText(X509_get_subject_name(cert)).c_str());
    out->Printf(NmsTexts::kTlsIssuer, NameText(X509_get_issuer_name(cert)).c_str());
    out->Printf(NmsTexts::kTlsExpiry, TimeText(X509_get0_notAfter(cert)).c_str());
}

int TlsContext::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    // This is the pointer RegisterCommand passed as this, so the TlsContext must live as long as
    // the command is registered.
    auto* tls = static_cast<TlsContext*>(context);
    if (argc == 1) {
        tls->Show(session);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "reload") == 0) {
        std::string error;
        if (tls->Reload(nullptr, &error))
            session->Puts(NmsTexts::kTlsReloaded);
        else
            session->Printf(NmsTexts::kTlsReloadFailed, error.c_str());
        return 0;
    }
    session->Puts(NmsTexts::kTlsUsage);
    return 0;
}

bool TlsContext::RegisterCommand() {
    return ConsoleRegisterCommand(Console::kLevelAdmin, &TlsContext::Command, this, "tls",
                                  NmsTexts::kTlsHelp, false);
}

}  // namespace Morvane
