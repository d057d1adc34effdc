#include "stack/startup/mnc_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "board/led_api.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/nms_link_test_support.h"
#include "mgmt/nms_tls_link.h"
#include "mgmt/tls_context.h"
#include "mgmt/tls_test_support.h"
#include "pki/ca/ca_handler.h"
#include "pki/store/cert_stores.h"
#include "pki/testing/test_ca.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/services/systray_sender.h"
#include "stack/startup/stack_config.h"

namespace {

using Morvane::TalvorNmsTlsStreamServer;
using Morvane::Testing::Bytes;
using Morvane::Testing::Nms;
using Morvane::Testing::TestCa;
using Morvane::Testing::ToPem;
using Morvane::Testing::TraceCapture;

constexpr char kCertDirectory[] = "/etc/morvane/certs_sha512";

class TestStack : public Morvane::TalvorStackMgr {
  public:
    bool RegisterMncHandlers(Morvane::MnC_Handler_API* server) override {
        ++m_registrations;
        m_handlers_server = server;
        return m_accept_handlers;
    }
    bool m_accept_handlers = true;
    int m_registrations = 0;
    Morvane::MnC_Handler_API* m_handlers_server = nullptr;
};

const TestCa& Ca() {
    static const TestCa ca;
    return ca;
}

// A store file as the certificate store writes one.
std::string StoreFile(const std::vector<std::string>& texts) {
    std::string file = "==0010==\n\n0\n" + std::to_string(texts.size()) + "\n";
    for (const std::string& text : texts) file += std::to_string(text.size()) + "\n" + text;
    return file;
}

// A bound listener on a loopback port the kernel picked: the port is taken.
struct TakenPort {
    TakenPort() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            listen(m_fd, 1) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~TakenPort() { close(m_fd); }
    int m_fd = -1;
    uint16_t m_port = 0;
};

class MncServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LED_API_LIB::ResetLedForTest();
        // A board with a status LED, so that its state can be read back.
        Morvane::SetBoardQueries(&m_board);
        ConsoleClearCommands();
        std::string error;
        ASSERT_TRUE(Morvane::GlobalTlsContext().Init(Morvane::Testing::TlsTestRoot::kKeyPath,
                                                     Morvane::Testing::TlsTestRoot::kCertPath,
                                                     &error))
            << error;
    }
    void TearDown() override {
        Morvane::DeleteMncServer(&m_server, &m_stack);
        Morvane::GlobalTlsContext().SetPeerCheck(nullptr, nullptr);
        GetCustomerCert().Erase();
        ConsoleClearCommands();
        LED_API_LIB::ResetLedForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    Options PortOption(const std::string& port) {
        Options options;
        options.SetValue("NMS", "tls_mnc_server_port", port.c_str());
        return options;
    }
    void PutCustomerChain() {
        const std::string dir = m_root.m_root + kCertDirectory;
        std::filesystem::create_directories(dir);
        const std::pair<const char*, std::string> files[] = {
            {Morvane::kTrustedCertFile, StoreFile({ToPem(Ca().Root())})},
            {Morvane::kUntrustedCertFile, StoreFile({ToPem(Ca().Intermediate())})},
            {Morvane::kCrlFile,
             StoreFile({ToPem(Ca().RootCrl().get()), ToPem(Ca().IntermediateCrl().get())})},
        };
        for (const auto& [name, text] : files)
            std::ofstream(dir + "/" + name, std::ios::binary) << text;
        ASSERT_TRUE(GetCustomerCert().LoadFromDisk(kCertDirectory))
            << GetCustomerCert().GetStatus().c_str();
    }
    bool Drive(const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            GlobalEventLoop().RunPass();
        }
        return done();
    }

    Morvane::Testing::TlsTestRoot m_root;
    TestStack m_stack;
    Morvane::Testing::FixedBoardQueries m_board{1, 104};
    TalvorNmsTlsStreamServer* m_server = nullptr;
};

