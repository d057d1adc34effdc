/*
 * Runs a compressor and a decompressor against each other in memory, checking both the exact
 * octets that cross and the frames that come back. A frame goes through Compress into a packet
 * with its flags, and Decompress turns that pair back into a frame; RoundTrip does both and
 * compares. Both ends build up contexts packet by packet, so the order and number of frames sent
 * earlier in a test decide which packet kind comes next. They share one channel, whose options a
 * test can change between packets. Later parts add a table of payload decisions, a stream that
 * captures debug lines, and a profile tree of two levels.
 */
#include "pwe/rohc/compressor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pwe/rohc/decompressor.h"
#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/spwp_adapter.h"

namespace rohc {
namespace {

using Bytes = std::vector<uint8_t>;
using Buf = l2_rohc::SpwpBufAdapter;
using Channel = l2_rohc::point_to_point_channel_t;
using Ethernet = Profile_Ethernet<Buf, Channel>;
using Engine = Compressor<Buf, Channel>;
using Context = Engine::Context;

const Bytes kDst = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kSrc = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Network byte order: Tag(0x8100, 0x0123) gives 81 00 01 23. The TCI's top four bits sit in the
// third octet.
Bytes Tag(uint16_t tpid, uint16_t tci) {
    return {static_cast<uint8_t>(tpid >> 8), static_cast<uint8_t>(tpid),
            static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci)};
}
Bytes Type(uint16_t type) { return {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)}; }

// Repeatable noise from a linear congruential generator: unsigned arithmetic wraps, so a seed
// gives the same octets on each run. Bits 16 to 23 are taken because the low bits of such a
// generator repeat after short periods. PayloadsLz4CannotShrinkGoAsTheyAre depends on the result
// not compressing.
Bytes Payload(size_t n, uint8_t seed) {
    Bytes out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// The options both ends read through the channel. They are looked up at the time of use, so
// writing through Of in the middle of a test affects the packets that follow.
struct Options : l2_rohc::RohcOptionSource {
    int32_t GetRohcOption(l2_rohc::RohcOption option) const override {
        return values[static_cast<int>(option)];
    }
    // Filled by position in RohcOption: the list has to keep the order of that enum, or a default
    // would silently land on another option.
    int32_t values[l2_rohc::kRohcOptionCount] = {4, 5000, 5000, 5000, 10, 3, 2, 1, 1, 0};
    int32_t& Of(l2_rohc::RohcOption option) { return values[static_cast<int>(option)]; }
};

// The flags travel beside the packet because they belong to the pseudowire header: without bit 0
// the decompressor could not tell an LZ4 payload from a plain one.
struct Sent {
    Bytes packet;
    uint32_t flags;
};

class CompressorTest : public ::testing::Test {
  protected:
    CompressorTest() : m_channel{&m_options}, m_compressor(&m_channel), m_decompressor(&m_channel) {
        m_compressor.load_root_profile(new Ethernet());
        m_decompressor._load_root_profile(&m_far_root);
    }

    // The packet, or nothing when the frame goes uncompressed.
    std::optional<Sent> Compress(const Bytes& frame) {
        MssgBuf* buffer = MssgBuf::Allocate("test", 64);
        EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()));
        Buf adapter(buffer);
        // Preset to a value compress would not leave, so that the check for 0 on a refused frame
        // shows that it was written.
        uint32_t flags = 0xFFFF;
        std::optional<Sent> out;
        if (m_compressor.compress(adapter, &m_channel, flags)) {
            // The octets are copied out here because the buffer is released before the function
            // returns.
            out = Sent{Bytes(adapter.data(), adapter.data() + adapter.length()), flags};
        } else {
            EXPECT_EQ(flags, 0u);
            EXPECT_EQ(Bytes(adapter.data(), adapter.data() + adapter.length()), frame)
                << "a refused frame goes as it was";
        }
        MssgBuf::Release(buffer, "test");
        return out;
    }
    // With the headroom a received buffer has: enough for the largest header.
    std::optional<Bytes> Decompress(const Sent& sent) {
        // replace_header refuses when headroom plus consumed octets fall short of the rebuilt
        // header. With fifteen tags that header is 14 + 15 * 4 = 74 octets, far more than a
        // compressed packet gives up.
        MssgBuf* buffer = MssgBuf::Allocate("test", MssgBuf::kNormalHeadroom);
        EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(sent.packet.size()), sent.packet.data()));
        Buf adapter(buffer);
        std::optional<Bytes> out;
        if (m_decompressor.decompress(adapter, sent.flags)) {
            out = Bytes(adapter.data(), adapter.data() + adapter.length());
        }
        MssgBuf::Release(buffer, "test");
        return out;
    }
    // Across and back; the packet it went as.
    Sent RoundTrip(const Bytes& frame) {
        const std::optional<Sent> sent = Compress(frame);
        EXPECT_TRUE(sent.has_value());
        if (!sent) return {};
        // An empty optional differs from any frame, so a dropped packet fails here too. The
        // comparison is exact, while the far end rebuilds tags with priority 0: tagged frames
        // given to RoundTrip need the top four TCI bits clear, as in 0x0123.
        EXPECT_EQ(Decompress(*sent), frame);
        return *sent;
    }
    uint64_t Count(PacketKind kind) const { return m_compressor.counters[static_cast<int>(kind)]; }
    // Walks the context trees with an explicit stack, counting the contexts that are active.
    // Inactive ones still have to be walked through, since active contexts can hang below them.
    size_t ActiveContexts() const {
        size_t count = 0;
        std::vector<Context*> stack(m_compressor.roots.begin(), m_compressor.roots.end());
        while (!stack.empty()) {
            Context* c = stack.back();
            stack.pop_back();
            if (c->active) ++count;
            stack.insert(stack.end(), c->children.begin(), c->children.end());
        }
        return count;
    }

    // The declaration order matters: the channel takes the address of the options and both engines
    // that of the channel. Destruction runs backwards, so the decompressor deletes its contexts
    // while m_far_root, which they point to, still exists.
    Options m_options;
    Channel m_channel;
    Engine m_compressor;
    Ethernet m_far_root;
    Decompressor<Buf, Channel> m_decompressor;
};

