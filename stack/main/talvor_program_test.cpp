// The built program, run as a child on a fresh simulated root.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crypto/password_hash.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/descriptors.h"
#include "mgmt/nms_link_test_support.h"
#include "mgmt/tls_test_support.h"
#include "platform/profiles/sim_profiles.h"
#include "platform/sim/sim_board.h"
#include "stack/main/talvor_test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Morvane::Testing::Answer;
using Morvane::Testing::B;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::ConsoleClient;
using Morvane::Testing::ExitCode;
using Morvane::Testing::Framed;
using Morvane::Testing::HubDid;
using Morvane::Testing::HubLogShowing;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::kConsolePortLine;
using Morvane::Testing::kConsoleUp;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::kTlsPortLine;
using Morvane::Testing::kUdpPortLine;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::RemoteStateShowing;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;
using Morvane::Testing::TracedPort;
using Morvane::Testing::WriteText;

// A board that is not TRANSEC-capable: outside FIPS mode it starts without
// the software self-test.
constexpr int kPlainModel = 160;
constexpr char kUsage[] =
    "usage:\n\ttalvor [debug]\n\ttalvor recovery(Enter Recovery state directly)\n\ttalvor --help "
    "\n\ttalvor -cfg <config file path with name> \n\ttalvor --version\n\n\tdebug: dont run as "
    "daemon\n";

// ---- Runs that end before any loop ----

TEST(TalvorCommandLine, OtherWordsPrintTheUsageAndTouchNothing) {
    const std::string long_path = "/" + std::string(127, 'p');
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"--HELP"},
        {"Debug", "nonsense"},
        {"-cfg"},
        {"DEBUG", "-CFG"},
        {"-cfg", long_path},
        {"-Cfg", "/etc/other.opt", "--help"},
        {"recovery", "realtime", "x"},
    };
    for (const auto& args : cases) {
        Root root;
        Talvor talvor(root, args);
        int status = talvor.Wait();
        EXPECT_EQ(ExitCode(status), 0) << args[0];
        EXPECT_EQ(talvor.Out(), kUsage) << args[0];
        EXPECT_TRUE(root.Listing().empty()) << args[0];
    }
}

TEST(TalvorCommandLine, VersionPrintsTheBuildTexts) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"DEBUG", "--Version"}, {"--version", "x"}}) {
        Root root;
        Talvor talvor(root, args);
        EXPECT_EQ(ExitCode(talvor.Wait()), 0);
        EXPECT_EQ(talvor.Out().rfind("Code Version: ", 0), 0u) << talvor.Out();
        EXPECT_NE(talvor.Out().find("\nBuild Comment: "), std::string::npos);
        EXPECT_NE(talvor.Out().find("\nBuild Label: "), std::string::npos);
        EXPECT_NE(talvor.Out().find("\n~~~~~~~~\n"), std::string::npos);
        EXPECT_TRUE(root.Listing().empty());
    }
}

TEST(TalvorStart, DetachedInstanceInTheRootRefusesTheStart) {
    Root root;
    ASSERT_TRUE(root.Create(104));
    WriteText(root.Path("/proc/4242/stat"), "4242 (talvor) S 1 4242 4242 0 -1\n");
    Talvor talvor(root, {"debug"});
    EXPECT_EQ(ExitCode(talvor.Wait()), 1);
    EXPECT_NE(talvor.Err().find("Talvor declining to start while another talvor is running...\n"),
              std::string::npos)
        << talvor.Err();
}

TEST(TalvorStart, MissingAndBadOptionFilesEndTheStart) {
    {
        Root root;
        ASSERT_TRUE(root.Create(104));
        fs::remove(root.Option());
        Talvor talvor(root, {"debug"});
        EXPECT_EQ(ExitCode(talvor.Wait()), 1);
        EXPECT_NE(talvor.Err().find("Cannot access config file /etc/morvane/talvor/talvor.opt: No "
                                    "such file or directory.\n"),
                  std::string::npos)
            << talvor.Err();
    }
    {
        Root root;
        ASSERT_TRUE(root.Create(104));
        Talvor talvor(root, {"-cfg", "/etc/morvane/none.opt", "debug"});
        EXPECT_EQ(ExitCode(talvor.Wait()), 1);
        EXPECT_TRUE(talvor.Seen("Cannot access config file /etc/morvane/none.opt: "));
    }
    {
        Root root;
        ASSERT_TRUE(root.Create(104));
        WriteText(root.Option(), "[NMS\nx = 1\n");
        Talvor talvor(root, {"debug"});
        EXPECT_EQ(ExitCode(talvor.Wait()), 1);
        EXPECT_TRUE(talvor.Seen("Failed to load config file /etc/morvane/talvor/talvor.opt!:"))
            << talvor.Err();
    }
}

// ---- Runs that come up ----

constexpr char kUserPassword[] = "user-Pw-41";
constexpr char kAdminPassword[] = "admin-Pw-41";

// The boot role, which every board takes while invalid configurations are
// allowed, with the management server on a port the kernel picks and the
// status reports on loopback, on a root of another model than the boot
// profile's.
void UseBootRole(Root& root) {
    root.SetOption("OPTIONS_FILE", "modem_type", "Boot");
    root.SetOption("cause_problems", "allow_invalid_config", "1");
    root.SetOption("NMS", "tls_mnc_server_port", "0");
    root.SetOption("NMS", "NRD_server_ip", "127.0.0.1");
    root.SetOption("UDP_MNC", "listen_sockaddr", "INET;127.0.0.1;0");
    WriteText(root.Path("/pkg/sim-bsp/version"), "sim-bsp 1.0\n");
    // The LAN port: a simulated interface.
    root.SetOption("ETH0", "interface", "ixp0");
    const std::string port = root.Path("/var/lib/simboard/net/ixp0/");
    WriteText(port + "mac", "02:00:5e:10:00:01\n");
    WriteText(port + "address", "192.168.77.1\n");
    WriteText(port + "netmask", "255.255.255.0\n");
    WriteText(port + "broadcast", "192.168.77.255\n");
    WriteText(port + "up", "1\n");
    WriteText(port + "index", "2\n");
    WriteText(root.Path("/etc/network/interfaces"), "auto lo\niface lo inet loopback\n");
    // The modem's own key and certificate, which its TLS server needs.
    EVP_PKEY* key = Morvane::Testing::NewTestKey();
    X509* cert = Morvane::Testing::NewSelfSigned(key, "talvor-under-test");
    Morvane::Testing::WriteStoreFile(root.Path("/etc/morvane/certs_sha512/x509_local_key.txt"),
                                     Morvane::Testing::PemOf(key));
    Morvane::Testing::WriteStoreFile(root.Path("/etc/morvane/certs_sha512/x509_local_cert.txt"),
                                     Morvane::Testing::PemOf(cert));
    X509_free(cert);
    EVP_PKEY_free(key);
}

// A root whose console passwords the test knows. The console reads them from
// the tunables, which start-up refreshes from the options: an error stack
// entered before any stack manager exists takes them from there too.
void AddPasswords(Root& root) {
    root.SetOption("SECURITY", "password", HashNewPassword(kUserPassword, kPasswordHashV3).c_str());
    root.SetOption("SECURITY", "admin_password",
                   HashNewPassword(kAdminPassword, kPasswordHashV3).c_str());
}

// Logs in as admin and runs "status"; what it printed.
std::string ErrorStatus(const Root& root, const std::string& password = kAdminPassword) {
    ConsoleClient console(root);
    EXPECT_TRUE(console.Connected());
    console.Send("admin\n" + password + "\n");
    const std::string prompt = "ErrorStack> ";
    std::string login = console.ReadUntil(prompt);
    EXPECT_NE(login.find(prompt), std::string::npos) << login;
    console.Send("status\n");
    return console.ReadUntil(prompt);
}

constexpr char kBootPrompt[] = "DEV:31337> ";

// An NMS: OpenSSL's client over a loopback socket, every read and write
// bounded by the socket's timeouts.
class NmsClient {
  public:
    NmsClient() : m_ctx(SSL_CTX_new(TLS_client_method())) {}
    ~NmsClient() {
        if (m_ssl) SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
        if (m_fd >= 0) close(m_fd);
    }
    bool Connect(uint16_t port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval bound{kBoundMs / 1000, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return false;
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        return SSL_connect(m_ssl) == 1;
    }
    // The subject of the certificate the server presented.
    std::string PeerSubject() const {
        X509* cert = SSL_get1_peer_certificate(m_ssl);
        if (!cert) return "";
        char text[256] = {};
        X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof(text));
        X509_free(cert);
        return text;
    }
    bool Write(const Bytes& bytes) {
        return SSL_write(m_ssl, bytes.data(), int(bytes.size())) == int(bytes.size());
    }
    // One whole frame (length word and payload), or what came before the bound.
    Bytes ReadFrame() {
        Bytes frame;
        while (frame.size() < 4 || frame.size() < 4 + FrameLength(frame)) {
            uint8_t chunk[4096];
            const size_t want =
                frame.size() < 4 ? 4 - frame.size() : 4 + FrameLength(frame) - frame.size();
            const int n = SSL_read(m_ssl, chunk, int(std::min(want, sizeof(chunk))));
            if (n <= 0) break;
            frame.insert(frame.end(), chunk, chunk + n);
        }
        return frame;
    }

  private:
    static size_t FrameLength(const Bytes& frame) {
        return size_t(frame[0]) << 24 | size_t(frame[1]) << 16 | size_t(frame[2]) << 8 | frame[3];
    }

    SSL_CTX* m_ctx;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
};