TEST_F(MncServerTest, EachFailureTracesItsTextAndLeavesNoServer) {
    TakenPort taken;
    ASSERT_NE(taken.m_port, 0);
    struct Case {
        const char* name;
        std::string port;
        bool accept_handlers;
        const char* trace;  // null: none
        const char* stderr_text;
        int led;
    };
    const Case cases[] = {
        {"port in use", std::to_string(taken.m_port), true, "failed to initialize tls_mnc_server\n",
         "", 2},
        {"handlers refused", "0", false, "failed to initialize TLS mnc callback handlers\n", "", 2},
        {"no such port", "70000", true, nullptr, "fail to create tls_mnc_server\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LED_API_LIB::ResetLedForTest();
        m_stack.m_accept_handlers = c.accept_handlers;
        TalvorNmsTlsStreamServer* out = reinterpret_cast<TalvorNmsTlsStreamServer*>(&m_stack);
        std::string err;
        {
            TraceCapture trace;
            testing::internal::CaptureStderr();
            EXPECT_FALSE(Morvane::Init_tls_mnc_server(PortOption(c.port), &m_stack, &out));
            err = testing::internal::GetCapturedStderr();
            if (c.trace) {
                EXPECT_EQ(Morvane::Testing::CountOf(trace.text(), c.trace), 1u) << trace.text();
            }
        }
        EXPECT_EQ(err, c.stderr_text);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(m_stack.GetMncServer(), nullptr);
        EXPECT_EQ(LED_API_LIB::GetLedState(2), c.led);
        EXPECT_EQ(Console::GlobalCommandTree().Root().Child("tls_mnc"), nullptr);
        EXPECT_EQ(Console::GlobalCommandTree().Root().Child("random"), nullptr);
    }
}

TEST_F(MncServerTest, APickedPortIsTracedAndTheServerServesTheStackOnLoopback) {
    TraceCapture trace;
    ASSERT_TRUE(Morvane::Init_tls_mnc_server(PortOption("0"), &m_stack, &m_server));
    ASSERT_NE(m_server, nullptr);
    ASSERT_NE(m_server->Port(), 0);
    EXPECT_EQ(Morvane::Testing::CountOf(trace.text(), "tls_mnc_server listening on port " +
                                                          std::to_string(m_server->Port()) + "\n"),
              1u)
        << trace.text();
    EXPECT_EQ(m_stack.m_registrations, 1);
    EXPECT_EQ(m_stack.m_handlers_server, m_server);
    EXPECT_EQ(m_stack.GetMncServer(), m_server);
    // The certificate-authority handler sends its deferred answers through it.
    EXPECT_EQ(Morvane::GetCaHandler().GetManagementServer(), m_server);
    EXPECT_EQ(m_server->Tls(), &Morvane::GlobalTlsContext());
    auto* config = dynamic_cast<Morvane::TalvorStackConfig*>(m_server->Stack());
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->Stack(), &m_stack);
    EXPECT_EQ(LED_API_LIB::GetLedState(2), 0);

    struct Row {
        const char* name;
        uint32_t access;
        const char* help;
    };
    for (const Row& row : {Row{"tls_mnc", 4u, "TLS MnC server command"},
                           Row{"random", 0xEFFFFFFEu, "Test Random Number Generator"}}) {
        const Console::CommandNode* node = Console::GlobalCommandTree().Root().Child(row.name);
        ASSERT_NE(node, nullptr) << row.name;
        EXPECT_EQ(node->GetCommand().m_access, row.access) << row.name;
        EXPECT_EQ(node->GetCommand().m_help, row.help) << row.name;
        EXPECT_FALSE(node->GetCommand().m_debug_only) << row.name;
    }
    EXPECT_EQ(Console::GlobalCommandTree().Root().Child("tls_mnc")->GetCommand().m_context,
              m_server);
    // "systray" is main's, registered later over the same server.
    EXPECT_EQ(Console::GlobalCommandTree().Root().Child("systray"), nullptr);
    Morvane::RegisterSystrayCommand(m_server);
    const Console::CommandNode* systray = Console::GlobalCommandTree().Root().Child("systray");
    ASSERT_NE(systray, nullptr);
    EXPECT_EQ(systray->GetCommand().m_access, 4u);
    EXPECT_EQ(systray->GetCommand().m_help, "Systray status sender command");
    EXPECT_EQ(systray->GetCommand().m_context, m_server);

    // Under a simulated root the server listens on loopback.
    Nms nms;
    ASSERT_TRUE(nms.Open(m_server->Port()));
    int state = 0;
    Drive([&] { return (state = nms.StepHandshake()) != 0; });
    EXPECT_EQ(state, 1);
    Bytes frame;
    Drive([&] {
        nms.StepRead();
        frame = nms.TakeFrame();
        return !frame.empty() || nms.m_closed;
    });
    EXPECT_EQ(frame, Morvane::Testing::kChallenge);

    Morvane::DeleteMncServer(&m_server, &m_stack);
    EXPECT_EQ(m_server, nullptr);
    EXPECT_EQ(m_stack.GetMncServer(), nullptr);
    EXPECT_EQ(Morvane::GetCaHandler().GetManagementServer(), nullptr);
}

