#include "mgmt/nms_tls_link.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/password_hash.h"
#include "foundation/core/report_event.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/options/version.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/test_support.h"
#include "messages/info_request/info_request_messages.h"
#include "messages/session/session_messages.h"
#include "mgmt/nms_link_test_support.h"
#include "mgmt/nms_report.h"
#include "mgmt/tls_test_support.h"

namespace Morvane {
namespace {

using Testing::Answer;
using Testing::B;
using Testing::Bytes;
using Testing::Cat;
using Testing::Framed;
using Testing::kAccepted;
using Testing::kChallenge;
using Testing::kRefused;
using Testing::Nms;
using Testing::Security;
using Testing::TlsTestRoot;
using Testing::XdrString;
using NmsLinkTest = Testing::NmsLinkFixture;

TEST_F(NmsLinkTest, BothLevelsLogInAndWrongAnswersAreRefusedThenClosed) {
    StartServer();
    struct Case {
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {
        {"admin", "adminpw", true},
        {"user", "userpw", true},
        {"admin", "userpw", false},
        {"user", "adminpw", false},
        {"Admin", "adminpw", false},
        {"nobody", "adminpw", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        Nms nms;
        ASSERT_TRUE(Connect(nms));
        EXPECT_EQ(NextFrame(nms), kChallenge);
        ASSERT_TRUE(nms.Write(Answer(c.user, c.password)));
        EXPECT_EQ(NextFrame(nms), c.accepted ? kAccepted : kRefused);
        if (!c.accepted) {
            EXPECT_TRUE(Closed(nms));
        }
    }
}

TEST_F(NmsLinkTest, AnythingBeforeTheAnswerClosesTheLink) {
    Testing::TraceCapture trace;
    StartServer();
    Nms nms;
    ASSERT_TRUE(Connect(nms));
    ASSERT_EQ(NextFrame(nms), kChallenge);
    // ApplicationVersionRequest, which would be answered once logged in.
    ASSERT_TRUE(nms.Write(B({0, 0, 0, 4, 0, 0, 2, 0x58})));
    EXPECT_TRUE(Closed(nms));
    EXPECT_TRUE(nms.m_in.empty());
    EXPECT_NE(trace.text().find("SecureTcpClientHandler::ProcessData()-- expected message type "
                                "14, not 600. Closing socket\n"),
              std::string::npos)
        << trace.text();
}

TEST_F(NmsLinkTest, ARefusedLinkActsOnNothingAfterItsAnswer) {
    StartServer();
    Nms nms;
    ASSERT_TRUE(Connect(nms));
    ASSERT_EQ(NextFrame(nms), kChallenge);
    // A wrong answer, a right one and a request in the same write.
    ASSERT_TRUE(nms.Write(Cat(
        {Answer("admin", "wrong"), Answer("admin", "adminpw"), B({0, 0, 0, 4, 0, 0, 2, 0x58})})));
    EXPECT_EQ(NextFrame(nms), kRefused);
    EXPECT_TRUE(Closed(nms));
    EXPECT_TRUE(nms.m_in.empty());
}

TEST_F(NmsLinkTest, ASecondAnswerChangesNothing) {
    StartServer();
    Nms nms;
    LogIn(nms);
    ASSERT_TRUE(nms.Write(Answer("admin", "wrong")));
    ASSERT_TRUE(nms.Write(B({0, 0, 0, 4, 0, 0, 2, 0x58})));
    Bytes frame = NextFrame(nms);
    ASSERT_GE(frame.size(), 8u);
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 8), B({0, 0, 2, 0x59}));
    EXPECT_EQ(m_server->ClientCount(), 1u);
}

TEST_F(NmsLinkTest, FramesSplitByteByByteOrCoalescedAreReadWhole) {
    StartServer();
    Nms nms;
    ASSERT_TRUE(Connect(nms));
    ASSERT_EQ(NextFrame(nms), kChallenge);
    const Bytes answer = Answer("user", "userpw");
    for (uint8_t byte : answer) {
        ASSERT_TRUE(nms.Write(Bytes{byte}));
        m_loop.RunPass();
    }
    ASSERT_EQ(NextFrame(nms), kAccepted);
    // Three requests for the all-zero parameters in one record.
    const Bytes request = B({0, 0, 0, 4, 0, 0, 0, 2});
    ASSERT_TRUE(nms.Write(Cat({request, request, request})));
    Bytes params = Cat({B({0, 0, 0, 0x70, 0, 0, 0, 1}), Bytes(27 * 4, 0)});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextFrame(nms), params) << i;
}

TEST_F(NmsLinkTest, LengthsBelowFourOrAboveTheCapClose) {
    Testing::TraceCapture trace;
    StartServer();
    const Bytes bad[] = {
        B({0, 0, 0, 0}),
        B({0, 0, 0, 3, 0, 0, 0}),
        B({0, 0x10, 0, 1}),
        B({0xFF, 0xFF, 0xFF, 0xFF}),
    };
    for (const Bytes& frame : bad) {
        Nms nms;
        LogIn(nms);
        ASSERT_TRUE(nms.Write(frame));
        EXPECT_TRUE(Closed(nms));
    }
    EXPECT_EQ(Testing::CountOf(trace.text(), "frame length 0 out of bounds"), 1u) << trace.text();
    EXPECT_EQ(Testing::CountOf(trace.text(), "frame length 1048577 out of bounds"), 1u)
        << trace.text();
    EXPECT_EQ(Testing::CountOf(trace.text(), "frame length 4294967295 out of bounds"), 1u)
        << trace.text();

    // The cap itself is a length the link waits for.
    Nms nms;
    LogIn(nms);
    ASSERT_TRUE(nms.Write(B({0, 0x10, 0, 0, 0, 0, 0, 2})));
    Settle();
    EXPECT_EQ(m_server->ClientCount(), 1u);
}

TEST_F(NmsLinkTest, UnknownTypesAndBadDecodesAreDroppedAndTheLinkStays) {
    Testing::TraceCapture trace;
    StartServer();
    Nms nms;
    LogIn(nms);
    // An unknown type, a keep-alive, a type with no handler yet, and the
    // header-only version request with a trailing word.
    ASSERT_TRUE(nms.Write(Cat({B({0, 0, 0, 4, 0, 0, 0x7F, 0x7F}),
                               Framed(Cat({B({0, 0, 0x27, 0x0F}), XdrString("TCP KEEPALIVE")})),
                               B({0, 0, 0, 4, 0, 0, 0, 1}), B({0, 0, 0, 4, 0, 0, 5, 0x47}),
                               B({0, 0, 0, 4, 0, 0, 0, 54})})));
    ASSERT_TRUE(nms.Write(B({0, 0, 0, 4, 0, 0, 2, 0x58})));
    Bytes frame = NextFrame(nms);
    ASSERT_GE(frame.size(), 8u);
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 8), B({0, 0, 2, 0x59}));
    EXPECT_EQ(Testing::CountOf(trace.text(), "no handler for message type 32639"), 1u)
        << trace.text();
    EXPECT_EQ(Testing::CountOf(trace.text(), "Ignore TCPConnectionKeepAliveMsg\n"), 1u);
    EXPECT_EQ(Testing::CountOf(trace.text(), "no handler for message type"), 1u) << trace.text();
}

