#include "pki/ca/ca_handler.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/core/nmdid.h"
#include "foundation/core/sys_path.h"
#include "foundation/net/os_utils.h"
#include "messages/session/session_messages.h"
#include "mgmt/nms_tls_link.h"

namespace Morvane {

namespace {

constexpr uint32_t kCollectorReadSize = 120;
constexpr long kSelfSignedLifetime = 315360000L;  // 3650 days
constexpr int32_t kValiditySlack = 300;
constexpr int kChildFailure = 255;

CaHandler::Regeneration g_regeneration = nullptr;
CaHandler::ChildStart g_child_start = nullptr;

// The PEM text of a request; false when no buffer can be had or the write fails.
bool RequestPem(X509_REQ* request, string* text, bool* no_buffer) {
    *no_buffer = false;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) {
        *no_buffer = true;
        return false;
    }
    bool ok = PEM_write_bio_X509_REQ(bio, request) == 1;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    ok = ok && length > 0 && text->Assign(data, static_cast<uint32_t>(length));
    BIO_free(bio);
    return ok;
}

bool CommonName(const Certificate& certificate, string* name) {
    return certificate.GetSubjectCommonName(*name);
}

}  // namespace

void CaHandlerTimer::OnTimeout(uint32_t) {
    TraceLevelPrintf(5, m_sync_flag ? "CaHandlerTimer::OnTimeout, sync-sarmt\n"
                                    : "CaHandlerTimer::OnTimeout, no sync-sarmt\n");
    if (m_sync_callback) m_sync_callback.invoke(m_sync_flag);
}

KeyGenStatusCollector::KeyGenStatusCollector(CaHandler* owner)
    : FileDescriptorHandler("KeyGenStatusCollector"), m_owner(owner) {}

void KeyGenStatusCollector::OnRead() {
    char buffer[kCollectorReadSize];
    const ssize_t n = m_fd >= 0 ? ::read(m_fd, buffer, sizeof(buffer)) : -1;
    if (n > 0) {
        // The child writes only when it fails.
        m_output.Append(string(buffer, static_cast<uint32_t>(n)));
        m_owner->SendSolicitationRsp(false);
        m_owner->m_keygen_running = false;
        return;
    }
    if (n < 0 && errno == EINTR) return;
    if (Loop()) Loop()->RemoveHandler(this);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    int status = 0;
    pid_t waited = -1;
    do {
        waited = m_child > 0 ? ::waitpid(m_child, &status, 0) : -1;
    } while (waited < 0 && errno == EINTR);
    m_owner->KeyGenerationEnded(waited < 0 ? -1 : status);
}

CaHandler::CaHandler(const char* directory)
    : m_directory(directory),
      m_untrusted_store(directory, kUntrustedCertFile, false),
      m_crl_store(directory, kCrlFile, false),
      m_key_store(directory, kLocalKeyFile, false),
      m_local_cert_store(directory, kLocalCertFile, false),
      m_trusted_store(directory, kTrustedCertFile, false),
      m_zeroize("CaHandler", MakeCallback(this, &CaHandler::Zeroize)),
      m_collector(this) {}

CaHandler::~CaHandler() {
    if (m_pending_request) X509_REQ_free(m_pending_request);
    if (m_collector.Loop()) m_collector.Loop()->RemoveHandler(&m_collector);
}

void CaHandler::SetRegenerationForTest(Regeneration regeneration) { g_regeneration = regeneration; }

void CaHandler::SetChildStartForTest(ChildStart start) { g_child_start = start; }

