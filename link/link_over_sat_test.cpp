// A remote's link layer and the hub's end of its session across a simulated
// satellite hop (300 ms each way) on a driven clock: the session opening, long
// runs of numbered payloads under loss, duplication and reordering, a full
// transmit window, closing and reopening, and reloads.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/hub_end.h"
#include "link/link_frame.h"
#include "link/link_layer.h"
#include "link/ll_state.h"
#include "link/ll_state_mgr.h"
#include "link/v3_enc_session_controller.h"
#include "pki/store/cert_stores.h"
#include "pki/testing/test_ca.h"
#include "pki/x509/cert_checker.h"
#include "platform/sim/sat_channel.h"

namespace Morvane::Link {
namespace {

using Sim::SatChannel;
using Testing::BufferOf;
using Testing::Bytes;
using Testing::DataOf;
using Testing::Outstanding;
using Mgr = LLStateMgr;

constexpr uint16_t kRemote = 0x0042;
constexpr uint32_t kStepMs = 5;

// A payload's kinds: reliable or not, Ethernet or not.
enum Kind : uint8_t { kPlain = 'R', kEthReliable = 'E', kUi = 'U', kEthu = 'V' };
bool IsReliable(uint8_t kind) { return kind == kPlain || kind == kEthReliable; }
bool IsEthernet(uint8_t kind) { return kind == kEthReliable || kind == kEthu; }

// Number (big-endian), kind, then filler that depends on both, so a payload
// cut short or mixed with another shows.
Bytes PayloadBytes(uint32_t number, uint8_t kind, uint32_t length) {
    Bytes bytes = {static_cast<uint8_t>(number >> 24), static_cast<uint8_t>(number >> 16),
                   static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number), kind};
    for (uint32_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(number * 7 + i));
    return bytes;
}

struct Received {
    uint32_t number;
    uint8_t kind;
    uint32_t flags;
};

// What one end's layer above sees: payloads to hand out as the pull record
// allows, in the order they were planned, and what arrives, checked.
class Traffic {
  public:
    void Plan(uint8_t kind, uint32_t length = 40) {
        (IsReliable(kind) ? m_reliable : m_unreliable).push_back({m_next++, kind, length});
    }
    // Reliable payloads only while allowed; the older head first.
    MssgBuf* Next(bool reliable_allowed) {
        std::deque<Item>* from = nullptr;
        if (!m_unreliable.empty()) from = &m_unreliable;
        if (reliable_allowed && !m_reliable.empty() &&
            (from == nullptr || m_reliable.front().number < from->front().number))
            from = &m_reliable;
        if (from == nullptr) return nullptr;
        const Item item = from->front();
        from->pop_front();
        MssgBuf* buffer =
            BufferOf(PayloadBytes(item.number, item.kind, item.length), 128, "traffic");
        if (!IsReliable(item.kind)) buffer->m_flags |= kMssgUnreliable;
        if (IsEthernet(item.kind)) buffer->m_flags |= kMssgEthernet;
        return buffer;
    }
    void Arrived(MssgBuf* buffer) {
        const Bytes bytes = DataOf(buffer);
        const uint32_t flags = buffer->m_flags;
        MssgBuf::Release(buffer, "traffic");
        if (bytes.size() < 5) {
            ++m_malformed;
            return;
        }
        const uint32_t number = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
                                uint32_t{bytes[2]} << 8 | bytes[3];
        if (bytes != PayloadBytes(number, bytes[4], static_cast<uint32_t>(bytes.size() - 5))) {
            ++m_malformed;
            return;
        }
        m_received.push_back({number, bytes[4], flags});
    }
    // The numbers of the reliable payloads received, in order.
    std::vector<uint32_t> ReliableReceived() const {
        std::vector<uint32_t> numbers;
        for (const Received& r : m_received)
            if (IsReliable(r.kind)) numbers.push_back(r.number);
        return numbers;
    }
    size_t Waiting() const { return m_reliable.size() + m_unreliable.size(); }

