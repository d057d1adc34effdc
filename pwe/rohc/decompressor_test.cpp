/*
 * Feeds hand-built packets to a decompressor and compares the rebuilt frames, its contexts and its
 * counters with what is expected. Each packet goes through Run, which puts it in a pool buffer,
 * has the fixture's engine decompress it and returns the frame, or nothing on refusal. The engine
 * lives as long as one test, so the order of packets matters: an IR has to set up a CID before a
 * compressed packet can use it. CRCs are computed here over the full header expected back, not
 * over the octets sent.
 */
#include "pwe/rohc/decompressor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"
#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/spwp_adapter.h"

namespace rohc {
namespace {

using Morvane::Testing::RecordingWritable;
using Bytes = std::vector<uint8_t>;
using Buf = l2_rohc::SpwpBufAdapter;
using Channel = l2_rohc::point_to_point_channel_t;
using Ethernet = Profile_Ethernet<Buf, Channel>;
using Engine = Decompressor<Buf, Channel>;

const Bytes kDst = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kSrc = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kPayload = {0xDE, 0xAD, 0xBE, 0xEF};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A second profile id below the root, to replace contexts with.
class OtherProfile : public Ethernet {
  public:
    // Set during construction, so the id is in place before the fixture loads the tree. The rest
    // is inherited, so the same chains can be sent under F0 and 42.
    OtherProfile() { this->id = 0x42; }
    const char* name() const override { return "Other"; }
};

// What reaches the debug stream.
class TextStream : public rohc_stream {
  public:
    // One call adds at most 511 characters to text, while the result is the length before any cut,
    // as vsnprintf reports it.
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        const int n = vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

// The broadcast IPv4 header and the unicast one with a tag, as rebuilt.
const Bytes kBroadcastHeader = Cat({kBroadcast, kSrc, {0x08, 0x00}});
// An 18-octet header whose chain below takes 17 octets; the broadcast header has 14 and its chain
// 7. These constants are built at start-up from the addresses above, so they must stay after them.
const Bytes kTaggedHeader = Cat({kDst, kSrc, {0x81, 0x00, 0x01, 0x23}, {0x86, 0xDD}});
const Bytes kBroadcastChain = Cat({{0xB0}, kSrc});
const Bytes kTaggedChain = Cat({{0x11}, kDst, kSrc, {0x0F, 0x01, 0x23}, {0x11}});

// All three CRCs start with every bit of their width set: FF for eight bits, 7 for three, 7F for
// seven. Another start value would give CRCs the engine refuses.
uint8_t Crc8(const Bytes& header) { return crc8(0xFF, header.data(), header.size()); }
uint8_t Crc3(const Bytes& header) { return crc3(7, header.data(), header.size()); }
uint8_t Crc7(const Bytes& header) { return crc7(0x7F, header.data(), header.size()); }

class DecompressorTest : public ::testing::Test {
  protected:
    // The child is added before the load, because loading walks the tree as it stands and enters
    // the profiles it finds.
    DecompressorTest() : m_engine(&m_channel) {
        m_root.add_child(&m_other);
        m_engine._load_root_profile(&m_root);
    }
    // Tests register a stream that is a local of their body and is gone by now, so the global
    // pointer must not outlive it.
    ~DecompressorTest() override { set_global_stream(nullptr); }

    // The rebuilt frame, or nothing when refused.
    std::optional<Bytes> Run(const Bytes& packet, uint32_t flags = 0, uint32_t headroom = 64) {
        MssgBuf* buffer = MssgBuf::Allocate("test", headroom);
        EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(packet.size()), packet.data()));
        Buf adapter(buffer);
        std::optional<Bytes> out;
        if (m_engine.decompress(adapter, flags)) {
            // Copied while the buffer is still held, since the adapter's data lies in it.
            out = Bytes(adapter.data(), adapter.data() + adapter.length());
        }
        MssgBuf::Release(buffer, "test");
        return out;
    }
    uint64_t Count(PacketKind kind) const { return m_engine.counters[static_cast<int>(kind)]; }
    // The pointer is only borrowed: a replacing IR or a reset can end the context, so fetch it
    // again after such a call.
    const Engine::Context* ContextOf(int cid) const {
        const auto found = m_engine.contexts.find(cid);
        return found == m_engine.contexts.end() ? nullptr : found->second.get();
    }

