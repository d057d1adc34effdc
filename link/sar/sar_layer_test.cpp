/*
 * Places a SAR layer between two recording neighbours, with pooled buffers and a clock moved by
 * hand. Outgoing tests push a buffer down and read the segments the lower neighbour took; incoming
 * ones build segments by hand, push them up and compare what reached the upper neighbour. The
 * layer passes buffers through by default, so tests of segmentation or reassembly first set
 * tx_passthru or rx_passthru to 0. The fixture compares the number of live buffers before and
 * after, so a buffer that is not given back fails the test.
 */
#include "link/sar/sar_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::SAR::Layer;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::RecordingProtocol;

// n bytes counting up from first.
Bytes Count(size_t n, uint8_t first = 0) {
    // Values wrap at 256, so a long buffer repeats its pattern: Count(5, 254) gives 254, 255, 0,
    // 1, 2.
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// A segment: the header word from its fields, then the payload.
Bytes Segment(unsigned queue, unsigned packet, unsigned number, bool last, const Bytes& payload) {
    // The fields are not masked: queue and number must stay below 64 and packet below 8, or they
    // spill into their neighbours. Queue 9, packet 1, number 0 with the last bit gives 0x2400 |
    // 0x80 | 1 = 0x2481, high byte first.
    const unsigned word = queue << 10 | packet << 7 | number << 1 | (last ? 1 : 0);
    return Cat({{uint8_t(word >> 8), uint8_t(word)}, payload});
}

// The clock, timers and neighbours are declared before the layer that uses them, so they outlive
// it. The neighbours keep the buffers they took until Clear, which lets a test read them after the
// push.
class Sar : public ::testing::Test {
  protected:
    Sar() {
        Morvane::SetClock(&m_clock);
        // Taken before the layer exists, so whatever it or a test draws from the pool has to be
        // back at teardown.
        m_outstanding = Morvane::Testing::Outstanding();
        m_layer = std::make_unique<Layer>();
        m_layer->SetManager(&m_timers);
        m_layer->SetLower(&m_lower);
        m_layer->SetUpper(&m_upper);
    }
    ~Sar() override {
        // The layer goes first to give up its backlogs and partial buffers, then the recorded ones
        // go; only then can the count match.
        m_layer.reset();
        m_lower.Clear();
        m_upper.Clear();
        Morvane::ResetTickDefaults();
        EXPECT_EQ(Morvane::Testing::Outstanding(), m_outstanding);
    }
    // Keys left out of the text return to their defaults on Reload. The method hides the class of
    // the same name, hence the leading :: below. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void Options(const std::string& text) {
        ::Options options;
        ASSERT_TRUE(options.Parse(text.c_str(), false));
        ASSERT_TRUE(m_layer->Reload(&options));
    }
    // A buffer down with the queue id word and the unreliable flag given.
    bool Down(const Bytes& bytes, uint32_t service_level = 5, bool unreliable = false,
              uint32_t headroom = 64) {
        MssgBuf* buffer = BufferOf(bytes, headroom);
        buffer->m_service_level = service_level;
        if (unreliable) buffer->m_flags |= 1;
        // True means the layer has taken the buffer, even if it then dropped it. On false it still
        // belongs to the caller and is released here.
        if (m_layer->PushDown(buffer)) return true;
        MssgBuf::Release(buffer, "test");
        return false;
    }
    void Up(const Bytes& bytes, bool unreliable = false) {
        MssgBuf* buffer = BufferOf(bytes, 64);
        if (unreliable) buffer->m_flags |= 1;
        // PushUp answers true for dropped segments as well, so tests tell a drop from the counters
        // and from what the upper neighbour took.
        EXPECT_TRUE(m_layer->PushUp(buffer));
    }
    int32_t Counter(int i) { return m_layer->GetCounters().GetInt(i); }
    void Advance(uint32_t ms) {
        // Steps of one millisecond let a timer that is armed again within the span run again at
        // its proper time.
        for (uint32_t i = 0; i < ms; ++i) {
            m_clock.AdvanceMs(1);
            m_timers.RunExpired();
        }
    }

    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_timers;
    RecordingProtocol m_lower{"below", RecordingProtocol::kDown};
    RecordingProtocol m_upper{"above", RecordingProtocol::kUp};
    std::unique_ptr<Layer> m_layer;
    uint32_t m_outstanding = 0;
};