    struct Item {
        uint32_t number;
        uint8_t kind;
        uint32_t length;
    };
    std::deque<Item> m_reliable;
    std::deque<Item> m_unreliable;
    uint32_t m_next = 0;
    std::vector<Received> m_received;
    uint32_t m_malformed = 0;
};

// The remote's layer above.
class RemoteUpper : public Protocol {
  public:
    RemoteUpper() : Protocol("remote upper") {}
    MssgBuf* PullDown(void* request) override {
        return m_traffic.Next(static_cast<const uint8_t*>(request)[1] != 0);
    }
    bool PushUp(MssgBuf* buffer) override {
        m_traffic.Arrived(buffer);
        return true;
    }
    Traffic m_traffic;
};

// Sits on the channel's hub port: each pull is one frame pumped from the hub
// end, each frame handed up goes to the hub end.
class HubPort : public Protocol {
  public:
    explicit HubPort(HubEnd* hub) : Protocol("hub port"), m_hub(hub) {
        hub->SetSendCallback(MakeCallback(this, &HubPort::Sent));
    }
    MssgBuf* PullDown(void*) override {
        m_slot = nullptr;
        m_pulling = true;
        m_hub->Pump(1);
        m_pulling = false;
        return m_slot;
    }
    bool PushUp(MssgBuf* buffer) override {
        m_hub->Receive(buffer);
        return true;
    }

  private:
    // What the hub sends outside a pull (its encryption controller's
    // messages) enters the channel as pushed.
    void Sent(MssgBuf* frame) {
        if (m_pulling)
            m_slot = frame;
        else if (!Protocol::PushDown(frame))
            MssgBuf::Release(frame, "hub port");
    }
    HubEnd* m_hub;
    MssgBuf* m_slot = nullptr;
    bool m_pulling = false;
};

// A frame as the channel handed it up.
struct Seen {
    int direction;
    uint32_t frame;
    uint32_t tick;
    Bytes bytes;