TEST_F(MncServerTest, TheServerOwnsASystraySenderReloadedWithItsOptionsOverTheStack) {
    struct ClockInUse {
        ClockInUse() { Morvane::SetClock(&m_clock); }
        ~ClockInUse() { Morvane::ResetTickDefaults(); }
        Morvane::ManualClock m_clock;
    } driven;
    Morvane::ManualClock& clock = driven.m_clock;
    Morvane::Testing::LoopbackUdpReceiver status;
    Options options = PortOption("0");
    options.SetValue("SYSTEM_TRAY", "mode", "2");
    options.SetValue("SYSTEM_TRAY", "server", "127.0.0.1");
    options.SetValue("SYSTEM_TRAY", "port", std::to_string(status.m_port).c_str());
    ASSERT_TRUE(Morvane::Init_tls_mnc_server(options, &m_stack, &m_server));
    auto* sender = dynamic_cast<Morvane::SystrayStatusSender*>(m_server->SystraySender());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->StackManager(), &m_stack);
    EXPECT_EQ(sender->Mode(), 2u);
    EXPECT_TRUE(sender->IsSending());
    // Its timer runs under the stack's timers.
    clock.AdvanceMs(1000);
    m_stack.RunExpired();
    Drive([&] { return sender->QueueDepth() == 0; });
    std::optional<Bytes> got = status.Receive(0);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 744u);
    EXPECT_EQ(Bytes(got->begin(), got->begin() + 4), Bytes({0x00, 0x01, 0x00, 0x4B}));

    Morvane::Testing::RecordingWritable out;
    TalvorNmsTlsStreamServer::SystrayCommand(m_server, &out, 1, nullptr);
    EXPECT_EQ(out.Take(), "mode 2, interval 1000 ms, sending, 1 destination(s)\n  INET;127.0.0.1;" +
                              std::to_string(status.m_port) + "\n");
}

TEST_F(MncServerTest, AClientCertificateMustComeFromTheCustomerChain) {
    PutCustomerChain();
    ASSERT_TRUE(Morvane::Init_tls_mnc_server(PortOption("0"), &m_stack, &m_server));

    auto leaf = Ca().IssueLeaf({});
    std::string texts;
    EXPECT_TRUE(Morvane::CheckPeerWithCustomerChain(nullptr, leaf.get(), &texts));
    EXPECT_TRUE(texts.empty());

    Morvane::Testing::CertOptions other;
    other.common_name = "not-the-customer";
    other.key_slot = 3;
    auto stranger = Ca().SelfSigned(other);
    EXPECT_FALSE(Morvane::CheckPeerWithCustomerChain(nullptr, stranger.get(), &texts));
    EXPECT_FALSE(texts.empty());

    // Through the installed check: the chain's leaf gets the challenge, the
    // stranger a closed link.
    struct Client {
        X509* cert;
        EVP_PKEY* key;
        bool admitted;
    };
    TraceCapture trace;
    for (const Client& client :
         {Client{leaf.get(), Morvane::Testing::TestKey(Morvane::Testing::TestKeyKind::kRsa2048, 2),
                 true},
          Client{stranger.get(),
                 Morvane::Testing::TestKey(Morvane::Testing::TestKeyKind::kRsa2048, 3), false}}) {
        SCOPED_TRACE(client.admitted ? "leaf" : "stranger");
        Nms nms;
        ASSERT_EQ(SSL_CTX_use_certificate(nms.m_ctx, client.cert), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey(nms.m_ctx, client.key), 1);
        ASSERT_TRUE(nms.Open(m_server->Port()));
        Drive([&] { return nms.StepHandshake() != 0; });
        Bytes frame;
        Drive([&] {
            nms.StepRead();
            frame = nms.TakeFrame();
            return !frame.empty() || nms.m_closed;
        });
        if (client.admitted) {
            EXPECT_EQ(frame, Morvane::Testing::kChallenge);
        } else {
            EXPECT_TRUE(frame.empty());
            EXPECT_TRUE(nms.m_closed);
        }
    }
    EXPECT_EQ(Morvane::Testing::CountOf(trace.text(), "client certificate refused: "), 1u)
        << trace.text();
}

}  // namespace
