// The UDP query responder of a boot stack, over real UDP on loopback, with the
// stack's manual clock driving its response timer.
#include "stack/services/udp_query_responder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "messages/package_report/package_report_messages.h"
#include "messages/testing/message_test_support.h"
#include "pki/certified/certified_messages.h"
#include "pki/rsa/rsa_if.h"
#include "pki/testing/test_ca.h"
#include "stack/manager/manager_test_fixture.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Testing::Bytes;
using Testing::ManagerTest;
using Testing::TraceCapture;
using R = TalvorUdpQueryResponder;

// In hex this is 0x6553F100, the four bytes that the version 1 timestamp row further down carries
// as its low word.
constexpr int64_t kNow = 1700000000;
const Bytes kQuery = {0x00, 0x00, 0x03, 0x93};  // version 0, type 915

// A timestamp message as it travels outside FIPS mode: header, 8-byte time.
Bytes PlainTimestamp(uint32_t high, uint32_t low) {
    // The type is 0x35 = 53 under version 0. The time is passed as two 32-bit halves so that a
    // test can set the high one, which an ordinary time leaves at 0.
    Bytes bytes = {0x00, 0x00, 0x00, 0x35};
    Testing::PutWords(&bytes, {high, low});
    return bytes;
}

// What the responder and the stack traced: the loop's own note that a
// handler joined it left out.
std::vector<std::string> Said(const TraceCapture& trace) {
    std::vector<std::string> said;
    // rfind from position 0 can match only at the very start, so a text that merely mentions the
    // loop later on is kept.
    for (const std::string& text : trace.texts())
        if (text.rfind("EventLoop::", 0) != 0) said.push_back(text);
    return said;
}
std::string SaidText(const TraceCapture& trace) {
    std::string all;
    for (const std::string& text : Said(trace)) all += text;
    return all;
}