TEST_F(Sar, ByDefaultBuffersCrossUnchanged) {
    MssgBuf* down = BufferOf(Count(200));
    ASSERT_TRUE(m_layer->PushDown(down));
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    EXPECT_EQ(m_lower.m_taken[0], down);
    // These bytes would parse as queue 5, packet 1, segment 0, last. With reassembly off they must
    // still go up with the header in place.
    MssgBuf* up = BufferOf({0x14, 0x81, 1});
    ASSERT_TRUE(m_layer->PushUp(up));
    ASSERT_EQ(m_upper.m_taken.size(), 1u);
    EXPECT_EQ(m_upper.m_taken[0], up);
    EXPECT_EQ(DataOf(up), (Bytes{0x14, 0x81, 1}));

    // Without a neighbour both directions answer false and leave the buffer with the caller, hence
    // the release of orphan below.
    m_layer->SetLower(nullptr);
    m_layer->SetUpper(nullptr);
    EXPECT_FALSE(Down(Count(3)));
    MssgBuf* orphan = BufferOf({1, 2});
    EXPECT_FALSE(m_layer->PushUp(orphan));
    MssgBuf::Release(orphan, "test");
}

TEST_F(Sar, SegmentsCarryTheirHeadersAsTheBitLayoutSays) {
    Options("[SAR]\ntx_passthru = 0\n");
    // Exactly two segments of the default 70 bytes, so the last bit must fall on a full segment
    // and no empty third one may follow.
    const Bytes data = Count(140);
    ASSERT_TRUE(Down(data, 0x45));  // queue id 5 from the low 6 bits
    ASSERT_EQ(m_lower.m_taken.size(), 2u);
    // Queue 5, packet 1, segment 0; then segment 1 with the last bit.
    EXPECT_EQ(DataOf(m_lower.m_taken[0]),
              Cat({{0x14, 0x80}, Bytes(data.begin(), data.begin() + 70)}));
    EXPECT_EQ(DataOf(m_lower.m_taken[1]),
              Cat({{0x14, 0x83}, Bytes(data.begin() + 70, data.end())}));
    EXPECT_EQ(m_lower.m_taken[0]->m_service_level, 0x45u) << "metadata copied";
    m_lower.Clear();

    // Queue 63, packet 2: one segment, number 0, last.
    ASSERT_TRUE(Down(Count(70, 9), 63));
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    // Packet ids run per queue id: queue 63 starts at 1 although queue 5 has used an id, giving
    // 0xFC00 | 0x80 | 1. The next buffer carries 2 << 7, giving 0xFD01.
    EXPECT_EQ(DataOf(m_lower.m_taken[0]), Cat({{0xFC, 0x81}, Count(70, 9)}));
    m_lower.Clear();
    ASSERT_TRUE(Down(Count(70, 9), 63));
    EXPECT_EQ(DataOf(m_lower.m_taken[0]), Cat({{0xFD, 0x01}, Count(70, 9)}));
    EXPECT_EQ(Counter(Layer::kTxPacketCount), 3);
    EXPECT_EQ(Counter(Layer::kTxSegmentCount), 4);
}