    uint8_t Control() const { return bytes.size() > 2 ? bytes[2] : 0; }
    bool IsI() const { return bytes.size() >= kHeaderSize && KindOf(Control()) == FrameKind::kI; }
    uint32_t Ns() const { return GetNs(bytes.data() + 2); }
    bool IsSrej() const { return bytes.size() >= kHeaderSize && (Control() & 0xF0) == kCtrlSREJ; }
};

class LinkOverSat : public ::testing::Test {
  protected:
    void SetUp() override {
        m_outstanding = Outstanding();
        SetClock(&m_clock);
        m_channel = std::make_unique<SatChannel>();
        m_remote = std::make_unique<Layer>(&m_timers);
        m_remote->SetUpper(&m_remote_upper);
        m_remote->SetLower(m_channel->GetPort(0));
        m_channel->GetPort(0)->SetUpper(m_remote.get());
        m_remote->GetStateMgr().SetHdlcAddress(kRemote);
        m_hub = std::make_unique<HubEnd>(&m_timers, kRemote);
        m_hub->SetDeliverCallback(MakeCallback(this, &LinkOverSat::Delivered));
        m_hub_port = std::make_unique<HubPort>(m_hub.get());
        m_hub_port->SetLower(m_channel->GetPort(1));
        m_channel->GetPort(1)->SetUpper(m_hub_port.get());
        m_channel->SetObserver(
            [this](int direction, uint32_t frame, const uint8_t* data, uint32_t length) {
                m_seen.push_back({direction, frame, GetTickMs(), Bytes(data, data + length)});
            });
    }
    void TearDown() override {
        m_channel.reset();
        m_hub_port.reset();
        m_hub.reset();
        m_remote.reset();
        ResetTickDefaults();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    void Delivered(MssgBuf* buffer) { m_hub_traffic.Arrived(buffer); }
    // A hub end of its own, with encryption or without, on the channel.
    void MakeHub(bool encryption) {
        m_hub_port.reset();
        m_hub = std::make_unique<HubEnd>(&m_timers, kRemote, nullptr, false, 0, encryption);
        m_hub->SetDeliverCallback(MakeCallback(this, &LinkOverSat::Delivered));
        m_hub_port = std::make_unique<HubPort>(m_hub.get());
        m_hub_port->SetLower(m_channel->GetPort(1));
        m_channel->GetPort(1)->SetUpper(m_hub_port.get());
    }
    void LoadRemote(const char* text) {
        Options options;
        ASSERT_TRUE(options.Parse(text, false)) << text;
        m_remote->ReloadFromGroup(&options);
    }
    void Run(uint32_t ms) { m_channel->Run(m_clock, m_timers, ms, kStepMs); }
    // Runs until both ends have received everything planned for them, or the
    // bound passes; the simulated time it took.
    uint32_t RunUntilDone(uint32_t bound_ms, size_t hub_expects, size_t remote_expects) {
        uint32_t spent = 0;
        while (spent < bound_ms &&
               (HubReliable().size() < hub_expects || RemoteReliable().size() < remote_expects)) {
            Run(100);
            spent += 100;
        }
        return spent;
    }
    std::vector<uint32_t> HubReliable() const { return m_hub_traffic.ReliableReceived(); }
    std::vector<uint32_t> RemoteReliable() const {
        return m_remote_upper.m_traffic.ReliableReceived();
    }
    Traffic& RemoteSends() { return m_remote_upper.m_traffic; }
    // The reliable numbers among the first n planned at the remote.
    static std::vector<uint32_t> Numbers(uint32_t first, uint32_t count) {
        std::vector<uint32_t> numbers;
        for (uint32_t i = 0; i < count; ++i) numbers.push_back(first + i);
        return numbers;
    }
    // Hub traffic toward the remote, numbered from 0.
    void HubSends(uint32_t count, uint32_t length = 30) {
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(m_hub->Send(BufferOf(PayloadBytes(i, kPlain, length), 128, "hub")));
    }
    std::string RemoteState() { return m_remote->GetStateMgr().GetState()->GetName(); }
    std::string HubState() { return m_hub->GetLayer().GetStateMgr().GetState()->GetName(); }
    int32_t RemoteStat(int i) { return m_remote->GetStateMgr().Stats().GetInt(i); }
    int32_t HubStat(int i) { return m_hub->GetLayer().GetStateMgr().Stats().GetInt(i); }
    void Establish() {
        Run(700);
        ASSERT_EQ(RemoteState(), "Established");
        ASSERT_EQ(HubState(), "Established");
    }
    std::vector<const Seen*> SeenIn(int direction) const {
        std::vector<const Seen*> frames;
        for (const Seen& s : m_seen)
            if (s.direction == direction) frames.push_back(&s);
        return frames;
    }

    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    RemoteUpper m_remote_upper;
    Traffic m_hub_traffic;
    std::unique_ptr<SatChannel> m_channel;
    std::unique_ptr<Layer> m_remote;
    std::unique_ptr<HubEnd> m_hub;
    std::unique_ptr<HubPort> m_hub_port;
    std::vector<Seen> m_seen;
    uint32_t m_outstanding = 0;
};

TEST_F(LinkOverSat, TheRemoteOpensAndTheHubAnswers) {
    RemoteSends().Plan(kPlain);
    Run(295);
    EXPECT_TRUE(m_seen.empty());  // still on its way up
    Run(10);
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].direction, 0);
    EXPECT_EQ(m_seen[0].bytes, (Bytes{0x80, 0x42, 0xF6, 0, 0, 0}));
    EXPECT_EQ(HubState(), "Opening");
    Run(10);  // the hub's answer leaves at once, and the hub is established
    EXPECT_EQ(HubState(), "Established");
    EXPECT_EQ(RemoteState(), "Opening");
    Run(300);
    ASSERT_GE(m_seen.size(), 2u);
    EXPECT_EQ(m_seen[1].direction, 1);
    EXPECT_EQ(m_seen[1].bytes, (Bytes{0x80, 0x42, 0xC6, 0, 0, 0}));
    EXPECT_EQ(RemoteState(), "Established");
    Run(700);
    EXPECT_EQ(HubReliable(), Numbers(0, 1));
    EXPECT_EQ(RemoteStat(Mgr::kNumTxSABME), 1);
    EXPECT_EQ(HubStat(Mgr::kNumTxUA), 1);
    EXPECT_EQ(HubStat(Mgr::kNumTxSABME), 0);
}

