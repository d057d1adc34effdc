/*
 * Runs the report senders over real UDP sockets on the loopback address and compares whole
 * datagrams, trace lines and console answers. Expected bytes are put together by hand from words
 * and strings instead of by the encoder, so a change of the wire layout fails here. The NMS and
 * NRD senders are process-wide, so the fixture opens and enables the event sender before each test
 * and clears both afterwards. The event port is not reset by that, which is why tests that add a
 * peer set the port first.
 */
#include "mgmt/nms_report.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "messages/events/events_messages.h"
#include "messages/session/session_messages.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian, as XDR wants it: 0x01020304 becomes the bytes 1, 2, 3, 4.
Bytes Word(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// An XDR string is a length word, the characters and zeros up to a multiple of four. "options
// saved" has 13 characters, so it takes 4 + 13 + 3 = 20 bytes, and the length word still says 13.
Bytes XdrString(const std::string& text) {
    Bytes out = Word(uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4) out.push_back(0);
    return out;
}

// A UDP receiver on 127.0.0.1 at a port the kernel picks.
class Receiver : public Morvane::Testing::LoopbackUdpReceiver {
  public:
    std::string Text() const { return "INET;127.0.0.1;" + std::to_string(m_port); }
    // The next datagram, running the global loop's passes meanwhile; empty
    // when none came within the bound.
    Bytes Next(int passes = 50) {
        // Each turn looks for a datagram first and then runs the loop, because a sender that
        // queues its datagrams writes them only from a loop pass.
        for (int i = 0; i < passes; ++i) {
            if (std::optional<Bytes> got = Receive(0)) return *got;
            GlobalEventLoop().RunPass();
        }
        return {};
    }
};

timeval FixedClock() { return timeval{1000, 2500}; }

class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GetGlobalParamTable().ResetAll();
        SetEventClock(&FixedClock);
        // A test that switched reports off would otherwise leave them off for the next one.
        GetNmsReport().SetEnabled(true);
        ASSERT_TRUE(GetNmsReport().Reload(nullptr));
    }
    void TearDown() override {
        // The hooks go first, so nothing traced during the shutdown becomes a report. This also
        // covers a test that a failed ASSERT ended with its hooks still in place.
        RemoveTraceReportHooks();
        ShutdownReportSenders();
        SetEventClock(nullptr);
        GetGlobalParamTable().ResetAll();
    }
};

TEST_F(ReportTest, MultiSendEncodesOnceForEveryDestinationListedOnce) {
    Testing::TraceCapture trace;
    MultiSendMessage sender("test");
    ASSERT_TRUE(sender.Open());
    Receiver a, b;
    EXPECT_TRUE(sender.AddClient(string(a.Text().c_str())));
    // The repeated address is accepted but not stored again, hence two clients after three calls.
    EXPECT_TRUE(sender.AddClient(string(a.Text().c_str())));
    EXPECT_TRUE(sender.AddClient(string(b.Text().c_str())));
    EXPECT_EQ(sender.ClientCount(), 2u);
    EXPECT_FALSE(sender.AddClient(string("INET;not-an-address;1")));
    // Level -1 stands for a plain trace line, one without a level.
    EXPECT_TRUE(trace.Has(-1,
                          "MultiSendMessage,test::AddClient - Fail to parse address "
                          "INET;not-an-address;1\n"))
        << trace.tagged();

    SecureStatusMsg message(true);
    ASSERT_TRUE(sender.SendData(message));
    // Type word and flag, without a length word in front: 8 bytes, the number the trace below
    // shows.
    const Bytes expected = Cat({Word(16), Word(1)});
    EXPECT_EQ(a.Next(), expected);
    EXPECT_EQ(b.Next(), expected);
    EXPECT_EQ(Testing::CountOf(trace.text(), "MultiSendMessage.test::SendData to "), 2u);
    for (const Receiver* r : {&a, &b})
        EXPECT_TRUE(trace.Has(5, "MultiSendMessage.test::SendData to 127.0.0.1:" +
                                     std::to_string(r->m_port) + " returns 8\n"))
            << trace.tagged();

    EXPECT_TRUE(sender.HasClient(string(b.Text().c_str())));
    EXPECT_TRUE(sender.RemoveClient(string(b.Text().c_str())));
    EXPECT_FALSE(sender.HasClient(string(b.Text().c_str())));
    EXPECT_FALSE(sender.RemoveClient(string(b.Text().c_str())));

    // Over the datagram limit nothing goes.
    EventMsg big;
    // The text alone fills the 3000 bytes allowed; with the six words before it the event would
    // need 3024.
    big.SetText(std::string(3000, 'x'));
    EXPECT_FALSE(sender.SendData(big));
    // Five passes are enough where nothing is expected, and keep the test short.
    EXPECT_TRUE(a.Next(5).empty());
}