    // The engine is declared last and so destroyed first, while the channel and the profiles it
    // points to still exist.
    Channel m_channel;
    Ethernet m_root;
    OtherProfile m_other;
    Engine m_engine;
};

TEST_F(DecompressorTest, LoadingEntersTheWholeTree) {
    EXPECT_EQ(m_engine.profiles.size(), 2u);
    EXPECT_EQ(m_engine.profiles.at(0xF0), &m_root);
    EXPECT_EQ(m_engine.profiles.at(0x42), &m_other);
    TextStream stream;
    set_global_stream(&stream);
    // The flag is global to the program, so it is on just for the load; left on, it would add
    // debug lines to the text other tests compare.
    debug_enabled() = true;
    Engine other(&m_channel);
    other._load_root_profile(&m_root);
    debug_enabled() = false;
    EXPECT_NE(stream.text.find(": adding f0:Ethernet ("), std::string::npos);
    EXPECT_NE(stream.text.find(": adding 42:Other ("), std::string::npos);
}

TEST_F(DecompressorTest, AnIrSetsUpTheContextThatCompressedPacketsUse) {
    // An IR here is the type FD, the CID, the profile id, the CRC-8 of the rebuilt header, the
    // chain and then the payload.
    const uint8_t crc = Crc8(kBroadcastHeader);
    EXPECT_EQ(Run(Cat({{0xFD, 0x05, 0xF0, crc}, kBroadcastChain, kPayload})),
              Cat({kBroadcastHeader, kPayload}));
    const Engine::Context* context = ContextOf(5);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->profile, &m_root);
    EXPECT_EQ(context->cid, 5);
    EXPECT_EQ(context->decompressor, &m_engine);
    EXPECT_EQ(context->used, 1u);
    EXPECT_FALSE(context->cloned);
    EXPECT_EQ(context->working_header.size(), 256u);
    // The header fills octets 0 to 13, so BB at index 14 shows that the rebuild wrote nothing
    // behind it.
    EXPECT_EQ(context->working_header[14], 0xBB);

    // pt_0_crc3, with the CID in either form; then pt_1_seq_id and co_repair.
    const uint8_t pt0 = Crc3(kBroadcastHeader);
    // The CRC-3 sits in bits 2 to 4: a CRC of 5 gives A0 | 14 = B4. Bits 0 and 1 are outside it,
    // so setting both further down must not cause a refusal.
    const uint8_t pt1 = static_cast<uint8_t>(0xA0 | Crc3(kBroadcastHeader) << 2);
    EXPECT_EQ(Run(Cat({{pt0, 0x05}, kPayload})), Cat({kBroadcastHeader, kPayload}));
    EXPECT_EQ(Run(Cat({{pt0, 0x80, 0x05}, kPayload})), Cat({kBroadcastHeader, kPayload}));
    EXPECT_EQ(Run(Cat({{pt1, 0x05}, kPayload})), Cat({kBroadcastHeader, kPayload}));
    EXPECT_EQ(Run(Cat({{static_cast<uint8_t>(pt1 | 0x03), 0x05}, kPayload})),
              Cat({kBroadcastHeader, kPayload}));
    EXPECT_EQ(Run(Cat({{0xFB, 0x05}, kPayload})), Cat({kBroadcastHeader, kPayload}));
    // Adding one modulo 8 gives a CRC that is surely different yet stays within three bits, so the
    // packet type is unchanged.
    EXPECT_EQ(Run({static_cast<uint8_t>((pt0 + 1) & 7), 0x05}), std::nullopt) << "wrong CRC-3";
    EXPECT_EQ(Run({static_cast<uint8_t>(0xA0 | ((Crc3(kBroadcastHeader) + 1) & 7) << 2), 0x05}),
              std::nullopt);
    // Refused packets count as uses too: the IR, five good packets and two with a wrong CRC make
    // 8. The counters per kind include them as well.
    EXPECT_EQ(ContextOf(5)->used, 8u);
    EXPECT_EQ(Count(PacketKind::kIr), 1u);
    EXPECT_EQ(Count(PacketKind::kPt0Crc3), 3u);
    EXPECT_EQ(Count(PacketKind::kPt1SeqId), 3u);
    EXPECT_EQ(Count(PacketKind::kCoRepair), 1u);
}