TEST_F(LinkOverSat, NobodyOpensWhenNeitherEndIsActive) {
    LoadRemote("[LL]\nll_open_active=0\n");
    RemoteSends().Plan(kPlain);
    HubSends(1);
    Run(30000);  // several retransmit periods
    EXPECT_EQ(m_channel->GetCounters(0).m_taken, 0u);
    EXPECT_EQ(m_channel->GetCounters(1).m_taken, 0u);
    EXPECT_EQ(RemoteState(), "Opening");
    EXPECT_EQ(HubState(), "Opening");
    EXPECT_EQ(RemoteStat(Mgr::kNumTxSABME), 0);
    EXPECT_EQ(HubStat(Mgr::kNumTxSABME), 0);
}

// Lost frames numbered by hand: frame 0 of the remote's direction is its SABME,
// frame n + 1 its I frame N(S) n, as long as it sends nothing else.
TEST_F(LinkOverSat, HolesAreAskedForInOneSrejAndResentAheadOfNewData) {
    // Enough that new data still flows when the SREJ comes back.
    for (int i = 0; i < 1000; ++i) RemoteSends().Plan(kPlain);
    SatChannel::Script script;
    script.m_lose = {100, 103, 106, 110, 111};  // N(S) 99, 102, 105, 109 and 110
    ASSERT_TRUE(m_channel->SetScript(0, script));
    RunUntilDone(20000, 1000, 0);
    EXPECT_EQ(HubReliable(), Numbers(0, 1000));

    std::vector<const Seen*> srejs;
    for (const Seen* s : SeenIn(1))
        if (s->IsSrej()) srejs.push_back(s);
    ASSERT_FALSE(srejs.empty());
    // Four records (hole length, first missing; tag 0), the terminator.
    const Bytes expected = {0x80, 0x42,                    //
                            0xB0, 0x00, 0x00, 0x63, 0x00,  // 99 + 0
                            0xB0, 0x00, 0x00, 0x66, 0x00,  // 102 + 0
                            0xB0, 0x00, 0x00, 0x69, 0x00,  // 105 + 0
                            0xB0, 0x00, 0x40, 0x6D, 0x00,  // 109 + 1
                            0x90};
    ASSERT_EQ(srejs[0]->bytes.size(), 27u);
    EXPECT_EQ(Bytes(srejs[0]->bytes.begin(), srejs[0]->bytes.begin() + 23), expected);

    // The remote's frames after the SREJ reached it: the five missing ones
    // first, then new data from where it stood.
    const uint32_t srej_arrival = srejs[0]->tick;
    std::vector<uint32_t> after;
    uint32_t highest_before = 0;
    for (const Seen* s : SeenIn(0)) {
        if (!s->IsI()) continue;
        if (s->tick <= srej_arrival + 300) {
            highest_before = std::max(highest_before, s->Ns());
        } else if (after.size() < 6) {
            after.push_back(s->Ns());
        }
    }
    // Frames that entered with the SREJ's arrival tick show 300 ms later.
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(std::vector<uint32_t>(after.begin(), after.begin() + 5),
              (std::vector<uint32_t>{99, 102, 105, 109, 110}));
    EXPECT_EQ(after[5], highest_before + 1);
    EXPECT_EQ(RemoteStat(Mgr::kNumRetxForSREJ), 5);
    EXPECT_EQ(RemoteStat(Mgr::kNumRetx), 0);
    EXPECT_EQ(HubStat(Mgr::kNumHolesMade), 4);
    EXPECT_EQ(m_hub_traffic.m_malformed, 0u);
}