// A UDP socket of the test on 127.0.0.1.
class Peer {
  public:
    // sin_port stays 0 from the value-initialisation, so the kernel picks a free port. Two peers
    // in one test therefore have different source addresses, and the responder's choice of whom to
    // answer can be seen.
    Peer() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~Peer() { close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void Send(const Bytes& bytes, uint16_t port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        // A fatal assertion returns only from the function it stands in, which must return void.
        // The calling test goes on after a failed send.
        ASSERT_EQ(sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next datagram within ms; empty when none came.
    Bytes Receive(int ms) const {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return {};
        // Twice the 2000 bytes the tests allow for a report, so one somewhat over the limit would
        // arrive at its real size and not be cut down to a passing one.
        Bytes bytes(4096);
        const ssize_t got = recv(m_fd, bytes.data(), bytes.size(), 0);
        // A failed recv and a datagram without bytes both come back empty, just like a timeout.
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }

  private:
    int m_fd = -1;
};

class ResponderTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The base SetUp has to come first, as the clock and the paths are the fixture's. The
        // calls made on classes and free functions reset state shared by the whole process, which
        // an earlier test may have changed.
        m_clock.SetTime(kNow, 0);
        TalvorStackMgr::ResetLastSavedTime();
        ResetFipsDefaults();
        CertifiedMessage::SetSignerCheckForTest(nullptr);
        WritePackages({{"alpha", "1.2.3\n"}, {"beta", "4.5\n"}});
    }
    void TearDown() override {
        // An applied time is saved, and the save copies the state file on a
        // thread of its own: it must not outlive the root.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The deadline is in real time because the manual clock stands still unless a test moves
        // it. If it passes, the loop ends and the expectation below reports the copy still
        // running.
        while (TalvorStackMgr::StatusFileIO::CopiesRunning() != 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(TalvorStackMgr::StatusFileIO::CopiesRunning(), 0u);
        CertifiedMessage::SetSignerCheckForTest(nullptr);
        ResetFipsDefaults();
        ManagerTest::TearDown();
    }

    // Calling it again replaces the list but leaves the directories of earlier packages on disk.
    // The oversize test counts on the list alone deciding what is reported.
    void WritePackages(const std::vector<std::pair<std::string, std::string>>& packages) {
        std::string list;
        for (const auto& [name, version] : packages) {
            list += name + "\n";
            fs::create_directories(Path("/pkg/" + name));
            Testing::Put(Path("/pkg/" + name + "/version"), version);
        }
        Testing::Put(Path("/pkg/pkgList"), list);
    }

    // The stack's responder, reloaded from the options' UDP_MNC group.
    R& Responder(const std::string& group = "listen_sockaddr = INET;127.0.0.1;0\n") {
        R& responder = Stack().m_udp_query_handler;
        // Starting from empty options keeps anything parsed by an earlier call out of this group.
        m_group_options = Options();
        EXPECT_TRUE(m_group_options.Parse(("[UDP_MNC]\n" + group).c_str(), false));
        EXPECT_TRUE(responder.Reload(m_group_options.FindGroup("UDP_MNC")));
        // The default group asks for port 0, which lets the kernel choose, so the number to send
        // to is known only from the bound socket.
        EXPECT_NE(responder.BoundPort(), 0);
        return responder;
    }

    // Loop passes (each at most 100 ms) until done; false when it never was.
    static bool RunUntil(const std::function<bool()>& done) {
        // The condition is tested before each pass and once more at the end, so it must be free of
        // side effects, and one that already holds runs no pass. The bound is 100 passes of 100
        // ms, about 10 seconds.
        for (int pass = 0; pass < 100 && !done(); ++pass) GlobalEventLoop().RunPass();
        return done();
    }
    // Sends, and runs the loop until the responder has read the datagram
    // (on loopback it is queued by the time sendto returns).
    void Deliver(const Peer& peer, const Bytes& bytes) {
        R& r = Stack().m_udp_query_handler;
        peer.Send(bytes, r.BoundPort());
        // For a UDP socket FIONREAD gives the size of the next waiting datagram, or 0 when there
        // is none. A datagram without bytes would look like an empty queue, so this helper suits
        // only non-empty ones.
        ASSERT_TRUE(RunUntil([&r]() {
            int waiting = -1;
            return ioctl(r.Fd(), FIONREAD, &waiting) == 0 && waiting == 0;
        }));
    }
    // Whole seconds only: the few hundred milliseconds a test advances can be lost in the result.
    int64_t ClockNow() {
        timeval now{};
        GetWallClock(&now);
        return now.tv_sec;
    }
    // The clock has to move before the expired timers are run, or a timer due at the new time
    // would not fire. Expiry happens inside this call; tests that expect a datagram then run the
    // loop until the send queue is empty.
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        Stack().RunExpired();
    }

    Options m_group_options;
};

// ---- Construction and reload ----

TEST(UdpQueryResponder, StartsClosedWithItsDefaultsAndTimestampsAccepted) {
    R responder("TalvorStackMgr.TalvorUdpQueryResponder");
    EXPECT_STREQ(responder.Name().c_str(), "TalvorStackMgr.TalvorUdpQueryResponder");
    EXPECT_STREQ(responder.m_response_timer.GetName(), "TalvorUdpQueryResponder");
    // This test uses no fixture, so it sees the built-in address. In the fixture's tests a
    // responder falls back to loopback with port 0 instead.
    EXPECT_STREQ(responder.m_params.GetValue("listen_sockaddr").AsString(), "INET;0.0.0.0;1492");
    EXPECT_EQ(responder.m_params.GetInt("response_time"), 250);
    for (const char* counter : {"rx_requests", "rx_errors", "tx_responses"})
        EXPECT_EQ(responder.m_stats.GetInt(counter), 0) << counter;
    EXPECT_FALSE(responder.IsOpen());
    EXPECT_TRUE(responder.AcceptsTimestamps());
    EXPECT_EQ(responder.BoundPort(), 0);
    responder.SetAcceptTimestamps(false);
    EXPECT_FALSE(responder.AcceptsTimestamps());
}

TEST_F(ResponderTest, ReloadKeepsTheSocketUnlessAParameterChanges) {
    // The capture starts before the responder is opened, so that its listening line is counted.
    TraceCapture trace;
    R& r = Responder();
    ASSERT_TRUE(r.IsOpen());
    EXPECT_EQ(Stack().m_udp_query_handler.TimerManager(), &Stack());
    EXPECT_EQ(r.m_retry_timer.GetManager(), &Stack());
    const std::string listening =
        "TalvorUdpQueryResponder listening on UDP port " + std::to_string(r.BoundPort()) + "\n";
    EXPECT_EQ(Testing::CountOf(trace.text(), listening), 1u) << trace.tagged();

    // The same values, given or by default, keep the socket and its port.
    const uint16_t port = r.BoundPort();
    Options same;
    ASSERT_TRUE(
        same.Parse("[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;0\nresponse_time = 250\n", false));
    EXPECT_TRUE(r.Reload(same.FindGroup("UDP_MNC")));
    EXPECT_TRUE(r.Reload(nullptr));  // the test default is the same address
    EXPECT_EQ(r.BoundPort(), port);
    // Still the one line from the first opening, so neither reload reopened the socket.
    EXPECT_EQ(Testing::CountOf(trace.text(), "listening on UDP port"), 1u) << trace.tagged();

    // A changed response time reopens it.
    Options slower;
    // Only response_time is given, and the address falls back to the same default, so 250 against
    // 400 is the sole difference. Since port 0 may give any port again, reopening is proved by a
    // second listening line and not by the port.
    ASSERT_TRUE(slower.Parse("[UDP_MNC]\nresponse_time = 400\n", false));
    EXPECT_TRUE(r.Reload(slower.FindGroup("UDP_MNC")));
    EXPECT_EQ(r.m_params.GetInt(R::kResponseTime), 400);
    EXPECT_EQ(Testing::CountOf(trace.text(), "TalvorUdpQueryResponder listening on UDP port "), 2u);

    // An address that cannot be opened leaves it closed; the next good one opens.
    Options bad;
    ASSERT_TRUE(bad.Parse("[UDP_MNC]\nlisten_sockaddr = INET;300.0.0.1;0\n", false));
    EXPECT_FALSE(r.Reload(bad.FindGroup("UDP_MNC")));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.BoundPort(), 0);
    // Closed, even unchanged parameters open it again.
    EXPECT_FALSE(r.Reload(bad.FindGroup("UDP_MNC")));
    EXPECT_TRUE(r.Reload(nullptr));
    EXPECT_TRUE(r.IsOpen());
    // A null group means every default, so the 400 set earlier does not linger.
    EXPECT_EQ(r.m_params.GetInt(R::kResponseTime), 250);
}