TEST_F(Sar, SegmentSizesAndTheFloor) {
    struct Case {
        const char* size;
        size_t length;
        std::vector<size_t> segments;
    };
    // The size option counts payload only, while the expected lengths include the two header
    // bytes: 71 bytes at 70 give 72 and 3. An empty buffer still sends a bare header. Sizes 10 and
    // 31 are raised to 32, so 33 bytes give 34 and 3.
    const Case cases[] = {
        {"70", 140, {72, 72}}, {"70", 70, {72}},        {"70", 71, {72, 3}},
        {"70", 1, {3}},        {"70", 0, {2}},          {"10", 64, {34, 34}},
        {"31", 33, {34, 3}},   {"32", 65, {34, 34, 3}}, {"1000", 1500, {1002, 502}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + std::to_string(c.length));
        Options(std::string("[SAR]\ntx_passthru = 0\ntx_segment_size = ") + c.size + "\n");
        EXPECT_GE(m_layer->GetParams().GetInt(Layer::kTxSegmentSize), 32);
        ASSERT_TRUE(Down(Count(c.length), 1, false, 128));
        std::vector<size_t> sizes;
        for (MssgBuf* segment : m_lower.m_taken) sizes.push_back(segment->m_length);
        EXPECT_EQ(sizes, c.segments);
        m_lower.Clear();
    }
    Options("[SAR]\ntx_segment_size = 10\n");
    EXPECT_EQ(m_layer->GetParams().GetInt(Layer::kTxSegmentSize), 32);
}

TEST_F(Sar, PacketIdsCountPerQueueIdAndClass) {
    Options("[SAR]\ntx_passthru = 0\n");
    std::vector<int> ids;
    // Ids start at 1 and wrap after 7, so nine buffers use 1 to 7, then 0 and 1.
    for (int n = 0; n < 9; ++n) ASSERT_TRUE(Down(Count(4), 7));
    ASSERT_TRUE(Down(Count(4), 7, true));  // unreliable: its own counter
    ASSERT_TRUE(Down(Count(4), 8));        // another queue id
    // The three-bit id straddles the header bytes: its low bit is bit 7 of the second, its upper
    // two are the low bits of the first. For 0x1D81 that is 1 | 1 << 1 = 3.
    for (MssgBuf* segment : m_lower.m_taken)
        ids.push_back(segment->Data()[1] >> 7 | (segment->Data()[0] & 3) << 1);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 1, 1, 1}));
    // Both classes of queue id 7 share one context, so three counters need only two contexts.
    EXPECT_EQ(m_layer->ContextCount(), 2u);
}

TEST_F(Sar, ConfigureFromTakesTheOwnersValuesByPosition) {
    const ParamDef defs[] = {{"mode", Value(1)}, {"enabled", Value(0)}, {"mtu", Value(52)}};
    Value values[3];
    ParamSet owner(3, values, defs);
    owner.Reset();
    EXPECT_TRUE(m_layer->ConfigureFrom(&owner));
    EXPECT_EQ(m_layer->GetParams().GetInt(Layer::kRxPassthru), 0);
    EXPECT_EQ(m_layer->GetParams().GetInt(Layer::kTxPassthru), 1);
    // The owner's 52 less the two header bytes. The 20 set next falls below the floor and ends as
    // 32.
    EXPECT_EQ(m_layer->GetParams().GetInt(Layer::kTxSegmentSize), 50);
    owner.SetInt(2, 20);
    m_layer->ConfigureFrom(&owner);
    EXPECT_EQ(m_layer->GetParams().GetInt(Layer::kTxSegmentSize), 32);
    // A null owner puts the defaults back: pass-through on and 70-byte segments.
    m_layer->ConfigureFrom(nullptr);
    EXPECT_EQ(m_layer->GetParams().GetInt(Layer::kRxPassthru), 1);
    EXPECT_EQ(m_layer->GetParams().GetInt(Layer::kTxSegmentSize), 70);

    Layer unmanaged;
    EXPECT_FALSE(unmanaged.StartTimer()) << "no timer manager";
}

class Reassembly : public Sar {
  protected:
    // Runs after the Sar constructor, so the layer already exists. Sending keeps its default and
    // passes buffers through.
    void SetUp() override { Options("[SAR]\nrx_passthru = 0\n"); }
};