TEST_F(DecompressorTest, CrcSevenKindsCheckTheirFirstOctet) {
    ASSERT_TRUE(Run(Cat({{0xFD, 0x07, 0xF0, Crc8(kTaggedHeader)}, kTaggedChain})));
    // The top bit is set on top of the seven CRC bits, and the packet must still pass, so that bit
    // takes no part in the comparison.
    const uint8_t b = static_cast<uint8_t>(0x80 | Crc7(kTaggedHeader));
    // FA stands alone; the others are the two ends of the ranges 80 to 9F and C0 to DF.
    for (uint8_t type :
         {uint8_t{0xFA}, uint8_t{0x80}, uint8_t{0x9F}, uint8_t{0xC0}, uint8_t{0xDF}}) {
        // The octet with the CRC is checked but not removed: it is expected back as the first
        // octet behind the 18 of the header.
        EXPECT_EQ(Run({type, 0x07, b, 0x01}), Cat({kTaggedHeader, {b, 0x01}})) << int{type};
        EXPECT_EQ(Run({type, 0x07, static_cast<uint8_t>(b ^ 0x01)}), std::nullopt) << int{type};
        EXPECT_EQ(Run({type, 0x07}), std::nullopt) << "no octet to carry it";
    }
    // Three packets per type, refused ones included: one type gives 3, two types of the same kind
    // give 6.
    EXPECT_EQ(Count(PacketKind::kCoCommon), 3u);
    EXPECT_EQ(Count(PacketKind::kPt0Crc7), 6u);
    EXPECT_EQ(Count(PacketKind::kPt2SeqId), 6u);
}

TEST_F(DecompressorTest, UnknownTypesAreCountedAndReported) {
    TextStream stream;
    set_global_stream(&stream);
    int rejected = 0;
    // An int, because a uint8_t would wrap from FF to 00 and the loop would not end. Four of the
    // 32 values are known types, which leaves 28 refusals.
    for (int type = 0xE0; type <= 0xFF; ++type) {
        if (type >= 0xFA && type <= 0xFD) continue;
        EXPECT_EQ(Run({static_cast<uint8_t>(type), 0x05, 0x00}), std::nullopt) << type;
        ++rejected;
    }
    EXPECT_EQ(Count(PacketKind::kUnknown), static_cast<uint64_t>(rejected));
    // The first line has 15 characters and a line break, the second 15 more, which makes 31.
    EXPECT_EQ(stream.text.substr(0, 31), "unknown type e0\nunknown type e1");
    EXPECT_NE(stream.text.find("unknown type fe\nunknown type ff\n"), std::string::npos);
    // The reports above came with debug output off, unlike the CRC line of a failed IR.
    EXPECT_FALSE(debug_enabled());
}