// Has to stay below kBroadcast and kSrc, since globals of one source file are initialised in the
// order they are defined. The frame is a 14-octet header and 40 octets of payload.
const Bytes kFrame = Cat({kBroadcast, kSrc, Type(0x0800), Payload(40, 1)});

TEST_F(CompressorTest, AFlowStartsWithIrsThenNamesItsContext) {
    const Bytes header = Cat({kBroadcast, kSrc, Type(0x0800)});
    const Bytes payload(kFrame.begin() + 14, kFrame.end());
    // Taken over the uncompressed header with start value 0xFF, just as apply_ir computes it over
    // the header it has rebuilt.
    const uint8_t crc = crc8(0xFF, header.data(), header.size());
    // Five IRs: the context's first and rohc_compressor_n more.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RoundTrip(kFrame).packet, Cat({{0xFD, 0x00, 0xF0, crc, 0xB0}, kSrc, payload}))
            << i;
    }
    ASSERT_EQ(m_compressor.roots.size(), 1u);
    const Context* context = m_compressor.roots[0];
    EXPECT_EQ(context->cid, 0);
    EXPECT_TRUE(context->active);
    EXPECT_EQ(context->state, 0u);
    const uint8_t pt0 = crc3(7, header.data(), header.size());
    // The sixth packet: type and CID, two octets, stand for the whole 14-octet header. The type's
    // low three bits are the CRC that handle_compressed checks.
    EXPECT_EQ(RoundTrip(kFrame).packet, Cat({{pt0, 0x00}, payload}));
    EXPECT_EQ(context->state, 1u);
    EXPECT_EQ(context->used, 6u);
    EXPECT_EQ(Count(PacketKind::kIr), 5u);
    EXPECT_EQ(Count(PacketKind::kPt0Crc3), 1u);
    // 40 CIDs less the one this flow holds.
    EXPECT_EQ(m_compressor.cid_pool.size(), 39u);
}

