/*
 * Drives a Chopper through its public calls and checks the frames that come out against hex
 * layouts written by hand. The fixture builds one chopper on a manual clock, a hand-run timer
 * manager and a fixed random draw, so that packet ids, key bits and time-outs can be foretold.
 * Packets go in through CanAccept and Push, which must be called in that order with the id the
 * first one hands out, and frames leave through GetFrame. Pushed bytes are remembered and compared
 * with the bytes drained, state changes collect in the recording owner, and teardown checks that
 * no pool buffer stayed behind.
 */
#include "qos/distributor/chopper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/random_below.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/distributor/buffer_words.h"
#include "qos/distributor/packet_id_mgr.h"
#include "qos/testing/segment_frames.h"

namespace {

using Morvane::ManualClock;
using Morvane::QoS::Distributor::Chopper;
using Morvane::QoS::Distributor::ChopperOwner;
using Morvane::QoS::Distributor::DestPacketIdMgr;
using Morvane::QoS::Distributor::PacketIdMgr;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::Format;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::SegmentData;
using Morvane::Testing::SegmentLayout;
using State = Chopper::State;

// Keeps the state the chopper shows at each report, in order. The list lives as long as the
// fixture, so a test that wants only later reports has to clear it first.
class RecordingOwner : public ChopperOwner {
  public:
    void OnChopperStateChange(Chopper* chopper) override {
        m_reports.push_back(chopper->GetState());
        // Writes into the same list as the NotingTimer objects, so the chopper's time-out can be
        // placed among theirs. Without a list set, only the state is recorded.
        if (m_fired && chopper->GetState() == Chopper::TIMEOUT) m_fired->push_back("chopper");
    }
    // This number appears in the chopper's name, as in "Chopper_SL3_0".
    uint32_t GetId() const override { return 3; }
    std::vector<uint32_t> m_reports;
    std::vector<std::string>* m_fired = nullptr;  // gets "chopper" at each time-out
};

// A one-shot timer that notes its name when it fires.
class NotingTimer : public Morvane::Timer::Oneshot {
  public:
    NotingTimer(const char* name, std::vector<std::string>* fired)
        : Oneshot(name), m_fired(fired) {}
    void OnTimeout(uint32_t) override { m_fired->push_back(GetName()); }
    std::vector<std::string>* m_fired;
};

// A timer manager whose kind the test picks. Expiry is run by hand with RunExpired, so a change of
// the next due time needs no action here.
class KindTimerManager : public Morvane::Timer::Manager {
  public:
    explicit KindTimerManager(int kind) : Manager("kind", kind) {}
    bool OnNextChanged() override { return true; }
};

// Key bit 1 for every packet.
int OddDraw() { return 3; }
// A large draw whose low bit is 0. Only that bit should reach the segment headers, so the rest of
// the number must leave no mark.
int EvenDraw() { return 0x7FFFFFFE; }

// The status line prints the chopper's address as eight hex digits, so on a 64-bit build the
// expected text needs the lower half only.
uint32_t Low32(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

class ChopperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetClock(&m_clock);
        Morvane::SetRandomDraw(&OddDraw);
        // The baseline for the leak check in TearDown, taken before the test creates its first
        // buffer.
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        // The chopper goes first because it may still hold frames, which would otherwise be
        // counted as leaked below.
        m_chopper.reset();
        Morvane::SetRandomDraw(nullptr);
        Morvane::ResetTickDefaults();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    // Replaces the chopper under test. References to the previous chopper or to its stats are
    // dangling after this call and have to be fetched again.
    Chopper& Make(uint32_t payload, uint32_t hdlc = 0, uint32_t timeout = 30) {
        // Address 0x21 gives key 66, the number at the end of "Chopper_SL3_66"; address 0 gives
        // key 0.
        const uint16_t key = static_cast<uint16_t>(hdlc * 2);
        m_ids = m_mgr.FindOrAdd(key);
        // The id manager outlives the chopper, so allocation is started over here. The tests count
        // on the first split packet of a new chopper getting id 1.
        m_ids->Reset();
        m_chopper = std::make_unique<Chopper>(key, &m_owner, m_ids, payload, timeout);
        // The chopper's wait runs on this manager, so it expires only when a test moves m_clock
        // and calls RunExpired.
        m_chopper->SetManager(&m_timers);
        m_hdlc = hdlc;
        return *m_chopper;
    }

    // Bytes counting on from where the last packet stopped.
    MssgBuf* Packet(uint32_t length) {
        Bytes bytes(length);
        // The counter runs on across packets, and since 7 is odd, 256 bytes in a row are all
        // different. Lost, repeated or swapped pieces therefore show up when Drain compares the
        // data.
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(m_fill++ * 7 + 1);
        MssgBuf* packet = Morvane::Testing::BufferOf(bytes, 32);
        // The packet carries the same address the chopper was made for; Make has to run before
        // this.
        packet->m_sat_mac_id = m_hdlc;
        // Recorded before anyone knows whether the chopper will take the packet, so a caller whose
        // packet is refused must take these bytes off again, as Offer does.
        m_pushed.insert(m_pushed.end(), bytes.begin(), bytes.end());
        return packet;
    }

    // CanAccept, then Push when accepted; the packet id it needed in *id.
    bool Offer(uint32_t length, int* id = nullptr) {
        MssgBuf* packet = Packet(length);
        // A value CanAccept does not hand out, so a test that expects id 0 also proves that the id
        // was written on refusal.
        int packet_id = -7;
        const bool accepted = m_chopper->CanAccept(packet, &packet_id);
        if (id) *id = packet_id;
        if (accepted) {
            EXPECT_TRUE(m_chopper->Push(packet, packet_id));
        } else {
            // A refused packet leaves no data in any frame, so its bytes come off the end again.
            m_pushed.resize(m_pushed.size() - length);
        }
        // Push leaves the caller's packet to the caller, so it is released here whether it was
        // accepted or not.
        MssgBuf::Release(packet, "test");
        return accepted;
    }

    // Every frame taken out, as layouts; the frames' data are checked against
    // the bytes pushed.
    std::vector<std::string> Drain(bool check_data = true) {
        // Empties the chopper until GetFrame returns null. Pass false for check_data when frames
        // were already taken out by hand, since their bytes are still in m_pushed and the
        // comparison would fail.
        std::vector<std::string> layouts;
        Bytes data;
        while (MssgBuf* frame = m_chopper->GetFrame()) {
            const Bytes bytes = DataOf(frame);
            // With an HDLC address two bytes of the payload size are kept free for it: at size 100
            // a frame may have at most 98 bytes.
            EXPECT_LE(frame->m_length, m_chopper->GetPayloadSize() - (m_hdlc ? 2 : 0));
            // Frame data start on a 4-byte boundary, or two bytes past one when an address is
            // still to go in front, so that the finished frame is aligned in both cases.
            EXPECT_EQ((reinterpret_cast<uintptr_t>(frame->Data()) - (m_hdlc ? 2 : 0)) % 4, 0u);
            EXPECT_STREQ(frame->m_owner, m_chopper->GetFrameOwner());
            layouts.push_back(SegmentLayout(bytes));
            // Segment headers are stripped here, so the joined data must equal the packets end to
            // end, in the order they were pushed.
            const Bytes part = SegmentData(bytes);
            data.insert(data.end(), part.begin(), part.end());
            MssgBuf::Release(frame, "test");
        }
        if (check_data) {
            EXPECT_EQ(data, m_pushed);
        }
        m_pushed.clear();
        return layouts;
    }

    ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_timers;
    PacketIdMgr m_mgr;
    DestPacketIdMgr* m_ids = nullptr;
    RecordingOwner m_owner;
    // Declared after the owner, the timers and the id manager it points to, so it is destroyed
    // before them.
    std::unique_ptr<Chopper> m_chopper;
    uint32_t m_hdlc = 0;
    uint32_t m_fill = 0;
    Bytes m_pushed;
    uint32_t m_outstanding = 0;
};

// One chopper from creation to empty: the packets in before are accepted first, then one packet of
// the given length is offered and the outcome compared with the remaining fields.
struct Row {
    const char* what;
    uint32_t payload;
    uint32_t hdlc;
    std::vector<uint32_t> before;  // packets accepted first
    uint32_t length;
    bool accepted;
    // 0 stands for a packet that travels whole and also for a refused one; a split packet gets an
    // id above 0.
    int packet_id;
    State state;
    std::vector<uint32_t> reports;  // after the packets before
    // Partial frames count too: 91 bytes at size 100 leave one frame held although nothing is
    // full.
    uint32_t held;
    // One string for each frame: header bytes in hex, then "+" and the data length, with " | "
    // between segments. The first byte holds the packet id above the key bit, so id 1 with key bit
    // 1 reads 03. In the second byte 80 marks the last segment, 40 a length that follows, and the
    // low six bits are the segment id.
    std::vector<std::string> frames;
};

// A short header takes 2 bytes and must fill its frame; a long one takes 4 and states its length.
// At size 100 that allows 98 or 96 data bytes, so 98 and 96 fit one frame but 97 is cut into 96 +
// 1. A partial counts as full once fewer than 5 bytes are left, a long header plus one data byte:
// 92 + 4 = 96 is full, 91 + 4 = 95 still waits.
TEST_F(ChopperTest, CutsPacketsIntoFrames) {
    // A packet that overruns the partial spills into the next cache: 56 + 4 leaves 40 bytes, so of
    // 37 bytes 36 go in behind a header and 1 spills. While the next cache holds data, only a
    // packet that fits there whole is taken. It then has 5 bytes, so 50 fits with its header, but
    // 92 would make 5 + 4 + 92 = 101 and is refused.
    const Row rows[] = {
        {"one short segment fills the frame",
         100,
         0,
         {},
         98,
         true,
         0,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         1,
         {"01 80 +98"}},
        {"97 needs two segments",
         100,
         0,
         {},
         97,
         true,
         1,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         2,
         {"03 40 00 60 +96", "03 C1 00 01 +1"}},
        {"300 in four segments",
         100,
         0,
         {},
         300,
         true,
         1,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         4,
         {"03 00 +98", "03 01 +98", "03 02 +98", "03 C3 00 06 +6"}},
        {"96 fits one long segment",
         100,
         0,
         {},
         96,
         true,
         0,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         1,
         {"01 C0 00 60 +96"}},
        {"a partial of 96 bytes is full",
         100,
         0,
         {},
         92,
         true,
         0,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         1,
         {"01 C0 00 5C +92"}},
        {"a partial of 95 bytes waits",
         100,
         0,
         {},
         91,
         true,
         0,
         Chopper::PARTIAL,
         {Chopper::PARTIAL},
         1,
         {"01 C0 00 5B +91"}},
        {"36 appended to a partial of 60",
         100,
         0,
         {56},
         36,
         true,
         0,
         Chopper::FULL_READY,
         {Chopper::PARTIAL, Chopper::FULL_READY},
         1,
         {"01 C0 00 38 +56 | 01 C0 00 24 +36"}},
        {"37 spills into the next cache",
         100,
         0,
         {56},
         37,
         true,
         1,
         Chopper::FULL_READY,
         {Chopper::PARTIAL, Chopper::FULL_READY},
         2,
         {"01 C0 00 38 +56 | 03 40 00 24 +36", "03 C1 00 01 +1"}},
        {"next cache holding: a packet that fits goes whole",
         100,
         0,
         {56, 37},
         50,
         true,
         0,
         Chopper::FULL_READY,
         {Chopper::PARTIAL, Chopper::FULL_READY},
         2,
         {"01 C0 00 38 +56 | 03 40 00 24 +36", "03 C1 00 01 +1 | 01 C0 00 32 +50"}},
        {"next cache holding: one byte too many waits",
         100,
         0,
         {56, 37},
         92,
         false,
         0,
         Chopper::FULL_READY,
         {Chopper::PARTIAL, Chopper::FULL_READY},
         2,
         {"01 C0 00 38 +56 | 03 40 00 24 +36", "03 C1 00 01 +1"}},
        {"two bytes of room: a small packet is split",
         100,
         0,
         {90},
         3,
         true,
         1,
         Chopper::FULL_READY,
         {Chopper::PARTIAL, Chopper::FULL_READY},
         2,
         {"01 C0 00 5A +90 | 03 40 00 02 +2", "03 C1 00 01 +1"}},
        {"no room: a small packet starts the next cache",
         100,
         0,
         {92},
         3,
         true,
         0,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         2,
         {"01 C0 00 5C +92", "01 C0 00 03 +3"}},
        {"HDLC address: 96 in one short segment",
         100,
         0x21,
         {},
         96,
         true,
         0,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         1,
         {"01 80 +96"}},
        {"HDLC address: 300",
         100,
         0x21,
         {},
         300,
         true,
         1,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         4,
         {"03 00 +96", "03 01 +96", "03 02 +96", "03 C3 00 0C +12"}},
        {"HDLC address: 95 needs two segments",
         100,
         0x21,
         {},
         95,
         true,
         1,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         2,
         {"03 40 00 5E +94", "03 C1 00 01 +1"}},
        {"HDLC address: 98 needs two segments",
         100,
         0x21,
         {},
         98,
         true,
         1,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         2,
         {"03 00 +96", "03 C1 00 02 +2"}},
        {"a packet of 0 bytes leaves nothing", 100, 0, {}, 0, true, 0, Chopper::IDLE, {}, 0, {}},
        {"the smallest payload",
         5,
         0,
         {},
         4,
         true,
         1,
         Chopper::FULL_READY,
         {Chopper::FULL_READY},
         2,
         {"03 00 +3", "03 C1 00 01 +1"}},
        {"payload too small for a long segment", 4, 0, {}, 1, false, 0, Chopper::IDLE, {}, 0, {}},
        {"HDLC address: payload too small", 6, 0x21, {}, 1, false, 0, Chopper::IDLE, {}, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Chopper& chopper = Make(row.payload, row.hdlc);
        for (uint32_t length : row.before) ASSERT_TRUE(Offer(length));
        int id = -7;
        EXPECT_EQ(Offer(row.length, &id), row.accepted);
        EXPECT_EQ(id, row.packet_id);
        EXPECT_EQ(chopper.GetState(), row.state);
        // The stored state must agree with one worked out afresh from the caches; a push that
        // forgets to update it shows up here.
        EXPECT_EQ(chopper.ComputeState(), row.state);
        // The reports run from the chopper's creation, and only a change is reported: 92 then 3
        // gives a single FULL_READY, as the second packet leaves the state as it was.
        EXPECT_EQ(m_owner.m_reports, row.reports);
        EXPECT_EQ(chopper.FramesHeld(), row.held);
        if (row.packet_id > 0) {
            // The id is registered under this chopper's token, which is what lets it be found and
            // freed later; 0 from HolderOf means the id is free.
            EXPECT_EQ(m_ids->HolderOf(row.packet_id), chopper.GetToken());
        }
        EXPECT_EQ(Drain(), row.frames);
        // Every id is back once its last segment has left.
        for (int i = 1; i < 128; ++i) EXPECT_EQ(m_ids->HolderOf(i), 0u) << i;
        EXPECT_EQ(chopper.GetState(), Chopper::IDLE);
        EXPECT_EQ(chopper.FramesHeld(), 0u);
        // A payload must hold a long header, the address if there is one, and at least one data
        // byte. Size 4 gives 4 - 4 = 0 and size 6 with an address gives 6 - 4 - 2 = 0, so both are
        // refused and counted; size 5 gives 1 and works.
        const bool refused_small = static_cast<int>(row.payload) - 4 - (row.hdlc ? 2 : 0) < 1;
        EXPECT_EQ(chopper.GetStats().GetUInt(Chopper::kFailOther), refused_small ? 1u : 0u);
        m_owner.m_reports.clear();
        // Make resets the ids and builds the new chopper before the assignment would destroy the
        // old one, so the old one is removed here, ahead of both.
        m_chopper.reset();
    }
}

// Same cuts as with the odd draw, but the first byte is 00 for a whole packet and 02 for id 1. 150
// bytes give 98 and then 52, which is 34 in hex.
TEST_F(ChopperTest, TheKeyBitIsTheLowBitOfADraw) {
    Morvane::SetRandomDraw(&EvenDraw);
    Make(100);
    ASSERT_TRUE(Offer(98));
    ASSERT_TRUE(Offer(150));
    EXPECT_EQ(Drain(), (std::vector<std::string>{"00 80 +98", "02 00 +98", "02 C1 00 34 +52"}));
}

// 56 bytes make a partial of 60, and 37 more fill that frame and spill one byte into the next
// cache. Taking the first frame must make the next cache the current one, and the id may be freed
// only when the second frame leaves, or another packet could use it while segments are still held.
TEST_F(ChopperTest, GetFrameFreesTheIdWithTheLastSegmentAndSwapsCaches) {
    Chopper& chopper = Make(100);
    ASSERT_TRUE(Offer(56));
    int id = 0;
    ASSERT_TRUE(Offer(37, &id));
    ASSERT_EQ(id, 1);
    Chopper::Cache* first = chopper.GetCurrentCache();
    // Only the reports caused by taking frames out are wanted below.
    m_owner.m_reports.clear();

    MssgBuf* frame = chopper.GetFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(SegmentLayout(DataOf(frame)), "01 C0 00 38 +56 | 03 40 00 24 +36");
    // The id is still held: the frame with its last segment has not left.
    EXPECT_EQ(m_ids->HolderOf(1), chopper.GetToken());
    EXPECT_NE(chopper.GetCurrentCache(), first);
    EXPECT_EQ(chopper.GetState(), Chopper::PARTIAL);
    EXPECT_TRUE(chopper.IsActive());
    MssgBuf::Release(frame, "test");

    frame = chopper.GetFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(m_ids->HolderOf(1), 0u);
    EXPECT_EQ(chopper.GetState(), Chopper::IDLE);
    MssgBuf::Release(frame, "test");
    // An empty chopper returns null and reports nothing more; Drain's loop ends on this.
    EXPECT_EQ(chopper.GetFrame(), nullptr);
    EXPECT_EQ(m_owner.m_reports, (std::vector<uint32_t>{Chopper::PARTIAL, Chopper::IDLE}));

    ParamSet& stats = chopper.GetStats();
    EXPECT_EQ(stats.GetUInt(Chopper::kNumMssgReturn), 2u);
    EXPECT_EQ(stats.GetUInt(Chopper::kNumFullReturn), 1u);
    EXPECT_EQ(stats.GetUInt(Chopper::kNumPartialReturn), 1u);
    EXPECT_EQ(stats.GetUInt(Chopper::kNumTimeoutReturn), 0u);
    EXPECT_EQ(stats.GetUInt(Chopper::kNumProcessed), 2u);
    m_pushed.clear();
}

// The wait counts from the first data in an empty or timed-out chopper, not from the latest push,
// so a steady trickle of small packets cannot hold a partial back for longer than the time-out.
TEST_F(ChopperTest, TimesOutAfterTheFirstDataAndRestartsWhenAFrameLeaves) {
    // The second start lies 16 ms before the tick wraps, so a wait of 30 ms ends at tick 14.
    // Comparing due times as plain numbers would fire far too early.
    for (uint32_t start : {1000000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(start);
        // The tick at start (the last case runs across the 32-bit wrap).
        m_clock.SetTime(1000000000, 0);
        // Moves the clock by the gap between the present tick and the wanted one, which may be
        // negative, hence the 64-bit arithmetic.
        m_clock.AdvanceMs(int64_t{start} - int64_t{GetTickMs()});
        ASSERT_EQ(GetTickMs(), start);
        Chopper& chopper = Make(100, 0, 30);
        ASSERT_TRUE(Offer(10));
        EXPECT_EQ(chopper.GetState(), Chopper::PARTIAL);
        m_clock.AdvanceMs(20);
        m_timers.RunExpired();
        // More data do not move the deadline.
        ASSERT_TRUE(Offer(10));
        // 20 + 9 = 29 ms since the first packet, one short of the time-out; the second packet came
        // at 20 ms and must not count.
        m_clock.AdvanceMs(9);
        m_timers.RunExpired();
        EXPECT_EQ(chopper.GetState(), Chopper::PARTIAL);
        m_clock.AdvanceMs(1);
        m_timers.RunExpired();
        EXPECT_EQ(chopper.GetState(), Chopper::TIMEOUT);
        EXPECT_EQ(m_owner.m_reports, (std::vector<uint32_t>{Chopper::PARTIAL, Chopper::TIMEOUT}));

        // A push into a timed-out chopper starts the wait again.
        ASSERT_TRUE(Offer(10));
        EXPECT_EQ(chopper.GetState(), Chopper::PARTIAL);
        m_clock.AdvanceMs(30);
        m_timers.RunExpired();
        EXPECT_EQ(chopper.GetState(), Chopper::TIMEOUT);
        EXPECT_EQ(Drain(), (std::vector<std::string>{"01 C0 00 0A +10 | 01 C0 00 0A +10 | "
                                                     "01 C0 00 0A +10"}));
        EXPECT_EQ(chopper.GetStats().GetUInt(Chopper::kNumTimeoutReturn), 1u);

        // A full frame taken off a chopper that keeps a partial restarts the
        // wait, although it is still running.
        m_owner.m_reports.clear();
        // 98 + 98 + 4 bytes: the last segment has 4 data bytes behind a 4-byte header.
        ASSERT_TRUE(Offer(200));  // two full frames and a partial of 8 bytes
        EXPECT_EQ(chopper.GetState(), Chopper::FULL_READY);
        m_clock.AdvanceMs(25);
        MssgBuf* frame = chopper.GetFrame();
        MssgBuf::Release(frame, "test");
        frame = chopper.GetFrame();
        MssgBuf::Release(frame, "test");
        EXPECT_EQ(chopper.GetState(), Chopper::PARTIAL);
        // 25 + 29 = 54 ms after the push but only 29 after the last frame left, so a wait that had
        // not been restarted would have fired by now.
        m_clock.AdvanceMs(29);
        m_timers.RunExpired();
        EXPECT_EQ(chopper.GetState(), Chopper::PARTIAL);
        m_clock.AdvanceMs(1);
        m_timers.RunExpired();
        EXPECT_EQ(chopper.GetState(), Chopper::TIMEOUT);
        // Taking the first of the two full frames adds no report, because the state is FULL_READY
        // before and after it.
        EXPECT_EQ(m_owner.m_reports,
                  (std::vector<uint32_t>{Chopper::FULL_READY, Chopper::PARTIAL, Chopper::TIMEOUT}));
        // The two frames released by hand carried 98 bytes each; only the last 4 bytes are left
        // for Drain to compare.
        m_pushed.erase(m_pushed.begin(), m_pushed.begin() + 196);
        EXPECT_EQ(Drain(), (std::vector<std::string>{"03 C2 00 04 +4"}));
        m_owner.m_reports.clear();
        m_chopper.reset();
    }
}

// The wait restarted by each frame taken out keeps the firing order a fresh
// start gives: after every timer queued before the restart for the same due
// time, in each kind of queue, also while frames leave many to a millisecond.
TEST_F(ChopperTest, RestartedWaitFiresInTheOrderOfAFreshStart) {
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> fired;
        m_owner.m_fired = &fired;
        KindTimerManager timers(kind);
        NotingTimer b("b", &fired), c("c", &fired), d("d", &fired), e("e", &fired);
        for (NotingTimer* t : {&b, &c, &d, &e}) t->SetManager(&timers);
        Chopper& chopper = Make(100, 0, 30);
        // Takes the place of the fixture's manager that Make set; it must share the queue with b
        // to e for the order to mean anything.
        chopper.SetManager(&timers);
        // One partial frame left after a full one leaves.
        const auto frame_leaves = [&] {
            // Each call makes the partial 8 bytes longer: from 14 bytes, 82 of the 100 go into the
            // free room and 18 spill, 22 with their header. It is therefore still well short of
            // full after the four calls in a row.
            ASSERT_TRUE(Offer(100));
            MssgBuf::Release(chopper.GetFrame(), "test");
            ASSERT_EQ(chopper.GetState(), Chopper::PARTIAL);
        };
        b.Start(30);
        ASSERT_TRUE(Offer(10));  // the wait starts behind b
        c.Start(30);
        frame_leaves();  // behind c now
        frame_leaves();  // last already
        frame_leaves();
        d.Start(30);
        frame_leaves();  // behind d
        m_clock.AdvanceMs(29);
        timers.RunExpired();
        EXPECT_TRUE(fired.empty());
        m_clock.AdvanceMs(1);
        timers.RunExpired();
        // Had the wait kept its first place in the queue, "chopper" would stand right after "b".
        EXPECT_EQ(fired, (std::vector<std::string>{"b", "c", "d", "chopper"}));

        // A frame taken out a few milliseconds on moves the deadline.
        fired.clear();
        // Empties the timed-out chopper so the next packet starts a new wait; frame_leaves already
        // took data out, so there is nothing whole to compare.
        Drain(false);
        ASSERT_TRUE(Offer(10));
        m_clock.AdvanceMs(5);
        e.Start(25);
        // Counted from the packet before, the clock is at 5 ms: e is due at 5 + 25 = 30, the same
        // as the first deadline, while the restarted wait is due at 35.
        frame_leaves();  // due 30 ms from now, after e
        frame_leaves();
        // Now at 34 ms: e has fired at its time, and the chopper has one millisecond to go.
        m_clock.AdvanceMs(29);
        timers.RunExpired();
        EXPECT_EQ(fired, (std::vector<std::string>{"e"}));
        EXPECT_EQ(chopper.GetState(), Chopper::PARTIAL);
        m_clock.AdvanceMs(1);
        timers.RunExpired();
        EXPECT_EQ(fired, (std::vector<std::string>{"e", "chopper"}));
        // The list and the timer manager are local to this pass, so the owner must let go of the
        // one and the chopper be destroyed before the other goes out of scope.
        m_owner.m_fired = nullptr;
        m_owner.m_reports.clear();
        Drain(false);
        m_chopper.reset();
    }
}

// Goes through the ways Push can fail. Each must return false, raise its own counter along with
// kFailProcess, give the id back, and leave the caches as they were before the call.
TEST_F(ChopperTest, FailuresCountFreeTheIdAndClearAsTheyShould) {
    Chopper& chopper = Make(20);
    ParamSet& stats = chopper.GetStats();

    // The 65th full frame of one packet: its id back, the 64 frames dropped.
    const uint32_t before = Outstanding();
    int id = 0;
    // At size 20 a full frame carries 18 bytes, so 1200 bytes need 66 full frames and more.
    // Segment ids end at 63, yet CanAccept does not look at that, so the failure comes in the
    // middle of Push.
    MssgBuf* big = Packet(1200);
    ASSERT_TRUE(chopper.CanAccept(big, &id));
    ASSERT_EQ(id, 1);
    EXPECT_FALSE(chopper.Push(big, id));
    MssgBuf::Release(big, "test");
    EXPECT_EQ(stats.GetUInt(Chopper::kFailSegmentId), 1u);
    EXPECT_EQ(stats.GetUInt(Chopper::kFailProcess), 1u);
    EXPECT_EQ(m_ids->HolderOf(1), 0u);
    EXPECT_EQ(chopper.FramesHeld(), 0u);
    EXPECT_EQ(Outstanding(), before);

    // 64 full frames, then a long segment with segment id 64 refused at the
    // partial frame: the pass started without a partial, so all goes.
    MssgBuf* just_over = Packet(64 * 18 + 5);
    ASSERT_TRUE(chopper.CanAccept(just_over, &id));
    EXPECT_FALSE(chopper.Push(just_over, id));
    MssgBuf::Release(just_over, "test");
    EXPECT_EQ(stats.GetUInt(Chopper::kFailPartial), 1u);
    EXPECT_EQ(m_ids->HolderOf(id), 0u);
    EXPECT_EQ(chopper.FramesHeld(), 0u);
    EXPECT_EQ(Outstanding(), before);
    m_pushed.clear();

    // A header refused while building a full frame: released under the
    // chopper's name.
    Make(100);
    ParamSet& stats2 = m_chopper->GetStats();
    MssgBuf* refused = Packet(98);
    // CanAccept is skipped to hand Push an id of its own choosing: 200 is beyond the highest
    // packet id, 127, so no header can be built.
    EXPECT_FALSE(m_chopper->Push(refused, 200));
    MssgBuf::Release(refused, "test");
    EXPECT_EQ(stats2.GetUInt(Chopper::kFailOther), 1u);
    EXPECT_EQ(m_chopper->FramesHeld(), 0u);
    EXPECT_EQ(Outstanding(), before);

    // At the partial frame: a fresh partial is dropped with "ChopperCache",
    // an existing one is left as it was.
    MssgBuf* small = Packet(10);
    EXPECT_FALSE(m_chopper->Push(small, 200));
    MssgBuf::Release(small, "test");
    EXPECT_EQ(stats2.GetUInt(Chopper::kFailPartial), 1u);
    EXPECT_EQ(m_chopper->FramesHeld(), 0u);
    m_pushed.clear();
    ASSERT_TRUE(Offer(56));
    MssgBuf* partial = m_chopper->GetCurrentCache()->m_partial;
    ASSERT_NE(partial, nullptr);
    // A copy of the bytes, since comparing the pointer alone would miss a segment half written
    // into the partial.
    const Bytes kept = DataOf(partial);
    small = Packet(10);
    EXPECT_FALSE(m_chopper->Push(small, 200));
    MssgBuf::Release(small, "test");
    // Keeps the 56 accepted bytes and drops the 10 refused ones, so the Drain at the end can still
    // compare.
    m_pushed.resize(56);
    EXPECT_EQ(stats2.GetUInt(Chopper::kFailPartial), 2u);
    EXPECT_EQ(m_chopper->GetCurrentCache()->m_partial, partial);
    EXPECT_EQ(DataOf(partial), kept);

    // The rest of a packet that does not fit the next cache's partial:
    // dropped, the caches as they were, the id back.
    ASSERT_TRUE(Offer(37, &id));
    ASSERT_GT(id, 0);
    const uint32_t held = m_chopper->FramesHeld();
    MssgBuf* too_big = Packet(92);
    // CanAccept would refuse this packet, as 5 + 4 + 92 is over 100, so an id is taken by hand to
    // reach the same check inside Push.
    const int extra = m_ids->Allocate(m_chopper->GetToken());
    EXPECT_FALSE(m_chopper->Push(too_big, extra));
    MssgBuf::Release(too_big, "test");
    m_pushed.resize(m_pushed.size() - 92);
    EXPECT_EQ(stats2.GetUInt(Chopper::kDropInvalidSize), 1u);
    EXPECT_EQ(m_ids->HolderOf(extra), 0u);
    EXPECT_EQ(m_chopper->FramesHeld(), held);
    // The three pushes with id 200 and the one that was too big.
    EXPECT_EQ(stats2.GetUInt(Chopper::kFailProcess), 4u);
    Drain();
}

// Refusals that depend on the chopper or the ids rather than on room in the frames; the 300-byte
// packet has to be split and so needs an id.
TEST_F(ChopperTest, CanAcceptRefusesWhenBusyOrOutOfIds) {
    Chopper& chopper = Make(100);
    MssgBuf* packet = Packet(300);
    int id = -7;
    chopper.SetBusy();
    EXPECT_TRUE(chopper.IsBusy());
    EXPECT_FALSE(chopper.CanAccept(packet, &id));
    EXPECT_EQ(id, 0);
    chopper.ClearBusy();
    EXPECT_FALSE(chopper.CanAccept(nullptr, &id));

    // Another holder takes all 127 ids, in order from 1.
    for (int i = 1; i < 128; ++i) ASSERT_EQ(m_ids->Allocate(0x99), i);
    EXPECT_FALSE(chopper.CanAccept(packet, &id));
    EXPECT_EQ(chopper.GetStats().GetUInt(Chopper::kFailPacketId), 1u);
    // A packet that travels whole needs no id.
    MssgBuf* whole = Packet(50);
    EXPECT_TRUE(chopper.CanAccept(whole, &id));
    EXPECT_EQ(id, 0);
    MssgBuf::Release(packet, "test");
    MssgBuf::Release(whole, "test");
    m_pushed.clear();
}

// Takes the cache into a state Push does not leave behind: three full frames of a packet whose
// last segment is gone. CanAccept has to notice, drop the frames and free the id, since no frame
// with the last segment will come to free it.
TEST_F(ChopperTest, AutoResetEmptiesACacheWithFullFramesButNoPartial) {
    Chopper& chopper = Make(100);
    int id = 0;
    ASSERT_TRUE(Offer(300, &id));
    // Take the partial away behind the chopper's back.
    MssgBuf* partial = chopper.GetCurrentCache()->m_partial;
    // Cleared before the release so the chopper does not touch the buffer again.
    chopper.GetCurrentCache()->m_partial = nullptr;
    MssgBuf::Release(partial, "test");
    MssgBuf* packet = Packet(10);
    int next_id = -7;
    EXPECT_TRUE(chopper.CanAccept(packet, &next_id));
    // The emptied cache takes the 10 bytes whole, so no id is needed; nothing is held afterwards
    // because the packet was only offered, not pushed.
    EXPECT_EQ(next_id, 0);
    EXPECT_EQ(chopper.GetStats().GetUInt(Chopper::kNumAutoReset), 1u);
    EXPECT_EQ(m_ids->HolderOf(id), 0u);
    EXPECT_EQ(chopper.FramesHeld(), 0u);
    MssgBuf::Release(packet, "test");
    m_pushed.clear();
}

// A packet's counters must be counted once however many frames it spans, so they go with its last
// segment and add to what that frame already has.
TEST_F(ChopperTest, CountersAddUpInTheFrameOfTheLastSegment) {
    Chopper& chopper = Make(100);
    auto offer = [&](uint32_t length, uint32_t base) {
        MssgBuf* packet = Packet(length);
        // A different value in each slot, so counters mixed up between slots would be seen.
        for (uint32_t i = 0; i < MssgBuf::kCounterCount; ++i) packet->m_counters[i] = base + i;
        int id = 0;
        ASSERT_TRUE(chopper.CanAccept(packet, &id));
        ASSERT_TRUE(chopper.Push(packet, id));
        MssgBuf::Release(packet, "test");
    };
    offer(150, 100);  // a full frame, then its last segment in the partial
    offer(20, 1000);  // appended to the partial
    // The partial holds 56 + 24 = 80 bytes by now, so 16 bytes go in and 24 spill.
    offer(40, 5000);  // spills: its last segment in the next cache
    std::vector<std::vector<uint32_t>> counters;
    while (MssgBuf* frame = chopper.GetFrame()) {
        counters.emplace_back(frame->m_counters, frame->m_counters + MssgBuf::kCounterCount);
        MssgBuf::Release(frame, "test");
    }
    ASSERT_EQ(counters.size(), 3u);
    for (uint32_t i = 0; i < MssgBuf::kCounterCount; ++i) {
        // This frame has only the first piece of the 150-byte packet, so it carries no counts.
        EXPECT_EQ(counters[0][i], 0u);
        EXPECT_EQ(counters[1][i], 100 + i + 1000 + i);
        EXPECT_EQ(counters[2][i], 5000 + i);
    }
    m_pushed.clear();
}

// The packet's own m_packet_id must not pass for a session tag: the frame starts with
// kNoSessionTag, and once it has left the chopper holds no tag at all.
TEST_F(ChopperTest, FramesCarryThePacketMetadataAndTheFreshSessionTag) {
    Chopper& chopper = Make(100, 0x21);
    MssgBuf* packet = Packet(10);
    packet->m_service_level = 3;
    packet->m_vlan_word = 0x123;
    packet->m_priority = 5;
    packet->m_flags = Morvane::QoS::kFlagUnreliable;
    packet->m_packet_id = 0x4444;
    int id = 0;
    ASSERT_TRUE(chopper.CanAccept(packet, &id));
    ASSERT_TRUE(chopper.Push(packet, id));
    MssgBuf::Release(packet, "test");
    EXPECT_FALSE(chopper.HoldsSessionTag(0x4444));
    EXPECT_TRUE(chopper.HoldsSessionTag(Morvane::QoS::kNoSessionTag));
    MssgBuf* frame = chopper.GetFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_service_level, 3u);
    EXPECT_EQ(frame->m_vlan_word, 0x123u);
    EXPECT_EQ(frame->m_priority, 5u);
    EXPECT_EQ(frame->m_sat_mac_id, 0x21u);
    EXPECT_EQ(frame->m_flags, Morvane::QoS::kFlagUnreliable);
    EXPECT_EQ(frame->m_headroom % 4, 0u + 2u);  // aligned, then 2 for the address
    EXPECT_STREQ(frame->m_owner, "Chopper_SL3_66");
    MssgBuf::Release(frame, "test");
    EXPECT_FALSE(chopper.HoldsSessionTag(Morvane::QoS::kNoSessionTag));
    m_pushed.clear();
}

// An id is normally freed when the last segment leaves through GetFrame. Here that segment is
// still inside when the chopper is destroyed, so the destructor has to free the id or it would
// stay taken.
TEST_F(ChopperTest, DeletingFreesTheIdsOfBothPartials) {
    Chopper& chopper = Make(100);
    ASSERT_TRUE(Offer(56));
    int id = 0;
    ASSERT_TRUE(Offer(37, &id));
    // The next cache's partial begins with the spilled packet's last segment.
    EXPECT_EQ(m_ids->HolderOf(id), chopper.GetToken());
    m_chopper.reset();
    EXPECT_EQ(m_ids->HolderOf(id), 0u);
    m_pushed.clear();
}

TEST_F(ChopperTest, StatusAndConsoleTranscripts) {
    Chopper& chopper = Make(100);
    RecordingWritable out;
    chopper.PrintStatus(&out);
    EXPECT_EQ(out.Take(), Format("\n0x%-8X\t0x%-8X\t%-12s\t%-6s\t%-5d\t%-6s\t%-5d", Low32(&chopper),
                                 0u, "IDLE", "N/A", 0, "N/A", 0));
    ASSERT_TRUE(Offer(56));
    // Split into 36 + 1 under id 1, so the next cache opens with the last byte of a split packet.
    ASSERT_TRUE(Offer(37));
    ASSERT_TRUE(Offer(20));  // into the next cache's partial, behind the spill
    chopper.PrintStatus(&out);
    EXPECT_EQ(out.Take(), Format("\n0x%-8X\t0x0       \tFULL_READY  \tN/A   \t1    \t1     \t1    ",
                                 Low32(&chopper)));
    // A number that is no state gives a fixed text instead of reading past the names.
    EXPECT_STREQ(Chopper::StateText(7), "INVALID");
    EXPECT_STREQ(chopper.GetName(), "Chopper_SL3_0");

    // Take empties the recorder, so each call returns the output of its own command only.
    auto run = [&](std::vector<const char*> words) {
        chopper.Console(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    EXPECT_EQ(run({}), "Usage: params|stats");
    EXPECT_EQ(run({"status"}), "Usage: params|stats");
    EXPECT_EQ(run({"params"}), "payload_size = 100\ntime_out = 30\nhexdump = 0\n");
    // Stays set for the rest of the test; the trace check at the end depends on it.
    EXPECT_EQ(run({"params", "set", "hexdump", "1"}), "hexdump = 1\n");
    EXPECT_EQ(run({"stats", "show", "num_processed"}), "num_processed = 3\n");
    EXPECT_EQ(run({"stats", "reset"}),
              "num_processed = 0\nfail_process = 0\nfail_segment_id = 0\nfail_packet_id = 0\n"
              "fail_partial = 0\nfail_other = 0\ndrop_invalid_size = 0\nnum_auto_reset = 0\n"
              "num_mssg_return = 0\nnum_full_return = 0\nnum_partial_return = 0\n"
              "num_timeout_return = 0\n");
    // No output and no words must be survived without a crash.
    chopper.Console(nullptr, 0, nullptr);
    {
        // hexdump set: every frame taken out is dumped to the trace.
        Morvane::Testing::TraceCapture traces;
        MssgBuf* frame = chopper.GetFrame();
        MssgBuf::Release(frame, "test");
        EXPECT_NE(traces.text().find("0000: 01 C0 00 38"), std::string::npos);
        // One frame was already taken out above, so the data left cannot match all that was
        // pushed.
        Drain(false);
    }
}

}  // namespace