TEST_F(DecompressorTest, WithoutAContextNothingIsRebuilt) {
    EXPECT_EQ(Run({0x00, 0x09, 0x00}), std::nullopt);
    EXPECT_EQ(Count(PacketKind::kPt0Crc3), 1u);
    // An unknown profile leaves the CID without a context.
    EXPECT_EQ(Run(Cat({{0xFD, 0x09, 0x77, Crc8(kBroadcastHeader)}, kBroadcastChain})),
              std::nullopt);
    EXPECT_EQ(ContextOf(9), nullptr);
    // This type carries no CRC that could fail, so the refusal comes from the missing context
    // alone.
    EXPECT_EQ(Run({0xFB, 0x09}), std::nullopt);
    EXPECT_EQ(Count(PacketKind::kIr), 1u);
    EXPECT_EQ(Count(PacketKind::kCoRepair), 1u);
}

TEST_F(DecompressorTest, AnIrThatFailsLeavesNoContext) {
    TextStream stream;
    set_global_stream(&stream);
    const uint8_t bad = static_cast<uint8_t>(Crc8(kBroadcastHeader) ^ 0x5A);
    EXPECT_EQ(Run(Cat({{0xFD, 0x03, 0xF0, bad}, kBroadcastChain})), std::nullopt);
    EXPECT_EQ(ContextOf(3), nullptr);
    EXPECT_EQ(stream.text, "") << "the CRC line is debug output";
    debug_enabled() = true;
    EXPECT_EQ(Run(Cat({{0xFD, 0x03, 0xF0, bad}, kBroadcastChain})), std::nullopt);
    debug_enabled() = false;
    char line[80];
    // The received CRC is printed before the computed one, and 14 is the length of the rebuilt
    // header. The whole text is compared, so a second attempt at the same IR would show as an
    // extra line.
    snprintf(line, sizeof line, "D: cid 3, crc8: %x %x, len 14\n", bad, Crc8(kBroadcastHeader));
    EXPECT_EQ(stream.text, line);
    // A compressed packet whose CRC-3 would have matched the rejected header.
    EXPECT_EQ(Run({Crc3(kBroadcastHeader), 0x03}), std::nullopt);
}

TEST_F(DecompressorTest, AnIrReplacesOrRetriesTheContext) {
    ASSERT_TRUE(Run(Cat({{0xFD, 0x04, 0xF0, Crc8(kBroadcastHeader)}, kBroadcastChain})));
    // Another profile for the same CID: a new context of that profile.
    EXPECT_EQ(Run(Cat({{0xFD, 0x04, 0x42, Crc8(kTaggedHeader)}, kTaggedChain, kPayload})),
              Cat({kTaggedHeader, kPayload}));
    ASSERT_NE(ContextOf(4), nullptr);
    EXPECT_EQ(ContextOf(4)->profile, &m_other);
    EXPECT_EQ(ContextOf(4)->used, 1u);
    // The same profile again: applied to the context it has.
    EXPECT_EQ(Run(Cat({{0xFD, 0x04, 0x42, Crc8(kBroadcastHeader)}, kBroadcastChain})),
              kBroadcastHeader);
    EXPECT_EQ(ContextOf(4)->used, 2u);
    // A matching CRC-3 proves that the context now holds the broadcast header and no longer the
    // tagged one.
    EXPECT_EQ(Run({Crc3(kBroadcastHeader), 0x04}), kBroadcastHeader);
}