bool CaHandler::Init(int key_type, Timer::Manager* sync_manager,
                     const CallbackHandle<CallbackBuffer1<bool>>& sync_callback) {
    if (key_type != -1 && key_type != 1 && key_type != 2) return false;
    m_key_type = key_type;
    m_sync_manager = sync_manager;
    if (sync_manager) {
        SetManager(sync_manager);
        m_sync_callback = sync_callback;
    }
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);

    const string path = SysPath(m_directory.c_str());
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (::mkdir(path.c_str(), 0700) != 0) {
            TraceLevelPrintf(0, "Failed creating dir: %s\n", m_directory.c_str());
            return false;
        }
    } else {
        string reason;
        if (!CheckDirectory(path, reason)) {
            TraceLevelPrintf(0, "Can not open dir: %s\n", m_directory.c_str());
            return false;
        }
    }
    if (m_device_id.IsEmpty())
        m_device_id = string::Format("%s%d", kDidPrefix, static_cast<int>(GetLocalDid()));

    if (ReloadAll()) return true;
    if (m_rsa_key == nullptr) {
        TraceLevelPrintf(0, "Generating RSA Keypair. This may take minutes ... ");
        RSAkey key;
        if (!key.GeneratePrivateKeypair()) {
            TraceLevelPrintf(0, "Failed\n");
            return false;
        }
        TraceLevelPrintf(0, "Succeeded\n");
        m_key_store.Clear(false);
        if (m_key_store.Add(&key, true) != 0) {
            TraceLevelPrintf(0, "Add key failed\n");
            key.Scrub();
            return false;
        }
        key.Scrub();
        m_rsa_key = m_key_store.First();
        m_flags |= kCaHasKey;
    }
    m_local_cert = nullptr;
    TraceLevelPrintf(0, "Generating Self-signed Certificate ...");
    if (!GenerateSelfSignedCert(m_device_id)) {
        TraceLevelPrintf(0, "Failed\n");
        return false;
    }
    TraceLevelPrintf(0, "Succeeded\n");
    return ReloadAll();
}

bool CaHandler::ReloadAll() {
    ClearAll(false);
    m_key_store.Reload();
    m_rsa_key = m_key_store.First();
    if (m_rsa_key == nullptr) {
        TraceLevelPrintf(0, "RSA Keypair not found.\n");
        return false;
    }
    m_flags |= kCaHasKey;
    m_local_cert_store.Reload();
    m_local_cert = m_local_cert_store.First();
    if (m_local_cert == nullptr) return false;
    if (!m_local_cert->MatchesRsaKey(m_rsa_key->GetKey())) {
        TraceLevelPrintf(0, "Local Cert does not match Local RSA Key\n");
        m_local_cert = nullptr;
        m_local_cert_store.Clear(true);
        return false;
    }
    m_flags |= kCaHasLocalCert;
    if (m_local_cert->IsSelfSigned()) m_flags |= kCaLocalSelfSigned;
    m_trusted_store.Reload();
    if (!m_trusted_store.IsEmpty()) m_flags |= kCaHasTrustedCert;
    m_untrusted_store.Reload();
    m_crl_store.Reload();
    return true;
}

void CaHandler::ClearAll(bool save) {
    m_key_store.Clear(save);
    m_local_cert_store.Clear(save);
    m_trusted_store.Clear(save);
    m_untrusted_store.Clear(save);
    m_crl_store.Clear(save);
    m_flags = 0;
    m_rsa_key = nullptr;
    m_local_cert = nullptr;
}

bool CaHandler::GenerateSelfSignedCert(const string& device_id) {
    if (m_rsa_key == nullptr || m_rsa_key->GetKey() == nullptr) return false;
    X509* x509 = X509_new();
    bool ok = x509 != nullptr && X509_set_version(x509, 2) == 1;
    X509_NAME* name = ok ? X509_get_subject_name(x509) : nullptr;
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>(device_id.c_str()),
                                          -1, -1, 0) == 1;
    ok = ok && X509_set_issuer_name(x509, name) == 1;
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(x509), 0) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(x509), kSelfSignedLifetime) != nullptr;
    ok = ok && ASN1_INTEGER_set(X509_get_serialNumber(x509), 0) == 1;
    ok = ok && X509_set_pubkey(x509, m_rsa_key->GetKey()) == 1;
    ok = ok && X509_sign(x509, m_rsa_key->GetKey(), EVP_sha512()) > 0;
    ERR_clear_error();
    Certificate certificate;
    ok = ok && certificate.SetX509(x509);
    X509_free(x509);
    return ok && SetLocalCert(certificate, nullptr);
}