TEST_F(CompressorTest, ContextsRefreshPeriodically) {
    // With no further IRs asked for, the context's first one is enough and the second packet is
    // already compressed, which leaves the periodic refresh as the sole cause of later IRs.
    m_options.Of(l2_rohc::RohcOption::kCompressorN) = 0;
    m_options.Of(l2_rohc::RohcOption::kCompressorT1) = 4;
    std::string kinds;
    for (int i = 0; i < 10; ++i) kinds += RoundTrip(kFrame).packet[0] == 0xFD ? 'I' : 'c';
    // used 0 (new), then compressed, with an IR whenever used reaches 4 and 8.
    EXPECT_EQ(kinds, "IcccIcccIc");
    // A period of 0: no refresh.
    m_options.Of(l2_rohc::RohcOption::kCompressorT1) = 0;
    kinds.clear();
    // used runs from 10 to 15 in this loop and so passes 12, where the period of 4 would have
    // given another IR.
    for (int i = 0; i < 6; ++i) kinds += RoundTrip(kFrame).packet[0] == 0xFD ? 'I' : 'c';
    EXPECT_EQ(kinds, "cccccc");
}

TEST_F(CompressorTest, FramesOfEveryShapeComeBackExactly) {
    for (uint16_t tpid : {0x8100, 0x88A8, 0x9100}) {
        SCOPED_TRACE(tpid);
        // Both ends are reset together, so that CIDs are handed out afresh and no context from the
        // previous TPID is left to match. The decompressor keeps its profiles across a reset.
        m_compressor.reset();
        m_decompressor.reset();
        std::vector<Bytes> frames = {
            Cat({kDst, kSrc, Type(0x86DD), Payload(60, 2)}),
            Cat({kBroadcast, kSrc, Type(0x0806), Payload(28, 3)}),
            Cat({kDst, kSrc, Type(0x88CC), Payload(30, 4)}),
        };
        for (int tags = 1; tags <= 15; ++tags) {
            Bytes frame = Cat({kDst, kSrc});
            for (int i = 0; i < tags; ++i) {
                // Priority bits set: they cross in the pseudowire header, not here.
                frame = Cat({frame, Tag(tpid, static_cast<uint16_t>(0x100 * tags + i))});
            }
            frames.push_back(Cat({frame, Type(tags % 2 ? 0x0800 : 0x88B5), Payload(20, 5)}));
        }
        // Interleaved, so flows keep and find their contexts among the others.
        for (int round = 0; round < 7; ++round) {
            for (const Bytes& frame : frames) {
                const std::optional<Sent> sent = Compress(frame);
                ASSERT_TRUE(sent.has_value());
                // Five IRs; on the sixth packet a flow whose neighbour got established
                // first is refreshed from it by an IR-CR; then compressed.
                const bool ir = sent->packet[0] == 0xFD || sent->packet[0] == 0xFC;
                if (round < 5) {
                    EXPECT_TRUE(ir) << round;
                }
                if (round == 6) {
                    EXPECT_FALSE(ir) << int{sent->packet[0]};
                }
                Bytes expected = frame;
                // The far end rebuilds tags with priority 0.
                const size_t tags = (frame.size() > 14 &&
                                     ethernet::is_vlan_tpid(ethernet::get16(frame.data() + 12)))
                                        ? static_cast<size_t>(ethernet::count_tags(
                                              frame.data(), frame.data() + frame.size()))
                                        : 0;
                // Tag i starts at 12 + 4 * i, behind the two MACs, and its TCI follows the two
                // TPID octets, which makes 14 + 4 * i the octet that carries the priority.
                for (size_t i = 0; i < tags; ++i) expected[14 + 4 * i] &= 0x0F;
                EXPECT_EQ(Decompress(*sent), expected) << round;
            }
        }
        // Each shape keeps one CID of its own through all seven rounds: 3 untagged and 15 tagged
        // frames leave 40 - 18 = 22.
        EXPECT_EQ(m_compressor.cid_pool.size(), 40u - frames.size());
    }
}