TEST_F(Reassembly, InOrderOutOfOrderAndSingleSegments) {
    const Bytes a = Count(70, 0), b = Count(70, 100), c = Count(5, 200);
    struct Case {
        const char* name;
        std::vector<int> order;
    };
    const Case cases[] = {{"0 1 2", {0, 1, 2}},
                          {"0 2 1", {0, 2, 1}},
                          {"1 0 2", {1, 0, 2}},
                          {"2 1 0", {2, 1, 0}},
                          {"1 2 0", {1, 2, 0}}};
    unsigned packet = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Bytes segments[] = {Segment(9, packet, 0, false, a), Segment(9, packet, 1, false, b),
                                  Segment(9, packet, 2, true, c)};
        // The third segment arrives 20 ms after the first, inside the default limit of 50 ms, so
        // no order fails through age.
        for (int i : k.order) {
            EXPECT_TRUE(m_upper.m_taken.empty());
            Up(segments[i]);
            m_clock.AdvanceMs(10);
        }
        ASSERT_EQ(m_upper.m_taken.size(), 1u);
        EXPECT_EQ(DataOf(m_upper.m_taken[0]), Cat({a, b, c}));
        m_upper.Clear();
        packet = (packet + 1) & 7;
    }
    EXPECT_EQ(Counter(Layer::kRxPacketCount), 5);
    EXPECT_EQ(Counter(Layer::kRxSegmentCount), 15);
    EXPECT_EQ(Counter(Layer::kRxBadSegmentId), 0);

    // Number 0 with the last bit goes up at once, without its header.
    Up({0x24, 0x81 & 0xFF, 0xAA, 0xBB});  // queue 9, packet 1
    ASSERT_EQ(m_upper.m_taken.size(), 1u);
    EXPECT_EQ(DataOf(m_upper.m_taken[0]), (Bytes{0xAA, 0xBB}));
}

TEST_F(Reassembly, AnOutOfOrderSetOlderThanTheTimeoutIsDiscarded) {
    Up(Segment(2, 0, 0, false, Count(10)));
    Up(Segment(2, 0, 2, true, Count(10, 50)));
    // Only the clock moves and no timers run, so the age of a set is judged when the next segment
    // arrives. A wait of 50 ms is accepted, 51 ms further down is not.
    m_clock.AdvanceMs(50);
    Up(Segment(2, 0, 1, false, Count(10, 30)));  // 50 ms: still in time
    ASSERT_EQ(m_upper.m_taken.size(), 1u);
    m_upper.Clear();

    Up(Segment(2, 1, 0, false, Count(10)));
    Up(Segment(2, 1, 2, true, Count(10, 50)));
    m_clock.AdvanceMs(51);
    Up(Segment(2, 1, 1, false, Count(10, 30)));
    EXPECT_TRUE(m_upper.m_taken.empty());
    EXPECT_EQ(Counter(Layer::kRxBadSegmentId), 1) << "the queued segment 2";
    // What follows starts over: a whole packet still gets through.
    Up(Segment(2, 2, 0, true, Count(3)));
    EXPECT_EQ(m_upper.m_taken.size(), 1u);

    Options("[SAR]\nrx_passthru = 0\noos_timeout = 500\n");
    // Here the last segment comes first and waits 400 ms for number 0, which the raised limit of
    // 500 allows.
    Up(Segment(2, 3, 1, true, Count(3)));
    m_clock.AdvanceMs(400);
    Up(Segment(2, 3, 0, false, Count(3)));
    EXPECT_EQ(m_upper.m_taken.size(), 2u);
}