TEST_F(ReportTest, NrdReportSendsToItsServerWithBroadcastAllowed) {
    Receiver nrd;
    ASSERT_TRUE(GetNrdReport().init("127.0.0.1", nrd.m_port));
    int broadcast = 0;
    socklen_t len = sizeof(broadcast);
    ASSERT_EQ(getsockopt(GetNrdReport().Fd(), SOL_SOCKET, SO_BROADCAST, &broadcast, &len), 0);
    EXPECT_EQ(broadcast, 1);
    SecureStatusMsg message(false);
    ASSERT_TRUE(SendNrdReport(message));
    EXPECT_EQ(nrd.Next(), Cat({Word(16), Word(0)}));
    // The event sender takes the NRD port while the NRD sender is set up...
    ASSERT_TRUE(GetNmsReport().Reload(nullptr));
    EXPECT_EQ(GetNmsReport().EventPort(), nrd.m_port);
    // ...and not once it is shut down: events then go where they were told.
    ShutdownReportSenders();
    EXPECT_EQ(GetNrdReport().Port(), 0);
    GetNmsReport().SetEventPort(2859);
    ASSERT_TRUE(GetNmsReport().Reload(nullptr));
    EXPECT_EQ(GetNmsReport().EventPort(), 2859);
}

TEST_F(ReportTest, EventReporterFillsTheEventAndHonoursOff) {
    Receiver nms;
    NmsReport& report = GetNmsReport();
    report.SetEventPort(nms.m_port);
    ASSERT_TRUE(report.AddPeer(0x7F000001));
    EXPECT_TRUE(report.HasPeer(0x7F000001));

    // The call takes category 11 before level 3, while the datagram carries the severity before
    // the category.
    ASSERT_TRUE(EventReporter::Report(11, 3, 0x01020304, "options %s", "saved"));
    // Time: 1000 s and 2500 us read as 1000002 ms.
    const Bytes expected = Cat(
        {Word(30), Word(3), Word(11), Word(0x01020304), Word(1000002), XdrString("options saved")});
    EXPECT_EQ(nms.Next(), expected);

    // Returns false without sending, so the next datagram to arrive is the long one below.
    EXPECT_FALSE(EventReporter::Report(11, 3, 0, "%s", ""));
    ASSERT_TRUE(EventReporter::Report(0, 0, 0, "%s", std::string(1100, 'y').c_str()));
    Bytes cut = nms.Next();
    // Six words of 4 bytes and the 1024 characters kept of 1100; 1024 is a multiple of four, so no
    // padding follows. The length word is the sixth, at bytes 20 to 23.
    ASSERT_EQ(cut.size(), 4u * 6 + 1024);
    EXPECT_EQ(Bytes(cut.begin() + 20, cut.begin() + 24), Word(1024));

    Testing::RecordingWritable out;
    const char* off[] = {"nmsr", "off"};
    NmsReport::Command(&report, &out, 2, off);
    // Switching off keeps the list of receivers; only the sending stops.
    EXPECT_EQ(out.m_text,
              "event reports off, 1 receiver(s)\n  127.0.0.1:" + std::to_string(nms.m_port) + "\n");
    EXPECT_FALSE(EventReporter::Report(11, 3, 0, "ignored"));
    EXPECT_TRUE(nms.Next(5).empty());
    const char* on[] = {"nmsr", "on"};
    out.Clear();
    NmsReport::Command(&report, &out, 2, on);
    EXPECT_EQ(out.m_text.rfind("event reports on", 0), 0u);
    const char* bad[] = {"nmsr", "maybe"};
    out.Clear();
    NmsReport::Command(&report, &out, 2, bad);
    EXPECT_EQ(out.m_text, "usage: nmsr [on|off]\n");

    EXPECT_TRUE(report.RemovePeer(0x7F000001));
    EXPECT_FALSE(report.HasPeer(0x7F000001));
}

TEST_F(ReportTest, TraceLinesBecomeEventsAheadOfTheEarlierHooksOnce) {
    // Set up before the report hooks are installed, so that it is the earlier hook they pass lines
    // on to.
    Testing::TraceCapture trace;
    Receiver nms;
    GetNmsReport().SetEventPort(nms.m_port);
    ASSERT_TRUE(GetNmsReport().AddPeer(0x7F000001));
    // Level 5 lets the senders' own trace through: it must not be reported.
    GetGlobalParams(Params::kGlobal).SetInt(Params::kDebugLevel, 5);
    InstallTraceReportHooks();

    TraceLevelPrintf(2, "link %s\n", "up");
    // The trace level turns into the severity, category and device are 0, and the newline stays in
    // the text.
    EXPECT_EQ(nms.Next(),
              Cat({Word(30), Word(2), Word(0), Word(0), Word(1000002), XdrString("link up\n")}));
    EXPECT_TRUE(trace.Has(2, "link up\n")) << trace.tagged();
    // The sender traces its own datagram once. Were that line reported too, a second send and a
    // second such trace would follow.
    EXPECT_EQ(Testing::CountOf(trace.text(), "MultiSendMessage.nms-report::SendData"), 1u)
        << trace.tagged();
    EXPECT_TRUE(nms.Next(5).empty());

    // Above the level: neither reported nor (by the capture) dropped.
    TraceLevelPrintf(6, "chatter\n");
    EXPECT_TRUE(nms.Next(5).empty());
    EXPECT_TRUE(trace.Has(6, "chatter\n"));

    RemoveTraceReportHooks();
    TraceLevelPrintf(1, "after\n");
    EXPECT_TRUE(nms.Next(5).empty());
}

}  // namespace
}  // namespace Morvane
