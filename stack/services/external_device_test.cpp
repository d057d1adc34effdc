#include "stack/services/external_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/nms_report.h"
#include "net/icmp/icmp_layer.h"
#include "net/ipv4/ipv4_header.h"

namespace {

using Morvane::External_Device::RemoteExternalDevice;
using Bytes = std::vector<uint8_t>;

using TestTimers = Morvane::Testing::TestTimerManager;

// The "eth0" router layer as the device sees it: every frame pushed down is
// kept, and taken or refused as the test says.
class RecordingRouter : public Protocol {
  public:
    RecordingRouter() : Protocol("router") {}
    bool PushDown(MssgBuf* buffer) override {
        frames.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        last = buffer;
        owners.emplace_back(buffer->m_owner);
        headrooms.push_back(buffer->m_headroom);
        if (refuse) return false;
        MssgBuf::Release(buffer, "router");
        return true;
    }
    std::vector<Bytes> frames;
    std::vector<std::string> owners;
    std::vector<uint32_t> headrooms;
    MssgBuf* last = nullptr;
    bool refuse = false;
};

uint32_t Sequence(const Bytes& frame) {
    return uint32_t(frame[28]) << 24 | uint32_t(frame[29]) << 16 | uint32_t(frame[30]) << 8 |
           frame[31];
}

std::string Destination(const Bytes& frame) {
    return std::to_string(frame[20]) + "." + std::to_string(frame[21]) + "." +
           std::to_string(frame[22]) + "." + std::to_string(frame[23]);
}

Bytes Word(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

class ExternalDeviceTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kDid = 0x00C81234;

    void SetUp() override {
        Morvane::SetClock(&m_clock);
        srand(5);
        RemoteExternalDevice::ResetSharedStateForTest();
        m_saved_id = GetLocalNMDID();
        SetLocalNMDID(NMDID(kDid));
        m_did = GetLocalDid();
        ASSERT_NE(m_did, 0u);
        ASSERT_NE(m_nrd.m_port, 0);
        ASSERT_TRUE(Morvane::GetNrdReport().init("127.0.0.1", m_nrd.m_port));
    }
    void TearDown() override {
        Morvane::ShutdownReportSenders();
        SetLocalNMDID(m_saved_id);
        RemoteExternalDevice::ResetSharedStateForTest();
        Morvane::ResetTickDefaults();
    }

    // Options from lines of "GROUP key value".
    static Options Make(const std::vector<std::string>& lines) {
        Options options;
        for (const std::string& line : lines) {
            const size_t a = line.find(' ');
            const size_t b = line.find(' ', a + 1);
            options.SetValue(line.substr(0, a).c_str(), line.substr(a + 1, b - a - 1).c_str(),
                             line.substr(b + 1).c_str());
        }
        return options;
    }

    // One status period on the driven clock; the frames it sent.
    std::vector<Bytes> Cycle(uint32_t seconds = 20) {
        m_router.frames.clear();
        for (uint32_t s = 0; s < seconds; ++s) {
            m_clock.AdvanceMs(1000);
            m_timers.RunExpired();
        }
        return m_router.frames;
    }

    // The hosts at these addresses answer the requests of the last cycle.
    void Answer(const std::vector<Bytes>& frames, const std::vector<std::string>& hosts) {
        for (const Bytes& frame : frames) {
            for (const std::string& host : hosts) {
                if (Destination(frame) == host)
                    m_icmp.ReportEchoReply(uint16_t(Sequence(frame) >> 16),
                                           uint16_t(Sequence(frame)));
            }
        }
    }

    // The host mask of every report that reached the NRD server.
    std::vector<uint32_t> Reports() {
        std::vector<uint32_t> masks;
        // A queued datagram leaves at the first pass that finds the socket
        // writable; an idle pass waits at most the loop's 100 ms.
        for (int pass = 0; pass < 4; ++pass) {
            GlobalEventLoop().RunPass();
            while (std::optional<Bytes> got = m_nrd.Receive(0)) {
                EXPECT_EQ(got->size(), 16u);
                if (got->size() != 16u) continue;
                // Header (version 0, type 126), message id, device id, mask.
                Bytes head = {0, 0, 0, 126, 0, 0, 0, 126};
                const Bytes did = Word(m_did);
                head.insert(head.end(), did.begin(), did.end());
                EXPECT_EQ(Bytes(got->begin(), got->begin() + 12), head);
                masks.push_back(uint32_t((*got)[12]) << 24 | uint32_t((*got)[13]) << 16 |
                                uint32_t((*got)[14]) << 8 | (*got)[15]);
            }
        }
        return masks;
    }

    Morvane::ManualClock m_clock;
    TestTimers m_timers;
    RecordingRouter m_router;
    Morvane::ICMP::Layer m_icmp{nullptr};
    Morvane::Testing::LoopbackUdpReceiver m_nrd;
    NMDID m_saved_id;
    uint32_t m_did = 0;
};

TEST_F(ExternalDeviceTest, EchoRequestFrameIsTheSixtyBytesOfTheTable) {
    Options options = Make(
        {"EXTERNAL_DEVICES host_0 192.168.77.10", "VLAN vid 7", "ETH0_1 address 192.168.77.1"});
    RemoteExternalDevice device(&m_router, &m_icmp);
    ASSERT_TRUE(device.Reload(&options));
    // The process-wide identification counter gives 0x1234 next.
    while (IpNextIdentification() != 0x1233) {
    }
    device.OnStatusTimer();
    ASSERT_EQ(m_router.frames.size(), 1u);
    const Bytes expected = {
        0x00, 0x07, 0x08, 0x00,                          // VLAN 7, IPv4
        0x45, 0x00, 0x00, 0x38, 0x12, 0x34, 0x40, 0x00,  // length 56, id, DF
        0xFF, 0x01, 0x4E, 0x34,                          // TTL 255, ICMP, header checksum
        0xC0, 0xA8, 0x4D, 0x01, 0xC0, 0xA8, 0x4D, 0x0A,  // 192.168.77.1 -> .10
        0x08, 0x00, 0x3D, 0xA4, 0x00, 0x00, 0x00, 0x64,  // echo request, sum, id 0, seq 100
        // Bytes 4-31 again, with the total length and both sums still 0.
        0x45, 0x00, 0x00, 0x00, 0x12, 0x34, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0xC0, 0xA8, 0x4D,
        0x01, 0xC0, 0xA8, 0x4D, 0x0A, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64};
    EXPECT_EQ(m_router.frames[0], expected);
    EXPECT_EQ(m_router.owners[0], "external_device");
    EXPECT_EQ(m_router.headrooms[0], 128u);

    // Only the low 12 bits of the VLAN id go into the word; the last slot
    // numbers its request base + 31.
    options = Make(
        {"EXTERNAL_DEVICES host_31 192.168.77.10", "VLAN vid 4103", "ETH0_1 address 192.168.77.1"});
    ASSERT_TRUE(device.Reload(&options));
    m_router.frames.clear();
    device.OnStatusTimer();
    ASSERT_EQ(m_router.frames.size(), 1u);
    EXPECT_EQ(Bytes(m_router.frames[0].begin(), m_router.frames[0].begin() + 2),
              (Bytes{0x00, 0x07}));
    EXPECT_EQ(Sequence(m_router.frames[0]), 231u);
}

TEST_F(ExternalDeviceTest, ReloadFailsWithoutEitherLayerOrOptions) {
    Options options = Make({"EXTERNAL_DEVICES host_0 10.0.0.10"});
    struct Case {
        bool router, icmp, opts;
        const char* text;
    };
    const Case cases[] = {
        {false, false, false, "RemoteExternalDevice::Reload :Interface layer Object Failure\n"},
        {true, false, true, "RemoteExternalDevice::Reload :ICMP Layer Object Failure\n"},
        {true, true, false, "RemoteExternalDevice::Reload: Invalid reference to options\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Morvane::Testing::TraceCapture trace;
        RemoteExternalDevice device(c.router ? &m_router : nullptr, c.icmp ? &m_icmp : nullptr);
        EXPECT_FALSE(device.Reload(c.opts ? &options : nullptr));
        EXPECT_TRUE(trace.Has(-1, c.text)) << trace.tagged();
        EXPECT_FALSE(device.StatusTimerForTest().IsActive());
    }
}

TEST_F(ExternalDeviceTest, AnsweringHostsAreReportedAndAHostThatStopsAtTheNextCycle) {
    Options options =
        Make({"EXTERNAL_DEVICES host_0 10.0.0.10", "EXTERNAL_DEVICES host_5 10.0.0.15",
              "EXTERNAL_DEVICES resynch_timeout 3600", "ETH0_1 address 10.0.0.1"});
    RemoteExternalDevice device(&m_router, &m_icmp);
    device.SetTimerManager(&m_timers);
    ASSERT_TRUE(device.Reload(&options));
    EXPECT_EQ(device.StatusTimerForTest().GetManager(), &m_timers);
    EXPECT_EQ(device.StatusTimerForTest().m_interval, 20000u);
    EXPECT_EQ(device.SynchTimerForTest().GetManager(), &m_timers);
    EXPECT_EQ(device.SynchTimerForTest().m_interval, 3600000u);
    // Its own test covers the resynchronisation; here it would only add reports.
    device.SynchTimerForTest().Deactivate();

    Morvane::Testing::TraceCapture trace;
    // After a reload the first cycle reports whatever the mask is.
    std::vector<Bytes> sent = Cycle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Destination(sent[0]), "10.0.0.10");
    EXPECT_EQ(Sequence(sent[0]), 100u);
    EXPECT_EQ(Destination(sent[1]), "10.0.0.15");
    EXPECT_EQ(Sequence(sent[1]), 105u);
    EXPECT_EQ(Reports(), (std::vector<uint32_t>{0}));

    Answer(sent, {"10.0.0.10", "10.0.0.15"});
    sent = Cycle();
    EXPECT_EQ(Reports(), (std::vector<uint32_t>{0x21}));
    EXPECT_EQ(device.ReportedStatus(), 0x21u);
    EXPECT_TRUE(trace.Has(4, " RemoteExternalDevice - Timeout \n Message ID 126 \n DID " +
                                 std::to_string(m_did) + " \n Host Status 33 \n"))
        << trace.tagged();

    Answer(sent, {"10.0.0.10"});
    sent = Cycle();
    EXPECT_EQ(Reports(), (std::vector<uint32_t>{0x1}));
    // Nothing changed: nothing sent until the resynchronisation.
    Answer(sent, {"10.0.0.10"});
    Cycle();
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ExternalDeviceTest, WithoutAUsableSourceAddressNothingIsSentButTheFirstCycleReports) {
    for (const char* source : {static_cast<const char*>(nullptr), "lan-address"}) {
        SCOPED_TRACE(source ? source : "no ETH0_1/address");
        std::vector<std::string> lines = {"EXTERNAL_DEVICES host_0 10.0.0.10"};
        if (source) lines.push_back(std::string("ETH0_1 address ") + source);
        Options options = Make(lines);
        RemoteExternalDevice device(&m_router, &m_icmp);
        device.SetTimerManager(&m_timers);
        ASSERT_TRUE(device.Reload(&options));
        EXPECT_TRUE(Cycle().empty());
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{0}));
        EXPECT_TRUE(Cycle().empty());
        EXPECT_TRUE(Reports().empty());
    }
}

