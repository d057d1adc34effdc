/*
 * Feeds hand-built frames to one Assembler and checks what goes up, what is counted and under
 * which step name each buffer returns to the pool. A fake core supplies the chop statistics and a
 * recording upper layer that can accept packets, refuse them or be absent. Because the frame
 * pointer is kept after Process has consumed it, its release name shows which path the code took.
 * Incomplete packets, counters and the countdown carry over from one Process call to the next
 * within a test, so the order of steps matters.
 */
#include "qos/distributor/assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/distributor/chop_stats.h"
#include "qos/distributor/header.h"

namespace {

using Morvane::QoS::Distributor::Assembler;
using Morvane::QoS::Distributor::AssemblerCore;
using Morvane::QoS::Distributor::kChopStatCount;
using Morvane::QoS::Distributor::kChopStatDefs;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
namespace D = Morvane::QoS::Distributor;

class FakeCore : public AssemblerCore {
  public:
    // m_values has to stay declared before m_stats: members are built in declaration order, and
    // m_stats gets a pointer to the array.
    FakeCore() : m_stats(kChopStatCount, m_values, kChopStatDefs) { m_stats.Reset(); }
    ParamSet& GetChopStats() override { return m_stats; }
    Protocol* GetUpperLayer() const override { return m_upper; }

