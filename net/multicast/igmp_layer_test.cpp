#include "net/multicast/igmp_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/random_below.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/ipv4/ipv4_header.h"

namespace {

using Morvane::IGMP::GroupTimer;
using Morvane::IGMP::Layer;
using Morvane::Testing::Bytes;

const IpAddr kGroup{0xEF010203u};  // 239.1.2.3
const IpAddr kOther{0xEF010204u};  // 239.1.2.4

// The draws RandomBelow scales, in order; RAND_MAX (the top of every range)
// once they run out.
std::deque<int> g_draws;
int NextDraw() {
    if (g_draws.empty()) return RAND_MAX;
    const int draw = g_draws.front();
    g_draws.pop_front();
    return draw;
}

// Keeps what it is handed, or refuses it.
using Recorder = Morvane::Testing::RecordingProtocol;

MssgBuf* Frame(const Bytes& bytes) { return Morvane::Testing::BufferOf(bytes, 128); }

// The next identification the builders take is 0x1234.
void NextIdIs1234() {
    while (IpNextIdentification() != 0x1233) {
    }
}

// Reports and leaves for 239.1.2.3 on VLAN 1, written out from RFC 2236 and
// 3376: from 192.168.77.0 (the VLAN's address AND its netmask) to the group,
// IHL 6 with the router alert (RFC 2113), TTL 1, protocol 2, don't fragment,
// identification 0x1234 for the version-2 form and 0x1235 for the version-3
// form that follows it. Checksums worked by hand, e.g. the first IPv4 header:
// 4600+0020+1234+4000+0102+c0a8+4d00+ef01+0203+9404 = 0x32c06 -> 0x2c09 ->
// ~ 0xd3f6; its IGMP message: 1600+ef01+0203 = 0x10704 -> 0x0705 -> ~ 0xf8fa.
// clang-format off
const Bytes kReportV2 = {
    0x00, 0x01, 0x08, 0x00,
    0x46, 0x00, 0x00, 0x20, 0x12, 0x34, 0x40, 0x00, 0x01, 0x02, 0xd3, 0xf6,
    0xc0, 0xa8, 0x4d, 0x00, 0xef, 0x01, 0x02, 0x03, 0x94, 0x04, 0x00, 0x00,
    0x16, 0x00, 0xf8, 0xfa, 0xef, 0x01, 0x02, 0x03};
// Total length 40: 0x32c06 + 8 + 1 -> 0x2c12 -> ~ 0xd3ed. One record of type 2
// (MODE_IS_EXCLUDE), no sources: 2200+0001+0200+ef01+0203 -> 0x1506 -> ~ 0xeaf9.
const Bytes kReportV3 = {
    0x00, 0x01, 0x08, 0x00,
    0x46, 0x00, 0x00, 0x28, 0x12, 0x35, 0x40, 0x00, 0x01, 0x02, 0xd3, 0xed,
    0xc0, 0xa8, 0x4d, 0x00, 0xef, 0x01, 0x02, 0x03, 0x94, 0x04, 0x00, 0x00,
    0x22, 0x00, 0xea, 0xf9, 0x00, 0x00, 0x00, 0x01,
    0x02, 0x00, 0x00, 0x00, 0xef, 0x01, 0x02, 0x03};
// 1700+ef01+0203 -> 0x0805 -> ~ 0xf7fa.
const Bytes kLeaveV2 = {
    0x00, 0x01, 0x08, 0x00,
    0x46, 0x00, 0x00, 0x20, 0x12, 0x34, 0x40, 0x00, 0x01, 0x02, 0xd3, 0xf6,
    0xc0, 0xa8, 0x4d, 0x00, 0xef, 0x01, 0x02, 0x03, 0x94, 0x04, 0x00, 0x00,
    0x17, 0x00, 0xf7, 0xfa, 0xef, 0x01, 0x02, 0x03};
// A report with one record of type 3 (CHANGE_TO_INCLUDE_MODE), no sources:
// 2200+0001+0300+ef01+0203 -> 0x1606 -> ~ 0xe9f9.
const Bytes kLeaveV3 = {
    0x00, 0x01, 0x08, 0x00,
    0x46, 0x00, 0x00, 0x28, 0x12, 0x35, 0x40, 0x00, 0x01, 0x02, 0xd3, 0xed,
    0xc0, 0xa8, 0x4d, 0x00, 0xef, 0x01, 0x02, 0x03, 0x94, 0x04, 0x00, 0x00,
    0x22, 0x00, 0xe9, 0xf9, 0x00, 0x00, 0x00, 0x01,
    0x03, 0x00, 0x00, 0x00, 0xef, 0x01, 0x02, 0x03};
// clang-format on

// A packet going down: VLAN word, EtherType, a 20-byte IPv4 header (its own
// checksum is not the layer's business and stays 0) and the IGMP message.
Bytes Down(uint16_t vid, const Bytes& igmp, int total_delta = 0) {
    const uint32_t total = 20 + static_cast<uint32_t>(igmp.size()) + total_delta;
    Bytes bytes = {static_cast<uint8_t>(vid >> 8),
                   static_cast<uint8_t>(vid),
                   0x08,
                   0x00,
                   0x45,
                   0x00,
                   static_cast<uint8_t>(total >> 8),
                   static_cast<uint8_t>(total),
                   0,
                   0,
                   0,
                   0,
                   1,
                   2,
                   0,
                   0,
                   0xc0,
                   0xa8,
                   0x4d,
                   0xfe,
                   0xe0,
                   0,
                   0,
                   1};
    bytes.insert(bytes.end(), igmp.begin(), igmp.end());
    return bytes;
}

// Version-2 queries, checksums by hand: general with Max Resp Time 50:
// 1132 -> ~ 0xeecd; for 239.1.2.3 with 0 (taken as 100): 1100+ef01+0203 ->
// ~ 0xfdfa.
const Bytes kGeneralQuery50 = {0x11, 0x32, 0xee, 0xcd, 0, 0, 0, 0};
const Bytes kGroupQuery0 = {0x11, 0x00, 0xfd, 0xfa, 0xef, 0x01, 0x02, 0x03};

class IgmpLayerTest : public ::testing::TestWithParam<uint32_t> {
  protected:
    IgmpLayerTest() : m_layer(&m_vlans) {
        Morvane::SetClock(&m_clock);
        SetTick(GetParam());
        Morvane::SetRandomDraw(&NextDraw);
        g_draws.clear();
        m_vlans.SetAddress(1, IpAddr(0xC0A84D01u));  // 192.168.77.1/24
        m_vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        m_vlans.SetAddress(3, IpAddr(0x0A030005u));  // 10.3.0.5/16
        m_vlans.SetNetmask(3, IpAddr(0xFFFF0000u));
        m_layer.SetManager(&m_timers);
        m_layer.SetUpper(&m_upper);
        m_layer.SetLower(&m_lower);
        m_layer.m_trace.AddMember(4, &m_log);
    }
    ~IgmpLayerTest() override {
        Morvane::SetRandomDraw(nullptr);
        Morvane::ResetTickDefaults();
    }