// ---- Queries ----

TEST_F(ResponderTest, OneAnswerToTheLastOfTwoQueriesAfterTheResponseTime) {
    R& r = Responder();
    Peer first;
    Peer second;
    // On the manual clock the first query comes at 0 ms and the second at 100 ms. The second
    // restarts the timer, which is then due at 350 ms: the advance by 249 reaches 349 and the last
    // 1 fires it. Counted from the first query it would have fired at 250.
    Deliver(first, kQuery);
    Advance(100);
    Deliver(second, kQuery);
    EXPECT_EQ(r.m_stats.GetInt(R::kRxRequests), 2);

    // 250 ms after the second query, not after the first.
    Advance(249);
    // An answer queued too early would be sent here, so the empty Receive that follows means there
    // was none, not that one was still waiting.
    ASSERT_TRUE(RunUntil([&r]() { return r.QueueDepth() == 0; }));
    EXPECT_EQ(r.m_stats.GetInt(R::kTxResponses), 0);
    EXPECT_TRUE(second.Receive(0).empty());
    Advance(1);
    EXPECT_EQ(r.m_stats.GetInt(R::kTxResponses), 1);
    ASSERT_TRUE(RunUntil([&r]() { return r.QueueDepth() == 0; }));

    // This wait is in real time and does not move the manual clock.
    const Bytes answer = second.Receive(5000);
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), (Bytes{0x00, 0x00, 0x03, 0x92}));
    EXPECT_LE(answer.size(), 2000u);
    InstalledPackageReportMessage report(answer.data(), static_cast<uint32_t>(answer.size()));
    ASSERT_TRUE(report.IsDecoded());
    // Collected in a map so that the order of packages in the report does not matter. The version
    // files end in a newline, which the reported versions do not have.
    std::map<std::string, std::string> packages;
    for (const auto& [name, version] : report.GetPackages())
        packages[name.c_str()] = version.c_str();
    const std::map<std::string, std::string> expected = {{"alpha", "1.2.3"}, {"beta", "4.5"}};
    EXPECT_EQ(packages, expected);
    EXPECT_TRUE(first.Receive(0).empty());
    // Nothing more follows.
    Advance(1000);
    // Four more response times pass without a second report: the timer does not rearm itself, and
    // a new query is needed.
    EXPECT_EQ(r.m_stats.GetInt(R::kTxResponses), 1);
    EXPECT_EQ(r.m_stats.GetInt(R::kRxErrors), 0);
}