    Value m_values[kChopStatCount];
    ParamSet m_stats;
    RecordingProtocol m_recorder{"upper", RecordingProtocol::kUp};
    // Points into this same object, so a copied FakeCore would still deliver to the recorder of
    // the one it was copied from. Tests set it to null to play a core without an upper layer.
    Protocol* m_upper = &m_recorder;
};

// n bytes counting from first.
Bytes Seq(uint32_t n, uint8_t first) {
    // Values wrap at 256, so a long run repeats: Seq(1700, 3) is back at 3 at offset 256. Segments
    // cut every 432 bytes still start on different values (3, then 179), so a wrong join order
    // shows.
    Bytes bytes(n);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// The releaser of a buffer back in the pool, or "(held)".
std::string ReleasedAs(const MssgBuf* buffer) {
    // Reads a buffer that may already be back in the pool, so ask before the next frame is
    // allocated, which may take the same buffer and overwrite the name.
    return buffer->m_free ? buffer->m_releaser : "(held)";
}

// Each test gets a new fixture, so counters start at zero and no packet is held from another test.
class AssemblerTest : public ::testing::Test {
  protected:
    void SetUp() override { m_outstanding = Outstanding(); }
    void TearDown() override {
        // Delivered packets belong to the recorder and unfinished segments to the assembler. Both
        // must be given back before the count is compared, since the members themselves are
        // destroyed only after TearDown.
        m_core.m_recorder.Clear();
        m_assembler.ResetIncomplete();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    // A frame from a sender with an HDLC address, on service level 7.
    MssgBuf* Frame(const Bytes& bytes) {
        MssgBuf* frame = Morvane::Testing::BufferOf(bytes, 64, "sat");
        frame->m_sat_mac_id = 0x21;
        frame->m_service_level = 7;
        frame->m_vlan_word = 0x55;
        return frame;
    }
    // Processes the frame and answers how it was released.
    std::string Process(const Bytes& bytes) {
        // The pointer is kept only to look up the release name. "(held)" means the frame itself
        // lives on, as a stored short-form segment or as the delivered packet.
        MssgBuf* frame = Frame(bytes);
        m_assembler.Process(frame, &m_core);
        return ReleasedAs(frame);
    }
    uint32_t Stat(int i) { return m_assembler.GetStats().GetUInt(i); }
    uint32_t Chop(int i) { return m_core.m_stats.GetUInt(i); }
    std::vector<Bytes> Delivered() { return m_core.m_recorder.Packets(); }

    FakeCore m_core;
    Assembler m_assembler;
    uint32_t m_outstanding = 0;
};

// Header bytes used throughout: the first is packet id * 2 + key bit; in the second, 0x80 marks
// the last segment, 0x40 says a two-byte length follows (high byte first), and the low bits are
// the segment id. So 0x0B 0xC2 0x00 0x03 is packet 5, key 1, segment 2, last, 3 bytes of data.
// Without 0x40 (short form) the data runs to the end of the frame.
TEST_F(AssemblerTest, WholePacketsGoUpWithTheFrameMetadata) {
    // Long-form segments of 30 and 40 bytes, then the end marker and filler.
    EXPECT_EQ(Process(Cat({{0x00, 0xC0, 0x00, 0x1E},
                           Seq(30, 1),
                           {0x00, 0xC0, 0x00, 0x28},
                           Seq(40, 100),
                           {0x00, 0x00, 0xEE, 0xEE}})),
              "Assembler::Process (3)");
    EXPECT_EQ(Delivered(), (std::vector<Bytes>{Seq(30, 1), Seq(40, 100)}));
    // Long-form packets are copied into buffers of their own, hence the different owner name, and
    // the frame's metadata has to be carried over to each copy.
    for (const MssgBuf* packet : m_core.m_recorder.m_taken) {
        EXPECT_EQ(packet->m_sat_mac_id, 0x21u);
        EXPECT_EQ(packet->m_service_level, 7u);
        EXPECT_EQ(packet->m_vlan_word, 0x55u);
        EXPECT_STREQ(packet->m_owner, "Assembler::Process (6)");
    }
    EXPECT_EQ(Stat(Assembler::kNumNoChop), 2u);
    EXPECT_EQ(Chop(D::kRxNoChop), 2u);
    m_core.m_recorder.Clear();

    // A short-form whole packet is the frame itself, its header removed.
    MssgBuf* frame = Frame(Cat({{0x00, 0x80}, Seq(20, 9)}));
    m_assembler.Process(frame, &m_core);
    ASSERT_EQ(m_core.m_recorder.m_taken.size(), 1u);
    EXPECT_EQ(m_core.m_recorder.m_taken[0], frame);
    EXPECT_EQ(Delivered()[0], Seq(20, 9));
    m_core.m_recorder.Clear();

    // A frame whose first two bytes are zero delivers nothing; nor do two
    // bytes left after a segment.
    EXPECT_EQ(Process(Cat({{0x00, 0x00}, Seq(10, 1)})), "Assembler::Process (3)");
    EXPECT_EQ(Process(Cat({{0x00, 0xC0, 0x00, 0x02}, Seq(2, 1), {0x01, 0x02}})),
              "Assembler::Process (2)");
    // Names packet 1, but two bytes are too few to be read as a segment, so the frame ends under
    // the same step as one with two bytes left over.
    EXPECT_EQ(Process({0x02, 0x80}), "Assembler::Process (2)");
    EXPECT_EQ(Delivered(), (std::vector<Bytes>{Seq(2, 1)}));
}

// The step name tells which buffer was refused: the frame itself (4), a copy of a long-form packet
// (10), or a joined packet whose completing segment was long form (17) or short form (12).
TEST_F(AssemblerTest, RefusedPacketsAreCountedAndReleasedUnderTheirStep) {
    m_core.m_recorder.m_refuse = true;
    MssgBuf* frame = Frame(Cat({{0x00, 0x80}, Seq(5, 1)}));
    m_assembler.Process(frame, &m_core);
    EXPECT_EQ(ReleasedAs(frame), "Assembler::Process (4)");
    EXPECT_EQ(Process(Cat({{0x00, 0xC0, 0x00, 0x03}, Seq(3, 1)})), "Assembler::Process (2)");
    ASSERT_EQ(m_core.m_recorder.m_refused.size(), 2u);
    EXPECT_EQ(ReleasedAs(m_core.m_recorder.m_refused[1]), "Assembler::Process (10)");

    // A chopped packet joined, then refused.
    EXPECT_EQ(Process(Cat({{0x0B, 0x00}, Seq(4, 1)})), "(held)");
    EXPECT_EQ(Process(Cat({{0x0B, 0xC1, 0x00, 0x02}, Seq(2, 5)})), "Assembler::Process (2)");
    EXPECT_EQ(ReleasedAs(m_core.m_recorder.m_refused[2]), "Assembler::Process (17)");
    EXPECT_EQ(Process(Cat({{0x0C, 0x00}, Seq(4, 1)})), "(held)");
    // This short-form segment completes the packet and is itself one of the held buffers, so it is
    // released with them after the join and not by Process.
    EXPECT_EQ(Process(Cat({{0x0C, 0x81}, Seq(2, 5)})), "PacketAssembler::Reset()");
    EXPECT_EQ(ReleasedAs(m_core.m_recorder.m_refused[3]), "Assembler::Process (12)");
    EXPECT_EQ(Chop(D::kRxFailPushUp), 4u);
    // Counts joins, not deliveries: both joined packets are included although the upper layer
    // refused them.
    EXPECT_EQ(Stat(Assembler::kNumAssembleSucceed), 2u);

    // No upper layer at all counts the same.
    m_core.m_upper = nullptr;
    EXPECT_EQ(Process(Cat({{0x00, 0x80}, Seq(5, 1)})), "Assembler::Process (4)");
    EXPECT_EQ(Chop(D::kRxFailPushUp), 5u);

    // No core: nothing but the count.
    frame = Frame(Cat({{0x00, 0x80}, Seq(5, 1)}));
    m_assembler.Process(frame, nullptr);
    EXPECT_EQ(ReleasedAs(frame), "Assembler::Process (1)");
    EXPECT_EQ(Stat(Assembler::kNumAssembleFailOther), 1u);
}

TEST_F(AssemblerTest, LengthsPastTheFrameDropTheRest) {
    struct Case {
        const char* what;
        Bytes frame;
        std::string released;
        size_t delivered;
    };
    // Lengths are checked against what is left of the frame: 0x000B claims 11 bytes where 10
    // follow. In the third row 0x0100 claims 256 with nothing left, yet the one-byte packet before
    // it has already gone up and stays delivered.
    const Case cases[] = {
        {"whole packet: length past the frame", Cat({{0x00, 0xC0, 0x00, 0x0B}, Seq(10, 1)}),
         "Assembler::Process (5)", 0},
        {"whole packet: three bytes hold no length field",
         {0x00, 0xC0, 0x00},
         "Assembler::Process (5)",
         0},
        {"after a good segment", Cat({{0x00, 0xC0, 0x00, 0x01}, {7}, {0x00, 0xC0, 0x01, 0x00}}),
         "Assembler::Process (5)", 1},
        {"segment: length past the frame", Cat({{0x0B, 0x40, 0x00, 0x0B}, Seq(10, 1)}),
         "Assembler::Process (13)", 0},
        {"segment: three bytes", {0x0B, 0x40, 0x00}, "Assembler::Process (13)", 0},
    };
    // The counter runs on across the cases, so each one must raise it by exactly one.
    uint32_t invalid = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Process(c.frame), c.released);
        EXPECT_EQ(Delivered().size(), c.delivered);
        EXPECT_EQ(Stat(Assembler::kNumSegmentLengthInvalid), ++invalid);
        m_core.m_recorder.Clear();
    }
    EXPECT_EQ(m_assembler.GetPacketAssembler(5)->m_num_recv, 0);
}

TEST_F(AssemblerTest, JoinsSegmentsInAnyOrder) {
    // The data lengths 6 + 5 + 3 make the 14 bytes of the packet, with values running on from 1 to
    // 14 across the segments. Only segment 2 carries the last mark, so when it comes first the
    // total is known before the rest arrives.
    const Bytes seg0 = Cat({{0x0B, 0x00}, Seq(6, 1)});  // short form
    const Bytes seg1 = Cat({{0x0B, 0x41, 0x00, 0x05}, Seq(5, 7), {0x00, 0x00}});
    const Bytes seg2 = Cat({{0x0B, 0xC2, 0x00, 0x03}, Seq(3, 12)});
    const Bytes packet = Seq(14, 1);
    const std::vector<std::vector<const Bytes*>> orders = {
        {&seg0, &seg1, &seg2}, {&seg2, &seg0, &seg1}, {&seg1, &seg2, &seg0}};
    for (const auto& order : orders) {
        std::vector<MssgBuf*> frames;
        for (const Bytes* segment : order) {
            // Checked before each segment goes in, so a packet delivered before its third segment
            // fails here.
            EXPECT_TRUE(Delivered().empty());
            frames.push_back(Frame(*segment));
            m_assembler.Process(frames.back(), &m_core);
        }
        ASSERT_EQ(Delivered(), (std::vector<Bytes>{packet}));
        const MssgBuf* joined = m_core.m_recorder.m_taken[0];
        EXPECT_EQ(joined->m_sat_mac_id, 0x21u);
        EXPECT_EQ(joined->m_service_level, 7u);
        EXPECT_STREQ(joined->m_owner, "PacketAssembler::Assemble");
        // A short-form segment is the frame itself, kept until the join; the
        // marker behind segment 1 is not read, two bytes being left.
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(ReleasedAs(frames[i]),
                      order[i] == &seg0 ? "PacketAssembler::Reset()" : "Assembler::Process (2)");
        }
        m_core.m_recorder.Clear();
        EXPECT_TRUE(m_assembler.GetPacketAssembler(5)->IsEmpty());
    }
    EXPECT_EQ(Stat(Assembler::kNumAssembleSucceed), 3u);
    // Counted per segment, not per packet: three orders of three segments.
    EXPECT_EQ(Chop(D::kRxChopped), 9u);
}