// Every layer address of a chain, "(0x" and hex digits, as "(0x#)".
std::string MaskAddresses(const std::string& text) {
    std::string masked;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 3, "(0x") != 0) {
            masked.push_back(text[at++]);
            continue;
        }
        size_t end = at + 3;
        while (end < text.size() &&
               (isxdigit(static_cast<unsigned char>(text[end])) || text[end] == 'x'))
            ++end;
        masked += "(0x#";
        at = end;
    }
    return masked;
}

// One line of /proc/<pid>/stat: the process's start time (centiseconds since
// boot) is its 22nd field.
std::string StatLine(pid_t pid, pid_t parent, uint32_t start) {
    std::string line = std::to_string(pid) + " (talvor) S " + std::to_string(parent);
    for (int field = 5; field < 22; ++field) line += " 0";
    line += " " + std::to_string(start);
    for (int field = 23; field <= 52; ++field) line += " 0";
    return line + "\n";
}

// What the error stack records when recovery's own role selection fails too.
constexpr char kRecoveryRefused[] =
    "Reason to enter Error State:   Recovery stack: create recovery stack failed\n";

// The normal profile as a TDMA remote on its hub's outbound: the self-test
// and the firmware's known-answer tests pass, the hub runs on the loop, the
// receiver locks and the hub's plans give the remote its HDLC address; the
// remote's, link and routing consoles answer. SIGTERM ends the run.
TEST(TalvorRemote, NormalProfileLocksOnTheHubsOutboundAndAnswersItsConsoles) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Firmware KAT passed\n")) << talvor.Out() << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Yltra Remote CreateYltraMdmCtrl\n"));
    EXPECT_FALSE(talvor.Seen("Recovery Mode Enterred")) << talvor.Err();
    EXPECT_FALSE(talvor.Seen("Manager not set")) << talvor.Err();
    EXPECT_TRUE(
        talvor.Seen("Simulated hub: tdma, log " + root.Path("/var/log/simboard/hub.log") + "\n"));
    ASSERT_TRUE(talvor.WaitFor("HDLC Address Updated to 66")) << talvor.Out() << talvor.Err();

    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    // The receiver's lock notice comes with the controller's next poll.
    const std::string state =
        RemoteStateShowing(*admin, talvor, "  RXer Lock:        LOCKED\n", 250);
    EXPECT_NE(state.find("  Upstream Mode:    morvane_tdma\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  Assigned IGroup:  1\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  Assigned HDLC:    0x42\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  RXer Lock:        LOCKED\n"), std::string::npos) << state;
    for (const char* command : {"txstate", "acq on", "oob stats", "ll", "qos", "ip interfaces"}) {
        const std::string answer = admin->Run(command, kRemotePrompt);
        EXPECT_EQ(answer.find("Unknown command"), std::string::npos) << command << answer;
    }
    EXPECT_NE(admin->Run("ip interfaces", kRemotePrompt).find("sat0"), std::string::npos);
    // Off the LAN, the default route leads to sat0 (inactive while the
    // remote is out of the network).
    const std::string table = admin->Run("ip table", kRemotePrompt);
    EXPECT_NE(table.find("   1 0.0.0.0         0.0.0.0         10.77.0.1       sat0 "),
              std::string::npos)
        << table;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// The normal profile's remote acquires the hub's network: the hub's tables
// give it a frame-start delay and a carrier with a valid power, so its
// transmitter unmutes, its acquisition responses reach the hub, and the
// hub's answer takes it in. The hub's log is the hub's own view of the same.
TEST(TalvorRemote, NormalProfileAcquiresTheHubsNetwork) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Firmware KAT passed\n")) << talvor.Out() << talvor.Err();
    EXPECT_FALSE(talvor.Seen("Could not open device \"/dev/rcs-mac\"")) << talvor.Err();
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();

    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    // The transmit LED may show a warning for a while after the entry.
    const std::string state = RemoteStateShowing(*admin, talvor, "  TXer State:       ON\n", 250);
    EXPECT_NE(state.find("  Modem State:      In Network\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  TXer State:       ON\n"), std::string::npos) << state;
    EXPECT_EQ(state.find("  FSD:              0\n"), std::string::npos) << state;
    const std::string tx = admin->Run("txstate", kRemotePrompt);
    EXPECT_EQ(tx.find("FSD"), std::string::npos) << tx;
    EXPECT_NE(tx.find("Tx Carrier Info\t\t: Valid\n"), std::string::npos) << tx;

    std::string log;
    const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (Clock::now() < end) {
        log = ReadText(root.Path("/var/log/simboard/hub.log"));
        if (log.find(" link end: remote acquired\n") != std::string::npos) break;
        talvor.Pump(200);
    }
    const std::string did = HubDid(log);
    ASSERT_FALSE(did.empty()) << log;
    EXPECT_NE(log.find(" echoes the correction (2 of 2)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" remote DID " + did + " in the network\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" link end: remote acquired\n"), std::string::npos) << log;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// The normal profile: a TDMA remote on an Yltra board. It passes its