TEST_F(ExternalDeviceTest, SequenceBaseRunsFrom100To4900ThenStartsAgain) {
    Options options = Make({"EXTERNAL_DEVICES host_0 10.0.0.10",
                            "EXTERNAL_DEVICES host_1 10.0.0.11", "ETH0_1 address 10.0.0.1"});
    RemoteExternalDevice device(&m_router, &m_icmp);
    ASSERT_TRUE(device.Reload(&options));
    for (uint32_t cycle = 1; cycle <= 51; ++cycle) {
        m_router.frames.clear();
        device.OnStatusTimer();
        const uint32_t base = cycle <= 49 ? cycle * 100 : (cycle - 49) * 100;
        ASSERT_EQ(m_router.frames.size(), 2u) << cycle;
        EXPECT_EQ(Sequence(m_router.frames[0]), base) << cycle;
        EXPECT_EQ(Sequence(m_router.frames[1]), base + 1) << cycle;
        EXPECT_EQ(RemoteExternalDevice::SequenceLimitForTest(), base + 32) << cycle;
    }
}

TEST_F(ExternalDeviceTest, OnlyRepliesOfTheCurrentCycleSetBits) {
    Options options = Make({"EXTERNAL_DEVICES host_0 10.0.0.10", "ETH0_1 address 10.0.0.1"});
    RemoteExternalDevice device(&m_router, &m_icmp);
    ASSERT_TRUE(device.Reload(&options));
    device.OnStatusTimer();
    device.OnStatusTimer();  // base 200, limit 232
    ASSERT_EQ(RemoteExternalDevice::SequenceBaseForTest(), 200u);
    for (uint32_t ignored : {100u, 131u, 199u, 232u, 233u, 0x10000u | 200u}) {
        device.OnEchoReply(ignored);
        EXPECT_EQ(RemoteExternalDevice::CurrentMaskForTest(), 0u) << ignored;
        EXPECT_EQ(RemoteExternalDevice::LastMaskForTest(), 0u) << ignored;
    }
    // Through the ICMP layer's listener: id 0, sequence 203 and 231.
    m_icmp.ReportEchoReply(0, 203);
    m_icmp.ReportEchoReply(0, 231);
    EXPECT_EQ(RemoteExternalDevice::CurrentMaskForTest(), 0x80000008u);
    EXPECT_EQ(RemoteExternalDevice::LastMaskForTest(), 0x80000008u);

    // A cycle that sends nothing after the wrap keeps the limit of base 4900:
    // a late reply must still not reach past bit 31.
    while (RemoteExternalDevice::SequenceBaseForTest() != 4900) device.OnStatusTimer();
    options = Make({"EXTERNAL_DEVICES host_0 10.0.0.10"});
    ASSERT_TRUE(device.Reload(&options));
    device.OnStatusTimer();
    ASSERT_EQ(RemoteExternalDevice::SequenceBaseForTest(), 100u);
    ASSERT_EQ(RemoteExternalDevice::SequenceLimitForTest(), 4932u);
    device.OnEchoReply(140);
    device.OnEchoReply(4900);
    EXPECT_EQ(RemoteExternalDevice::CurrentMaskForTest(), 0u);
    device.OnEchoReply(101);
    EXPECT_EQ(RemoteExternalDevice::CurrentMaskForTest(), 0x2u);
}