TEST_F(CompressorTest, TheFortyFirstFlowTakesTheLeastRecentlyUsedCid) {
    auto flow = [](int i) {
        Bytes src = kSrc;
        src[5] = static_cast<uint8_t>(i);
        return Cat({kDst, src, Type(0x0800), Payload(10, 6)});
    };
    // One packet per flow hands out CIDs 0 to 39 in order, so flow i holds CID i. It also leaves
    // the flows short of established, so the new flow below starts with a full IR and not with an
    // IR-CR.
    for (int i = 0; i < 40; ++i) RoundTrip(flow(i));
    RoundTrip(flow(0));  // flow 1 is now the oldest
    EXPECT_TRUE(m_compressor.cid_pool.empty());
    const Sent sent = RoundTrip(flow(40));
    // The far end still holds flow 1's context under this CID. The profile is the same, so
    // handle_ir reuses that context and overwrites its header.
    EXPECT_EQ(sent.packet[0], 0xFD);
    EXPECT_EQ(sent.packet[1], 1) << "flow 1's CID";
    EXPECT_EQ(m_compressor.roots.size(), 40u) << "flow 1's context deleted";
    EXPECT_EQ(ActiveContexts(), 40u);
    // Flow 1 comes back as a new flow, taking the next oldest (flow 2's).
    EXPECT_EQ(RoundTrip(flow(1)).packet[1], 2);
    // Flow 0 still has its context.
    EXPECT_EQ(RoundTrip(flow(0)).packet[1], 0);
}

TEST_F(CompressorTest, ASimilarFlowIsReplicatedFromAnEstablishedContext) {
    const Bytes a = Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x0800), Payload(20, 7)});
    const Bytes b = Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x86DD), Payload(20, 8)});
    // While the first context is not established, a similar flow starts afresh.
    RoundTrip(a);
    EXPECT_EQ(RoundTrip(b).packet[0], 0xFD);
    EXPECT_EQ(m_compressor.roots.size(), 2u);
    m_compressor.reset();
    m_decompressor.reset();

    // Five IRs and one compressed packet: the sixth establishes the context and makes it fit to
    // serve as a reference.
    for (int i = 0; i < 6; ++i) RoundTrip(a);
    const Bytes header_b = Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x86DD)});
    const uint8_t crc = crc8(0xFF, header_b.data(), header_b.size());
    // MACs and tag from CID 0: flags 0xC0 | code | one tag, then the code.
    const Sent sent = RoundTrip(b);
    EXPECT_EQ(sent.packet,
              Cat({{0xFC, 0x01, 0xF0, crc, 0x00, 0xD1, 0x11}, Bytes(b.begin() + 18, b.end())}));
    EXPECT_EQ(Count(PacketKind::kIrCr), 1u);
    ASSERT_EQ(m_compressor.roots.size(), 2u);
    EXPECT_TRUE(m_compressor.roots[1]->cloned);
    // apply_ir sets this when it is given a reference, so it shows that the far end took the IR-CR
    // path as well.
    EXPECT_TRUE(m_decompressor.contexts.at(1)->cloned);
}

TEST_F(CompressorTest, ALaterPartialCandidateReplacesAnEarlierOne) {
    // A shares MACs and tag with the new flow (16 bytes), B only the MACs
    // (12): B, tried later, still takes the partial slot.
    const Bytes a = Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x0800), Payload(20, 9)});
    const Bytes b = Cat({kDst, kSrc, Type(0x0806), Payload(20, 10)});
    for (int i = 0; i < 6; ++i) RoundTrip(a);
    for (int i = 0; i < 6; ++i) RoundTrip(b);
    const Bytes c = Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x86DD), Payload(20, 11)});
    const Sent sent = RoundTrip(c);
    ASSERT_EQ(sent.packet[0], 0xFC);
    // Octet 4 of an IR-CR is the reference CID. A was sent first and holds 0, B holds 1.
    EXPECT_EQ(sent.packet[4], 0x01) << "the reference is B";
    EXPECT_EQ(sent.packet[5], 0x91) << "MACs only from the reference, one tag written";
}