// self-test and the firmware's known-answer tests, starts the simulated hub
// of its root on the loop, and acquires the hub's network: its link session
// opens and the satellite side's routing comes up. The hub's log is the
// hub's own view of the same.
TEST(TalvorRemote, NormalProfileAcquiresTheHubsNetworkAndOpensItsLink) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Firmware KAT passed\n")) << talvor.Out() << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Yltra Remote CreateYltraMdmCtrl\n"));
    EXPECT_FALSE(talvor.Seen("Recovery Mode Enterred")) << talvor.Err();
    const std::string hub_line =
        "Simulated hub: tdma, log " + root.Path("/var/log/simboard/hub.log") + "\n";
    EXPECT_TRUE(talvor.Seen(hub_line));
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();

    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);

    // The session opens once the features exchange is done.
    const std::string state =
        RemoteStateShowing(*admin, talvor, "Link Layer State: Established\n", 500);
    EXPECT_NE(state.find("  Modem State:      In Network\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  Assigned HDLC:    0x42\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  Link Layer State: Established\n"), std::string::npos)
        << state << talvor.Err();
    // Link up and in the network: the satellite RIP interface is active.
    const std::string interfaces = admin->Run("ip interfaces", kRemotePrompt);
    EXPECT_NE(interfaces.find("sat0         1 Up\n"), std::string::npos) << interfaces;
    const std::string txstate = admin->Run("txstate", kRemotePrompt);
    EXPECT_NE(txstate.find("TX State\t\t: ON\n"), std::string::npos) << txstate;
    const std::string link = admin->Run("ll stats", kRemotePrompt);
    EXPECT_NE(link.find("CurrentState = \"Established\"\n"), std::string::npos) << link;
    // The status reports the collector builds are printed on the board's
    // console while "rmtstat" is on.
    admin->Run("debugmode on", kRemotePrompt);
    EXPECT_EQ(admin->Run("rmtstat", kRemotePrompt),
              "rmtstat\nPrinting Remote Status messages is ON\n");
    EXPECT_TRUE(talvor.WaitFor("Remote Status: t:")) << talvor.Err();
    EXPECT_TRUE(talvor.WaitFor("power_level = ")) << talvor.Err();
    EXPECT_EQ(admin->Run("rmtstat", kRemotePrompt),
              "rmtstat\nPrinting Remote Status messages is OFF\n");

    // The hub took this DID in and hears its traffic.
    std::string log;
    const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (Clock::now() < end) {
        log = ReadText(root.Path("/var/log/simboard/hub.log"));
        if (log.find(" traffic from DID ") != std::string::npos) break;
        talvor.Pump(200);
    }
    const std::string did = HubDid(log);
    ASSERT_FALSE(did.empty()) << log;
    EXPECT_NE(log.find(" remote DID " + did + " in the network\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" link end: remote acquired\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" link session with HDLC 0x0042: Established\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" traffic from DID " + did + ": "), std::string::npos) << log;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// A LAN host behind the normal profile's remote pings the hub network's
// address: the remote's default route sends the request over sat0, the
// hub's IP end answers, and the reply comes back out of the LAN port.
TEST(TalvorRemote, ALanHostPingsTheHubOverTheSatellite) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Morvane::Testing::SimLanPort lan(root, "ixp0");
    ASSERT_TRUE(lan.Bound());
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    const std::string state =
        RemoteStateShowing(*admin, talvor, "Link Layer State: Established\n", 500);
    ASSERT_NE(state.find("  Link Layer State: Established\n"), std::string::npos) << state;

    // The host 192.168.77.2 at 02:00:5e:10:00:99 asks for its gateway's
    // address, then pings 10.78.0.1 through it, and answers the remote's ARP.
    const Bytes host_mac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x99};
    const Bytes host_ip = {192, 168, 77, 2};
    const Bytes gateway_ip = {192, 168, 77, 1};
    auto arp = [&](uint8_t op, const Bytes& to_mac, const Bytes& target_mac,
                   const Bytes& target_ip) {
        return Cat({to_mac,
                    host_mac,
                    {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, op},
                    host_mac,
                    host_ip,
                    target_mac,
                    target_ip,
                    Bytes(18, 0)});
    };
    ASSERT_TRUE(lan.Send(arp(1, Bytes(6, 0xFF), Bytes(6, 0), gateway_ip)));
    Bytes modem_mac;
    bool replied = false;
    const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!replied && Clock::now() < end) {
        talvor.Pump(0);
        const Bytes frame = lan.Receive(100);
        if (frame.size() < 42) continue;
        const uint16_t type = frame[12] << 8 | frame[13];
        if (type == 0x0806 && frame[21] == 2 && modem_mac.empty()) {
            modem_mac.assign(frame.begin() + 6, frame.begin() + 12);
            // From 192.168.77.2 to 10.78.0.1: identification 0x0101, TTL 64,
            // identifier 0x4242, sequence 7, data "ping".
            const Bytes request = {0x45, 0x00, 0x00, 0x20, 0x01, 0x01, 0x00, 0x00, 0x40, 0x01, 0x61,
                                   0xE3, 0xC0, 0xA8, 0x4D, 0x02, 0x0A, 0x4E, 0x00, 0x01, 0x08, 0x00,
                                   0xD6, 0xE5, 0x42, 0x42, 0x00, 0x07, 0x70, 0x69, 0x6E, 0x67};
            ASSERT_TRUE(lan.Send(Cat({modem_mac, host_mac, {0x08, 0x00}, request, Bytes(14, 0)})));
        } else if (type == 0x0806 && frame[21] == 1 &&
                   Bytes(frame.begin() + 38, frame.begin() + 42) == host_ip) {
            ASSERT_TRUE(lan.Send(arp(2, Bytes(frame.begin() + 6, frame.begin() + 12),
                                     Bytes(frame.begin() + 22, frame.begin() + 28),
                                     Bytes(frame.begin() + 28, frame.begin() + 32))));
        } else if (type == 0x0800 && frame.size() >= 14 + 32 && frame[14 + 9] == 1) {
            // The reply, TTL 64 less the remote's hop, type 0, id and data kept.
            EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), host_mac);
            EXPECT_EQ(Bytes(frame.begin() + 14 + 12, frame.begin() + 14 + 20),
                      Bytes({0x0A, 0x4E, 0x00, 0x01, 0xC0, 0xA8, 0x4D, 0x02}));
            EXPECT_EQ(frame[14 + 8], 63);
            EXPECT_EQ(
                Bytes(frame.begin() + 14 + 20, frame.begin() + 14 + 32),
                Bytes({0x00, 0x00, 0xDE, 0xE5, 0x42, 0x42, 0x00, 0x07, 0x70, 0x69, 0x6E, 0x67}));
            replied = true;
        }
    }
    EXPECT_TRUE(replied) << talvor.Err();

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// Once the remote is in the hub's network, the hub's log names the status
// report the remote sends as an NMS proxy frame.
TEST(TalvorRemote, TheHubLogsTheRemotesStatusReport) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::string log = HubLogShowing(root, talvor, ": NmsNRDRemoteStatusMsg\n");
    const std::string did = HubDid(log);
    ASSERT_FALSE(did.empty()) << log;
    EXPECT_NE(log.find(" ip end: echo replies from 10.78.0.1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" nms proxy from DID " + did + ": NmsNRDRemoteStatusMsg\n"),
              std::string::npos)
        << log;
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// The LAN status that "rmtlanstat tx" sends reaches the hub on the remote's
// status channel, and the hub's log names it.
TEST(TalvorRemote, TheHubLogsTheLanStatusOfRmtlanstatTx) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    const std::string sent = admin->Run("rmtlanstat tx 1 1 100 0 1", kRemotePrompt);
    EXPECT_EQ(sent, "rmtlanstat tx 1 1 100 0 1\n");
    const std::string log = HubLogShowing(root, talvor, ": RmtLanStatusMsg\n");
    const std::string did = HubDid(log);
    ASSERT_FALSE(did.empty()) << log;
    EXPECT_NE(log.find(" status from DID " + did + ": RmtLanStatusMsg\n"), std::string::npos)
        << log;
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// The scpc profile: the normal profile's remote on a Vorna board, its return
// an SCPC carrier. The hub's link maintenance authorises it and its tables
// give the carrier; once the first clock measurement of the frequency control
// is in, the remote transmits keep-alives on that carrier and the hub takes
// it into the network, and the link session opens. SIGTERM ends the run.
TEST(TalvorRemote, ScpcProfileGoesIntoTheNetworkOverItsScpcReturn) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("scpc"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Vorna Remote CreateVornaMdmCtrl\n"))
        << talvor.Out() << talvor.Err();
    EXPECT_FALSE(talvor.Seen("Recovery Mode Enterred")) << talvor.Err();
    EXPECT_FALSE(talvor.Seen("Manager not set")) << talvor.Err();
    EXPECT_TRUE(
        talvor.Seen("Simulated hub: scpc, log " + root.Path("/var/log/simboard/hub.log") + "\n"));
    // The frequency control's convergence window and its first measurement
    // come before the return may transmit: some 12 s of the board's clock.
    ASSERT_TRUE(talvor.WaitFor("\nACQ!: In Network\n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    // The stack hears of it after the layer's line.
    const auto after_acquisition = [&talvor] {
        const std::string& err = talvor.Err();
        const size_t acquired = err.find("\nACQ!: In Network\n");
        return acquired != std::string::npos &&
               err.find("In network state change \n", acquired) != std::string::npos;
    };
    for (const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
         !after_acquisition() && Clock::now() < end;)
        talvor.Pump(100);
    EXPECT_TRUE(after_acquisition()) << talvor.Err();
    EXPECT_NE(talvor.Err().find("Moving to STATE_DETECTED, Waiting for Network Status\n"),
              std::string::npos);

    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    const std::string state =
        RemoteStateShowing(*admin, talvor, "  Modem State:      In Network\n", 250);
    EXPECT_NE(state.find("  Modem State:      In Network\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  Upstream Mode:    morvane_scpc\n"), std::string::npos) << state;
    // The hub's carrier: 1450 MHz.
    EXPECT_NE(state.find("  TX Freq:          1450.000000 Mhz\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  Assigned Inroute:  1\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  Assigned HDLC:    0x42\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  RXer Lock:        LOCKED\n"), std::string::npos) << state;
    const std::string phase = admin->Run("scpc_ucp phaseinc", kRemotePrompt);
    EXPECT_NE(phase.find("First LFO applied to the tuner          : "), std::string::npos) << phase;
    EXPECT_NE(phase.find("Cumulative FO correction (LFO_FO+UCP_FO): "), std::string::npos) << phase;

    // The hub's own view: this DID in its network.
    const std::string log = ReadText(root.Path("/var/log/simboard/hub.log"));
    const std::string did = HubDid(log, "scpc");
    ASSERT_FALSE(did.empty()) << log;
    EXPECT_NE(log.find(" remote DID " + did + " in the network\n"), std::string::npos) << log;

    // The features exchange runs over the return's control frames, under the
    // HDLC address the link maintenance gave, and the session opens on it.
    const std::string opened =
        HubLogShowing(root, talvor, " link session with HDLC 0x0042: Established\n");
    EXPECT_NE(opened.find(" link session with HDLC 0x0042: Established\n"), std::string::npos)
        << opened;
    const std::string linked =
        RemoteStateShowing(*admin, talvor, "Link Layer State: Established\n", 250);
    EXPECT_NE(linked.find("  Link Layer State: Established\n"), std::string::npos) << linked;
    const std::string link = admin->Run("ll stats", kRemotePrompt);
    EXPECT_NE(link.find("CurrentState = \"Established\"\n"), std::string::npos) << link;
    const std::string dfoe = admin->Run("dfoe status", kRemotePrompt);
    EXPECT_NE(dfoe.find("hdlc = 0x42\n"), std::string::npos) << dfoe;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

constexpr char kRecoveryPrompt[] = "RecoveryStack> ";

// A console command asked again, pause_ms apart and within the bound, until
// its answer passes done; the last answer.
std::string AnswerWhen(TelnetClient& console, Talvor& talvor, const std::string& command,
                       const std::function<bool(const std::string&)>& done, int pause_ms) {
    std::string answer;
    const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (Clock::now() < end) {
        answer = console.Run(command, kRecoveryPrompt);
        if (done(answer)) break;
        talvor.Pump(pause_ms);
    }
    return answer;
}

// "debug recovery" on the normal profile's root, with the tunnel group the
// recovery stack takes its package receiver's address from: the recovery
// stack runs on the hub's outbound and answers its console with the
// configured passwords, while the transmitter stays off: the burst enable
// stays 0 and the hub hears nothing of this DID. A stopped recovery run ends
// with 1.
TEST(TalvorRemote, RecoveryOnTheNormalProfileAnswersItsConsoleAndNeverBursts) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    root.SetOption("SAT0_1", "address", Morvane::Sim::kSimSatAddress);
    const std::string burst_enable = root.Path("/proc/fpga/atdma/tx/general-control/burst-enable");
    ASSERT_EQ(ReadText(burst_enable), "0");
    const std::string hub_log = root.Path("/var/log/simboard/hub.log");
    Talvor talvor(root, {"debug", "recovery"});
    ASSERT_TRUE(talvor.WaitFor("Simulated hub: tdma, log " + hub_log + "\n"))
        << talvor.Out() << talvor.Err();
    ASSERT_TRUE(talvor.WaitFor("Modem NCR & Frame are locked")) << talvor.Out() << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Recovery Mode Enterred\n"));
    EXPECT_TRUE(talvor.Seen("Yltra Remote CreateYltraMdmCtrl\n"));
    // No tun on a simulated root: the tunnel stays down and the stack runs on.
    EXPECT_TRUE(talvor.Seen("Unable to setup ktup\n"));
    EXPECT_FALSE(talvor.Seen("Manager not set")) << talvor.Err();
    EXPECT_FALSE(talvor.Seen("Reason to enter Error State")) << talvor.Err();

    const uint16_t console_port = TracedPort(talvor, kConsolePortLine);
    ASSERT_NE(console_port, 0);
    {
        TelnetClient user(root, console_port);
        ASSERT_TRUE(user.Started());
        const std::string login = user.LogIn("user", root.Password("user"), kRecoveryPrompt);
        ASSERT_NE(login.find(kRecoveryPrompt), std::string::npos) << login;
    }
    TelnetClient admin(root, console_port);
    ASSERT_TRUE(admin.Started());
    const std::string login = admin.LogIn("admin", root.Password("admin"), kRecoveryPrompt);
    ASSERT_NE(login.find(kRecoveryPrompt), std::string::npos) << login;

    const std::string state = AnswerWhen(
        admin, talvor, "remotestate",
        [](const std::string& s) { return s.find("  RXer Lock:   LOCKED\n") != s.npos; }, 250);
    EXPECT_NE(state.find("Current RecoveryOOB State:-\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  TXer State:       OFF\n"), std::string::npos) << state;
    EXPECT_NE(state.find("  RXer Lock:   LOCKED\n"), std::string::npos) << state;
    // The hub's outbound reaches the recovery OOB layer, which passes on
    // multicast frames only: the hub's control frames are dropped there.
    const std::string oob = AnswerWhen(
        admin, talvor, "oob stats",
        [](const std::string& s) { return s.find("rx_dropped = 0\n") == s.npos; }, 250);
    EXPECT_NE(oob.find("rx_dropped = "), std::string::npos) << oob;
    EXPECT_EQ(oob.find("rx_dropped = 0\n"), std::string::npos) << oob;
    struct Row {
        const char* command;
        std::string shown;  // a line of the answer
    };
    const Row rows[] = {
        {"oob", "Usage: stats\n"},
        {"ktun", "Usage: stats|params\n"},
        {"ktun stats", "interface = \"\"\n"},
        // The tunnel took its group's address, though its device never opened.
        {"ktun params show address",
         std::string("address = \"") + Morvane::Sim::kSimSatAddress + "\"\n"},
        // Debug-only, and the recovery console offers no way into debug mode.
        {"fpga", "% Unknown command: fpga\n"},
        {"DID", "SN:       31337   (0x7A69)\n"},
        {"sn", "Serial Number: 31337\n"},
    };
    for (const Row& row : rows) {
        const std::string answer = admin.Run(row.command, kRecoveryPrompt);
        EXPECT_NE(answer.find(row.shown), std::string::npos) << row.command << "\n" << answer;
    }
    const std::string listing = admin.Run("help", kRecoveryPrompt);
    for (const char* command : {"tlev", "eloop", "dgm_pkg_rx", "DID", "sn", "laninfo", "dvbs2",
                                "remotestate", "oob", "ktun"})
        EXPECT_NE(listing.find(std::string("  ") + command + " "), std::string::npos)
            << command << "\n"
            << listing;
    EXPECT_EQ(listing.find("  fpga "), std::string::npos) << listing;
    EXPECT_EQ(listing.find("txstate"), std::string::npos) << listing;

    // The hub served the outbound all along and heard no burst of this DID.
    const std::string log = ReadText(hub_log);
    EXPECT_NE(log.find("hub start: tdma, DID "), std::string::npos) << log;
    for (const char* heard :
         {"response to sequence", "response refused", "in the network", "traffic from DID",
          "heard a short frame", "remote acquired", "Established"})
        EXPECT_EQ(log.find(heard), std::string::npos) << heard << "\n" << log;
    EXPECT_EQ(ReadText(burst_enable), "0");

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("receive signal 15\n"));
}

// The firmware's answer to the known-answer vector one byte off: the start
// stops in the error state.
TEST(TalvorRemote, AKnownAnswerBlockOneByteOffEntersTheErrorState) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    const std::string block = root.Path("/proc/fpga/atdma/tx/transec/encrypt/kat-cipher-txt");
    std::string bytes = ReadText(block);
    ASSERT_EQ(bytes.size(), 16u);
    bytes[5] = static_cast<char>(bytes[5] ^ 0x20);
    std::ofstream(block, std::ios::binary | std::ios::trunc) << bytes;
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Reason to enter Error State:   Firmware Known Answer Test failed!"))
        << talvor.Out() << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Firmware KAT failed\n"));
    EXPECT_FALSE(talvor.Seen("Firmware KAT passed"));
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    const std::string status = ErrorStatus(root, root.Password("admin"));
    EXPECT_NE(status.find("Error Status mode: Firmware Known Answer Test failed!"),
              std::string::npos)
        << status;
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
}

// The boot role on model 133: the LAN side of the stack, its console and the
// NMS link, every peer on loopback.
TEST(TalvorRun, BootProfileComesUpWithItsRoleAndStopsOnSigint) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    // A talvor that is not detached (its parent is not process 1) does not count.
    WriteText(root.Path("/proc/777/stat"), "777 (talvor) S 55 777 777 0 -1\n");
    // A saved time ahead of the host's: the program's clock moves, the host's not.
    WriteText(root.Path("/etc/morvane/talvor/talvor_state.xml"),
              "<time-of-day>\n\t<utc_time>2030-01-01 00:00:00</utc_time>\n</time-of-day>\n");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();
    EXPECT_TRUE(talvor.Seen(kConsoleUp));
    EXPECT_TRUE(talvor.Seen("initialize system clock to ")) << talvor.Err();
    EXPECT_LT(time(nullptr), 1893456000);
    // Not TRANSEC-capable and FIPS off: no self-test.
    EXPECT_FALSE(talvor.Seen("Running start-up self-tests...\n"));

    ConsoleClient console(root);
    ASSERT_TRUE(console.Connected());
    console.Send("admin\n" + root.Password("admin") + "\n");
    // The prompt is the console's name: the modem type and the serial number.
    const std::string prompt = kBootPrompt;
    EXPECT_NE(console.ReadUntil(prompt).find(prompt), std::string::npos);
    console.Send("sn\n");
    std::string sn = console.ReadUntil(prompt);
    EXPECT_EQ(sn.rfind("Serial Number: 31337\n\r", 0), 0u) << sn;
    // The management server's commands and main's over it.
    console.Send("help\n");
    std::string help = console.ReadUntil(prompt);
    for (const char* name : {"tls_mnc", "random", "systray"})
        EXPECT_NE(help.find(name), std::string::npos) << name << "\n" << help;

    talvor.Signal(SIGINT);
    int status = talvor.Wait();
    EXPECT_EQ(ExitCode(status), 0) << talvor.Err();
    // Once when the role is chosen, once more when its three-hour timer is armed.
    const std::string allowed = "talvor Warning: Allowing three hour run with invalid config!\n";
    size_t warnings = 0;
    for (size_t at = talvor.Err().find(allowed); at != std::string::npos;
         at = talvor.Err().find(allowed, at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u) << talvor.Err();
    EXPECT_NE(talvor.Out().find("receive signal 2\n"), std::string::npos);
    EXPECT_TRUE(talvor.Seen("Shut down\n"));
    EXPECT_TRUE(talvor.Seen("Exiting main\n"));
    // The stop saved the program's clock (no hub time came) where the next
    // start reads it.
    EXPECT_TRUE(talvor.Seen("Save timestamp 18934")) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Time saved\n")) << talvor.Err();
    const std::string state = ReadText(root.Path("/etc/morvane/talvor/talvor_state.xml"));
    EXPECT_NE(state.find("<utc_time>2030-01-01 00:"), std::string::npos) << state;

    std::string calls = ReadText(root.Path("/var/log/simboard/calls.log"));
    EXPECT_NE(calls.find("/usr/sbin/EnableShell.sh\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("/sbin/init 'q'\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("/usr/bin/killall '-9' 'vosselmanager'\n"), std::string::npos) << calls;
    // The working directory is the link into the root, and syslog copies stay
    // in the root.
    EXPECT_EQ(fs::read_symlink(root.Path("/var/run/morvane")), root.Path("/var/log/morvane"));
    EXPECT_NE(ReadText(root.Path("/var/log/syslog")).find("talvor: "), std::string::npos);
}

// Start-up drives the board's status LED: on once the boot stack is up, the
// error colour in the error stack.
TEST(TalvorRun, StatusLedShowsTheBootStackUpAndTheErrorStack) {
    struct Case {
        const char* profile;
        const char* ready;
        const char* led;
    } cases[] = {{"boot", kTlsPortLine, "1"}, {"error", kConsoleUp, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        Root root;
        ASSERT_TRUE(root.CreateProfile(c.profile));
        const std::string led = root.Path("/proc/cpld/led/front/status");
        ASSERT_EQ(ReadText(led), "0");
        Talvor talvor(root, {"debug"});
        ASSERT_TRUE(talvor.WaitFor(c.ready)) << talvor.Err();
        EXPECT_EQ(ReadText(led), c.led);
        // The other front LEDs are left as they were.
        EXPECT_EQ(ReadText(root.Path("/proc/cpld/led/front/tx")), "0");
        talvor.Signal(SIGTERM);
        talvor.Wait();
    }
}

// The boot stack's console over telnet and its NMS link over TLS, on one run.
TEST(TalvorBoot, ServesTheStackConsoleAndTheNmsLinkAndExitsOnSigterm) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    // The process started 1 s after the system; /proc/uptime is the test's.
    constexpr uint32_t kStartCs = 100;
    const std::string stat_dir = root.Path("/proc");
    const std::string uptime = root.Path("/proc/uptime");
    fs::remove(uptime);
    WriteText(uptime, "93784.50 1000.00\n");
    Talvor talvor(root, {"debug"}, [&] {
        const std::string line = StatLine(getpid(), getppid(), kStartCs);
        const std::string dir = stat_dir + "/" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        const int fd = open((dir + "/stat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return;
        ssize_t written = write(fd, line.data(), line.size());
        (void)written;
        close(fd);
    });
    ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("talvor Warning: This board is incapable of being a 'Boot'!\n"));
    EXPECT_TRUE(talvor.Seen("talvor Warning: Allowing three hour run with invalid config!\n"));
    EXPECT_TRUE(talvor.Seen("L2mode = 0 bgp enabled =0 Model = 133")) << talvor.Err();
    const uint16_t console_port = TracedPort(talvor, kConsolePortLine);
    const uint16_t tls_port = TracedPort(talvor, kTlsPortLine);
    ASSERT_NE(console_port, 0);
    ASSERT_NE(tls_port, 0);

    TelnetClient admin(root, console_port);
    ASSERT_TRUE(admin.Started());
    std::string login = admin.LogIn("admin", root.Password("admin"), kBootPrompt);
    ASSERT_NE(login.find(kBootPrompt), std::string::npos) << login;

    // The board's id: model 133 packs as (133 - 126) << 24 with the serial below.
    std::string did = admin.Run("DID", kBootPrompt);
    EXPECT_NE(did.find("DID:   117471849   (0x7007A69)\n"), std::string::npos) << did;
    EXPECT_NE(did.find("SN:       31337   (0x7A69)\n"), std::string::npos) << did;
    const size_t model = did.find("\nModel: ");
    ASSERT_NE(model, std::string::npos) << did;
    EXPECT_EQ(did.substr(did.find('\n', model + 1) - 8, 8), "   (133)") << did;

    EXPECT_EQ(admin.Run("uptime", kBootPrompt),
              "uptime\nSystem Uptime: 1 days 2 hrs 3 mins 4.50 secs\n"
              "Application Uptime: 1 days 2 hrs 3 mins 3.50 secs\n");
    // Below the process's start: the centisecond counter wrapped.
    WriteText(uptime, "0.50 0.00\n");
    EXPECT_EQ(admin.Run("uptime", kBootPrompt),
              "uptime\nSystem has been up for more than 497 days\n");

    for (const char* wrong : {"reset", "reset board now", "reset Board"}) {
        EXPECT_EQ(admin.Run(wrong, kBootPrompt),
                  std::string(wrong) + "\nusage:\nreset [board|application]\n");
    }
    EXPECT_EQ(admin.Run("service sshd restart", kBootPrompt),
              "service sshd restart\nService action failed: Unsupported action: restart\n");
    EXPECT_EQ(admin.Run("ping modem.example", kBootPrompt),
              "ping modem.example\nUsage: ping <address>\n");

    // The layer commands are for debug mode only.
    EXPECT_EQ(admin.Run("hookstatus ixp0", kBootPrompt),
              "hookstatus ixp0\n% Unknown command: hookstatus ixp0\n");
    EXPECT_EQ(admin.Run("debugmode on", kBootPrompt), "debugmode on\ndebug mode is on\n");
    // In debug mode the help lists every stack command this stack has, with its help.
    const std::string help = admin.Run("help", kBootPrompt);
    const std::pair<const char*, const char*> commands[] = {
        {"cpu", "Show CPU utilization percentage"},
        {"DID", "Show modem identification number"},
        {"eepromsn", "Show modem serial number as written in eeprom"},
        {"ps", "Show the output of the ps command"},
        {"eth", "Show the output of ifconfig command"},
        {"netstat", "Show the output of a netstat command"},
        {"peek", "raw memory read - can be dangerous"},
        {"poke", "raw memory write - can be dangerous"},
        {"ping", "Ping Utility"},
        {"uptime", "System and application uptime"},
        {"timer", "Timer control"},
        {"pcmd", "Periodic Console Command"},
        {"ip", "Router control"},
        {"igmp", "Multicast control"},
        {"arp", "ARP control"},
        {"mac", "MAC control"},
        {"reset", "Reset machine or restart service"},
        {"service", "Service start/stop command"},
        {"dgm_pkg_rx", "Datagram Package Download Receiver control"},
        {"hookstatus", "Protocol Hookup status"},
        {"mux", "MUX Table Dump"},
        {"nmsr", "Debug NMS Reporting object (event message sender)"},
        {"zeroize", "zeroize FIPS components"},
        {"ENTER_ERROR_STATE", "enter Error state"},
        {"traceroute", "Print route packets take through network"},
        {"ifconfig", "network interface configuration"},
        {"dump_all", "dump all remote debug commands"},
        {"versions_report", "Full operating environment report"},
        {"packages", "Show list of installed software packages and their versions"},
    };
    for (const auto& [name, text] : commands) {
        const size_t at = help.find("\n  " + std::string(name) + " ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << help;
        const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
        EXPECT_EQ(line.substr(line.size() - strlen(text)), text) << line;
    }
    // The LAN router interface carries the device's name; the chain runs from
    // the "eth0" router layer down the Ethernet column to the "eth0" device shim.
    const std::string chain = MaskAddresses(admin.Run("hookstatus ixp0", kBootPrompt));
    EXPECT_EQ(chain,
              "hookstatus ixp0\neth0(0x#)=>MUX-IP(0x#)=>PRECEDENCE(0x#)=>arp(0x#)=>"
              "MAC-Layer(0x#)=>shim(0x#)=>eth0(0x#)\n")
        << chain;
    EXPECT_EQ(admin.Run("hookstatus 0x1234", kBootPrompt),
              "hookstatus 0x1234\nUsage: hookstatus [protocol*] | interface\n");

    std::string report = admin.Run("versions_report", kBootPrompt);
    EXPECT_EQ(report.rfind("versions_report\nCurrently running application information:\n"
                           "Application: talvor\nCode Version: ",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("~~~~~~~~\nCurrently installed software package list:\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("~~~~~~~~\nBoard EEProm Information:\nDID:   117471849   (0x7007A69)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("~~~~~~~~\nBSP version text:\nsim-bsp 1.0 (simulated board support)\n"),
              std::string::npos)
        << report;
    // No FPGA image is known on this board: the table holds its header only.
    const std::string fpga_table = "~~~~~~~~\nIMAGE                           VERSION\n";
    ASSERT_NE(report.find(fpga_table), std::string::npos) << report;
    EXPECT_EQ(report.substr(report.find(fpga_table) + fpga_table.size()), "\n") << report;

    // The user (level 2) may list and set interfaces: the words reach the program.
    TelnetClient user(root, console_port);
    ASSERT_TRUE(user.Started());
    login = user.LogIn("user", root.Password("user"), kBootPrompt);
    ASSERT_NE(login.find(kBootPrompt), std::string::npos) << login;
    user.Run("ifconfig ixp0 mtu 1400", kBootPrompt);
    EXPECT_NE(
        ReadText(root.Path(Morvane::Sim::kStubLog)).find("/sbin/ifconfig 'ixp0' 'mtu' '1400'\n"),
        std::string::npos);

    // An NMS logs in and asks for the LAN driver's parameters (request 48).
    NmsClient nms;
    ASSERT_TRUE(nms.Connect(tls_port));
    EXPECT_NE(nms.PeerSubject().find("CN=Morvane simulated modem 31337"), std::string::npos)
        << nms.PeerSubject();
    EXPECT_EQ(nms.ReadFrame(), B({0, 0, 0, 8, 0, 0, 0, 13, 0, 0, 0, 0}));
    ASSERT_TRUE(nms.Write(Answer("admin", root.Password("admin"))));
    EXPECT_EQ(nms.ReadFrame(), B({0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 1}));
    ASSERT_TRUE(nms.Write(
        Framed(Cat({B({0, 0, 0, 0x71, 0, 0, 0, 48, 0, 0, 0, 7, 0, 0, 0, 8}), Bytes(24, 0)}))));
    // The answer: flag, result 0, the id and the two values echoed, then the driver's eight
    // parameters, each its name, its kind (0 integer, 2 text) and its value.
    EXPECT_EQ(
        nms.ReadFrame(),
        Cat({B({0, 0, 0, 224, 0, 0, 0, 0x72, 0, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 48,  0, 0, 0, 7,    0, 0, 0, 8, 0, 0, 0, 8}),
             B({0, 0, 0, 9, 'i', 'n', 't', 'e', 'r', 'f', 'a', 'c', 'e', 0,
                0, 0, 0, 0, 0,   2,   0,   0,   0,   4,   'i', 'x', 'p', '0'}),
             B({0,   0,   0, 10, 'r', 'e', 'a', 'd', '_', 'l', 'i', 'm',
                'i', 't', 0, 0,  0,   0,   0,   0,   0,   0,   0,   50}),
             B({0,   0,   0,   11, 'w', 'r', 'i', 't', 'e', '_', 'l', 'i',
                'm', 'i', 't', 0,  0,   0,   0,   0,   0,   0,   0,   50}),
             B({0,   0,   0,   11, 'r', 'e', 'a', 'd', '_', 'm', 'e', 't',
                'h', 'o', 'd', 0,  0,   0,   0,   0,   0,   0,   0,   0}),
             B({0, 0, 0, 7, 'l', '2', '_', 'm', 'o', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0}),
             B({0,   0,   0,   20,  'n', 'u', 'm', '_', 'p', 'a', 's', 'o', 'c', '_', 'r', 'x',
                '_', 'b', 'u', 'f', 'f', 'e', 'r', 's', 0,   0,   0,   0,   0,   0,   2,   0}),
             B({0, 0, 0, 3, 'm', 't', 'u', 0, 0, 0, 0, 0, 0, 0, 0x06, 0x04}),
             B({0,   0,   0,   16,  't', 'a', 'p', '_', 'm', 's', 'b', '_', 'm', 'a',
                'c', '_', 'a', 'd', 'd', 'r', 0,   0,   0,   2,   0,   0,   0,   0})}));

    // The heartbeat says healthy while the stack runs; its first beat comes
    // within one period (10 s) of the start.
    EXPECT_TRUE(talvor.WaitForFile(root.Path("/var/log/morvane/talvor.heartbeat"), "1"));
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("receive signal 15\n"));
}

// The certificate command on the console, and the certificate authority's
// hello and listing over the NMS link, against the board's own certificate.
TEST(TalvorBoot, AnswersTheX509CommandAndTheAuthoritysHelloAndListing) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();
    const uint16_t console_port = TracedPort(talvor, kConsolePortLine);
    const uint16_t tls_port = TracedPort(talvor, kTlsPortLine);
    ASSERT_NE(console_port, 0);
    ASSERT_NE(tls_port, 0);

    TelnetClient admin(root, console_port);
    ASSERT_TRUE(admin.Started());
    const std::string login = admin.LogIn("admin", root.Password("admin"), kBootPrompt);
    ASSERT_NE(login.find(kBootPrompt), std::string::npos) << login;
    EXPECT_EQ(admin.Run("x509", kBootPrompt),
              "x509\nUsage: x509 < list | clear | key_gen | csr >\n\n");
    const std::string listing =
        "local cert self-signed:\n"
        "  Subject:Morvane simulated modem 31337, Issuer:Morvane simulated modem 31337\n\n"
        "trusted cert not set\n\nuntrusted cert not set\n";
    EXPECT_EQ(admin.Run("x509 list certs", kBootPrompt), "x509 list certs\n" + listing + "\n");

    // The request passes the library's own check of its signature.
    const std::string csr = admin.Run("x509 csr print", kBootPrompt);
    const size_t begin = csr.find("-----BEGIN CERTIFICATE REQUEST-----\n");
    const std::string end = "-----END CERTIFICATE REQUEST-----\n";
    ASSERT_NE(begin, std::string::npos) << csr;
    ASSERT_NE(csr.find(end), std::string::npos) << csr;
    const std::string pem = csr.substr(begin, csr.find(end) + end.size() - begin);
    const std::string file = root.Path("/csr.pem");
    WriteText(file, pem);
    const std::string command = "openssl req -verify -noout -subject -in '" + file + "' 2>&1";
    FILE* openssl = popen(command.c_str(), "r");
    ASSERT_NE(openssl, nullptr);
    std::string said;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), openssl)) said += buffer;
    EXPECT_EQ(pclose(openssl), 0) << said;
    EXPECT_NE(said.find("verify OK"), std::string::npos) << said;
    EXPECT_NE(said.find("CN = DID_117471849"), std::string::npos) << said;

    NmsClient nms;
    ASSERT_TRUE(nms.Connect(tls_port));
    EXPECT_EQ(nms.ReadFrame(), B({0, 0, 0, 8, 0, 0, 0, 13, 0, 0, 0, 0}));
    ASSERT_TRUE(nms.Write(Answer("admin", root.Password("admin"))));
    EXPECT_EQ(nms.ReadFrame(), B({0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 1}));
    // CA_HELLO (kind 3), transaction 0x0A0B0C0D.
    ASSERT_TRUE(nms.Write(Framed(B({0, 0, 3, 0xB6, 0, 0, 0, 3, 10, 11, 12, 13, 0, 0, 0, 0}))));
    // CA_HELLO_RSP: key, certificate, self-signed (0x0B); three empty labels
    // with counter 0, the local one with serial -1.
    EXPECT_EQ(nms.ReadFrame(),
              B({0, 0,    0, 48, 0, 0, 3, 0xB6, 0, 0, 0, 4, 10,   11,   12,   13,  0, 0,
                 0, 0x0B, 0, 0,  0, 0, 0, 0,    0, 0, 0, 0, 0,    0,    0,    0,   0, 0,
                 0, 0,    0, 0,  0, 0, 0, 0,    0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // CA_LIST_CERTS (kind 7): CA_TEXT_RSP (kind 10) with the listing.
    ASSERT_TRUE(nms.Write(Framed(B({0, 0, 3, 0xB6, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 0}))));
    Bytes text = B({0, 0, 3, 0xB6, 0, 0, 0, 10, 0, 0, 0, 9, 0, 0, 0, 0});
    const uint32_t n = static_cast<uint32_t>(listing.size());
    text.insert(text.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    text.insert(text.end(), listing.begin(), listing.end());
    while (text.size() % 4) text.push_back(0);
    EXPECT_EQ(nms.ReadFrame(), Framed(text));

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// A program the running talvor starts holds standard input, output and error
// only: none of the program's sockets, connections or files, whichever way it
// is run (a program, a shell command, the console's own runner).
TEST(TalvorBoot, ProgramsItRunsHoldOnlyTheStandardDescriptors) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    struct Run {
        const char* command;
        const char* program;
        const char* logged;  // the stub's line: the program did run
    };
    const Run runs[] = {
        {"ps", "/bin/ps", "/bin/ps\n"},
        {"service sshd start", "/sbin/service", "/sbin/service 'sshd' 'start'\n"},
        {"ifconfig ixp0", "/sbin/ifconfig", "/sbin/ifconfig 'ixp0'\n"},
    };
    for (const Run& run : runs) {
        std::string error;
        ASSERT_TRUE(Morvane::Sim::AddDescriptorListingStub(root.Dir(), run.program, &error))
            << error;
    }
    // Nothing of the test's own reaches the program.
    Talvor talvor(root, {"debug"}, [] {
        for (int fd = 3; fd < 1024; ++fd) close(fd);
    });
    ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();
    const uint16_t tls_port = TracedPort(talvor, kTlsPortLine);
    ASSERT_NE(tls_port, 0);

    // Connections of both servers are open while the programs run.
    NmsClient nms;
    ASSERT_TRUE(nms.Connect(tls_port));
    EXPECT_EQ(nms.ReadFrame(), B({0, 0, 0, 8, 0, 0, 0, 13, 0, 0, 0, 0}));
    ConsoleClient console(root);
    ASSERT_TRUE(console.Connected());
    console.Send("admin\n" + root.Password("admin") + "\n");
    ASSERT_NE(console.ReadUntil(kBootPrompt).find(kBootPrompt), std::string::npos);
    // "ps" is a debug-mode command.
    console.Send("debugmode on\n");
    ASSERT_NE(console.ReadUntil(kBootPrompt).find("debug mode is on"), std::string::npos);

    for (const Run& run : runs) {
        SCOPED_TRACE(run.command);
        const std::string listed =
            root.Path(Morvane::Sim::StubDescriptorsPath(fs::path(run.program).filename().string()));
        fs::remove(listed);
        console.Send(std::string(run.command) + "\n");
        const std::string shown = console.ReadUntil(kBootPrompt);
        ASSERT_NE(shown.find(kBootPrompt), std::string::npos) << shown;
        const std::string calls = ReadText(root.Path(Morvane::Sim::kStubLog));
        EXPECT_NE(calls.find(run.logged), std::string::npos) << calls;
        const std::string listing = ReadText(listed);
        EXPECT_EQ(Morvane::Testing::ListedDescriptors(listing), (std::set<int>{0, 1, 2}))
            << listing;
    }
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// The console's "poke" and "peek" run the board's tools, which make run
// installs into the root as it is done here; on a simulated root they work
// on the root's /dev/rawio.
TEST(TalvorBoot, ConsolePokeThenPeekShowsTheValueWritten) {
    if (Morvane::Testing::UnderEmulator())
        GTEST_SKIP() << "talvor cannot start another program of this build under qemu-user";
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    for (const char* tool : {MRV_PEEK_PATH, MRV_POKE_PATH}) {
        const fs::path to = root.Path("/usr/sbin") + "/" + fs::path(tool).filename().string();
        fs::create_directories(to.parent_path());
        fs::copy_file(tool, to, fs::copy_options::overwrite_existing);
    }
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    ConsoleClient console(root);
    ASSERT_TRUE(console.Connected());
    console.Send("admin\n" + root.Password("admin") + "\n");
    ASSERT_NE(console.ReadUntil(kBootPrompt).find(kBootPrompt), std::string::npos);
    console.Send("debugmode on\n");
    ASSERT_NE(console.ReadUntil(kBootPrompt).find("debug mode is on"), std::string::npos);
    console.Send("poke -l 0x4000 0x12345678 0xCAFE\n");
    const std::string poked = console.ReadUntil(kBootPrompt);
    EXPECT_EQ(poked.find("Usage"), std::string::npos) << poked;
    console.Send("peek -t -l 0x4000 3\n");
    const std::string peeked = console.ReadUntil(kBootPrompt);
    EXPECT_NE(peeked.find("00004000: 12345678 0000CAFE 00000000\n"), std::string::npos) << peeked;
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// What the operator sets on one run is there on the next: the clock set from
// the console is saved at stop and read back at start, the flashed options and
// a changed password stay in the option file.
TEST(TalvorBoot, KeepsTheClockTheOptionsAndAChangedPasswordAcrossARestart) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    const std::string old_password = root.Password("admin");
    const std::string new_password = "Fresh-Passw0rd-42";
    const std::string state_file = root.Path("/etc/morvane/talvor/talvor_state.xml");
    ASSERT_FALSE(fs::exists(state_file));
    {
        Talvor talvor(root, {"debug"});
        ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();
        const uint16_t console_port = TracedPort(talvor, kConsolePortLine);
        ASSERT_NE(console_port, 0);
        TelnetClient admin(root, console_port);
        ASSERT_TRUE(admin.Started());
        std::string login = admin.LogIn("admin", old_password, kBootPrompt);
        ASSERT_NE(login.find(kBootPrompt), std::string::npos) << login;

        std::string date = admin.Run("date", kBootPrompt);
        EXPECT_NE(date.find("\ncurrent date: "), std::string::npos) << date;
        EXPECT_NE(date.find("most recently received timestamp: 0, "), std::string::npos) << date;
        EXPECT_NE(date.find("update heartbeat: Yes\ntime service option: immediately\n"),
                  std::string::npos)
            << date;
        const std::string refused = admin.Run("date 2000000000", kBootPrompt);
        EXPECT_NE(refused.find("usage: date\n   No arguments permitted"), std::string::npos)
            << refused;
        admin.Run("debugmode on", kBootPrompt);
        // 2033-05-18 03:33:20 UTC: on the simulated board only the program's
        // own clock moves.
        date = admin.Run("date 2000000000", kBootPrompt);
        EXPECT_NE(date.find("current date: 200000000"), std::string::npos) << date;

        EXPECT_EQ(admin.Run("options flash", kBootPrompt),
                  "options flash\nTalvorStackMgr: options written to disk successfully\n"
                  "You must reset for the changes to take effect\n");

        admin.Type("passwd");
        EXPECT_NE(admin.ReadUntil("Current password: ").find("Current password: "),
                  std::string::npos);
        admin.Type(old_password);
        EXPECT_NE(admin.ReadUntil("New password: ").find("New password: "), std::string::npos);
        admin.Type(new_password);
        EXPECT_NE(admin.ReadUntil("Retype new password: ").find("Retype new password: "),
                  std::string::npos);
        admin.Type(new_password);
        const std::string changed = admin.ReadUntil(kBootPrompt);
        EXPECT_NE(changed.find("password change successful.\n"), std::string::npos) << changed;
        // Neither password was echoed.
        EXPECT_EQ(changed.find(new_password), std::string::npos) << changed;

        talvor.Signal(SIGTERM);
        EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
        EXPECT_TRUE(talvor.Seen("Save timestamp 200000000")) << talvor.Err();
        EXPECT_TRUE(talvor.Seen("Time saved\n")) << talvor.Err();
        for (const std::string* out : {&talvor.Err(), &talvor.Out()}) {
            EXPECT_EQ(out->find(new_password), std::string::npos);
            EXPECT_EQ(out->find(old_password), std::string::npos);
        }
    }
    EXPECT_NE(ReadText(state_file).find("<utc_time>2033-05-18 03:3"), std::string::npos)
        << ReadText(state_file);
    const std::string options = ReadText(root.Option());
    EXPECT_NE(options.find("admin_password = $mrv3$"), std::string::npos) << options;
    EXPECT_NE(options.find("os_password = $1$"), std::string::npos) << options;
    EXPECT_EQ(options.find(new_password), std::string::npos);

    Talvor again(root, {"debug"});
    ASSERT_TRUE(again.WaitFor(kTlsPortLine)) << again.Err();
    EXPECT_TRUE(again.Seen("initialize system clock to ")) << again.Err();
    const uint16_t console_port = TracedPort(again, kConsolePortLine);
    {
        TelnetClient refused(root, console_port);
        ASSERT_TRUE(refused.Started());
        const std::string shown = refused.LogIn("admin", old_password, "Login incorrect\n");
        EXPECT_NE(shown.find("Login incorrect\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(kBootPrompt), std::string::npos) << shown;
    }
    TelnetClient admin(root, console_port);
    ASSERT_TRUE(admin.Started());
    const std::string login = admin.LogIn("admin", new_password, kBootPrompt);
    ASSERT_NE(login.find(kBootPrompt), std::string::npos) << login;
    const std::string date = admin.Run("date", kBootPrompt);
    EXPECT_NE(date.find("current date: 200000"), std::string::npos) << date;
    again.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(again.Wait()), 0) << again.Err();
}

// Recovery in FIPS mode is the error state.
TEST(TalvorStart, FipsModeOnATransecBoardWithoutItsRoleEndsInTheErrorStack) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    // A hub role, which model 104 cannot take.
    root.SetOption("OPTIONS_FILE", "modem_type", "Hub_Standby");
    root.SetOption("FIPS", "on", "1");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Reason to enter Error State:   fail to create modem"))
        << talvor.Err();
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Running start-up self-tests...\n"));
    EXPECT_FALSE(talvor.Seen("Fail to complete")) << talvor.Err();
    std::string status = ErrorStatus(root, root.Password("admin"));
    EXPECT_NE(status.find("FIPS mode on\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Error Status mode: fail to create modem"), std::string::npos) << status;
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    // The shell scripts belong to a start that got its role.
    std::string calls = ReadText(root.Path("/var/log/simboard/calls.log"));
    EXPECT_EQ(calls.find("Shell.sh"), std::string::npos) << calls;
}

// The boot role makes no modem control, so the TRANSEC controllers have no
// facade to reach the firmware through: a TRANSEC-capable board stops there.
TEST(TalvorRun, TransecBoardStopsWithoutItsControllers) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    UseBootRole(root);
    root.SetOption("FIPS", "on", "1");
    Talvor talvor(root, {"debug"});
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("failed to create transec_ctrl_tx\n")) << talvor.Err();
    EXPECT_FALSE(talvor.Seen("Firmware KAT")) << talvor.Err();
    std::string calls = ReadText(root.Path("/var/log/simboard/calls.log"));
    EXPECT_EQ(calls.find("Shell.sh"), std::string::npos) << calls;
}

// A LAN tool's package query, on the port the responder traced.
// The router and LAN layers of the boot stack over its console: the two router
// interfaces, the routes of the LAN VLAN and the trie that holds them, the
// ARP table, the MAC layer's counters and the device shim's queue.
TEST(TalvorBoot, AnswersTheRouterAndLanConsoles) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();
    const uint16_t console_port = TracedPort(talvor, kConsolePortLine);
    ASSERT_NE(console_port, 0);
    TelnetClient admin(root, console_port);
    ASSERT_TRUE(admin.Started());
    const std::string login = admin.LogIn("admin", root.Password("admin"), kBootPrompt);
    ASSERT_NE(login.find(kBootPrompt), std::string::npos) << login;

    EXPECT_EQ(admin.Run("ip interfaces", kBootPrompt),
              "ip interfaces\nInterface Cost State\nint0         1 Up\nixp0         1 Up\n");
    // The host route through "int0", the LAN network through the LAN layer,
    // named after its device.
    EXPECT_EQ(admin.Run("ip table", kBootPrompt),
              "ip table\n"
              "VLAN Network         Netmask         Nexthop         Interface Cost TTL Flags\n"
              "   1 192.168.77.0    255.255.255.0   0.0.0.0         ixp0         2 N/A (A+)\n"
              "   1 192.168.77.1    255.255.255.255 192.168.77.1    int0         2 N/A (A+)\n");
    EXPECT_EQ(admin.Run("ip 1 mode", kBootPrompt),
              "ip 1 mode\nVLAN table 1 uses fast (trie) algorithm\n");
    EXPECT_EQ(admin.Run("ip 1 trie sanity", kBootPrompt),
              "ip 1 trie sanity\nFastTable Sanity Check Succeed\n");
    EXPECT_EQ(admin.Run("ip lookup 192.168.77.20 192.168.77.1 10.9.9.9", kBootPrompt),
              "ip lookup 192.168.77.20 192.168.77.1 10.9.9.9\n"
              "Destination     Interface Next Hop       \n"
              "192.168.77.20   ixp0      192.168.77.20  \n"
              "192.168.77.1    int0      192.168.77.1   \n"
              "10.9.9.9        No Route!\n");
    // No host has reported a group; "eth0" is the LAN's router network with
    // its eight settings.
    EXPECT_EQ(admin.Run("igmp table", kBootPrompt),
              "igmp table\nVLAN Group           Interface TTL\n");
    EXPECT_EQ(admin.Run("igmp params eth0", kBootPrompt),
              "igmp params eth0\nigmp_leave_ignore = 0\nigmp_pollrate = 125\nigmp_timeout = 10\n"
              "igmp_verify_checksum = 1\nigmp_off = 0\nigmpv3_query_off = 0\nuse_ttl = 1\n"
              "enable_verify_down = 1\n");
    // Nothing has spoken on the LAN yet: the ARP table is empty, the device
    // shim's queue too. The multicast router's first tick, a second after the
    // start, sends one IGMPv2 and one IGMPv3 general query out of the LAN, so
    // a slow machine sees the MAC layer's two frames.
    EXPECT_EQ(admin.Run("arp table", kBootPrompt),
              "arp table\nVLAN MAC-Address       IP-Address      [TTL]\n");
    const std::string mac_stats = admin.Run("mac stats", kBootPrompt);
    EXPECT_TRUE(
        mac_stats ==
            "mac stats\nrx_norm = 0\nrx_vlan = 0\ntx_norm = 0\ntx_vlan = 0\ncurr_timestamp = 0\n" ||
        mac_stats ==
            "mac stats\nrx_norm = 0\nrx_vlan = 0\ntx_norm = 2\ntx_vlan = 0\ncurr_timestamp = 0\n")
        << mac_stats;
    EXPECT_EQ(admin.Run("eth0 queue", kBootPrompt), "eth0 queue\nqueue limit 512 current len 0\n");

    // The packet driver sits on the simulated LAN port: a broadcast frame from another station,
    // fed to the port, is received and counted. The answer to the command after it comes from
    // a later pass of the loop than the frame's.
    Morvane::Testing::SimLanPort lan(root, "ixp0");
    ASSERT_TRUE(lan.Bound());
    std::vector<uint8_t> frame(60, 0x5a);
    const uint8_t header[14] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02,
                                0x00, 0x5e, 0x10, 0x00, 0x99, 0x88, 0xb5};
    memcpy(frame.data(), header, sizeof(header));
    EXPECT_TRUE(lan.Send(frame));
    EXPECT_EQ(admin.Run("pasoc vrrp", kBootPrompt),
              "pasoc vrrp\nALLOWED VRRP ADDRESSES\nVRRP MAC RX Packets: 0\n");
    EXPECT_EQ(admin.Run("pasoc stats show rx_packets", kBootPrompt),
              "pasoc stats show rx_packets\nrx_packets = 1\n");
    EXPECT_EQ(admin.Run("pasoc stats show rx_bytes", kBootPrompt),
              "pasoc stats show rx_bytes\nrx_bytes = 60\n");
    EXPECT_EQ(admin.Run("pasoc stats show kernel_rx_drops", kBootPrompt),
              "pasoc stats show kernel_rx_drops\nkernel_rx_drops = 0\n");
    EXPECT_EQ(admin.Run("pasoc params show interface", kBootPrompt),
              "pasoc params show interface\ninterface = \"ixp0\"\n");
    // Its open raised the root's receive-buffer limit.
    EXPECT_EQ(ReadText(root.Path("/proc/sys/net/core/rmem_max")), "131071\n");
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

TEST(TalvorBoot, APackageQueryGetsTheInstalledPackageReport) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kUdpPortLine)) << talvor.Err();
    const uint16_t port = TracedPort(talvor, kUdpPortLine);
    ASSERT_NE(port, 0);

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const uint8_t query[] = {0x00, 0x00, 0x03, 0x93};  // version 0, type 915
    ASSERT_EQ(sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(sizeof query));
    uint8_t answer[2048];
    ssize_t got = -1;
    const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (got < 0 && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) got = recv(fd, answer, sizeof answer, 0);
        talvor.Pump(0);
    }
    close(fd);
    ASSERT_GE(got, 4) << talvor.Err();
    EXPECT_EQ(Bytes(answer, answer + 4), (Bytes{0x00, 0x00, 0x03, 0x92}));  // type 914
    EXPECT_LE(got, 2000);
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