SatChannel::Rule MakeRule(double loss, double burst, double duplicate, double reorder,
                          uint32_t reorder_ms) {
    SatChannel::Rule rule;
    rule.m_loss = loss;
    rule.m_mean_burst = burst;
    rule.m_duplicate = duplicate;
    rule.m_reorder = reorder;
    rule.m_reorder_max_ms = reorder_ms;
    return rule;
}

struct Impairment {
    const char* name;
    SatChannel::Rule rule;
    uint64_t seed;
};

class LinkOverSatImpaired : public LinkOverSat, public ::testing::WithParamInterface<Impairment> {};

// A few thousand payloads from the remote and some from the hub, delivered in
// order exactly once whatever the hop does to them. The session opens on a
// clean hop: a UA overtaken by the hub's first I frames draws a DM that
// restarts the session, and a restart drops what was unacknowledged.
TEST_P(LinkOverSatImpaired, DeliversEveryReliablePayloadInOrderOnce) {
    constexpr uint32_t kFromRemote = 3000;
    constexpr uint32_t kFromHub = 400;
    for (uint32_t i = 0; i < kFromRemote; ++i)
        RemoteSends().Plan(i % 10 == 3 ? kEthReliable : kPlain);
    HubSends(kFromHub);
    Establish();
    ASSERT_TRUE(m_channel->SetRule(0, GetParam().rule, GetParam().seed));
    ASSERT_TRUE(m_channel->SetRule(1, GetParam().rule, GetParam().seed + 1));
    std::map<size_t, int> srej_records;  // hole records per SREJ -> SREJs seen
    size_t ethernet_i = 0;
    m_channel->SetObserver([&](int direction, uint32_t, const uint8_t* data, uint32_t length) {
        if (length < kHeaderSize) return;
        if (direction == 1 && (data[2] & 0xF0) == kCtrlSREJ)
            ++srej_records[(length - kSrejFixedSize) / kSrejRecordSize];
        if (direction == 0 && (data[2] & 0xF0) == kCtrlEthI) ++ethernet_i;
    });

    RunUntilDone(120000, kFromRemote, kFromHub);
    EXPECT_EQ(HubReliable(), Numbers(0, kFromRemote));
    EXPECT_EQ(RemoteReliable(), Numbers(0, kFromHub));
    EXPECT_EQ(m_hub_traffic.m_malformed, 0u);
    EXPECT_EQ(RemoteSends().m_malformed, 0u);
    // The Ethernet mark made it across on every tenth payload, as the E bit.
    EXPECT_GE(ethernet_i, kFromRemote / 10);
    for (const Received& r : m_hub_traffic.m_received)
        EXPECT_EQ((r.flags & kMssgEthernet) != 0, r.kind == kEthReliable) << r.number;
    EXPECT_EQ(RemoteState(), "Established");
    EXPECT_EQ(HubState(), "Established");

    EXPECT_GT(m_channel->GetCounters(0).m_lost, 0u);
    EXPECT_GT(RemoteStat(Mgr::kNumRetxForSREJ), 0);
    EXPECT_GT(HubStat(Mgr::kNumTxSREJ), 0);
    size_t multi = 0;
    for (const auto& [records, count] : srej_records)
        if (records >= 2) multi += count;
    EXPECT_GT(multi, 0u) << "no SREJ asked for more than one hole";
    EXPECT_EQ(HubStat(Mgr::kNumSREJRefused) + RemoteStat(Mgr::kNumSREJRefused), 0);
}

INSTANTIATE_TEST_SUITE_P(Hop, LinkOverSatImpaired,
                         ::testing::Values(Impairment{"Loss1", MakeRule(0.01, 1, 0, 0, 0), 11},
                                           Impairment{"BurstyLoss", MakeRule(0.01, 4, 0, 0, 0), 12},
                                           Impairment{"LossDuplicationReordering",
                                                      MakeRule(0.01, 2, 0.02, 0.02, 40), 13}),
                         [](const ::testing::TestParamInfo<Impairment>& info) {
                             return info.param.name;
                         });