TEST_F(Reassembly, ALostLastSegmentAndRepeatedSegmentsStartOver) {
    // Packet 4 loses its last segment; packet 5 is counted as a jump of one.
    Up(Segment(1, 4, 0, false, Count(8)));
    Up(Segment(1, 4, 1, false, Count(8)));
    Up(Segment(1, 5, 0, true, Count(2, 7)));
    ASSERT_EQ(m_upper.m_taken.size(), 1u);
    EXPECT_EQ(DataOf(m_upper.m_taken[0]), Count(2, 7));
    EXPECT_EQ(Counter(Layer::kRxMissedPacket), 1);
    // Packet id 4 comes round again: its stale partial buffer goes.
    for (unsigned packet : {6u, 7u, 0u, 1u, 2u, 3u, 4u}) Up(Segment(1, packet, 0, true, Count(1)));
    // Packet 5 and the seven after it. The step from id 7 to 0 is no gap, so the missed count
    // below stays at 1.
    EXPECT_EQ(m_upper.m_taken.size(), 8u);
    EXPECT_EQ(Counter(Layer::kRxMissedPacket), 1);

    // A segment below the expected number drops what was rebuilt so far.
    m_upper.Clear();
    Up(Segment(1, 5, 0, false, Count(4)));
    Up(Segment(1, 5, 1, false, Count(4, 4)));
    // Number 2 is expected here, so a 0 starts the packet again and the result holds only bytes 8
    // to 15 of the second try.
    Up(Segment(1, 5, 0, false, Count(4, 8)));
    Up(Segment(1, 5, 1, true, Count(4, 12)));
    ASSERT_EQ(m_upper.m_taken.size(), 1u);
    EXPECT_EQ(DataOf(m_upper.m_taken[0]), Count(8, 8));

    // The same number twice out of order is a conflict: the set is dropped.
    m_upper.Clear();
    Up(Segment(1, 6, 0, false, Count(4)));
    Up(Segment(1, 6, 2, true, Count(4)));
    Up(Segment(1, 6, 2, true, Count(4)));
    EXPECT_EQ(Counter(Layer::kRxBadSegmentId), 1);
    Up(Segment(1, 6, 0, false, Count(4)));
    Up(Segment(1, 6, 1, false, Count(4)));
    // Neither of the last two segments carries the last bit, so a buffer going up shows that a
    // segment 2 was still held after the conflict.
    EXPECT_EQ(m_upper.m_taken.size(), 1u);
}

TEST_F(Reassembly, ClassesAndQueueIdsReassembleApart) {
    Up(Segment(3, 0, 0, false, Count(4, 0)));
    Up(Segment(3, 0, 0, false, Count(4, 10)), true);
    Up(Segment(4, 0, 0, false, Count(4, 20)));
    Up(Segment(3, 0, 1, true, Count(4, 4)), true);
    Up(Segment(4, 0, 1, true, Count(4, 24)));
    Up(Segment(3, 0, 1, true, Count(4, 14)));
    // Three streams use packet id 0 at once. They finish in the order unreliable queue 3, queue 4,
    // reliable queue 3, and no payload may cross over.
    ASSERT_EQ(m_upper.m_taken.size(), 3u);
    EXPECT_EQ(DataOf(m_upper.m_taken[0]), Cat({Count(4, 10), Count(4, 4)}));
    EXPECT_EQ(DataOf(m_upper.m_taken[1]), Cat({Count(4, 20), Count(4, 24)}));
    EXPECT_EQ(DataOf(m_upper.m_taken[2]), Cat({Count(4, 0), Count(4, 14)}));
    EXPECT_EQ(Counter(Layer::kRxMissedPacket), 0);
    EXPECT_EQ(m_layer->ContextCount(), 2u);
}

TEST_F(Reassembly, ShortFramesAndSegmentsThatNoLongerFitAreDropped) {
    // A frame needs two bytes to hold a header, so lengths 0 and 1 both count as bad.
    Up({});
    Up({0x04});
    EXPECT_EQ(Counter(Layer::kRxBadSegmentLength), 2);
    EXPECT_TRUE(m_upper.m_taken.empty());

    // 64 bytes of headroom and 1602 of the first segment leave room for 89.
    Up(Segment(0, 0, 0, false, Count(1600)));
    Up(Segment(0, 0, 1, false, Count(88)));
    // The data now ends at 64 + 1602 + 88 = 1754. Two more bytes would end at exactly 1756, which
    // already counts as not fitting.
    Up(Segment(0, 0, 2, false, Count(2)));
    EXPECT_EQ(Counter(Layer::kRxBadSegmentLength), 3);
    EXPECT_EQ(Counter(Layer::kRxSegmentCount), 2);
    Up(Segment(0, 0, 3, true, Count(1)));
    EXPECT_TRUE(m_upper.m_taken.empty()) << "the short buffer never goes up";
    // The out-of-order segment 3 waits until a new packet 0 clears it.
    Up(Segment(0, 0, 0, true, Count(1)));
    EXPECT_EQ(m_upper.m_taken.size(), 1u);
    for (MssgBuf* buffer : m_upper.m_taken) EXPECT_LE(buffer->m_headroom + buffer->m_length, 1756u);
}