// The blocks build on each other: unless ResetIncomplete is called, each starts with the segments
// the one before left in packet 5.
TEST_F(AssemblerTest, MixedUpSegmentsStartOver) {
    const D::PacketAssembler* five = nullptr;
    // Segment 1 with another key drops segment 0 and starts anew.
    Process(Cat({{0x0B, 0x00}, Seq(6, 1)}));
    // 0x0A is packet 5 again with key 0, where 0x0B had key 1.
    Process(Cat({{0x0A, 0x41, 0x00, 0x02}, Seq(2, 1)}));
    five = m_assembler.GetPacketAssembler(5);
    EXPECT_EQ(Stat(Assembler::kNumFailKeyMatch), 1u);
    EXPECT_EQ(five->m_current_key, 0);
    EXPECT_EQ(five->m_num_recv, 1);
    EXPECT_EQ(five->m_max_segment_id, 1);

    // With 0 and 2 (last) held, a segment 3 is beyond the end.
    m_assembler.ResetIncomplete();
    Process(Cat({{0x0B, 0x40, 0x00, 0x02}, Seq(2, 1)}));
    Process(Cat({{0x0B, 0xC2, 0x00, 0x02}, Seq(2, 1)}));
    // Known only once the last segment is in: its id 2 plus one.
    EXPECT_EQ(five->m_to_recv, 3);
    Process(Cat({{0x0B, 0x43, 0x00, 0x02}, Seq(2, 1)}));
    EXPECT_EQ(Stat(Assembler::kNumSegmentIdInvalid), 1u);
    EXPECT_EQ(five->m_num_recv, 1);
    // The announced end went with the dropped segments, so the total is unknown again (-1) and
    // segment 3 is held alone.
    EXPECT_EQ(five->m_to_recv, -1);
    EXPECT_EQ(five->m_max_segment_id, 3);

    // The same segment id twice.
    Process(Cat({{0x0B, 0x43, 0x00, 0x02}, Seq(2, 1)}));
    EXPECT_EQ(Stat(Assembler::kNumSegmentIdConflict), 1u);
    EXPECT_EQ(five->m_num_recv, 1);

    // 0 and 3 held; 2 as the last leaves 1 missing: the whole packet goes.
    Process(Cat({{0x0B, 0x40, 0x00, 0x02}, Seq(2, 1)}));
    // Segments 3, 0 and 2 make three received, and last id 2 means three expected. The numbers
    // agree although slot 1 is empty, so counting alone can't tell that the packet is complete.
    Process(Cat({{0x0B, 0xC2, 0x00, 0x02}, Seq(2, 1)}));
    EXPECT_EQ(Stat(Assembler::kNumSegmentMissing), 1u);
    EXPECT_TRUE(five->IsEmpty());

    // A segment without data makes the packet's length invalid.
    Process(Cat({{0x0B, 0x40, 0x00, 0x00}}));
    // The empty segment 0 is accepted when it arrives; the packet fails only when segment 1
    // completes it, which is why nothing is left held afterwards.
    Process(Cat({{0x0B, 0xC1, 0x00, 0x02}, Seq(2, 1)}));
    EXPECT_EQ(Stat(Assembler::kNumSegmentLengthInvalid), 1u);
    EXPECT_TRUE(five->IsEmpty());

    // More than the data area holds.
    Process(Cat({{0x0B, 0x00}, Seq(900, 1)}));
    Process(Cat({{0x0B, 0x81}, Seq(900, 1)}));
    EXPECT_EQ(Stat(Assembler::kNumAssembleFailOther), 1u);
    EXPECT_TRUE(five->IsEmpty());
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(AssemblerTest, TheLargestPacketStillFitsTheDataArea) {
    // 1700 bytes in segments of 432: more than fits behind the usual headroom.
    const Bytes packet = Seq(1700, 3);
    // Gives four segments, three of 432 bytes and one of 404, with ids 0 to 3.
    for (uint32_t s = 0, at = 0; at < packet.size(); ++s, at += 432) {
        const uint32_t n = std::min<uint32_t>(432, uint32_t(packet.size()) - at);
        const bool last = at + n == packet.size();
        Process(Cat({{0x0D, static_cast<uint8_t>(0x40 | (last ? 0x80 : 0) | s),
                      static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)},
                     Bytes(packet.begin() + at, packet.begin() + at + n)}));
    }
    EXPECT_EQ(Delivered(), (std::vector<Bytes>{packet}));
    // The joined packet sits so far forward that just 16 bytes stay free behind it, as many as the
    // four long-form headers took.
    EXPECT_EQ(m_core.m_recorder.m_taken[0]->m_headroom, MssgBuf::kDataSize - 1700 - 4 * 4);
}