TEST_F(DecompressorTest, IrCrBuildsFromTheReferenceContext) {
    ASSERT_TRUE(Run(Cat({{0xFD, 0x02, 0xF0, Crc8(kTaggedHeader)}, kTaggedChain})));
    // The whole header from CID 2: one flags octet with the tag count.
    EXPECT_EQ(Run(Cat({{0xFC, 0x06, 0xF0, Crc8(kTaggedHeader), 0x02, 0x41}, kPayload})),
              Cat({kTaggedHeader, kPayload}));
    ASSERT_NE(ContextOf(6), nullptr);
    EXPECT_TRUE(ContextOf(6)->cloned);
    EXPECT_EQ(Count(PacketKind::kIrCr), 1u);
    // MACs and tag from the reference, IPv4 behind.
    const Bytes ipv4 = Cat({kDst, kSrc, {0x81, 0x00, 0x01, 0x23}, {0x08, 0x00}});
    // Behind the CRC come the reference CID, 02, and the flags octet. No chain follows, so the
    // addresses and the tag can only come from context 2.
    EXPECT_EQ(Run({0xFC, 0x07, 0xF0, Crc8(ipv4), 0x02, 0xF1}), ipv4);
    // An unknown reference fails.
    EXPECT_EQ(Run({0xFC, 0x08, 0xF0, Crc8(kTaggedHeader), 0x30, 0x41}), std::nullopt);
    EXPECT_EQ(ContextOf(8), nullptr);
    // A reference to the CID's own context: built from what it held.
    EXPECT_EQ(Run({0xFC, 0x02, 0xF0, Crc8(ipv4), 0x02, 0xF1}), ipv4);
    EXPECT_TRUE(ContextOf(2)->cloned);
    // The CRC-3 covers the new header, so context 2 was really replaced by what was built from it.
    EXPECT_EQ(Run({Crc3(ipv4), 0x02}), ipv4);
}

TEST_F(DecompressorTest, EveryCutOfAValidPacketIsRefused) {
    const Bytes packets[] = {
        Cat({{0xFD, 0x80, 0x05, 0xF0, Crc8(kTaggedHeader)}, kTaggedChain}),
        Cat({{0xFC, 0x06, 0xF0, Crc8(kTaggedHeader), 0x05}, kTaggedChain}),
    };
    for (const Bytes& packet : packets) {
        // The packets end with their chain and have no payload, so even the longest cut lacks an
        // octet the header needs. With a payload, a cut behind the chain would be a valid shorter
        // packet.
        for (size_t n = 0; n < packet.size(); ++n) {
            EXPECT_EQ(Run(Bytes(packet.begin(), packet.begin() + static_cast<ptrdiff_t>(n))),
                      std::nullopt)
                << n;
        }
    }
}

TEST_F(DecompressorTest, AHeaderThatWouldNotFitTheHeadroomIsRefused) {
    // The 11-octet IR becomes a 14-octet frame: three octets of headroom needed.
    const Bytes ir = Cat({{0xFD, 0x05, 0xF0, Crc8(kBroadcastHeader)}, kBroadcastChain});
    EXPECT_EQ(Run(ir, 0, 2), std::nullopt);
    // The CRC was right, but a header that cannot be placed must not leave a context either.
    EXPECT_EQ(ContextOf(5), nullptr);
    EXPECT_EQ(Run(ir, 0, 3), kBroadcastHeader);
    // Two octets become fourteen.
    EXPECT_EQ(Run({Crc3(kBroadcastHeader), 0x05}, 0, 11), std::nullopt);
    EXPECT_EQ(Run({Crc3(kBroadcastHeader), 0x05}, 0, 0), std::nullopt);
    // 14 - 2 = 12 is the smallest headroom that works. The refusals just before have not harmed
    // the context, or this packet would fail too.
    EXPECT_EQ(Run({Crc3(kBroadcastHeader), 0x05}, 0, 12), kBroadcastHeader);
}

// Four literals: DE AD BE EF.
const Bytes kLz4Payload = {0x40, 0xDE, 0xAD, 0xBE, 0xEF};