// More payloads than the 14-bit sequence space holds, under loss both ways.
TEST_F(LinkOverSat, SequenceNumbersWrapUnderLoss) {
    constexpr uint32_t kCount = 20000;
    for (uint32_t i = 0; i < kCount; ++i) RemoteSends().Plan(kPlain, 8);
    Establish();
    ASSERT_TRUE(m_channel->SetRule(0, MakeRule(0.02, 2, 0, 0, 0), 21));
    ASSERT_TRUE(m_channel->SetRule(1, MakeRule(0.02, 2, 0, 0, 0), 22));
    bool wrapped = false;
    uint32_t last_ns = 0;
    m_channel->SetObserver([&](int direction, uint32_t, const uint8_t* data, uint32_t length) {
        if (direction != 0 || length < kHeaderSize || KindOf(data[2]) != FrameKind::kI) return;
        const uint32_t ns = GetNs(data + 2);
        if (last_ns == kSeqMask && ns == 0) wrapped = true;
        last_ns = ns;
    });
    RunUntilDone(200000, kCount, 0);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(HubReliable(), Numbers(0, kCount));
    EXPECT_EQ(m_hub_traffic.m_malformed, 0u);
    EXPECT_EQ(RemoteState(), "Established");
}

TEST_F(LinkOverSat, AFullWindowPassesOnlyUnreliableTraffic) {
    LoadRemote("[LL]\nll_tx_window=8\n");
    Establish();
    // The hub's acknowledgements are lost from now on.
    SatChannel::Rule deaf;
    deaf.m_loss = 1;
    ASSERT_TRUE(m_channel->SetRule(1, deaf, 1));
    const size_t seen_before = SeenIn(0).size();
    for (int i = 0; i < 12; ++i) RemoteSends().Plan(kPlain);
    for (int i = 0; i < 6; ++i) RemoteSends().Plan(i % 2 ? kEthu : kUi);
    Run(1500);

    std::vector<uint8_t> controls;
    const auto frames = SeenIn(0);
    for (size_t i = seen_before; i < frames.size(); ++i) controls.push_back(frames[i]->Control());
    // Eight I frames fill the window; then only UI and ETHu pass.
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0xC0, 0xE0, 0xC0, 0xE0, 0xC0, 0xE0};
    EXPECT_EQ(controls, expected);
    EXPECT_GT(RemoteStat(Mgr::kNumIPacketWinFull), 0);
    EXPECT_EQ(RemoteStat(Mgr::kNumTxIPackets), 8);
    EXPECT_EQ(RemoteSends().m_reliable.size(), 4u);
    // Marks on the unreliable ones as delivered: unreliable, Ethernet on ETHu.
    size_t unreliable = 0;
    for (const Received& r : m_hub_traffic.m_received) {
        if (IsReliable(r.kind)) continue;
        ++unreliable;
        EXPECT_NE(r.flags & kMssgUnreliable, 0u);
        EXPECT_EQ((r.flags & kMssgEthernet) != 0, r.kind == kEthu);
    }
    EXPECT_EQ(unreliable, 6u);

    // Hearing the hub again, the remote finishes once its retransmission draws
    // an acknowledgement.
    ASSERT_TRUE(m_channel->SetRule(1, SatChannel::Rule(), 1));
    RunUntilDone(30000, 12, 0);
    EXPECT_EQ(HubReliable(), Numbers(0, 12));
    EXPECT_GT(RemoteStat(Mgr::kNumRetx), 0);
}