TEST_F(AssemblerTest, SilentSendersLoseIncompletePacketsOnce) {
    Process(Cat({{0x0B, 0x00}, Seq(6, 1)}));
    Process(Cat({{0x0D, 0x00}, Seq(6, 1)}));
    // Every processed frame sets the countdown back to the full obsolete_timeout.
    EXPECT_EQ(m_assembler.GetCountdown(), 120000);
    m_assembler.Tick(60000);
    // 60000 + 59999 leaves 1 ms, so nothing may be dropped yet; the next tick of 1 reaches zero
    // and drops packets 5 and 6 together.
    m_assembler.Tick(59999);
    EXPECT_EQ(Stat(Assembler::kNumDropReset), 0u);
    m_assembler.Tick(1);
    EXPECT_EQ(Stat(Assembler::kNumDropReset), 2u);
    EXPECT_EQ(m_assembler.GetCountdown(), 0);
    EXPECT_TRUE(m_assembler.GetPacketAssembler(5)->IsEmpty());

    // Not again until the next frame, whatever it holds.
    Process(Cat({{0x0B, 0x00}, Seq(6, 1)}));
    m_assembler.Tick(200000);
    EXPECT_EQ(Stat(Assembler::kNumDropReset), 3u);
    Process(Cat({{0x0B, 0x00}, Seq(6, 1)}));
    // As a signed 32-bit number this is -1, which would lengthen the countdown if subtracted that
    // way. The second tick finds the countdown run out and must not count another drop.
    m_assembler.Tick(0xFFFFFFFFu);
    m_assembler.Tick(0xFFFFFFFFu);
    EXPECT_EQ(Stat(Assembler::kNumDropReset), 4u);
    // Even a frame with no segment starts the countdown again, but when it runs out there is
    // nothing held, so the count stays at 4.
    Process({0x00, 0x00, 0x00});
    m_assembler.Tick(120000);
    EXPECT_EQ(Stat(Assembler::kNumDropReset), 4u);
}

