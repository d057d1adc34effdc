// Morvane::CaHandler: the remote's end of the certificate authority's CCDP
// exchange over the NMS link, and the owner of the certificate directory's
// five store files.
//
// It makes the key pair and a self-signed certificate when none exist,
// regenerates them on request in a forked child whose standard error is the
// only way back (KeyGenStatusCollector reads it), answers the authority's
// hello, solicitation and listing requests, and installs what it pushes,
// rebuilding the trust chains after each change. A push it refuses changes
// no store. One handler serves the process (GetCaHandler); its directory is
// a board path (the stores map it through SysPath).
//
// Event-loop thread only, apart from the child.
#pragma once

#include <openssl/types.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>

#include "crypto/zeroize.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "foundation/options/option_file_writer.h"
#include "pki/store/cert_stores.h"
#include "pki/store/x509_disk_store.h"
#include "pki/x509/certificate.h"
#include "pki/x509/revocation_list.h"
#include "pki/x509/rsa_key.h"

class Message;

namespace Morvane {

class CCDPMsg;
class TalvorNmsTlsStreamServer;

inline constexpr const char kCaCertDirectory[] = "/etc/morvane/certs_sha512";
inline constexpr const char kX509CommandHelp[] = "Manage X509 Certificates and RSA keys";

enum CcdpKind : uint8_t {
    CA_TRUSTED_CERT = 0,
    CA_UNTRUSTED_CERT = 1,
    CA_LOCAL_CERT = 2,
    CA_HELLO = 3,
    CA_HELLO_RSP = 4,
    CA_SOLICITATION = 5,
    CA_SOLICIT_RSP = 6,
    CA_LIST_CERTS = 7,
    CA_LIST_CHAIN = 8,
    CA_TEXT_RSP = 10,
    CA_ACK = 20,
    CA_NAK = 21,
    CA_CRL = 22,
    CA_IGNORE = 40,
};

class CaHandlerTimer : public Timer::Oneshot {
  public:
    CaHandlerTimer() : Timer::Oneshot("CaHandler Timer") {}
    void OnTimeout(uint32_t now) override;

  protected:
    CallbackHandle<CallbackBuffer1<bool>> m_sync_callback;
    CallbackHandle<CallbackBuffer1<HostCert*>> m_host_cert_callback;
    CallbackHandle<CallbackBuffer1<const X509DiskStore<RevocationList>*>> m_crl_callback;
    Timer::Manager* m_sync_manager = nullptr;
    bool m_sync_flag = false;
};

class CaHandler;

class KeyGenStatusCollector : public FileDescriptorHandler {
  public:
    explicit KeyGenStatusCollector(CaHandler* owner);
    void read() override { OnRead(); }
    void write() override {}
    void OnRead();

    const string& GetOutput() const { return m_output; }

  private:
    friend class CaHandler;
    string m_output;
    CaHandler* m_owner;
    pid_t m_child = -1;
};

class CaHandler : public CaHandlerTimer {
  public:
    explicit CaHandler(const char* directory = kCaCertDirectory);
    ~CaHandler() override;

    bool Init(int key_type, Timer::Manager* sync_manager,
              const CallbackHandle<CallbackBuffer1<bool>>& sync_callback = nullptr);
    // The answer to a CCDP message, or null for none.
    std::unique_ptr<Message> HandleMessage(CCDPMsg& message);
    void SendSolicitationRsp(bool success);
    bool StartKeyGeneration();

    bool ReloadAll();
    void ClearAll(bool save);
    bool SetLocalCert(const Certificate& certificate, const string* label);
    bool AddTrustedCert(const Certificate& certificate);
    bool GenerateSelfSignedCert(const string& device_id);
    static X509_REQ* CreateCertRequest(const RSAkey* key, const string& device_id, string* error);
    void Zeroize();

    void ClearLocalCert();
    void ClearTrusted();
    void ClearUntrusted();
    // 1 trusted, 2 untrusted, 4 local, trusted and untrusted; else nothing.
    void ClearStore(int selector, bool save);
    void SaveAll();
    void SetDeviceId(const char* id);
    bool DeleteUntrusted(const string& subject_common_name);
    const Certificate* FindUntrustedBySubject(const string& common_name) const;
    const Certificate* FindTrustedByIssuer(const string& issuer_name) const;