X509_REQ* CaHandler::CreateCertRequest(const RSAkey* key, const string& device_id, string* error) {
    if (key == nullptr || key->GetKey() == nullptr) {
        if (error) *error = "invalid key";
        return nullptr;
    }
    if (!key->HasPrivateKey()) {
        if (error) *error = "Must have a private keypair to create a certificate request";
        return nullptr;
    }
    X509_REQ* request = X509_REQ_new();
    bool ok = request != nullptr && X509_REQ_set_version(request, 0) == 1;
    X509_NAME* name = ok ? X509_REQ_get_subject_name(request) : nullptr;
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>(device_id.c_str()),
                                          -1, -1, 0) == 1;
    ok = ok && X509_REQ_set_pubkey(request, key->GetKey()) == 1;
    ok = ok && X509_REQ_sign(request, key->GetKey(), EVP_sha512()) > 0;
    if (!ok) {
        if (error) *error = "failed to make the certificate request";
        X509_REQ_free(request);
        ERR_clear_error();
        return nullptr;
    }
    return request;
}

bool CaHandler::SetLocalCert(const Certificate& certificate, const string* label) {
    if (m_rsa_key == nullptr) {
        TraceLevelPrintf(0, "local key is empty\n");
        return false;
    }
    if (!certificate.MatchesRsaKey(m_rsa_key->GetKey())) {
        TraceLevelPrintf(0, "Local cert does not match local key\n");
        return false;
    }
    if (m_local_cert && *m_local_cert == certificate) return false;
    ClearLocalCert();
    if (m_local_cert_store.Add(&certificate, true) != 0) return false;
    if (label) m_local_cert_store.SetLabel(*label);
    m_local_cert = m_local_cert_store.First();
    if (m_local_cert == nullptr) return false;
    m_flags |= kCaHasLocalCert;
    if (m_local_cert->IsSelfSigned()) m_flags |= kCaLocalSelfSigned;
    return true;
}

bool CaHandler::CheckTrustedCert(const Certificate& certificate) const {
    string pem;
    if (!certificate.Format(pem)) return false;
    if (!certificate.IsSelfSigned()) {
        TraceLevelPrintf(0, "Received trusted cert not self-signed! discarded\n");
        return false;
    }
    return true;
}

bool CaHandler::AddTrustedCert(const Certificate& certificate) {
    if (!CheckTrustedCert(certificate)) return false;
    if (m_trusted_store.Add(&certificate, true) != 0) return false;
    m_flags |= kCaHasTrustedCert;
    return true;
}

void CaHandler::ClearLocalCert() {
    m_local_cert_store.Clear(true);
    m_local_cert = nullptr;
    m_flags &= static_cast<uint8_t>(~(kCaHasLocalCert | kCaLocalSelfSigned));
}

void CaHandler::ClearTrusted() {
    m_trusted_store.Clear(true);
    m_flags &= static_cast<uint8_t>(~kCaHasTrustedCert);
}

void CaHandler::ClearUntrusted() { m_untrusted_store.Clear(true); }

void CaHandler::ClearStore(int selector, bool save) {
    switch (selector) {
        case 1:
            m_trusted_store.Clear(save);
            m_flags &= static_cast<uint8_t>(~kCaHasTrustedCert);
            break;
        case 2:
            m_untrusted_store.Clear(save);
            break;
        case 4:
            m_local_cert_store.Clear(save);
            m_trusted_store.Clear(save);
            m_untrusted_store.Clear(save);
            m_local_cert = nullptr;
            m_flags &=
                static_cast<uint8_t>(~(kCaHasLocalCert | kCaHasTrustedCert | kCaLocalSelfSigned));
            break;
        default:
            break;
    }
}