    void SetTick(uint32_t t) { m_clock.AdvanceMs(static_cast<uint32_t>(t - GetTickMs())); }
    // Moves the tick on and fires what fell due.
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
    }
    // What went up since the last call, as "VLAN:group:type", a version-3
    // report's record type behind a slash.
    std::vector<std::string> Sent() {
        std::vector<std::string> sent;
        for (const Bytes& p : m_upper.Packets()) {
            const uint8_t* igmp = p.data() + 4 + 24;
            const unsigned vid = LoadBe16(p.data()) & 0xFFFu;
            if (igmp[0] == 0x22) {
                sent.push_back(Morvane::Testing::Format("%u:%s:22/%u", vid,
                                                        FormatIpv4Static(LoadBe32(igmp + 12)),
                                                        static_cast<unsigned>(igmp[8])));
            } else {
                sent.push_back(Morvane::Testing::Format("%u:%s:%02x", vid,
                                                        FormatIpv4Static(LoadBe32(igmp + 4)),
                                                        static_cast<unsigned>(igmp[0])));
            }
        }
        m_upper.Clear();
        return sent;
    }

    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_timers;
    Morvane::Config::VLANInterface m_vlans;
    Recorder m_upper{"MUX-IP"};
    Recorder m_lower{"PRECEDENCE"};
    Morvane::Testing::RecordingWritable m_log;
    Layer m_layer;
};