TEST_F(LinkOverSat, DiscIsAnsweredAndTheRemoteReopensAfterTheDisconnectTimeout) {
    Establish();
    for (int i = 0; i < 5; ++i) RemoteSends().Plan(kPlain);
    RunUntilDone(5000, 5, 0);
    ASSERT_EQ(HubReliable(), Numbers(0, 5));
    Run(2000);  // the hub's acknowledgement too
    const size_t mark = m_seen.size();

    Testing::RecordingWritable console;
    const char* const argv[] = {"ll", "bounce"};
    Layer::Command(&m_hub->GetLayer(), &console, 2, argv);
    EXPECT_EQ(console.m_text, "bouncing the link layer\n");
    Run(700);
    EXPECT_EQ(HubState(), "Opening");  // closed by the UA, and passive
    EXPECT_EQ(RemoteState(), "Closing");
    // The remote's disconnect timeout runs from its UA; its SABME then takes
    // a round trip.
    Run(11000);
    // The disconnect timeout closed the remote, which opened again.
    EXPECT_EQ(RemoteState(), "Established");
    EXPECT_EQ(HubState(), "Established");

    std::vector<std::pair<int, uint8_t>> controls;
    for (size_t i = mark; i < m_seen.size(); ++i)
        controls.push_back({m_seen[i].direction, m_seen[i].Control()});
    const std::vector<std::pair<int, uint8_t>> expected = {
        {1, kCtrlDISC}, {0, kCtrlUA}, {0, kCtrlSABME}, {1, kCtrlUA}};
    EXPECT_EQ(controls, expected);
    EXPECT_EQ(RemoteStat(Mgr::kNumDisconnectTimeouts), 1);
    EXPECT_EQ(RemoteStat(Mgr::kNumRxDISC), 1);

    // The new session numbers from 0 again and carries traffic.
    for (int i = 0; i < 5; ++i) RemoteSends().Plan(kPlain);
    HubSends(3);
    RunUntilDone(5000, 10, 3);
    EXPECT_EQ(HubReliable(), Numbers(0, 10));
    EXPECT_EQ(RemoteReliable(), Numbers(0, 3));
    for (size_t i = mark; i < m_seen.size(); ++i)
        if (m_seen[i].direction == 0 && m_seen[i].IsI()) {
            EXPECT_EQ(m_seen[i].Ns(), 0u);
            break;
        }
}

TEST_F(LinkOverSat, ReloadingTheTransmitWindowRestartsTheSessionTheAckTimeoutDoesNot) {
    Establish();
    Group overlay("LL");
    overlay.SetValue("ll_ack_timeout_msec", "400");
    m_hub->Reload(&overlay);
    EXPECT_EQ(HubState(), "Established");
    EXPECT_EQ(m_hub->GetLayer().GetStateMgr().Params().GetInt(Mgr::kAckTimeoutMsec), 400);
    for (int i = 0; i < 5; ++i) RemoteSends().Plan(kPlain);
    RunUntilDone(5000, 5, 0);
    EXPECT_EQ(HubStat(Mgr::kNumTxDISC), 0);
    EXPECT_EQ(HubReliable(), Numbers(0, 5));

    overlay.SetValue("ll_tx_window", "512");
    m_hub->Reload(&overlay);
    EXPECT_EQ(HubState(), "Closing");
    Run(700);
    EXPECT_EQ(HubStat(Mgr::kNumTxDISC), 1);
    EXPECT_EQ(RemoteStat(Mgr::kNumRxDISC), 1);
    Run(11000);
    EXPECT_EQ(HubState(), "Established");
    EXPECT_EQ(m_hub->GetLayer().GetStateMgr().m_tx_window, 512u);
    for (int i = 0; i < 5; ++i) RemoteSends().Plan(kPlain);
    RunUntilDone(5000, 10, 0);
    EXPECT_EQ(HubReliable(), Numbers(0, 10));
}