    // The "x509" console command (context: the handler).
    static int ConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]);
    bool RegisterConsoleCommand();
    void FormatCertList(string& text, bool verbose) const;
    void FormatCrlList(string& text) const;
    void FormatChain(string& text) const;
    void ConsoleCsr(Writable* session, bool save);
    void OnCsrSaved(EvtLoop_WriteFile2_result result);

    // The change notices of the host credentials and of the revocation lists.
    void SetHostCertCallback(const CallbackHandle<CallbackBuffer1<HostCert*>>& callback) {
        m_host_cert_callback = callback;
    }
    void SetRevocationListCallback(
        const CallbackHandle<CallbackBuffer1<const X509DiskStore<RevocationList>*>>& callback) {
        m_crl_callback = callback;
    }
    void SetManagementServer(TalvorNmsTlsStreamServer* server) { m_server = server; }
    TalvorNmsTlsStreamServer* GetManagementServer() const { return m_server; }
    // Where deferred replies go in place of the server (null: the server).
    using ReplySinkForTest = void (*)(void* context, const CCDPMsg& reply, uint32_t connection);
    void SetReplySinkForTest(ReplySinkForTest sink, void* context) {
        m_reply_sink = sink;
        m_reply_sink_context = context;
    }

    const char* CertDirectory() const { return m_directory.c_str(); }
    const string& GetDeviceId() const { return m_device_id; }
    int GetKeyType() const { return m_key_type; }
    uint8_t GetStateFlags() const { return m_flags; }
    int32_t GetPendingSolicitation() const { return m_pending_solicitation; }
    bool KeyGenerationRunning() const { return m_keygen_running; }
    pid_t KeyGenerationPid() const { return m_collector.m_child; }
    const RSAkey* GetRsaKey() const { return m_rsa_key; }
    const Certificate* GetLocalCert() const { return m_local_cert; }
    const X509DiskStore<Certificate>& TrustedStore() const { return m_trusted_store; }
    const X509DiskStore<Certificate>& UntrustedStore() const { return m_untrusted_store; }
    const X509DiskStore<RevocationList>& CrlStore() const { return m_crl_store; }
    const X509DiskStore<Certificate>& LocalCertStore() const { return m_local_cert_store; }
    KeyGenStatusCollector& Collector() { return m_collector; }
    MemberSet& TraceChannel() { return m_trace; }

    // What the child runs before it exits with the result: the real
    // regeneration unless a test puts another in its place (null: the real one).
    using Regeneration = int (*)(CaHandler& handler);
    static void SetRegenerationForTest(Regeneration regeneration);
    // How the child is started: a fork that runs the regeneration, unless a
    // test puts in its place a start of another process, whose pid it returns
    // (or -1) and whose exit the collector reaps as the child's. A fork of a
    // sanitized test program costs milliseconds.
    using ChildStart = pid_t (*)();
    static void SetChildStartForTest(ChildStart start);
    // The child's work: a new key pair and self-signed certificate in the
    // store files; 0, or 255 after a traced failure.
    int RegenerateInChild();

  private:
    friend class KeyGenStatusCollector;

    std::unique_ptr<CCDPMsg> Reply(const CCDPMsg& request, uint8_t kind) const;
    std::unique_ptr<Message> ProcessCertificate(CCDPMsg& message);
    std::unique_ptr<Message> ProcessRevocationList(CCDPMsg& message);
    std::unique_ptr<Message> ProcessCAHello(CCDPMsg& message);
    std::unique_ptr<Message> ProcessList(CCDPMsg& message);
    std::unique_ptr<Message> ProcessSolicitation(CCDPMsg& message);
    // Checks a pushed trust anchor before any store changes.
    bool CheckTrustedCert(const Certificate& certificate) const;
    void ReloadChains(bool corporate);
    // The one-shot sync notice; only with a sync manager.
    void RestartSyncNotice(bool set_flag);
    void KeyGenerationEnded(int status);
    // The chain listing's line of a certificate.
    static void AppendChainLine(string& text, const Certificate& certificate);

    uint32_t m_reply_connection = 0;
    int32_t m_pending_solicitation = -1;
    bool m_keygen_running = false;
    TalvorNmsTlsStreamServer* m_server = nullptr;
    string m_directory;
    string m_device_id;
    int m_key_type = -1;
    RSAkey* m_rsa_key = nullptr;
    Certificate* m_local_cert = nullptr;
    X509DiskStore<Certificate> m_untrusted_store;
    X509DiskStore<RevocationList> m_crl_store;
    X509_REQ* m_pending_request = nullptr;
    X509DiskStore<RSAkey> m_key_store;
    X509DiskStore<Certificate> m_local_cert_store;
    X509DiskStore<Certificate> m_trusted_store;
    uint8_t m_flags = 0;
    ZeroizeEntry m_zeroize;
    MemberSet m_trace;
    CallbackHandle<CallbackBuffer> m_unused_callback;
    KeyGenStatusCollector m_collector;
    // The sessions that wait for a request's save, by the write's context.
    std::map<uint32_t, Writable*> m_csr_sessions;
    uint32_t m_next_csr_context = 1;
    ReplySinkForTest m_reply_sink = nullptr;
    void* m_reply_sink_context = nullptr;
};

enum : uint8_t {
    kCaHasKey = 1,
    kCaHasLocalCert = 2,
    kCaHasTrustedCert = 4,
    kCaLocalSelfSigned = 8,
};

CaHandler& GetCaHandler();

}  // namespace Morvane
