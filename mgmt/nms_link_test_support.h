// Test helpers of the NMS link: hand-written frame bytes, an NMS client that
// a test steps between the passes of the server's loop, and a fixture that
// runs a server on a kernel-picked loopback port. Header-only, for the test
// programs.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "crypto/crypto_error_scope.h"
#include "crypto/password_hash.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/param_set.h"
#include "mgmt/nms_report.h"
#include "mgmt/nms_tls_link.h"
#include "mgmt/tls_context.h"
#include "mgmt/tls_test_support.h"

namespace Morvane::Testing {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A counted XDR string: length word, bytes, zero padding to 4.
inline Bytes XdrString(const std::string& text) {
    const uint32_t n = uint32_t(text.size());
    Bytes out = B({int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)});
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4) out.push_back(0);
    return out;
}

inline Bytes Framed(const Bytes& payload) {
    const uint32_t n = uint32_t(payload.size());
    return Cat(
        {B({int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}), payload});
}

// The modem's first frame: PasswordChallengeReqMsg, challenge 0.
inline const Bytes kChallenge = B({0, 0, 0, 8, 0, 0, 0, 13, 0, 0, 0, 0});
inline const Bytes kAccepted = B({0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 1});
inline const Bytes kRefused = B({0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0});

// PasswordChallengeRspMsg (type 14): user name and password as XDR strings.
inline Bytes Answer(const std::string& user, const std::string& password) {
    return Framed(Cat({B({0, 0, 0, 14}), XdrString(user), XdrString(password)}));
}

inline ParamSet& Security() { return GetGlobalParams(Params::kSecurity); }

// One NMS: a TLS client over a non-blocking loopback socket, stepped between
// the passes of the loop that runs the server.
class Nms {
  public:
    explicit Nms(int min_version = 0, int max_version = 0) {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (min_version) {
            SSL_CTX_set_security_level(m_ctx, 0);
            SSL_CTX_set_min_proto_version(m_ctx, min_version);
        }
        if (max_version) SSL_CTX_set_max_proto_version(m_ctx, max_version);
    }
    ~Nms() {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
        if (m_fd >= 0) close(m_fd);
    }
    bool Open(uint16_t port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 &&
            errno != EINPROGRESS)
            return false;
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        SSL_set_connect_state(m_ssl);
        return true;
    }
    // 1 done, 0 again later, -1 failed.
    int StepHandshake() {
        const CryptoErrorScope errors;
        int r = SSL_connect(m_ssl);
        if (r == 1) return 1;
        int e = SSL_get_error(m_ssl, r);
        return (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) ? 0 : -1;
    }
    // Reads what is there into m_in; false once the peer closed.
    bool StepRead() {
        uint8_t chunk[4096];
        for (;;) {
            const CryptoErrorScope errors;
            int n = SSL_read(m_ssl, chunk, sizeof(chunk));
            if (n > 0) {
                m_in.insert(m_in.end(), chunk, chunk + n);
                continue;
            }
            int e = SSL_get_error(m_ssl, n);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
            m_closed = true;
            return false;
        }
    }
    bool Write(const Bytes& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const CryptoErrorScope errors;
            int n = SSL_write(m_ssl, bytes.data() + at, int(bytes.size() - at));
            if (n <= 0) {
                int e = SSL_get_error(m_ssl, n);
                if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) return false;
                pollfd p{m_fd, POLLOUT, 0};
                poll(&p, 1, 1000);
                continue;
            }
            at += size_t(n);
        }
        return true;
    }
    // The first whole frame of m_in, taken out; empty while none is whole.
    Bytes TakeFrame() {
        if (m_in.size() < 4) return {};
        const uint32_t n =
            uint32_t(m_in[0]) << 24 | uint32_t(m_in[1]) << 16 | uint32_t(m_in[2]) << 8 | m_in[3];
        if (m_in.size() < 4 + size_t(n)) return {};
        Bytes frame(m_in.begin(), m_in.begin() + 4 + long(n));
        m_in.erase(m_in.begin(), m_in.begin() + 4 + long(n));
        return frame;
    }

    SSL_CTX* m_ctx;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    Bytes m_in;
    bool m_closed = false;
};

class NmsLinkFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_user_hash = HashNewPassword("userpw", kPasswordHashV3).c_str();
        s_admin_hash = HashNewPassword("adminpw", kPasswordHashV3).c_str();
    }
    void SetUp() override {
        unsetenv("ENV_TCP_KEEPALIVE_TIMEOUT_MS");
        GetGlobalParamTable().ResetAll();
        Security().SetValue(Params::kPassword, Value(s_user_hash.c_str()));
        Security().SetValue(Params::kAdminPassword, Value(s_admin_hash.c_str()));
        std::string error;
        ASSERT_TRUE(m_tls.Init(TlsTestRoot::kKeyPath, TlsTestRoot::kCertPath, &error)) << error;
    }
    void TearDown() override {
        m_server.reset();
        GetNmsReport().Shutdown();
        GetNmsReport().SetEventPort(2859);
        GetGlobalParamTable().ResetAll();
        unsetenv("ENV_TCP_KEEPALIVE_TIMEOUT_MS");
    }
    void StartServer() {
        m_server =
            std::make_unique<TalvorNmsTlsStreamServer>(0, m_stack, &m_tls, "127.0.0.1", &m_loop);
        ASSERT_TRUE(m_server->Init(nullptr));
        ASSERT_NE(m_server->Port(), 0);
    }
    // Runs loop passes until done() holds; false after the bound.
    bool Drive(const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            m_loop.RunPass();
        }
        return done();
    }
    bool Connect(Nms& nms) {
        if (!nms.Open(m_server->Port())) return false;
        int state = 0;
        Drive([&] { return (state = nms.StepHandshake()) != 0; });
        return state == 1;
    }
    Bytes NextFrame(Nms& nms) {
        Bytes frame;
        Drive([&] {
            if (!nms.StepRead() && nms.m_in.size() < 4) return true;
            frame = nms.TakeFrame();
            return !frame.empty();
        });
        return frame;
    }
    bool Closed(Nms& nms) {
        return Drive([&] { return !nms.StepRead(); });
    }
    // Connected and through the challenge.
    void LogIn(Nms& nms, const std::string& user = "admin", const std::string& pw = "adminpw") {
        ASSERT_TRUE(Connect(nms));
        ASSERT_EQ(NextFrame(nms), kChallenge);
        ASSERT_TRUE(nms.Write(Answer(user, pw)));
        ASSERT_EQ(NextFrame(nms), kAccepted);
    }
    // Passes until the server has nothing left to write or read.
    void Settle() {
        for (int i = 0; i < 5; ++i) m_loop.RunPass();
    }
    timeval Later(uint32_t ms) {
        timeval now;
        gettimeofday(&now, nullptr);
        now.tv_sec += ms / 1000;
        return now;
    }

    inline static std::string s_user_hash;
    inline static std::string s_admin_hash;
    TlsTestRoot m_root;
    TlsContext m_tls;
    EventLoop m_loop;
    std::unique_ptr<TalvorNmsTlsStreamServer> m_server;
    NmsStackConfig* m_stack = nullptr;  // what StartServer hands the server
};

}  // namespace Morvane::Testing