void CaHandler::SaveAll() {
    m_key_store.Save();
    m_local_cert_store.Save();
    m_trusted_store.Save();
    m_untrusted_store.Save();
    m_crl_store.Save();
}

void CaHandler::SetDeviceId(const char* id) {
    m_device_id = string::Format("%s%s", kDidPrefix, id ? id : "");
}

bool CaHandler::DeleteUntrusted(const string& subject_common_name) {
    const Certificate* last = nullptr;
    for (auto* node = m_untrusted_store.Objects().First(); node;
         node = m_untrusted_store.Objects().Next(node)) {
        string name;
        if (CommonName(*node->m_value, &name) &&
            strcmp(name.c_str(), subject_common_name.c_str()) == 0)
            last = node->m_value;
    }
    return last != nullptr && m_untrusted_store.Del(last, true) == 0;
}

const Certificate* CaHandler::FindUntrustedBySubject(const string& common_name) const {
    for (auto* node = m_untrusted_store.Objects().First(); node;
         node = m_untrusted_store.Objects().Next(node)) {
        string name;
        if (CommonName(*node->m_value, &name) && strcmp(name.c_str(), common_name.c_str()) == 0)
            return node->m_value;
    }
    return nullptr;
}

const Certificate* CaHandler::FindTrustedByIssuer(const string& issuer_name) const {
    for (auto* node = m_trusted_store.Objects().First(); node;
         node = m_trusted_store.Objects().Next(node)) {
        string name;
        if (node->m_value->GetIssuerName(name) && strcmp(name.c_str(), issuer_name.c_str()) == 0)
            return node->m_value;
    }
    return nullptr;
}

void CaHandler::Zeroize() {
    TraceLevelPrintf(1, "\tzerozing RSA key...\n");
    m_key_store.Zeroize();
    TraceLevelPrintf(1, "\tzerozing local cert...\n");
    m_local_cert_store.Zeroize();
    TraceLevelPrintf(1, "\tzerozing trusted cert...\n");
    m_trusted_store.Zeroize();
    TraceLevelPrintf(1, "\tzerozing untrusted cert...\n");
    m_untrusted_store.Zeroize();
    TraceLevelPrintf(1, "\tzerozing CRL...\n");
    m_crl_store.Zeroize();
    // Nothing may go on using the scrubbed objects.
    ClearAll(false);
}

std::unique_ptr<CCDPMsg> CaHandler::Reply(const CCDPMsg& request, uint8_t kind) const {
    auto reply = std::make_unique<CCDPMsg>();
    reply->SetCode(kind);
    reply->SetSequence(request.GetSequence());
    return reply;
}

std::unique_ptr<Message> CaHandler::HandleMessage(CCDPMsg& message) {
    switch (message.GetCode()) {
        case CA_TRUSTED_CERT:
        case CA_UNTRUSTED_CERT:
        case CA_LOCAL_CERT:
            return ProcessCertificate(message);
        case CA_CRL:
            return ProcessRevocationList(message);
        case CA_HELLO:
            return ProcessCAHello(message);
        case CA_LIST_CERTS:
        case CA_LIST_CHAIN:
            return ProcessList(message);
        case CA_SOLICITATION:
            return ProcessSolicitation(message);
        case CA_IGNORE:
            return nullptr;
        default:
            TraceLevelPrintf(5, "unknow CCDP message received\n");
            return nullptr;
    }
}

void CaHandler::ReloadChains(bool corporate) {
    GetCustomerCert().LoadFromDisk(m_directory.c_str());
    if (corporate) GetCorporateCert().LoadFromDisk(m_directory.c_str());
}