TEST_F(ResponderTest, OtherDatagramsAreCountedAsErrorsAndStartNothing) {
    R& r = Responder();
    Peer peer;
    // The header is a 16-bit version followed by a 16-bit type, and both must match. 0x00010393 is
    // type 915 under version 1, while 0x03930000 is type 0 under version 915. Type 0x0392 = 914 is
    // the responder's own report, which it does not take as input.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"one byte", {0x00}},
        {"three bytes of a query", {0x00, 0x00, 0x03}},
        {"a query of version 1", {0x00, 0x01, 0x03, 0x93}},
        {"a report", {0x00, 0x00, 0x03, 0x92, 0x00, 0x00, 0x00, 0x00}},
        {"a timestamp of version 1", {0x00, 0x01, 0x00, 0x35, 0, 0, 0, 0, 0x65, 0x53, 0xF1, 0x00}},
        {"type 915 in the version half", {0x03, 0x93, 0x00, 0x00}},
    };
    int errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Deliver(peer, c.bytes);
        // The expected count grows by one per row, so a datagram counted twice or not at all fails
        // on its own row.
        EXPECT_EQ(r.m_stats.GetInt(R::kRxErrors), ++errors);
    }
    r.OnReceive(nullptr);
    EXPECT_EQ(r.m_stats.GetInt(R::kRxErrors), ++errors);
    EXPECT_EQ(r.m_stats.GetInt(R::kRxRequests), 0);
    // Only a query arms the timer, so an idle one shows that no row was taken for a query.
    EXPECT_FALSE(r.m_response_timer.IsActive());
    EXPECT_EQ(ClockNow(), kNow);
    // The socket stays open and still answers.
    Deliver(peer, Bytes{0x00, 0x00, 0x03, 0x93, 0xAA});  // what follows the header is not read
    EXPECT_EQ(r.m_stats.GetInt(R::kRxRequests), 1);
}

TEST_F(ResponderTest, AReportOver2000BytesIsNeverSent) {
    // Names of random letters: the compressed report stays large.
    std::mt19937 random(27);
    // The seed is fixed, so each run builds the same packages. The names alone come to 60 × 40 =
    // 2400 letters before compression.
    std::vector<std::pair<std::string, std::string>> packages;
    for (int i = 0; i < 60; ++i) {
        std::string name;
        for (int c = 0; c < 40; ++c) name += static_cast<char>('a' + random() % 26);
        packages.emplace_back(name, std::to_string(random()) + "\n");
    }
    WritePackages(packages);
    {
        // Confirms the premise on a separate report: if the encoded form fitted into 2000 bytes,
        // the silence checked below would prove nothing.
        InstalledPackageReportMessage report;
        report.ScanInstalledPackageInformation();
        ASSERT_EQ(report.GetPackages().size(), 60u);
        EXPECT_GT(Testing::Encoded(report).size(), 2000u);
    }
    R& r = Responder();
    Peer peer;
    Deliver(peer, kQuery);
    Advance(250);
    // The timer has already expired, so the missing answer is a report given up, not one still to
    // come.
    EXPECT_FALSE(r.m_response_timer.IsActive());
    EXPECT_EQ(r.QueueDepth(), 0);
    EXPECT_EQ(r.m_stats.GetInt(R::kTxResponses), 0);
    EXPECT_TRUE(peer.Receive(0).empty());

    // Back under the limit, the next query is answered.
    WritePackages({{"alpha", "1\n"}});
    // The dropped report is not tried again by itself; it takes this query to arm the timer anew.
    Deliver(peer, kQuery);
    Advance(250);
    ASSERT_TRUE(RunUntil([&r]() { return r.QueueDepth() == 0; }));
    EXPECT_EQ(r.m_stats.GetInt(R::kTxResponses), 1);
    EXPECT_FALSE(peer.Receive(5000).empty());
}