TEST(TalvorRun, SecondStopSignalAborts) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    // Both signals wait while the process is stopped, so they come one right
    // after the other.
    ASSERT_TRUE(talvor.Stop());
    talvor.Signal(SIGTERM);
    talvor.Signal(SIGINT);
    talvor.Signal(SIGCONT);
    int status = talvor.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << talvor.Out();
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

TEST(TalvorRun, ServicesNamedInTheOptionsAreStarted) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    root.SetOption("SERVICES", "sshd", "1");
    root.SetOption("SERVICES", "inet", "0");
    WriteText(root.Path("/var/lib/simboard/service.rc"), "3\n");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Failed to start service: sshd\n")) << talvor.Err();
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0);
    std::string calls = ReadText(root.Path("/var/log/simboard/calls.log"));
    EXPECT_NE(calls.find("/sbin/service 'sshd' 'start'\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("'inet'"), std::string::npos) << calls;
}

TEST(TalvorStart, ErrorProfileEndsInTheErrorStack) {
    constexpr char kReason[] =
        "Trying to enter FIPS mode but this model or mode does nos support FIPS";
    Root root;
    ASSERT_TRUE(root.CreateProfile("error"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_NE(talvor.Err().find(std::string(kReason) + "\n"), std::string::npos) << talvor.Err();
    EXPECT_TRUE(talvor.Seen(std::string("Reason to enter Error State:   ") + kReason + "\n"));
    std::string status = ErrorStatus(root, root.Password("admin"));
    EXPECT_NE(status.find("talvor "), std::string::npos) << status;
    EXPECT_NE(status.find("FIPS mode on\n"), std::string::npos) << status;
    EXPECT_NE(status.find(std::string("Error Status mode: ") + kReason), std::string::npos)
        << status;
    const std::string beat = root.Path("/var/log/morvane/talvor.heartbeat");
    EXPECT_TRUE(fs::exists(beat));
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    EXPECT_FALSE(fs::exists(beat));
}

TEST(TalvorStart, ChangedByteOfASignedFileFailsTheSelfTest) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    const std::string image = root.Path(Morvane::Sim::kSimSignedImage);
    std::string bytes = ReadText(image);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x01;
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_NE(talvor.Err().find("Fail to complete startup self test: Bad Signature for "),
              std::string::npos)
        << talvor.Err();
    EXPECT_TRUE(
        talvor.Seen("Reason to enter Error State:   Fail to complete Startup Self Tests\n"));
    std::string status = ErrorStatus(root, root.Password("admin"));
    EXPECT_NE(status.find("Error Status mode: Fail to complete Startup Self Tests"),
              std::string::npos)
        << status;
    talvor.Signal(SIGINT);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
}

TEST(TalvorStart, FailedSelfTestEntersTheErrorStack) {
    // A TRANSEC-capable board runs the self-test whatever the FIPS mode; this
    // root has no packages to check.
    Root root;
    ASSERT_TRUE(root.Create(104));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(
        talvor.WaitFor("Reason to enter Error State:   Fail to complete Startup Self Tests\n"))
        << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Running start-up self-tests...\n"));
    EXPECT_NE(talvor.Err().find("Fail to complete startup self test: "), std::string::npos);
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    talvor.Signal(SIGSTOP);
    talvor.Signal(SIGTERM);
    talvor.Signal(SIGINT);
    talvor.Signal(SIGCONT);
    int status = talvor.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

// ---- Checkpoint, extras ----

constexpr char kCheckpoint[] = "/etc/morvane/certs_sha512/keyroll_checkpoint";

TEST(TalvorStart, CheckpointOutsideFipsModeIsRemovedAndTheStartGoesOn) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    WriteText(root.Path(kCheckpoint), "sealed key");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_FALSE(fs::exists(root.Path(kCheckpoint)));
    EXPECT_TRUE(talvor.Seen("ACC key file was not found"));
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0);
}

TEST(TalvorStart, BrokenCryptoModesEndInTheErrorStack) {
    constexpr char kNoFips[] =
        "Trying to enter FIPS mode but this model or mode does nos support FIPS";
    struct Case {
        int model;
        const char* enc_flag;  // null: none
        bool checkpoint;
        const char* traced;  // null: nothing
        const char* reason;
    };
    const Case cases[] = {
        {133, nullptr, false, nullptr, kNoFips},
        {104, "0", true, "InTransecMode = No\n", "Remote can only be in TRANSEC and FIPS mode"},
        {133, "1", true, "InTransecMode = Yes\n", kNoFips},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Root root;
        ASSERT_TRUE(root.Create(c.model));
        AddPasswords(root);
        root.SetOption("FIPS", "on", "1");
        if (c.enc_flag) root.SetOption("TRANSEC", "enc_flag", c.enc_flag);
        if (c.checkpoint) WriteText(root.Path(kCheckpoint), "sealed key");
        Talvor talvor(root, {"debug"});
        ASSERT_TRUE(talvor.WaitFor(std::string("Reason to enter Error State:   ") + c.reason))
            << talvor.Err();
        ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
        if (c.traced) {
            EXPECT_TRUE(talvor.Seen(c.traced)) << talvor.Err();
        }
        if (std::string(c.reason) == kNoFips) {
            EXPECT_NE(talvor.Err().find(std::string(kNoFips) + "\n"), std::string::npos);
        }

        // Once the console answers, the error stack's loop runs.
        std::string status = ErrorStatus(root);
        EXPECT_NE(status.find("talvor "), std::string::npos) << status;
        EXPECT_NE(status.find("FIPS mode on\n"), std::string::npos) << status;
        EXPECT_NE(status.find(std::string("Error Status mode: ") + c.reason), std::string::npos)
            << status;
        // The heartbeat never says healthy in the error state.
        const std::string beat = root.Path("/var/log/morvane/talvor.heartbeat");
        EXPECT_TRUE(fs::exists(beat));
        EXPECT_EQ(ReadText(beat).find('1'), std::string::npos);

        talvor.Signal(SIGTERM);
        EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
        EXPECT_FALSE(fs::exists(beat));
        // The checkpoint goes with the error state.
        EXPECT_FALSE(fs::exists(root.Path(kCheckpoint)));
    }
}

TEST(TalvorStart, ExtrasKeyAsksForRecoveryOnce) {
    Root root;
    ASSERT_TRUE(root.Create(kPlainModel));
    const std::string extras = root.Path("/etc/morvane/talvor/talvor_extras.opt");
    WriteText(extras, "[OPTIONS_FILE]\ngo_error_stack_SI_invalid = 1\nother = 2\n");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kRecoveryRefused)) << talvor.Err();
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Recovery Mode Enterred\n"));
    EXPECT_TRUE(talvor.Seen("InTransecMode = No\n"));
    std::string saved = ReadText(extras);
    EXPECT_NE(saved.find("go_error_stack_SI_invalid = 0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("other = 2"), std::string::npos) << saved;
}

TEST(TalvorStart, RecoveryIsRefusedInTransecMode) {
    Root root;
    ASSERT_TRUE(root.Create(kPlainModel));
    AddPasswords(root);
    root.SetOption("TRANSEC", "enc_flag", "1");
    Talvor talvor(root, {"Recovery", "DEBUG"});
    ASSERT_TRUE(talvor.WaitFor("Reason to enter Error State:   Start talvor in recovery stack\n"))
        << talvor.Err();
    EXPECT_TRUE(talvor.Seen("InTransecMode = Yes\n"));
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    std::string status = ErrorStatus(root);
    EXPECT_NE(status.find("Not in FIPS mode\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Error Status mode: Start talvor in recovery stack"), std::string::npos)
        << status;
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
}

}  // namespace