std::unique_ptr<Message> CaHandler::ProcessCertificate(CCDPMsg& message) {
    auto reply = Reply(message, CA_ACK);
    auto nak = [&](int level, const char* text) {
        TraceLevelPrintf(level, "%s", text);
        reply->SetCode(CA_NAK);
        return std::unique_ptr<Message>(std::move(reply));
    };
    if (m_rsa_key == nullptr) return nak(0, "CaHandler.m_rsa_key not created\n");
    const uint8_t kind = message.GetCode();
    const bool replace = (message.GetFlags() & 1) != 0;
    const bool has_body = !message.GetPayload().IsEmpty();
    Certificate certificate;
    string common_name;
    if (has_body) {
        if (!certificate.Load(message.GetPayload()) ||
            (kind == CA_LOCAL_CERT && !CommonName(certificate, &common_name)))
            return nak(3, "not a valid CCDP certificate message\n");
        string validity;
        if (!certificate.CheckValidity(validity, 0, kValiditySlack, false)) {
            reply->SetPayload(validity);
            TraceLevelPrintf(3, " %s", validity.c_str());
        }
    }
    const string& label = message.GetName(0);
    const int32_t counter = message.GetNumber(0);
    switch (kind) {
        case CA_TRUSTED_CERT:
            // Refused before the store is emptied: a bad push keeps the anchors.
            if (has_body && !CheckTrustedCert(certificate))
                return nak(2, "AddTrustedCert() failed\n");
            if (replace) ClearTrusted();
            if (has_body && !AddTrustedCert(certificate))
                return nak(2, "AddTrustedCert() failed\n");
            m_trusted_store.SetLabel(label);
            m_trusted_store.SetChangeCounter(counter);
            m_trusted_store.Save();
            ReloadChains(false);
            RestartSyncNotice(false);
            break;
        case CA_UNTRUSTED_CERT:
            if (replace) m_untrusted_store.Clear(true);
            if (has_body && m_untrusted_store.Add(&certificate, true) != 0)
                TraceLevelPrintf(2, "AddUntrusted() failed\n");
            m_untrusted_store.SetLabel(label);
            m_untrusted_store.SetChangeCounter(counter);
            m_untrusted_store.Save();
            ReloadChains(true);
            RestartSyncNotice(false);
            break;
        case CA_LOCAL_CERT:
            if (!has_body) return nak(3, "received CA_LOCAL_CERT does not contain a cert\n");
            if (strcmp(common_name.c_str(), m_device_id.c_str()) != 0)
                return nak(3, "received CA_LOCAL_CERT does not match local DID\n");
            if (!certificate.MatchesRsaKey(m_rsa_key->GetKey()))
                return nak(3, "received CA_LOCAL_CERT does not match local Key\n");
            if (!SetLocalCert(certificate, nullptr)) return nak(2, "SetLocalCert() failed\n");
            m_local_cert_store.SetLabel(label);
            m_local_cert_store.Save();
            GetHostCert().LoadFromDisk(m_directory.c_str());
            if (m_host_cert_callback) m_host_cert_callback.invoke(&GetHostCert());
            RestartSyncNotice(true);
            break;
        default:
            return nak(3, "Unknow certificate type\n");
    }
    return reply;
}

std::unique_ptr<Message> CaHandler::ProcessRevocationList(CCDPMsg& message) {
    auto reply = Reply(message, CA_ACK);
    if (m_rsa_key == nullptr) {
        TraceLevelPrintf(0, "CaHandler.m_rsa_key not created\n");
        reply->SetCode(CA_NAK);
        return reply;
    }
    const bool has_body = !message.GetPayload().IsEmpty();
    RevocationList list;
    if (has_body && !list.Load(message.GetPayload())) {
        TraceLevelPrintf(3, "not a valid CCDP CA_CRL message\n");
        reply->SetCode(CA_NAK);
        return reply;
    }
    if (message.GetFlags() & 1) m_crl_store.Clear(true);
    if (has_body) {
        string validity;
        if (!list.CheckValidity(validity, 0, kValiditySlack)) {
            reply->SetPayload(validity);
            TraceLevelPrintf(3, " %s", validity.c_str());
        }
        if (m_crl_store.Add(&list, true) != 0) TraceLevelPrintf(4, "Add() failed\n");
    }
    m_crl_store.SetLabel(message.GetName(0));
    m_crl_store.SetChangeCounter(message.GetNumber(0));
    m_crl_store.Save();
    ReloadChains(true);
    if (m_crl_callback) m_crl_callback.invoke(&m_crl_store);
    RestartSyncNotice(false);
    return reply;
}