TEST_F(Sar, ARefusingLowerLayerKeepsTheBacklogUntilTheTimerDrainsIt) {
    Options("[SAR]\ntx_passthru = 0\n");
    m_lower.m_refuse = true;
    ASSERT_TRUE(Down(Count(140), 5)) << "taken into the backlog";
    // After the first refusal the second segment is not offered; both wait, which keeps their
    // order.
    EXPECT_EQ(m_lower.m_offered, 1);
    const Morvane::SAR::Context* context = m_layer->FindContext(5);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->m_segmenters[0].Backlog().Count(), 2u);
    EXPECT_STREQ(context->m_segmenters[0].Backlog().GetName().c_str(), "SAR-Segmenter");

    // CanPushDown does not take the buffer, so one probe serves both calls and the test releases
    // it.
    MssgBuf* probe = BufferOf(Count(3));
    probe->m_service_level = 5;
    EXPECT_FALSE(m_layer->CanPushDown(probe));
    EXPECT_FALSE(Down(Count(10), 5)) << "refused while the backlog waits";
    EXPECT_EQ(m_lower.m_offered, 3);
    EXPECT_TRUE(Down(Count(10), 5, true)) << "the other class has its own backlog";

    Advance(100);
    // Three offers and that of the unreliable buffer make four, so a fifth has to be a retry.
    EXPECT_GE(m_lower.m_offered, 5) << "the timer retried";
    m_lower.m_refuse = false;
    Advance(100);
    // Two segments of the first buffer and one of the unreliable buffer; the refused one was never
    // queued.
    ASSERT_EQ(m_lower.m_taken.size(), 3u);
    EXPECT_EQ(DataOf(m_lower.m_taken[0])[1], 0x80);
    EXPECT_EQ(DataOf(m_lower.m_taken[1])[1], 0x83);
    EXPECT_TRUE(m_layer->CanPushDown(probe));
    MssgBuf::Release(probe, "test");
    EXPECT_TRUE(Down(Count(10), 5));
    EXPECT_EQ(m_lower.m_taken.size(), 4u);
}

TEST_F(Sar, ASegmentWithoutHeadroomDropsTheWholeBuffer) {
    Options("[SAR]\ntx_passthru = 0\n");
    // The header needs two bytes in front of the payload and there are none. The layer answers
    // true and gives the buffer back itself, as the fixture's count confirms.
    EXPECT_TRUE(Down(Count(50), 5, false, 0)) << "counted as taken";
    EXPECT_TRUE(m_lower.m_taken.empty());
    EXPECT_EQ(Counter(Layer::kTxPacketCount), 0);
    // With the default of 1 in the other direction, the lower layer's answer.
    Options("[SAR]\n");
    // Passing through writes no header, so a headroom of 0 does not matter.
    EXPECT_TRUE(Down(Count(50), 5, false, 0));
    EXPECT_EQ(m_lower.m_taken.size(), 1u);
}

TEST_F(Sar, DestroyingTheLayerReleasesBacklogsAndPartialBuffers) {
    Options("[SAR]\ntx_passthru = 0\nrx_passthru = 0\n");
    m_lower.m_refuse = true;
    // Five segments, four of 70 bytes and one of 20, all left in the backlog.
    ASSERT_TRUE(Down(Count(300), 5));
    Up(Segment(6, 0, 0, false, Count(9)));
    // Number 3 leaves a gap after 0, so one buffer waits half rebuilt and the other out of order.
    Up(Segment(6, 0, 3, false, Count(9)));
    m_layer.reset();  // the fixture checks that every buffer came back
}

}  // namespace