TEST_F(ExternalDeviceTest, EveryReloadRebuildsTheSlotsAndSkipsHostsThatCannotBeWatched) {
    struct Case {
        const char* text;
        bool kept;
    };
    const Case cases[] = {
        {"10.0.0.9", true},          {"010.000.000.017", true},  // 15 characters: fits its slot
        {"010.000.000.0017", false},                             // 16: does not
        {"printer", false},          {"10.0.0", false},         {"", false},
    };
    std::vector<std::string> lines = {"ETH0_1 address 10.0.0.1",
                                      "EXTERNAL_DEVICES host_20 10.0.0.20"};
    for (size_t n = 0; n < std::size(cases); ++n)
        lines.push_back("EXTERNAL_DEVICES host_" + std::to_string(n) + " " + cases[n].text);
    Options options = Make(lines);
    RemoteExternalDevice device(&m_router, &m_icmp);
    ASSERT_TRUE(device.Reload(&options));
    // A second reload of the same options counts the hosts afresh.
    ASSERT_TRUE(device.Reload(&options));
    EXPECT_EQ(device.HostCountForTest(), 3u);
    for (size_t n = 0; n < std::size(cases); ++n)
        EXPECT_STREQ(device.HostForTest(int(n)), cases[n].kept ? cases[n].text : "") << n;
    device.OnStatusTimer();
    ASSERT_EQ(m_router.frames.size(), 3u);
    EXPECT_EQ(Destination(m_router.frames[0]), "10.0.0.9");
    EXPECT_EQ(Destination(m_router.frames[1]), "10.0.0.17");
    EXPECT_EQ(Destination(m_router.frames[2]), "10.0.0.20");

    // host_20 taken out of the options is no longer watched.
    Options fewer = Make({"ETH0_1 address 10.0.0.1", "EXTERNAL_DEVICES host_0 10.0.0.9"});
    ASSERT_TRUE(device.Reload(&fewer));
    EXPECT_EQ(device.HostCountForTest(), 1u);
    EXPECT_STREQ(device.HostForTest(20), "");
    m_router.frames.clear();
    device.OnStatusTimer();
    ASSERT_EQ(m_router.frames.size(), 1u);
    EXPECT_EQ(Destination(m_router.frames[0]), "10.0.0.9");
}