TEST_F(CompressorTest, RefusedFramesGoAsTheyWere) {
    // Too short for an Ethernet header.
    EXPECT_EQ(Compress(Cat({kDst, kSrc, {0x08}})), std::nullopt);
    // Here the 16 octets pass the length of a plain header, but the frame ends behind its tag with
    // no EtherType.
    EXPECT_EQ(Compress(Cat({kDst, kSrc, Tag(0x8100, 1)})), std::nullopt);
    // A refusal takes no CID from the pool.
    EXPECT_EQ(m_compressor.cid_pool.size(), 40u);
    // A tree never loaded.
    Engine unloaded(&m_channel);
    MssgBuf* buffer = MssgBuf::Allocate("test", 64);
    ASSERT_TRUE(buffer->Append(static_cast<uint32_t>(kFrame.size()), kFrame.data()));
    Buf adapter(buffer);
    uint32_t flags = 9;
    EXPECT_FALSE(unloaded.compress(adapter, &m_channel, flags));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(Bytes(adapter.data(), adapter.data() + adapter.length()), kFrame);
    MssgBuf::Release(buffer, "test");
}

TEST_F(CompressorTest, ResetEmptiesTheTreeAndKeepsTheCounters) {
    RoundTrip(kFrame);
    m_compressor.reset();
    EXPECT_TRUE(m_compressor.roots.empty());
    EXPECT_EQ(m_compressor.cid_pool.size(), 40u);
    EXPECT_EQ(m_compressor.cid_pool.highest(), 39);
    // The decompressor differs here: its own reset clears the counters along with the contexts.
    EXPECT_EQ(Count(PacketKind::kIr), 1u);
}

TEST_F(CompressorTest, PayloadsProbeToLz4OnWhenItPays) {
    m_options.Of(l2_rohc::RohcOption::kAllowPayloadCompression) = 1;
    const Bytes frame = Cat({kBroadcast, kSrc, Type(0x0800), Bytes(400, 0x41)});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RoundTrip(frame).flags, 0u) << "an IR never";
    // The LZ4 output room is had at the first payload compressed.
    EXPECT_TRUE(m_compressor.work_area.payload_buffer.empty());
    const Sent sent = RoundTrip(frame);
    EXPECT_EQ(sent.flags, 1u);
    EXPECT_EQ(m_compressor.work_area.payload_buffer.size(), Workarea::kPayloadSize);
    // Type, CID, length 400 (no compressed fields), the LZ4 block.
    EXPECT_EQ(Bytes(sent.packet.begin() + 1, sent.packet.begin() + 4), (Bytes{0x00, 0x81, 0x90}));
    EXPECT_LT(sent.packet.size(), 40u);
    const Context* context = m_compressor.roots[0];
    EXPECT_EQ(context->pc_mode, 1u);
    // One attempt so far and 100 more make 101. The decision is taken before the attempt is
    // counted, so it is the next packet that sees 101 and settles on mode 2.
    for (int i = 0; i < 100; ++i) RoundTrip(frame);
    EXPECT_EQ(context->pc_attempts, 101u);
    RoundTrip(frame);
    EXPECT_EQ(context->pc_mode, 2u);
}

TEST_F(CompressorTest, PayloadsLz4CannotShrinkGoAsTheyAre) {
    m_options.Of(l2_rohc::RohcOption::kAllowPayloadCompression) = 1;
    const Bytes frame = Cat({kBroadcast, kSrc, Type(0x0800), Payload(300, 12)});
    for (int i = 0; i < 5; ++i) RoundTrip(frame);
    const Bytes header = Cat({kBroadcast, kSrc, Type(0x0800)});
    const Sent sent = RoundTrip(frame);
    EXPECT_EQ(sent.flags, 0u);
    // The attempt left no trace in the packet: no length field and no flag, just the usual two
    // octets and the payload as it was.
    EXPECT_EQ(sent.packet, Cat({{crc3(7, header.data(), header.size()), 0x00},
                                Bytes(frame.begin() + 14, frame.end())}));
    const Context* context = m_compressor.roots[0];
    EXPECT_EQ(context->pc_attempts, 1u);
    EXPECT_LT(context->pc_saving, 0);
    // A small loss: probing goes on to its hundred-and-first attempt, which
    // still counts, and then payload compression stays off.
    EXPECT_GE(context->pc_average, -9);
    // The first 101 packets bring the count from 1 to 102. The other 19 find mode 3, are not
    // tried, and leave it there.
    for (int i = 0; i < 120; ++i) EXPECT_EQ(RoundTrip(frame).flags, 0u);
    EXPECT_EQ(context->pc_mode, 3u);
    EXPECT_EQ(context->pc_attempts, 102u);
}

}  // namespace
}  // namespace rohc