TEST_F(DecompressorTest, InflatesLz4Payloads) {
    // Sent with flags 0, while the next packets use flags 1 on the same context: the flags belong
    // to a packet, not to a context.
    ASSERT_TRUE(Run(Cat({{0xFD, 0x05, 0xF0, Crc8(kBroadcastHeader)}, kBroadcastChain})));
    // The length field: compressed fields (none) and the payload inflated.
    EXPECT_EQ(Run(Cat({{Crc3(kBroadcastHeader), 0x05, 0x04}, kLz4Payload}), 1),
              Cat({kBroadcastHeader, kPayload}));
    // The token 40 announces four literals but only one follows, so decoding runs out of input.
    EXPECT_EQ(Run(Cat({{Crc3(kBroadcastHeader), 0x05, 0x04}, {0x40, 0xDE}}), 1), std::nullopt)
        << "a payload LZ4 cannot decode";
    EXPECT_EQ(Run({Crc3(kBroadcastHeader), 0x05}, 1), std::nullopt) << "no length field";
    // An IR with its length field.
    EXPECT_EQ(
        Run(Cat({{0xFD, 0x06, 0xF0, Crc8(kTaggedHeader), 0x15}, kTaggedChain, kLz4Payload}), 1),
        Cat({kTaggedHeader, kPayload}));
}

TEST_F(DecompressorTest, AnIrWhosePayloadDoesNotInflateIsDroppedButSetsUpItsContext) {
    EXPECT_EQ(
        Run(Cat({{0xFD, 0x06, 0xF0, Crc8(kTaggedHeader), 0x15}, kTaggedChain, {0x40, 0xDE}}), 1),
        std::nullopt);
    // The header and its CRC were good and only the payload failed, so the context stays, unlike
    // after a wrong CRC or too little headroom.
    ASSERT_NE(ContextOf(6), nullptr);
    EXPECT_EQ(ContextOf(6)->used, 1u) << "not retried on a fresh context";
    EXPECT_EQ(Run(Cat({{Crc3(kTaggedHeader), 0x06}, kPayload})), Cat({kTaggedHeader, kPayload}));
}

TEST_F(DecompressorTest, APayloadThatWouldNotFitTheBufferIsDropped) {
    ASSERT_TRUE(Run(Cat({{0xFD, 0x05, 0xF0, Crc8(kBroadcastHeader)}, kBroadcastChain})));
    // One literal, a match of 1804 octets, five literals: 1810 octets.
    const Bytes big = {0x1F, 0x41, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                       0xFF, 0xFF, 0x00, 0x50, 'B',  'C',  'D',  'E',  'F'};
    // Match length in LZ4 is 15 from the token, plus the extension octets, plus 4: 15 + 7 * 255 +
    // 0 + 4 = 1804. The offset of 1 repeats the single literal 41.
    EXPECT_EQ(Run(Cat({{Crc3(kBroadcastHeader), 0x05, 0x12}, big}), 1), std::nullopt);
    // 1700 octets fit behind the 14-octet header and 16 of headroom.
    const Bytes fits = {0x1F, 0x41, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0x96, 0x50, 'B',  'C',  'D',  'E',  'F'};
    const std::optional<Bytes> frame =
        Run(Cat({{Crc3(kBroadcastHeader), 0x05, 0x11}, fits}), 1, 16);
    ASSERT_TRUE(frame.has_value());
    // The match is 15 + 1530 + 150 + 4 = 1699 octets, so the frame has 14 + 1 + 1699 + 5 = 1719.
    EXPECT_EQ(frame->size(), 14u + 1 + (15 + 255 * 6 + 0x96 + 4) + 5);
}

TEST_F(DecompressorTest, ResetDeletesContextsAndClearsCounters) {
    ASSERT_TRUE(Run(Cat({{0xFD, 0x05, 0xF0, Crc8(kBroadcastHeader)}, kBroadcastChain})));
    ASSERT_TRUE(Run({Crc3(kBroadcastHeader), 0x05}));
    m_engine.reset();
    EXPECT_TRUE(m_engine.contexts.empty());
    for (uint64_t counter : m_engine.counters) EXPECT_EQ(counter, 0u);
    // The profiles survive a reset, so the engine needs new IRs but no second load.
    EXPECT_EQ(m_engine.profiles.size(), 2u);
    EXPECT_EQ(Run({Crc3(kBroadcastHeader), 0x05}), std::nullopt);
}

}  // namespace
}  // namespace rohc