std::unique_ptr<Message> CaHandler::ProcessCAHello(CCDPMsg& message) {
    auto reply = Reply(message, CA_HELLO_RSP);
    reply->SetFlags(m_flags);
    reply->SetName(0, m_trusted_store.GetLabel());
    reply->SetNumber(0, m_trusted_store.GetChangeCounter());
    reply->SetName(1, m_untrusted_store.GetLabel());
    reply->SetNumber(1, m_untrusted_store.GetChangeCounter());
    reply->SetName(2, m_crl_store.GetLabel());
    reply->SetNumber(2, m_crl_store.GetChangeCounter());
    reply->SetName(3, m_local_cert_store.GetLabel());
    int32_t serial = -1;
    if (m_local_cert == nullptr || (m_flags & kCaLocalSelfSigned) ||
        !m_local_cert->GetSerialNumber(serial))
        serial = -1;
    reply->SetNumber(3, serial);
    return reply;
}

std::unique_ptr<Message> CaHandler::ProcessList(CCDPMsg& message) {
    auto reply = Reply(message, CA_TEXT_RSP);
    string text;
    if (message.GetCode() == CA_LIST_CERTS)
        FormatCertList(text, false);
    else
        FormatChain(text);
    reply->SetPayload(text);
    return reply;
}

std::unique_ptr<Message> CaHandler::ProcessSolicitation(CCDPMsg& message) {
    if (m_rsa_key == nullptr) {
        TraceLevelPrintf(0, "CaHandler.m_rsa_key not created\n");
        return Reply(message, CA_NAK);
    }
    if ((message.GetFlags() & 1) == 0) return nullptr;
    if (m_pending_solicitation != -1) return Reply(message, CA_NAK);
    m_reply_connection = message.GetConnectionId();
    m_pending_solicitation = static_cast<int32_t>(message.GetSequence());
    if (m_keygen_running) {
        TraceLevelPrintf(4, "CaSolicitation msg from CA-Ferrow \"%s\", ignored!\n",
                         message.GetName(0).c_str());
        return nullptr;
    }
    TracePrintf("Key-Gen process started by CA-Ferrow \"%s\"\n", message.GetName(0).c_str());
    if (StartKeyGeneration()) return nullptr;
    m_pending_solicitation = -1;
    return Reply(message, CA_NAK);
}

void CaHandler::SendSolicitationRsp(bool success) {
    if (m_pending_solicitation == -1) return;
    auto reply = std::make_unique<CCDPMsg>();
    reply->SetSequence(static_cast<uint32_t>(m_pending_solicitation));
    bool send = true;
    if (m_rsa_key == nullptr) {
        TraceLevelPrintf(0, "CaHandler.m_rsa_key not created\n");
        send = false;
    } else if (success) {
        reply->SetCode(CA_SOLICIT_RSP);
        reply->SetFlags(static_cast<uint8_t>(m_key_type & 0xFF));
        string error;
        m_pending_request = CreateCertRequest(m_rsa_key, m_device_id, &error);
        if (m_pending_request == nullptr) {
            TraceLevelPrintf(0, "Failed to create X509_REQ: %s\n", error.c_str());
            send = false;
        } else {
            string pem;
            bool no_buffer = false;
            if (!RequestPem(m_pending_request, &pem, &no_buffer)) {
                if (no_buffer) TraceLevelPrintf(0, "Failed to alloc bio\n");
                send = false;
            }
            reply->SetPayload(pem);
        }
    } else {
        reply->SetCode(CA_NAK);
    }
    if (send && (m_server || m_reply_sink)) {
        TraceLevelPrintf(5, "  Send SolicitRSP to ca ferrow\n");
        if (m_reply_sink)
            m_reply_sink(m_reply_sink_context, *reply, m_reply_connection);
        else
            m_server->Send(*reply, m_reply_connection);
    }
    m_pending_solicitation = -1;
    if (m_pending_request) X509_REQ_free(m_pending_request);
    m_pending_request = nullptr;
}