namespace rohc {
namespace {

TEST(PayloadDecisionTest, ProbesThenSettles) {
    // Rows that differ in one value mark the limits. Modes 2 and 3 are final whatever the average.
    // Probing settles once attempts exceed 100: an average of 11 turns compression on, 10 keeps
    // probing, -9 turns it off but still allows this attempt. At -10 the answer is already no from
    // 50 attempts, though the mode stays 1 until 101.
    struct {
        uint32_t mode;
        int64_t average;
        uint64_t attempts;
        bool answer;
        uint32_t mode_after;
    } const cases[] = {
        {0, 0, 0, true, 1},     {2, -50, 500, true, 2},  {3, 50, 500, false, 3},
        {1, 10, 101, true, 1},  {1, 11, 101, true, 2},   {1, 11, 100, true, 1},
        {1, -1, 100, true, 1},  {1, -9, 101, true, 3},   {1, -10, 49, true, 1},
        {1, -10, 50, false, 1}, {1, -10, 100, false, 1}, {1, -10, 101, false, 3},
    };
    for (const auto& c : cases) {
        Compressor<l2_rohc::SpwpBufAdapter, l2_rohc::point_to_point_channel_t>::Context context;
        context.pc_mode = c.mode;
        context.pc_average = c.average;
        context.pc_attempts = c.attempts;
        EXPECT_EQ(Engine::payload_decision(&context), c.answer)
            << c.mode << " " << c.average << " " << c.attempts;
        EXPECT_EQ(context.pc_mode, c.mode_after) << c.mode << " " << c.average << " " << c.attempts;
    }
}

// Collects what is printed, so that a test can search it. A line longer than 1023 characters is
// cut in the text, while the returned count is still its full length.
class TextStream : public rohc_stream {
  public:
    int vprintf(const char* fmt, va_list args) override {
        char line[1024];
        const int n = vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

TEST_F(CompressorTest, DebugLinesOnlyWhileTheFlagIsOn) {
    TextStream stream;
    // The global stream and the debug flag are shared by the whole process. Both are put back
    // before the checks, and the stream has to be detached before this local object goes away.
    set_global_stream(&stream);
    RoundTrip(kFrame);
    EXPECT_EQ(stream.text, "");
    debug_enabled() = true;
    // The context already exists, so this frame matches it exactly, with used at 1. It is still
    // the second of the flow's five IRs, hence the refreshing line below.
    RoundTrip(kFrame);
    debug_enabled() = false;
    set_global_stream(nullptr);
    EXPECT_NE(stream.text.find("-- try-match: [hlen=0]\n[ 0] [Ethernet] [used: 1]\n"),
              std::string::npos)
        << stream.text;
    EXPECT_NE(stream.text.find("---- exact match (14 bytes) (flags=0x40) on active context\n"),
              std::string::npos);
    EXPECT_NE(stream.text.find("===============\n- have exact match\n"), std::string::npos);
    EXPECT_NE(stream.text.find("creating/refreshing context  0 [profile=Ethernet id=f0 fmt=fd"),
              std::string::npos);
}

}  // namespace
}  // namespace rohc

namespace rohc {
namespace {

// A level below Ethernet for frames of EtherType 0x88B6, with Ethernet's
// chains: enough to grow a tree of two levels.
class Inner : public Ethernet {
  public:
    // The decompressor keeps its profiles in a map by id. With Ethernet's own id, this profile
    // would replace its parent there.
    Inner() { this->id = 0x43; }
    const char* name() const override { return "Inner"; }
    // Claims the frame by the key alone and leaves both the key and the other outputs untouched.
    Base* parse(const uint8_t*, const uint8_t*, uint32_t& key, uint32_t&) override {
        return key == 0x88B6 ? this : nullptr;
    }
    // Its level holds no header of its own: it matches whatever its parent
    // context matched.
    bool match(Base::CompressorContext*, Buf&, int32_t&, int32_t&, int32_t&, uint32_t&) override {
        return true;
    }
};

class CompressorTreeTest : public CompressorTest {
  protected:
    CompressorTreeTest() {
        auto* root = new Ethernet();
        root->add_child(&m_inner);
        m_compressor.load_root_profile(root);
        m_far_root.add_child(&m_far_inner);
        // The base fixture loaded m_far_root before it had a child. Loading it again enters Inner
        // as well, and merely rewrites the root's entry with the same pointer.
        m_decompressor._load_root_profile(&m_far_root);
    }
    Inner m_inner;
    Inner m_far_inner;
};

TEST_F(CompressorTreeTest, AFirstFrameMakesOneContextPerLevel) {
    EXPECT_EQ(m_inner.depth, 1);
    const Bytes frame = Cat({kDst, kSrc, Type(0x88B6), Payload(20, 13)});
    const Sent sent = RoundTrip(frame);
    EXPECT_EQ(Bytes(sent.packet.begin(), sent.packet.begin() + 3), (Bytes{0xFD, 0x00, 0x43}));
    ASSERT_EQ(m_compressor.roots.size(), 1u);
    const Context* top = m_compressor.roots[0];
    EXPECT_FALSE(top->active);
    // The top level is never named in a packet, so it has no CID from the pool: the two contexts
    // together cost one.
    EXPECT_EQ(top->cid, 0xFF);
    EXPECT_EQ(top->profile, m_compressor.root);
    ASSERT_EQ(top->children.size(), 1u);
    const Context* leaf = top->children[0];
    EXPECT_TRUE(leaf->active);
    EXPECT_EQ(leaf->cid, 0);
    EXPECT_EQ(leaf->profile, &m_inner);
    EXPECT_EQ(leaf->parent, top);
    // The outer level holds the leaf's Ethernet header.
    EXPECT_EQ(dynamic_cast<const Ethernet::CompressorContext*>(top)->ethertype, 0x88B6);
    // With the first frame this makes seven packets: five IRs, then compressed ones that establish
    // the leaf.
    for (int i = 0; i < 6; ++i) RoundTrip(frame);
    EXPECT_EQ(leaf->state, 1u);
    EXPECT_EQ(m_compressor.cid_pool.size(), 39u);
}

TEST_F(CompressorTreeTest, AFlowBelowAnInactiveContextIsReplicatedFromItsEstablishedChild) {
    const Bytes inner = Cat({kDst, kSrc, Type(0x88B6), Payload(20, 14)});
    for (int i = 0; i < 7; ++i) RoundTrip(inner);
    // Same MACs, another EtherType: a partial match on the inactive top.
    const Bytes other = Cat({kDst, kSrc, Type(0x0800), Payload(20, 15)});
    const Bytes header = Cat({kDst, kSrc, Type(0x0800)});
    const Sent sent = RoundTrip(other);
    EXPECT_EQ(Bytes(sent.packet.begin(), sent.packet.begin() + 6),
              (Bytes{0xFC, 0x01, 0xF0, crc8(0xFF, header.data(), header.size()), 0x00, 0xB0}))
        << "IR-CR naming the established context, MACs from it, IPv4";
    // The new flow becomes a root beside the first tree, not a child of the context it partly
    // matched.
    EXPECT_EQ(m_compressor.roots.size(), 2u);
    EXPECT_TRUE(m_compressor.roots[1]->active);
    EXPECT_TRUE(m_compressor.roots[1]->cloned);
    // Both flows go on compressed.
    for (int i = 0; i < 6; ++i) {
        RoundTrip(other);
        RoundTrip(inner);
    }
    EXPECT_NE(RoundTrip(other).packet[0], 0xFD);
    EXPECT_NE(RoundTrip(inner).packet[0], 0xFD);
}

}  // namespace
}  // namespace rohc