TEST_F(NmsLinkTest, ApplicationVersionIsAnsweredWithTheBuildTexts) {
    ASSERT_TRUE(BuildSoftwareVersion());
    StartServer();
    Nms nms;
    LogIn(nms, "user", "userpw");
    ASSERT_TRUE(nms.Write(B({0, 0, 0, 4, 0, 0, 2, 0x58})));
    const Bytes payload = Cat({B({0, 0, 2, 0x59}), XdrString("21_0_1_3"), XdrString("Final_Build"),
                               XdrString("talvor 21.0.1.3 Final_Build"), XdrString("21.0.1.3")});
    EXPECT_EQ(NextFrame(nms), Framed(payload));
}

TEST_F(NmsLinkTest, ASilentPeerIsClosedOnTheDrivenClock) {
    StartServer();
    Nms nms;
    ASSERT_TRUE(Connect(nms));
    ASSERT_EQ(NextFrame(nms), kChallenge);
    m_loop.FireTimers(Later(29000));
    Settle();
    EXPECT_EQ(m_server->ClientCount(), 1u);
    m_loop.FireTimers(Later(31000));
    EXPECT_TRUE(Closed(nms));
    EXPECT_EQ(m_server->ClientCount(), 0u);

    // An answered link is not timed out.
    Nms logged;
    LogIn(logged);
    m_loop.FireTimers(Later(31000));
    Settle();
    EXPECT_EQ(m_server->ClientCount(), 1u);
}