TEST_F(ExternalDeviceTest, ARefusedRequestIsReleasedByTheDevice) {
    Options options = Make({"EXTERNAL_DEVICES host_0 10.0.0.10", "ETH0_1 address 10.0.0.1"});
    RemoteExternalDevice device(&m_router, &m_icmp);
    ASSERT_TRUE(device.Reload(&options));
    // The first cycle reports; the second sends nothing but the request.
    device.OnStatusTimer();
    Reports();
    m_router.refuse = true;
    const uint32_t free_before = MssgBuf::FreeCount();
    device.OnStatusTimer();
    ASSERT_NE(m_router.last, nullptr);
    EXPECT_EQ(m_router.last->m_free, 1);
    EXPECT_STREQ(m_router.last->m_releaser, "external_device");
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
}

TEST_F(ExternalDeviceTest, TimersAndListenerStartOnlyWithHostsAndATimeout) {
    struct Case {
        std::vector<std::string> lines;
        bool polling;
        uint32_t status_ms, synch_ms;
    };
    const Case cases[] = {
        {{}, false, 0, 0},
        {{"EXTERNAL_DEVICES host_0 printer"}, false, 0, 0},
        {{"EXTERNAL_DEVICES host_0 10.0.0.10", "EXTERNAL_DEVICES timeout 0"}, false, 0, 0},
        {{"EXTERNAL_DEVICES host_0 10.0.0.10"}, true, 20000, 300000},
        {{"EXTERNAL_DEVICES host_9 10.0.0.10", "EXTERNAL_DEVICES timeout 5",
          "EXTERNAL_DEVICES resynch_timeout 60"},
         true,
         5000,
         60000},
        // Periods past 2^31 ms would look overdue to the timers at once.
        {{"EXTERNAL_DEVICES host_0 10.0.0.10", "EXTERNAL_DEVICES timeout 4294967",
          "EXTERNAL_DEVICES resynch_timeout 3000000"},
         true,
         2147483647u,
         2147483647u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "no keys" : c.lines.back());
        Options options = Make(c.lines);
        RemoteExternalDevice device(&m_router, &m_icmp);
        EXPECT_EQ(device.StatusTimerForTest().GetManager(), &device);
        ASSERT_TRUE(device.Reload(&options));
        EXPECT_EQ(device.StatusTimerForTest().IsActive(), c.polling);
        EXPECT_EQ(device.SynchTimerForTest().IsActive(), c.polling);
        EXPECT_EQ(bool(m_icmp.GetEchoReplyListener()), c.polling);
        if (c.polling) {
            EXPECT_EQ(device.StatusTimerForTest().m_interval, c.status_ms);
            EXPECT_EQ(device.SynchTimerForTest().m_interval, c.synch_ms);
        }
        m_icmp.SetEchoReplyListener(nullptr);
    }
}