// ---- Timestamps ----

// Outside FIPS mode the hub sends its time unsigned and every check passes.
TEST_F(ResponderTest, APlainTimestampSetsTheClockOnlyWhenTenSecondsOrMoreAway) {
    R& r = Responder();
    Peer hub;
    TraceCapture trace;
    const uint32_t now = static_cast<uint32_t>(kNow);
    // All four lie under kMinTimeShift = 10, on either side of the clock.
    for (uint32_t near : {now + 5, now - 5, now + 9, now - 9}) {
        Deliver(hub, PlainTimestamp(0, near));
        EXPECT_EQ(ClockNow(), kNow) << near;
    }
    // A time that is too near is not recorded as the last timestamp either.
    EXPECT_EQ(Stack().m_last_timestamp, 0);

    Deliver(hub, PlainTimestamp(0, now + 60));
    EXPECT_EQ(ClockNow(), kNow + 60);
    EXPECT_EQ(Stack().m_last_timestamp, kNow + 60);
    // Ten seconds back is far enough.
    Deliver(hub, PlainTimestamp(0, now + 50));
    // The clock stood at kNow + 60, so the shift is exactly 10: the limit itself counts as far
    // enough, and the clock may go backwards.
    EXPECT_EQ(ClockNow(), kNow + 50);
    // Times that were merely too near are passed over silently and not reported as invalid.
    EXPECT_EQ(Testing::CountOf(trace.text(), "timestamp msg is not valid"), 0u) << trace.tagged();
    EXPECT_EQ(r.m_stats.GetInt(R::kRxErrors), 0);
    EXPECT_EQ(r.m_stats.GetInt(R::kRxRequests), 0);
}

TEST_F(ResponderTest, TimestampsOutOfRangeOrCutShortAreTracedAndChangeNothing) {
    Responder();
    Peer hub;
    // The trace prints the low half alone: with the high half at 1 the text still says 1700000060,
    // and the 64-bit value -16 shows as 4294967280. 0x7FFFFFFF is itself refused. The last two
    // rows carry 0 and 5 of the 8 time bytes.
    const struct {
        const char* what;
        Bytes bytes;
        std::string text;
    } cases[] = {
        {"high half set", PlainTimestamp(1, 1700000060),
         "timestamp msg is not valid: timestamp in msg is (1700000060)\n"},
        {"at 0x7FFFFFFF", PlainTimestamp(0, 0x7FFFFFFFu),
         "timestamp msg is not valid: timestamp in msg is (2147483647)\n"},
        {"negative", PlainTimestamp(0xFFFFFFFFu, 0xFFFFFFF0u),
         "timestamp msg is not valid: timestamp in msg is (4294967280)\n"},
        {"no time", {0x00, 0x00, 0x00, 0x35}, "Failed to decode TimestampMsg\n"},
        {"half a time",
         {0x00, 0x00, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x65},
         "Failed to decode TimestampMsg\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so the exact comparison sees the text of this datagram only.
        TraceCapture trace;
        Deliver(hub, c.bytes);
        EXPECT_EQ(SaidText(trace), c.text);
        EXPECT_EQ(ClockNow(), kNow);
    }
    // A refused timestamp is traced but not counted, since its type was one the responder handles.
    EXPECT_EQ(Stack().m_udp_query_handler.m_stats.GetInt(R::kRxErrors), 0);
}

TEST_F(ResponderTest, WithTimestampsSwitchedOffTheyAreErrors) {
    R& r = Responder();
    r.SetAcceptTimestamps(false);
    Peer hub;
    Deliver(hub, PlainTimestamp(0, static_cast<uint32_t>(kNow + 60)));
    EXPECT_EQ(r.m_stats.GetInt(R::kRxErrors), 1);
    EXPECT_EQ(ClockNow(), kNow);
    EXPECT_EQ(Stack().m_last_timestamp, 0);
}

// Without a stack manager over its timer, a valid time has nowhere to go.
TEST_F(ResponderTest, WithoutAStackManagerTheTimeIsTracedAndDropped) {
    struct Plain : Timer::Manager {
        Plain() : Timer::Manager("plain", 0) {}
        bool OnNextChanged() override { return true; }
    } plain;
    R& r = Responder();
    r.SetTimerManager(&plain);
    TraceCapture trace;
    Peer hub;
    Deliver(hub, PlainTimestamp(0, static_cast<uint32_t>(kNow + 60)));
    EXPECT_EQ(SaidText(trace), "Failed to get talvor stack manager\n");
    EXPECT_EQ(ClockNow(), kNow);
    // The responder belongs to the stack and outlives this test body, while plain is a local. The
    // stack must be its manager again before plain is destroyed.
    r.SetTimerManager(&Stack());
}

// The hub's signing leaf of a test CA, and the chain check that accepts it alone.
struct HubSigner {
    // Members are initialised in the order declared: the leaf needs the CA, and the certificate
    // needs the leaf.
    Testing::TestCa ca;
    Testing::X509Ptr leaf = ca.IssueLeaf({});
    Certificate certificate{leaf.get()};
    RsaIf key;
    HubSigner() {
        EVP_PKEY* pair = Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2);
        // The added reference is the one handed over to the key, so the pair from TestKey keeps
        // its own.
        EVP_PKEY_up_ref(pair);
        EXPECT_TRUE(key.AdoptKey(pair));
    }
};
HubSigner& Hub() {
    // Built on first use and never deleted, so the signer check can use it at any point in the
    // run.
    static HubSigner* signer = new HubSigner;
    return *signer;
}
bool AcceptsTheHubAlone(const Certificate& certificate, uint32_t, string*, string*) {
    return certificate == Hub().certificate;
}