TEST_F(NmsLinkTest, KeepAliveGoesToLoggedInLinksOnItsPeriod) {
    setenv("ENV_TCP_KEEPALIVE_TIMEOUT_MS", "5000", 1);
    StartServer();
    EXPECT_EQ(m_server->KeepAlivePeriodMs(), 5000u);
    Nms logged;
    LogIn(logged);
    Nms waiting;
    ASSERT_TRUE(Connect(waiting));
    ASSERT_EQ(NextFrame(waiting), kChallenge);

    m_loop.FireTimers(Later(3000));
    EXPECT_EQ(m_server->FindClient(1)->QueuedBytes(), 0u);
    m_loop.FireTimers(Later(6000));
    const Bytes keepalive = Framed(Cat({B({0, 0, 0x27, 0x0F}), XdrString("TCP KEEPALIVE")}));
    EXPECT_EQ(NextFrame(logged), keepalive);
    EXPECT_EQ(m_server->FindClient(2)->QueuedBytes(), 0u);
}

TEST_F(NmsLinkTest, KeepAlivePeriodFallsBackOnValuesOutOfRange) {
    // Overlong values must fall back alike where long is 32 bits wide.
    const struct {
        const char* text;
        uint32_t period;
    } cases[] = {
        {"5000", 5000u},        {"4294967295", 4294967295u},      {"0", 30000u},
        {"4294967296", 30000u}, {"99999999999999999999", 30000u}, {"12ms", 30000u},
        {"", 30000u},
    };
    for (const auto& c : cases) {
        setenv("ENV_TCP_KEEPALIVE_TIMEOUT_MS", c.text, 1);
        StartServer();
        EXPECT_EQ(m_server->KeepAlivePeriodMs(), c.period) << c.text;
        m_server.reset();
    }
}

TEST_F(NmsLinkTest, SendReachesOneLinkAndFailsOnceItIsGone) {
    StartServer();
    Nms nms;
    LogIn(nms);
    EXPECT_TRUE(m_server->Send(SecureStatusMsg(true), 1));
    EXPECT_EQ(NextFrame(nms), kAccepted);
    EXPECT_FALSE(m_server->Send(SecureStatusMsg(true), 3));
    // A link still waiting for its answer hears nothing but the login.
    Nms waiting;
    ASSERT_TRUE(Connect(waiting));
    ASSERT_EQ(NextFrame(waiting), kChallenge);
    EXPECT_FALSE(m_server->Send(SecureStatusMsg(true), 2));
    close(nms.m_fd);
    nms.m_fd = -1;
    SSL_free(nms.m_ssl);
    nms.m_ssl = nullptr;
    Drive([&] { return m_server->ClientCount() == 0; });
    EXPECT_EQ(m_server->ClientCount(), 0u);
    EXPECT_FALSE(m_server->Send(SecureStatusMsg(true), 1));
}

TEST_F(NmsLinkTest, ConsoleListsTheLinks) {
    StartServer();
    Nms nms;
    LogIn(nms);
    Testing::RecordingWritable out;
    TalvorNmsTlsStreamServer::Command(m_server.get(), &out, 1, nullptr);
    EXPECT_EQ(out.m_text.rfind("keep-alive 30000 ms, 1 link(s)\n  1 127.0.0.1:", 0), 0u)
        << out.m_text;
    // The age may have crossed a second boundary.
    EXPECT_TRUE(out.Has(" accepted frames 1 age 0 s\n") || out.Has(" accepted frames 1 age 1 s\n"))
        << out.m_text;
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

struct CheckerRecord {
    int calls = 0;
    bool admit = false;
    std::string subject;
};

bool RecordingChecker(void* context, X509* cert, std::string* texts) {
    auto* record = static_cast<CheckerRecord*>(context);
    ++record->calls;
    char* name = X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0);
    record->subject = name;
    OPENSSL_free(name);
    if (!record->admit) *texts = "not issued by the customer chain";
    return record->admit;
}