// Link encryption over the hop: the remote's slave controller stands between
// its link layer and the channel, the hub end's master controller below its
// link layer. With certificates, host keys and a checker on each end, the
// two agree the algorithm, exchange certificates and deliver their link keys
// across the delay while the link session opens beside them.
TEST_F(LinkOverSat, LinkEncryptionComesUpAcrossTheHop) {
    MakeHub(true);

    timeval now{};
    m_clock.Now(&now);
    Testing::TestCa ca(now.tv_sec);
    CertChecker checker;
    Certificate root(ca.Root());
    Certificate intermediate(ca.Intermediate());
    ASSERT_TRUE(checker.AddTrustedCert(root));
    ASSERT_TRUE(checker.AddUntrustedCert(intermediate));
    HostCert hub_host;
    HostCert remote_host;
    auto hub_leaf = ca.IssueLeaf({.common_name = "DID_1", .key_slot = 2});
    auto remote_leaf = ca.IssueLeaf({.common_name = "DID_2", .key_slot = 3, .serial = 1001});
    ASSERT_TRUE(hub_host.GetCertificate().SetX509(hub_leaf.get()));
    ASSERT_TRUE(remote_host.GetCertificate().SetX509(remote_leaf.get()));
    ASSERT_TRUE(hub_host.GetKey().LoadFromRsaKey(
        "hub", Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2)));
    ASSERT_TRUE(remote_host.GetKey().LoadFromRsaKey(
        "remote", Testing::TestKey(Testing::TestKeyKind::kRsa2048, 3)));

    Options hub_options;
    ASSERT_TRUE(hub_options.Parse(
        "[ENC]\nenc_enabled=1\nenc_mode=2\npeer_mode=0\nenc_layer_enabled=1\n", false));
    ASSERT_TRUE(m_hub->ReloadEncryption(hub_options.FindGroup("ENC")));
    V3EncryptionSessionController* hub_ctl = m_hub->GetEncController();
    hub_ctl->set_host_cert(&hub_host);
    hub_ctl->SetCertChecker(&checker);

    EncLayer remote_enc;
    V3EncryptionSessionController remote_ctl;
    remote_ctl.SetTimerManager(&m_timers);
    remote_ctl.SetHDLCAddress(kRemote);
    remote_ctl.SetTransportKrm(0, &remote_enc);
    remote_ctl.set_host_cert(&remote_host);
    remote_ctl.SetCertChecker(&checker);
    m_remote->SetLower(&remote_ctl);
    remote_ctl.SetUpper(m_remote.get());
    remote_ctl.SetLower(m_channel->GetPort(0));
    m_channel->GetPort(0)->SetUpper(&remote_ctl);
    Options remote_options;
    ASSERT_TRUE(remote_options.Parse(
        "[ENC]\nenc_enabled=1\nenc_mode=2\npeer_mode=1\nenc_layer_enabled=1\n", false));
    ASSERT_TRUE(remote_enc.Reload(remote_options.FindGroup("ENC")));
    ASSERT_TRUE(remote_ctl.Reload(remote_options.FindGroup("ENC")));

    remote_ctl.need_open_channel();
    Run(20000);
    for (V3EncryptionSessionController* ctl : {hub_ctl, &remote_ctl}) {
        EXPECT_EQ(ctl->GetTxState(), V3EncryptionSessionController::kUp);
        EXPECT_EQ(ctl->GetRxState(), V3EncryptionSessionController::kUp);
        EXPECT_EQ(ctl->GetChannelState(), V3EncryptionSessionController::kInChannel);
    }
    EXPECT_EQ(RemoteState(), "Established");
    EXPECT_EQ(HubState(), "Established");
    EXPECT_TRUE(*remote_enc.GetRxKeyRoll() == *m_hub->GetEncLayer()->GetTxKeyRoll());
    EXPECT_TRUE(*m_hub->GetEncLayer()->GetRxKeyRoll() == *remote_enc.GetTxKeyRoll());
    // No control message reached either link layer as traffic.
    EXPECT_TRUE(HubReliable().empty());
    EXPECT_TRUE(RemoteReliable().empty());
    m_channel.reset();
    m_remote->SetLower(nullptr);
}

}  // namespace

}  // namespace Morvane::Link