TEST_F(ExternalDeviceTest, SynchTimerResendsTheMaskOnItsOwnPeriod) {
    Options options =
        Make({"EXTERNAL_DEVICES host_0 10.0.0.10", "ETH0_1 address 10.0.0.1",
              "EXTERNAL_DEVICES timeout 3600", "EXTERNAL_DEVICES resynch_timeout 60"});
    RemoteExternalDevice device(&m_router, &m_icmp);
    device.SetTimerManager(&m_timers);
    ASSERT_TRUE(device.Reload(&options));
    device.StatusTimerForTest().Deactivate();
    EXPECT_TRUE(Cycle(60).empty());
    EXPECT_EQ(Reports(), (std::vector<uint32_t>{0}));
    Cycle(60);
    EXPECT_EQ(Reports(), (std::vector<uint32_t>{0}));
}

TEST_F(ExternalDeviceTest, DestroyedDeviceTakesOnlyItsOwnListenerOutOfTheIcmpLayer) {
    Options options = Make({"EXTERNAL_DEVICES host_0 10.0.0.10"});
    {
        RemoteExternalDevice device(&m_router, &m_icmp);
        ASSERT_TRUE(device.Reload(&options));
        ASSERT_TRUE(m_icmp.GetEchoReplyListener());
    }
    EXPECT_FALSE(m_icmp.GetEchoReplyListener());

    int calls = 0;
    struct Other {
        int* calls;
        void On(uint32_t) { ++*calls; }
    } other{&calls};
    {
        RemoteExternalDevice device(&m_router, &m_icmp);
        ASSERT_TRUE(device.Reload(&options));
        m_icmp.SetEchoReplyListener(new MemberCallback1<Other, uint32_t>(&other, &Other::On));
    }
    m_icmp.ReportEchoReply(0, 1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