Bytes Signed(uint32_t time) {
    // The fields must be final before signing, because the signature covers the time.
    TimestampMsg stamp(TimestampMsg::kType, 0, time);
    EXPECT_TRUE(stamp.Sign(&Hub().key, Hub().certificate));
    return Testing::Encoded(stamp);
}

TEST_F(ResponderTest, InFipsModeOnlyATimeTheHubSignedIsApplied) {
    R& r = Responder();
    // Both this mode and the signer check hold for the whole process; TearDown puts them back.
    SetFipsMode(true);
    CertifiedMessage::SetSignerCheckForTest(&AcceptsTheHubAlone);
    Peer hub;
    const uint32_t now = static_cast<uint32_t>(kNow);

    TraceCapture trace;
    Deliver(hub, Signed(now + 5));
    EXPECT_EQ(ClockNow(), kNow);

    // Unsigned, or signed over another time: traced, and the clock stays.
    Deliver(hub, PlainTimestamp(0, now + 60));
    // The last byte of now + 60 is 0x3C, and flipping its lowest bit gives 0x3D, so the message
    // now says now + 61. That is the time expected in the trace.
    Bytes forged = Signed(now + 60);
    forged.back() ^= 0x01;  // the time is the last field
    Deliver(hub, forged);
    EXPECT_EQ(ClockNow(), kNow);
    const std::vector<std::string> texts = Said(trace);
    // Checking the signature may trace lines of its own in between, so only the first and the last
    // text are compared.
    ASSERT_GE(texts.size(), 2u) << trace.tagged();
    EXPECT_EQ(texts.front(), "Failed to decode TimestampMsg\n");
    EXPECT_EQ(texts.back(), "timestamp msg is not valid: timestamp in msg is (" +
                                std::to_string(now + 61) + ")\n");

    // The same time with its signature intact is applied, so the refusal above came from the
    // changed byte.
    Deliver(hub, Signed(now + 60));
    EXPECT_EQ(ClockNow(), kNow + 60);
    EXPECT_EQ(Stack().m_last_timestamp, kNow + 60);
    EXPECT_EQ(r.m_stats.GetInt(R::kRxErrors), 0);
}

}  // namespace
}  // namespace Morvane