TEST_F(AssemblerTest, StatusAndConsoleTranscripts) {
    RecordingWritable out;
    // Take empties the recorder, so each expectation sees the output of its own command only.
    auto run = [&](std::vector<const char*> words) {
        m_assembler.Console(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    EXPECT_EQ(run({"status"}), "No Packet ID in re-assemble process\n");
    Process(Cat({{0x0B, 0x00}, Seq(10, 1)}));
    Process(Cat({{0x0B, 0xC2, 0x00, 0x05}, Seq(5, 1)}));
    // 0x54 is packet 0x2A with key 0. No last segment has arrived for it, so its total prints as
    // UNKNOWN. The lengths printed include the header: 10 + 2 for the short form, 5 + 4 for the
    // long.
    Process(Cat({{0x54, 0x41, 0x00, 0x05}, Seq(5, 1)}));
    EXPECT_EQ(run({"status"}),
              "\nPacketID[0x5 ]: Key[1] Rexed[2  ] ToRx[3      ] MaxSegID[2  ]"
              "\nSegment[0]: Len[12] \nSegment[2]: Len[9] "
              "\nPacketID[0x2A]: Key[0] Rexed[1  ] ToRx[UNKNOWN] MaxSegID[1  ]"
              "\nSegment[1]: Len[9] ");
    EXPECT_EQ(run({"reset"}), "");
    EXPECT_EQ(Stat(Assembler::kNumDropReset), 2u);
    EXPECT_EQ(run({"status"}), "No Packet ID in re-assemble process\n");

    EXPECT_EQ(run({}), "Usage: params|stats|status|reset");
    EXPECT_EQ(run({"stat"}), "Usage: params|stats|status|reset");
    EXPECT_EQ(run({"params"}),
              "obsolete_timeout = 120000\ntrace = 0\nhexdump = 0\ntrace_error = 0\n");
    EXPECT_EQ(run({"params", "set", "obsolete_timeout", "500"}), "obsolete_timeout = 500\n");
    EXPECT_EQ(run({"stats", "show", "num_drop_reset"}), "num_drop_reset = 2\n");
    // The reply lists the values after clearing; 33 characters cover the first line and the start
    // of the second.
    EXPECT_EQ(run({"stats", "reset"}).substr(0, 33), "num_no_chop = 0\nnum_assemble_succ");
    EXPECT_EQ(Stat(Assembler::kNumDropReset), 0u);
    // Must return without touching the null output or the null word list.
    m_assembler.Console(nullptr, 0, nullptr);

    // Errors traced with what was held, and the timestamps kept meanwhile.
    run({"params", "set", "trace_error", "1"});
    Morvane::Testing::TraceCapture traces;
    Process(Cat({{0x0B, 0x00}, Seq(4, 1)}));
    // Repeats segment id 0 as well as changing the key. The trace names the key mismatch, so the
    // key is compared before the slot is looked at.
    Process(Cat({{0x0A, 0x01}, Seq(4, 1)}));
    const std::string text = traces.text();
    EXPECT_NE(text.find("\nAssemble ERROR {Key mismatch} : PacketID {5}"), std::string::npos);
    // Shows the state from before the drop: key 1 and one segment held. The texts looked for stop
    // at the timestamp's brace because its value differs from run to run.
    EXPECT_NE(text.find("\nCurrent: m_num_recv{1}, m_to_recv{-1}, m_current_key{1}, "
                        "m_max_segment_id{0}"),
              std::string::npos);
    EXPECT_NE(text.find("\nSegment [0] Len {6} Timestamp {"), std::string::npos);
    EXPECT_NE(text.find("\nNew Mssg Len {6} Timestamp {"), std::string::npos);
}

}  // namespace