bool CaHandler::StartKeyGeneration() {
    if (m_keygen_running || m_collector.m_fd >= 0) return false;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    m_collector.m_output.Clear();
    m_collector.SetEventLoop(&GlobalEventLoop());
    m_collector.m_fd = fds[0];
    if (!GlobalEventLoop().AddHandler(&m_collector)) {
        ::close(fds[0]);
        ::close(fds[1]);
        m_collector.m_fd = -1;
        return false;
    }
    // A started process holds the pipe's write end until it exits, as the
    // forked child does.
    const pid_t pid = g_child_start ? g_child_start() : ::fork();
    if (pid < 0) {
        GlobalEventLoop().RemoveHandler(&m_collector);
        ::close(fds[0]);
        ::close(fds[1]);
        m_collector.m_fd = -1;
        return false;
    }
    if (pid == 0 && !g_child_start) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        if (fds[1] != STDERR_FILENO) ::close(fds[1]);
        // Traces of the child go to its standard error, the pipe.
        SetTraceHooks(nullptr, nullptr);
        const int status = g_regeneration ? g_regeneration(*this) : RegenerateInChild();
        _exit(status);
    }
    ::close(fds[1]);
    m_collector.m_child = pid;
    m_keygen_running = true;
    return true;
}

int CaHandler::RegenerateInChild() {
    RSAkey key;
    if (!key.GeneratePrivateKeypair()) {
        TraceLevelPrintf(0, "Failed\n");
        return kChildFailure;
    }
    m_key_store.Clear(false);
    if (m_key_store.Add(&key, true) != 0) {
        TraceLevelPrintf(2, "Add key failed\n");
        TraceLevelPrintf(0, "Failed\n");
        return kChildFailure;
    }
    m_rsa_key = m_key_store.First();
    m_flags |= kCaHasKey;
    m_local_cert = nullptr;
    if (!GenerateSelfSignedCert(m_device_id)) {
        TraceLevelPrintf(0, "Failed\n");
        return kChildFailure;
    }
    ::close(STDERR_FILENO);
    return 0;
}

void CaHandler::KeyGenerationEnded(int status) {
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        TracePrintf("Key re-generated successfully\n");
        TraceLevelPrintf(5, "  Reload host cert and key\n");
        ReloadAll();
        GetHostCert().LoadFromDisk(m_directory.c_str());
        TraceLevelPrintf(5, "  Re-hash local cert\n");
        if (m_host_cert_callback) m_host_cert_callback.invoke(&GetHostCert());
        if (m_sync_manager) {
            TraceLevelPrintf(5, "  Sync sarmt\n");
            RestartSyncNotice(true);
        }
        SendSolicitationRsp(true);
    } else if (status >= 0 && WIFSIGNALED(status)) {
        TracePrintf("Key-gen process killed by signal %d\n", WTERMSIG(status));
        SendSolicitationRsp(false);
    } else if (status >= 0 && WIFSTOPPED(status)) {
        TracePrintf("Key-gen process stoped by signal %d\n", WSTOPSIG(status));
        SendSolicitationRsp(false);
    } else {
        TracePrintf("Key re-generation failed\n");
        SendSolicitationRsp(false);
    }
    m_collector.m_child = -1;
    m_keygen_running = false;
}

void CaHandler::RestartSyncNotice(bool set_flag) {
    if (m_sync_manager == nullptr) return;
    if (IsActive())
        Deactivate();
    else
        m_sync_flag = false;
    Start(1000);
    if (set_flag) m_sync_flag = true;
}

CaHandler& GetCaHandler() {
    static CaHandler handler;
    return handler;
}

}  // namespace Morvane