TEST_P(IgmpLayerTest, AJoinReportsBothFormsAtOnceThenEvery110To120Seconds) {
    ASSERT_TRUE(m_layer.JoinGroup(1, kGroup));
    EXPECT_TRUE(m_layer.IsMember(1, kGroup));
    EXPECT_FALSE(m_layer.IsMember(2, kGroup));
    NextIdIs1234();
    Advance(0);
    EXPECT_TRUE(m_upper.m_taken.empty());
    Advance(1);
    EXPECT_EQ(m_upper.Packets(), (std::vector<Bytes>{kReportV2, kReportV3}));
    m_upper.Clear();

    // r = 99: 120000 - 9900 ms.
    Advance(110099);
    EXPECT_TRUE(Sent().empty());
    g_draws = {0};
    Advance(1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1:239.1.2.3:16", "1:239.1.2.3:22/2"}));
    // r = 0: the full two minutes.
    Advance(119999);
    EXPECT_TRUE(Sent().empty());
    Advance(1);
    EXPECT_EQ(Sent().size(), 2u);

    // Joining again reports at once and keeps one timer.
    ASSERT_TRUE(m_layer.JoinGroup(1, kGroup));
    Advance(1);
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(m_layer.FindTimer(1, kGroup)->m_type, 0x16);
}

TEST_P(IgmpLayerTest, ALeaveSendsBothFormsOnceAndTheTimerGoes) {
    ASSERT_TRUE(m_layer.JoinGroup(1, kGroup));
    ASSERT_TRUE(m_layer.JoinGroup(1, kOther));
    Advance(1);
    EXPECT_EQ(Sent().size(), 4u);

    m_layer.LeaveGroup(1, kGroup);
    EXPECT_FALSE(m_layer.IsMember(1, kGroup));
    ASSERT_NE(m_layer.FindTimer(1, kGroup), nullptr);
    NextIdIs1234();
    Advance(1);
    EXPECT_EQ(m_upper.Packets(), (std::vector<Bytes>{kLeaveV2, kLeaveV3}));
    m_upper.Clear();
    EXPECT_EQ(m_layer.FindTimer(1, kGroup), nullptr);
    EXPECT_TRUE(m_layer.IsMember(1, kOther));

    // A second leave finds nothing to do; the other group reports on.
    m_layer.LeaveGroup(1, kGroup);
    Advance(1);
    EXPECT_TRUE(Sent().empty());
    Advance(110100);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1:239.1.2.4:16", "1:239.1.2.4:22/2"}));

    // Joining again before the leave went out turns it back into reports.
    m_layer.LeaveGroup(1, kOther);
    ASSERT_TRUE(m_layer.JoinGroup(1, kOther));
    Advance(1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1:239.1.2.4:16", "1:239.1.2.4:22/2"}));
    EXPECT_TRUE(m_layer.IsMember(1, kOther));
}

TEST_P(IgmpLayerTest, AGeneralQueryHurriesTheJoinedTimersOfItsVlanOnly) {
    ASSERT_TRUE(m_layer.JoinGroup(3, kGroup));
    ASSERT_TRUE(m_layer.JoinGroup(3, kOther));
    ASSERT_TRUE(m_layer.JoinGroup(1, kGroup));
    Advance(1);
    EXPECT_EQ(Sent().size(), 6u);
    // The VLAN 3 reports come from 10.3.0.0, its address AND netmask.
    ASSERT_TRUE(m_layer.JoinGroup(3, kGroup));
    Advance(1);
    ASSERT_EQ(m_upper.m_taken.size(), 2u);
    EXPECT_EQ(LoadBe32(m_upper.m_taken[0]->Data() + 4 + 12), 0x0A030000u);
    m_upper.Clear();

    Advance(1000);
    // Max Resp Time 50: r from 0 to 49, one draw per timer in list order.
    g_draws = {RAND_MAX, 0};
    MssgBuf* query = Frame(Down(3, kGeneralQuery50));
    EXPECT_TRUE(m_layer.PushDown(query));
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    EXPECT_EQ(m_lower.m_taken[0], query);
    EXPECT_TRUE(m_log.Has("PushDown - IGMP::TYPE_QUERY\n"));
    EXPECT_TRUE(m_log.Has("PushDown - activate all\n"));

    Advance(0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"3:239.1.2.4:16", "3:239.1.2.4:22/2"}));
    Advance(4899);
    EXPECT_TRUE(Sent().empty());
    Advance(1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"3:239.1.2.3:16", "3:239.1.2.3:22/2"}));
    // VLAN 1 keeps its schedule: 110100 ms after its report at the first tick.
    Advance(110100 - 1 - 1000 - 4900 - 1);
    EXPECT_TRUE(Sent().empty());
    Advance(1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1:239.1.2.3:16", "1:239.1.2.3:22/2"}));
}