TEST_F(NmsLinkTest, APresentedClientCertificateGoesThroughTheInstalledCheck) {
    Testing::TraceCapture trace;
    CheckerRecord record;
    m_tls.SetPeerCheck(&RecordingChecker, &record);
    StartServer();
    EVP_PKEY* key = Testing::NewTestKey();
    X509* cert = Testing::NewSelfSigned(key, "nms-client");
    for (bool admit : {false, true}) {
        record.admit = admit;
        Nms nms;
        SSL_CTX_use_certificate(nms.m_ctx, cert);
        SSL_CTX_use_PrivateKey(nms.m_ctx, key);
        ASSERT_TRUE(nms.Open(m_server->Port()));
        // TLS 1.3 finishes the client's side before the server has seen the
        // certificate, so the verdict shows in what comes next.
        Drive([&] { return nms.StepHandshake() != 0; });
        if (admit) {
            EXPECT_EQ(NextFrame(nms), kChallenge);
        } else {
            EXPECT_TRUE(Closed(nms));
            EXPECT_TRUE(nms.m_in.empty());
        }
    }
    EXPECT_EQ(record.calls, 2);
    EXPECT_EQ(record.subject, "/CN=nms-client");
    EXPECT_EQ(Testing::CountOf(trace.text(),
                               "client certificate refused: not issued by the "
                               "customer chain\n"),
              1u)
        << trace.text();

    // Without a checker a presented certificate is refused; none presented
    // goes on to the challenge.
    m_tls.SetPeerCheck(nullptr, nullptr);
    Nms bare;
    ASSERT_TRUE(Connect(bare));
    EXPECT_EQ(NextFrame(bare), kChallenge);
    Nms presenting;
    SSL_CTX_use_certificate(presenting.m_ctx, cert);
    SSL_CTX_use_PrivateKey(presenting.m_ctx, key);
    ASSERT_TRUE(presenting.Open(m_server->Port()));
    Drive([&] { return presenting.StepHandshake() != 0; });
    EXPECT_TRUE(Closed(presenting));
    X509_free(cert);
    EVP_PKEY_free(key);
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

// openssl s_client as the NMS: its stdin carries our frames, its stdout the
// modem's. -quiet reads stdin as plain bytes (no command letters) and keeps
// the link open after stdin ends.
class SClient {
  public:
    bool Start(uint16_t port, bool tls1) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            const std::string connect = "127.0.0.1:" + std::to_string(port);
            if (tls1)
                execlp("openssl", "openssl", "s_client", "-quiet", "-connect", connect.c_str(),
                       "-tls1", "-cipher", "DEFAULT:@SECLEVEL=0", static_cast<char*>(nullptr));
            else
                execlp("openssl", "openssl", "s_client", "-quiet", "-connect", connect.c_str(),
                       static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        fcntl(m_stdout, F_SETFL, O_NONBLOCK);
        return m_pid > 0;
    }
    ~SClient() {
        if (m_stdin >= 0) close(m_stdin);
        if (m_stdout >= 0) close(m_stdout);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Reads what the child printed; false once its stdout ended.
    bool Step() {
        uint8_t chunk[4096];
        for (;;) {
            ssize_t n = read(m_stdout, chunk, sizeof(chunk));
            if (n > 0) {
                m_in.insert(m_in.end(), chunk, chunk + n);
                continue;
            }
            return n < 0 && errno == EAGAIN;
        }
    }
    // The child could not run the program (an emulated run without it).
    bool Missing() {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid) return false;
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 127;
    }
    bool Write(const Bytes& bytes) {
        return write(m_stdin, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    Bytes m_in;
};

class NmsLinkSClientTest : public NmsLinkTest {
  protected:
    void TearDown() override {
        unsetenv("USE_TLS1");
        NmsLinkTest::TearDown();
    }
    // The child's output up to n bytes, running the loop meanwhile; what came
    // when its output ended or the bound passed.
    Bytes Output(SClient& client, size_t n, bool* ended) {
        *ended = false;
        Drive([&] {
            if (!client.Step()) *ended = true;
            return *ended || client.m_in.size() >= n;
        });
        return client.m_in;
    }
};

TEST_F(NmsLinkSClientTest, LogsInThroughOpensslSClient) {
    StartServer();
    SClient client;
    ASSERT_TRUE(client.Start(m_server->Port(), false));
    bool ended;
    Bytes out = Output(client, kChallenge.size(), &ended);
    if (ended && out.empty() && client.Missing()) MRV_SKIP_UNLESS_CI() << "no openssl program";
    ASSERT_EQ(out, kChallenge);
    // Stdin stays open until the verdict is read.
    ASSERT_TRUE(client.Write(Answer("user", "userpw")));
    client.m_in.clear();
    EXPECT_EQ(Output(client, kAccepted.size(), &ended), kAccepted);
    EXPECT_EQ(m_server->ClientCount(), 1u);
}

TEST_F(NmsLinkSClientTest, Tls10ConnectsOnlyWithUseTls1) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "USE_TLS1=1" : "default");
        if (allowed) setenv("USE_TLS1", "1", 1);
        std::string error;
        ASSERT_TRUE(m_tls.Reload(nullptr, &error)) << error;
        StartServer();
        SClient client;
        ASSERT_TRUE(client.Start(m_server->Port(), true));
        bool ended;
        Bytes out = Output(client, kChallenge.size(), &ended);
        if (allowed) {
            EXPECT_EQ(out, kChallenge);
            ASSERT_TRUE(client.Write(Answer("admin", "adminpw")));
            client.m_in.clear();
            EXPECT_EQ(Output(client, kAccepted.size(), &ended), kAccepted);
        } else {
            EXPECT_TRUE(ended);
            EXPECT_TRUE(out.empty());
            if (client.Missing()) MRV_SKIP_UNLESS_CI() << "no openssl program";
        }
        m_server.reset();
    }
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

struct FakeSystray : SystrayStatusApi {
    bool Reload(const Options*) override { return ++reloads, true; }
    void SetStack(NmsStackConfig*) override {}
    void SetTimerManager(Timer::Manager*) override {}
    bool AddNmsClient(uint32_t address) override { return peers->insert(address).second; }
    bool RemoveNmsClient(uint32_t address) override { return peers->erase(address) == 1; }
    bool HasNmsClient(uint32_t address) const override { return peers->count(address) == 1; }
    void List(Writable* out) const override { out->Printf("%zu peer(s)\n", peers->size()); }
    std::set<uint32_t>* peers;
    int reloads = 0;
};

const Bytes kQuery = B({0, 0, 0, 4, 0, 0, 0x01, 0x8B});

Bytes Subscription(int notification, bool enable) {
    return B({0, 0, 0, 12, 0, 0, 0x01, 0x8C, 0, 0, 0, notification, 0, 0, 0, enable ? 1 : 0});
}

// NotificationsStatusRsp: (30, true) and (74, systray).
Bytes Status(bool systray) {
    return B({0, 0,  0, 24, 0, 0, 0x01, 0x8D, 0, 0,  0, 2, 0, 0,
              0, 30, 0, 0,  0, 1, 0,    0,    0, 74, 0, 0, 0, systray ? 1 : 0});
}

constexpr uint32_t kLoopback = 0x7F000001;

// A UDP socket on 127.0.0.1 at a port the kernel picks.
struct UdpReceiver : Morvane::Testing::LoopbackUdpReceiver {
    // The next datagram within two seconds, or nothing.
    Bytes Next() { return Receive(2000).value_or(Bytes{}); }
};

TEST_F(NmsLinkTest, NotificationsSubscribeThePeerUntilItsLastLinkCloses) {
    StartServer();
    NmsReport& events = GetNmsReport();
    events.ClearClients();
    std::set<uint32_t> peers;
    Nms nms;
    LogIn(nms);
    // Without a sender, 74 changes nothing and reads false.
    ASSERT_TRUE(nms.Write(Subscription(74, true)));
    EXPECT_EQ(NextFrame(nms), Status(false));
    Testing::RecordingWritable out;
    TalvorNmsTlsStreamServer::SystrayCommand(m_server.get(), &out, 1, nullptr);
    EXPECT_EQ(out.Take(), "none\n");

    auto sender = std::make_unique<FakeSystray>();
    sender->peers = &peers;
    m_server->SetSystraySender(std::move(sender));
    ASSERT_TRUE(nms.Write(Cat({Subscription(74, true), Subscription(30, true), kQuery})));
    EXPECT_EQ(NextFrame(nms), Status(true));
    EXPECT_EQ(NextFrame(nms), Status(true));
    EXPECT_EQ(NextFrame(nms), Status(true));
    EXPECT_EQ(peers.count(kLoopback), 1u);
    EXPECT_TRUE(events.HasPeer(kLoopback));
    // Events now reach the peer at the event port.
    EXPECT_EQ(events.ClientCount(), 1u);
    events.ClearClients();
    UdpReceiver receiver;
    events.SetEventPort(receiver.m_port);
    ASSERT_TRUE(events.Reload(nullptr));
    ASSERT_TRUE(nms.Write(Subscription(30, true)));
    EXPECT_EQ(NextFrame(nms), Status(true));
    SetEventClock([] { return timeval{2, 0}; });
    EXPECT_TRUE(EventReporter::Report(11, 1, 0, "hello"));
    SetEventClock(nullptr);
    EXPECT_EQ(receiver.Next(),
              Cat({B({0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0x07, 0xD0}),
                   XdrString("hello")}));
    TalvorNmsTlsStreamServer::SystrayCommand(m_server.get(), &out, 1, nullptr);
    EXPECT_EQ(out.Take(), "1 peer(s)\n");

    // Any other number changes nothing and is answered.
    ASSERT_TRUE(nms.Write(Subscription(12, false)));
    EXPECT_EQ(NextFrame(nms), Status(true));

    // A second link of the same peer keeps the subscriptions alive.
    {
        Nms second;
        LogIn(second);
    }
    Drive([&] { return m_server->ClientCount() == 1; });
    EXPECT_TRUE(events.HasPeer(kLoopback));
    EXPECT_EQ(peers.size(), 1u);
    close(nms.m_fd);
    nms.m_fd = -1;
    Drive([&] { return m_server->ClientCount() == 0; });
    EXPECT_FALSE(events.HasPeer(kLoopback));
    EXPECT_TRUE(peers.empty());
}

TEST_F(NmsLinkTest, TheConfiguredNmsServerIsNotSubscribed) {
    Options options;
    options.SetValue("NMS", "NRD_server_ip", "127.0.0.1");
    m_server = std::make_unique<TalvorNmsTlsStreamServer>(0, nullptr, &m_tls, "127.0.0.1", &m_loop);
    ASSERT_TRUE(m_server->Init(&options));
    EXPECT_EQ(m_server->NmsServerAddress(), kLoopback);
    GetNmsReport().ClearClients();
    Nms nms;
    LogIn(nms);
    ASSERT_TRUE(nms.Write(Cat({Subscription(30, true), kQuery})));
    // Only the query is answered.
    EXPECT_EQ(NextFrame(nms), Status(false));
    EXPECT_FALSE(GetNmsReport().HasPeer(kLoopback));
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

int g_info_calls = 0;

void AnswerInfo(MNCCallbackParams* params) {
    ++g_info_calls;
    // A handler's own values for the echoed fields are overwritten by the link.
    auto* reply = new NmsInfoRequestRspMsg(0, nullptr);
    reply->SetFlag(true);
    reply->SetRequestId(99);
    params->m_reply = reply;
}

Bytes InfoRequest(int id) {
    return Framed(Cat({B({0, 0, 0, 0x71, 0, 0, 0, id, 0, 0, 0, 7, 0, 0, 0, 8}), Bytes(24, 0)}));
}

Bytes InfoAnswer(int result, int id) {
    return B({0, 0, 0, 28, 0, 0, 0, 0x72, 0, 0, 0, 0, 0, 0, 0, result,
              0, 0, 0, id, 0, 0, 0, 7,    0, 0, 0, 8, 0, 0, 0, 0});
}

TEST_F(NmsLinkTest, InfoRequestsGoToTheRegisteredHandlersInOrder) {
    StartServer();
    g_info_calls = 0;
    ASSERT_TRUE(m_server->RegisterHandler(113, 9, MakeCallback(&AnswerInfo)));
    ASSERT_TRUE(m_server->RegisterHandler(114, 1, MakeCallback(&AnswerInfo)));
    ASSERT_TRUE(m_server->RegisterHandler(113, 3, MakeCallback(&AnswerInfo)));
    EXPECT_FALSE(m_server->RegisterHandler(113, 9, MakeCallback(&AnswerInfo)));
    EXPECT_NE(m_server->FindHandler(113, 3), nullptr);
    Nms nms;
    LogIn(nms);
    ASSERT_TRUE(nms.Write(Cat({InfoRequest(9), InfoRequest(5)})));
    EXPECT_EQ(NextFrame(nms), InfoAnswer(0, 9));
    EXPECT_EQ(NextFrame(nms), InfoAnswer(1, 5));
    EXPECT_EQ(g_info_calls, 1);
    ASSERT_TRUE(nms.Write(B({0, 0, 0, 4, 0, 0, 0, 0x75})));
    EXPECT_EQ(NextFrame(nms), B({0, 0, 0, 16, 0, 0, 0, 0x76, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 3}));
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

std::vector<std::string> g_events;

void RecordEvent(uint32_t first, uint32_t second, uint32_t, const char* fmt, va_list args) {
    g_events.push_back(std::to_string(first) + "," + std::to_string(second) + ":" +
                       Testing::VFormat(fmt, args));
}

// OptionsDataMsg, version 1: the text, then an empty unpadded version.
Bytes OptionsDownload(const std::string& text) {
    return Framed(Cat({B({0, 1, 0, 25}), XdrString(text), B({0, 0, 0, 0})}));
}

TEST_F(NmsLinkTest, DownloadedOptionsReplaceTheMainOptionFile) {
    g_events.clear();
    SetEventReportSinks({nullptr, &RecordEvent});
    StartServer();
    m_server->SetOptionFilePath("/etc/morvane/talvor/talvor.opt");
    std::filesystem::create_directories(m_root.Path("/etc/morvane/talvor"));
    std::filesystem::create_directories(m_root.Path("/tmp"));
    Nms nms;
    LogIn(nms);
    ASSERT_TRUE(nms.Write(OptionsDownload("[NMS]\nNRD_server_ip = 127.0.0.1\n")));
    EXPECT_EQ(NextFrame(nms), B({0, 0, 0, 8, 0, 0, 0, 26, 0, 0, 0, 3}));
    std::ifstream in(m_root.Path("/etc/morvane/talvor/talvor.opt"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("NRD_server_ip"), std::string::npos) << text.str();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0], "0,11:Configuration from NMS written to /etc/morvane/talvor/talvor.opt");

    // A directory that does not exist cannot take the file.
    m_server->SetOptionFilePath("/no/such/dir/talvor.opt");
    ASSERT_TRUE(nms.Write(OptionsDownload("[A]\nx = 1\n")));
    EXPECT_EQ(NextFrame(nms), B({0, 0, 0, 8, 0, 0, 0, 26, 0, 0, 0, 4}));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].rfind("0,11:Configuration from NMS not written to /no/such/dir", 0), 0u)
        << g_events[1];
    // Text that does not parse is answered with nothing and written nowhere.
    ASSERT_TRUE(nms.Write(OptionsDownload("key outside a group\n")));
    ASSERT_TRUE(nms.Write(B({0, 0, 0, 4, 0, 0, 0, 2})));
    Bytes next = NextFrame(nms);
    ASSERT_GE(next.size(), 8u);
    EXPECT_EQ(Bytes(next.begin() + 4, next.begin() + 8), B({0, 0, 0, 1}));
    EXPECT_EQ(g_events.size(), 2u);
    ResetEventReportDefaults();
}

TEST_F(NmsLinkTest, ServiceActionsRunTheServiceScript) {
    std::filesystem::create_directories(m_root.Path("/sbin"));
    {
        std::ofstream script(m_root.Path("/sbin/service"));
        script << "#!/bin/sh\nexit 0\n";
    }
    chmod(m_root.Path("/sbin/service").c_str(), 0755);
    StartServer();
    Nms nms;
    LogIn(nms);
    auto request = [](const char* service, const char* action) {
        return Framed(Cat({B({0, 0, 0, 158}), XdrString(service), XdrString(action)}));
    };
    ASSERT_TRUE(nms.Write(Cat({request("sshd", "start"), request("sshd", "restart")})));
    EXPECT_EQ(NextFrame(nms), Framed(Cat({B({0, 0, 0, 159, 0, 0, 0, 1}), XdrString("")})));
    EXPECT_EQ(
        NextFrame(nms),
        Framed(Cat({B({0, 0, 0, 159, 0, 0, 0, 0}), XdrString("Unsupported action: restart")})));
}

}  // namespace
}  // namespace Morvane
