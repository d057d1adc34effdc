// Morvane::TlsContext: the TLS settings of the NMS management link.
//
// Init loads the modem's private key and certificate from two board files
// (opened through SysPath; the first PEM object of each, store header lines
// before it skipped) and refuses a key that does not match the certificate.
// Every Init or Reload builds a fresh SSL_CTX and swaps it in only when it is
// whole, so a failed reload leaves the running settings alone; links already
// open keep the context they were made with.
//
// Protocols: TLS 1.2 and 1.3; with the environment variable USE_TLS1=1 also
// 1.0 and 1.1, which OpenSSL 3 only offers at security level 0.
//
// Client certificates are asked for but never required: a peer that presents
// one is checked after the handshake by the hook start-up installs (the
// customer chain's check); a peer without one goes on to the password
// challenge.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include "foundation/core/trace.h"

class Options;

namespace Morvane {

// True admits the certificate; on refusal texts says why.
using TlsPeerCheck = bool (*)(void* context, X509* cert, std::string* texts);

class TlsContext {
  public:
    TlsContext() = default;
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    ~TlsContext();

    // Board paths of the key and certificate files; false with error set
    // (OpenSSL's queue when it has the reason) on failure.
    bool Init(const char* key_file, const char* cert_file, std::string* error);
    // Re-reads both files (and USE_TLS1) for the connections still to come.
    // No option key is read yet; options may be null.
    bool Reload(const Options* options, std::string* error = nullptr);

    // A server-side session over the current settings, or null.
    SSL* NewSession() const;
    bool IsReady() const { return m_ctx != nullptr; }
    bool AllowsTls1() const { return m_tls1; }

    void SetPeerCheck(TlsPeerCheck check, void* context);
    // True when the session's peer presented no certificate or the hook
    // admitted it; without a hook a presented certificate is refused.
    bool CheckPeer(SSL* ssl, std::string* texts) const;

    // Protocols, subject, issuer and expiry.
    void Show(Writable* out) const;

    // Console "tls" over the context given: shows it; "tls reload" reloads.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);
    bool RegisterCommand();

  private:
    SSL_CTX* Build(std::string* error);

    SSL_CTX* m_ctx = nullptr;  // holds one reference; sessions hold their own
    std::string m_key_file;
    std::string m_cert_file;
    bool m_tls1 = false;
    TlsPeerCheck m_check = nullptr;
    void* m_check_context = nullptr;
};

// The program's one context: the NMS server's, set up by the stack's Init.
TlsContext& GlobalTlsContext();

// The texts of OpenSSL's error queue, "; " between them, and the queue emptied.
std::string TlsErrorText();

}  // namespace Morvane