TEST_P(IgmpLayerTest, AGroupQueryHurriesThatGroupAndStillGoesDown) {
    ASSERT_TRUE(m_layer.JoinGroup(1, kGroup));
    ASSERT_TRUE(m_layer.JoinGroup(1, kOther));
    Advance(1);
    Sent();

    // Max Resp Time 0 stands for 100: r = 99 gives 9900 ms.
    EXPECT_TRUE(m_layer.PushDown(Frame(Down(1, kGroupQuery0))));
    EXPECT_TRUE(m_log.Has("PushDown - activate only group 239.1.2.3\n"));
    EXPECT_TRUE(m_log.Has("PushDown - group activated\n"));
    Advance(9899);
    EXPECT_TRUE(Sent().empty());
    Advance(1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1:239.1.2.3:16", "1:239.1.2.3:22/2"}));

    // Not joined on that VLAN: logged, and down it goes all the same.
    m_log.Clear();
    EXPECT_TRUE(m_layer.PushDown(Frame(Down(2, kGroupQuery0))));
    EXPECT_TRUE(m_log.Has("PushDown - group not found\n"));
    EXPECT_EQ(m_lower.m_taken.size(), 2u);

    // A group being left keeps its leave.
    m_log.Clear();
    m_layer.LeaveGroup(1, kGroup);
    EXPECT_TRUE(m_layer.PushDown(Frame(Down(1, kGroupQuery0))));
    EXPECT_FALSE(m_log.Has("group activated"));
    Advance(1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1:239.1.2.3:17", "1:239.1.2.3:22/3"}));
    EXPECT_EQ(m_lower.m_taken.size(), 3u);
}

// Ticks far from the wrap and just below 2^32, so that every period crosses it.
INSTANTIATE_TEST_SUITE_P(Ticks, IgmpLayerTest, ::testing::Values(5000u, 0xFFFFFFF0u));

// What the packet path does with packets that are not queries or not whole.
class IgmpPushDown : public ::testing::Test {
  protected:
    IgmpPushDown() : m_layer(nullptr) {
        m_layer.SetLower(&m_lower);
        m_layer.m_trace.AddMember(4, &m_log);
    }
    Recorder m_lower{"PRECEDENCE"};
    Morvane::Testing::RecordingWritable m_log;
    Layer m_layer;
};

TEST_F(IgmpPushDown, DropsWhatItCannotReadOrVerify) {
    const Bytes report = {0x16, 0x00, 0xf8, 0xfa, 0xef, 0x01, 0x02, 0x03};
    Bytes bad_checksum = report;
    bad_checksum[3] ^= 1;
    Bytes short_ip = Down(1, report);
    short_ip.resize(4 + 19);
    Bytes ihl_4 = Down(1, report);
    ihl_4[4] = 0x44;
    struct Case {
        const char* name;
        Bytes packet;
        const char* log;  // null: silent
    };
    const Case cases[] = {
        {"bad checksum", Down(1, bad_checksum), "PushDown - Checksum verification failed: "},
        {"total length beyond the buffer", Down(1, report, 1), nullptr},
        {"message under 8 bytes", Down(1, Bytes(report.begin(), report.begin() + 7)),
         "PushDown - Unable to Parse the packet: "},
        {"no whole IPv4 header", short_ip, nullptr},
        {"header length below 20", ihl_4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        MssgBuf* buffer = Frame(c.packet);
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(m_layer.PushDown(buffer));
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "igmp");
        if (c.log) {
            EXPECT_TRUE(m_log.Has(c.log)) << m_log.m_text;
        }
    }
    EXPECT_EQ(m_lower.m_offered, 0);
}

TEST_F(IgmpPushDown, PassesOtherTypesOnWithTheLowerLayersAnswer) {
    const Bytes report = {0x16, 0x00, 0xf8, 0xfa, 0xef, 0x01, 0x02, 0x03};
    MssgBuf* buffer = Frame(Down(1, report));
    EXPECT_TRUE(m_layer.PushDown(buffer));
    EXPECT_EQ(m_lower.m_taken, std::vector<MssgBuf*>{buffer});
    EXPECT_TRUE(m_log.Has("PushDown - Type=22 (REPORT_V2)\n")) << m_log.m_text;

    // Refused below, or nothing below: the caller keeps the packet.
    m_lower.m_refuse = true;
    buffer = Frame(Down(1, report));
    EXPECT_FALSE(m_layer.PushDown(buffer));
    m_layer.SetLower(nullptr);
    EXPECT_FALSE(m_layer.PushDown(buffer));
    EXPECT_EQ(buffer->m_free, 0);
    MssgBuf::Release(buffer, "test");
}

TEST(IgmpLayer, RefusedReportsGoBackToThePoolAndTheLayerDeletesItsTimers) {
    Morvane::Testing::TestTimerManager timers;
    MssgBuf::Release(MssgBuf::Allocate("test", 0), "test");
    const uint32_t free_count = MssgBuf::FreeCount();
    {
        Morvane::ManualClock clock;
        Morvane::SetClock(&clock);
        Recorder upper("MUX-IP");
        upper.m_refuse = true;
        Layer layer(nullptr);
        layer.SetManager(&timers);
        layer.SetUpper(&upper);
        ASSERT_TRUE(layer.JoinGroup(1, kGroup));
        ASSERT_TRUE(layer.JoinGroup(2, kGroup));
        clock.AdvanceMs(1);
        timers.RunExpired();
        Morvane::ResetTickDefaults();
        EXPECT_EQ(upper.m_offered, 4);
        EXPECT_EQ(MssgBuf::FreeCount(), free_count);
        EXPECT_NE(layer.FindTimer(2, kGroup), nullptr);
    }
    // The layer left the manager's queue with its timers.
    EXPECT_EQ(timers.TimeToNext(), Morvane::Timer::kNoTimer);
}

}  // namespace
