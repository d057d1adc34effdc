/*
 * Drives the Ethernet header profile directly, with no engine around it, and checks its static
 * chains, parsing, matching, replication and dumps. Encode and Decode wrap the two static-part
 * calls: the first fills a compressor context and returns the chain it wrote, the second rebuilds
 * a header from a chain into the decompressor context's working header. Matching, replication and
 * the dumps start from contexts filled this way, so a failure in the chain tests is the one to
 * look at first. The expected chains are mostly spelled out byte by byte, which keeps compressor
 * and decompressor from passing by agreeing on the same mistake.
 */
#include "pwe/rohc/ethernet_profile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pwe/rohc/spwp_adapter.h"

namespace rohc {
namespace {

using Bytes = std::vector<uint8_t>;
using Ethernet = Profile_Ethernet<l2_rohc::SpwpBufAdapter, l2_rohc::point_to_point_channel_t>;
using CContext = Ethernet::CompressorContext;
using DContext = Ethernet::DecompressorContext;

const Bytes kDst = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kSrc = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
// The all-ones destination gets a case of its own because the chain replaces it with one flag bit
// instead of six octets.
const Bytes kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kPayload = {0xDE, 0xAD, 0xBE, 0xEF};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Tag(uint16_t tpid, uint16_t tci) {
    return {static_cast<uint8_t>(tpid >> 8), static_cast<uint8_t>(tpid),
            static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci)};
}

Bytes Type(uint16_t type) { return {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)}; }

// The TCIs run from 1 to `count`, so a tag that is dropped, repeated or swapped changes the bytes
// that are compared.
Bytes Tags(int count, uint16_t tpid) {
    Bytes out;
    for (int i = 0; i < count; ++i) out = Cat({out, Tag(tpid, static_cast<uint16_t>(i + 1))});
    return out;
}

// The static chain of `frame`, with the context it fills.
struct Encoded {
    // What the call appended to the work area's static buffer, which starts empty here, so nothing
    // else is in it.
    Bytes chain;
    // The length the profile reports; 0 means that it refused the frame.
    uint32_t returned = 0;
    // How far the profile moved the cursor into the frame, which is the length of the header it
    // took.
    size_t consumed = 0;
};

// With a null `reference` the chain is complete in itself. With one, the profile may leave out
// what the reference context already holds. The context is filled as a side effect, and several
// tests call this for that alone.
Encoded Encode(Ethernet& profile, CContext& context, const Bytes& frame,
               const Ethernet::ReplicateCompressorContext* reference = nullptr) {
    Workarea work;
    const uint8_t* cursor = frame.data();
    const uint8_t* end = frame.data() + frame.size();
    Encoded result;
    // The cursor and the end are passed by reference, so both have to be named variables; the
    // distance the cursor has moved is read after the call.
    result.returned = profile.encode_static_part(work, &context, reference, kPacketIr, cursor, end);
    result.chain = work.static_buffer;
    result.consumed = static_cast<size_t>(cursor - frame.data());
    return result;
}

// The header rebuilt from `chain` (followed by the payload), or empty.
Bytes Decode(Ethernet& profile, DContext& context, const Bytes& chain,
             const DContext* reference = nullptr, size_t* consumed = nullptr) {
    // The payload stands behind the chain as it would in a packet, so a decoder that takes too
    // much finds bytes there and is caught by the consumed count instead of by running out.
    const Bytes packet = Cat({chain, kPayload});
    // The 0xBB filling makes a header octet that the decoder forgot to write visible in the
    // comparison. A working header the caller has already sized is kept, which is how the overrun
    // test sets its limit.
    if (context.working_header.empty()) context.working_header.assign(256, 0xBB);
    const uint8_t* cursor = packet.data();
    uint32_t remaining = static_cast<uint32_t>(packet.size());
    uint8_t* behind =
        profile.decode_static_part(&context, reference, kPacketIr, context.working_header.data(),
                                   cursor, packet.data() + packet.size(), remaining);
    if (behind == nullptr) return {};
    // The decoder has to lower `remaining` by exactly the octets it moved the cursor over, because
    // later parts take their payload length from it.
    EXPECT_EQ(remaining, packet.size() - static_cast<size_t>(cursor - packet.data()));
    if (consumed != nullptr) *consumed = static_cast<size_t>(cursor - packet.data());
    return Bytes(context.working_header.data(), behind);
}

// `rebuilt` is kept apart from `header` because the two may differ: the chain carries the low
// twelve bits of a TCI, so 0xA123 goes in and 0x0123 comes out.
struct ChainCase {
    const char* what;
    Bytes header;   // the frame's Ethernet header
    Bytes chain;    // written by hand
    Bytes rebuilt;  // the header the far end rebuilds
};

// As the cases show, the first octet holds the tag count in its low four bits and the form of the
// EtherType in 0x30: 0x30 for IPv4 with nothing following, 0x10 for a one-octet code, 0 for the
// two octets themselves. 0x80 marks a broadcast destination, which is then left out. So 0x32 is
// IPv4 behind two tags, and 0x90 followed by 0x0E at the end is a broadcast ARP frame. A tag takes
// three octets, its TPID's code and the masked TCI.
std::vector<ChainCase> ChainCases() {
    return {
        {"broadcast IPv4", Cat({kBroadcast, kSrc, Type(0x0800)}), Cat({{0xB0}, kSrc}),
         Cat({kBroadcast, kSrc, Type(0x0800)})},
        {"unicast IPv6, one tag with priority",
         Cat({kDst, kSrc, Tag(0x8100, 0xA123), Type(0x86DD)}),
         Cat({{0x11}, kDst, kSrc, {0x0F, 0x01, 0x23}, {0x11}}),
         Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x86DD)})},
        {"EtherType without a code", Cat({kDst, kSrc, Type(0x88CC)}),
         Cat({{0x00}, kDst, kSrc, {0x88, 0xCC}}), Cat({kDst, kSrc, Type(0x88CC)})},
        {"broadcast ARP", Cat({kBroadcast, kSrc, Type(0x0806)}), Cat({{0x90}, kSrc, {0x0E}}),
         Cat({kBroadcast, kSrc, Type(0x0806)})},
        {"service and customer tags, IPv4",
         Cat({kDst, kSrc, Tag(0x88A8, 0x0064), Tag(0x8100, 0x20C8), Type(0x0800)}),
         Cat({{0x32}, kDst, kSrc, {0x19, 0x00, 0x64}, {0x0F, 0x00, 0xC8}}),
         Cat({kDst, kSrc, Tag(0x88A8, 0x0064), Tag(0x8100, 0x00C8), Type(0x0800)})},
        {"0x9100 tag, MPLS", Cat({kDst, kSrc, Tag(0x9100, 0x0FFF), Type(0x8847)}),
         Cat({{0x11}, kDst, kSrc, {0x1B, 0x0F, 0xFF}, {0x13}}),
         Cat({kDst, kSrc, Tag(0x9100, 0x0FFF), Type(0x8847)})},
    };
}

// Both directions are compared with the same written chain. The decoder gets that chain and not
// the encoder's output, so an encoder fault does not hide or cause a decoder failure.
TEST(EthernetStaticChainTest, WrittenAsTheHubReadsItAndRebuilt) {
    Ethernet profile;
    for (const ChainCase& c : ChainCases()) {
        SCOPED_TRACE(c.what);
        CContext context;
        const Bytes frame = Cat({c.header, kPayload});
        const Encoded encoded = Encode(profile, context, frame);
        EXPECT_EQ(encoded.chain, c.chain);
        EXPECT_EQ(encoded.returned, c.chain.size());
        // The context remembers the chain length because match() later adds it to the static total
        // for a full match.
        EXPECT_EQ(context.static_length, c.chain.size());
        EXPECT_EQ(context.header_length, c.header.size());
        EXPECT_EQ(encoded.consumed, c.header.size());

        DContext decoded;
        size_t consumed = 0;
        EXPECT_EQ(Decode(profile, decoded, c.chain, nullptr, &consumed), c.rebuilt);
        EXPECT_EQ(consumed, c.chain.size());
        // The header length is unchanged even where priority bits were lost, since a masked TCI
        // still fills two octets.
        EXPECT_EQ(decoded.header_length, c.header.size());
    }
}

// Fifteen is the largest count the low four bits of the first octet can hold, so this covers the
// limit and the first frame beyond it.
TEST(EthernetStaticChainTest, FifteenTagsAndASixteenth) {
    Ethernet profile;
    // Fifteen tags of each TPID, IPv4 behind.
    for (uint16_t tpid : {0x8100, 0x88A8, 0x9100}) {
        const uint8_t code = ethernet::ethertype_code(tpid);
        const Bytes header = Cat({kDst, kSrc, Tags(15, tpid), Type(0x0800)});
        CContext context;
        const Encoded encoded = Encode(profile, context, Cat({header, kPayload}));
        // 0x3F is 0x30 for IPv4 with 15 in the count bits. No EtherType octet follows the tags.
        Bytes chain = Cat({{0x3F}, kDst, kSrc});
        for (int i = 1; i <= 15; ++i) chain = Cat({chain, {code, 0x00, static_cast<uint8_t>(i)}});
        EXPECT_EQ(encoded.chain, chain) << tpid;
        // 12 octets of addresses, 15 tags of 4 and an EtherType of 2 make 74.
        EXPECT_EQ(context.header_length, 74u);
        DContext decoded;
        EXPECT_EQ(Decode(profile, decoded, chain), header) << tpid;
    }
    // A sixteenth tag stands where the EtherType would: its TCI stays payload.
    const Bytes frame = Cat({kDst, kSrc, Tags(16, 0x8100), Type(0x0800), kPayload});
    CContext context;
    const Encoded encoded = Encode(profile, context, frame);
    EXPECT_EQ(context.header_length, 74u);
    // The TPID of the sixteenth tag is taken as the EtherType, so the header still ends at 74
    // octets and the rest of the frame travels as payload.
    EXPECT_EQ(context.ethertype, 0x8100);
    // 0x1F is a coded EtherType with 15 tags. The last octet, 0x0F, is the code of 0x8100, the
    // same one the tags use.
    EXPECT_EQ(encoded.chain.front(), 0x1F);
    EXPECT_EQ(encoded.chain.back(), 0x0F);
    EXPECT_EQ(encoded.chain.size(), 1u + 12 + 45 + 1);
}

// The offset moves to just behind the EtherType, which is 12 + 4 per tag + 2: 14 without tags, 22
// with two and 70 with fourteen. The key is what the next layer is chosen by.
TEST(EthernetParseTest, GivesTheNextLayersKey) {
    Ethernet profile;
    struct {
        Bytes frame;
        uint32_t key;
        uint32_t offset;
    } const cases[] = {
        {Cat({kDst, kSrc, Type(0x0800), kPayload}), 0x0800, 14},
        {Cat({kDst, kSrc, Tag(0x88A8, 1), Tag(0x8100, 2), Type(0x86DD)}), 0x86DD, 22},
        {Cat({kDst, kSrc, Tags(14, 0x8100), Type(0x0800)}), 0x0800, 70},
        // The fifteenth tag's TPID: no IP profile takes the frame.
        {Cat({kDst, kSrc, Tags(15, 0x9100), Type(0x0800)}), 0x9100, 74},
    };
    for (const auto& c : cases) {
        uint32_t key = 0, offset = 0;
        EXPECT_EQ(profile.parse(c.frame.data(), c.frame.data() + c.frame.size(), key, offset),
                  &profile);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(offset, c.offset);
    }
    // At an offset, as below another level.
    const Bytes inner = Cat({{0xAA, 0xBB}, kDst, kSrc, Type(0x0806)});
    // The header starts two octets in, so the offset has to advance from there: 2 + 14 = 16. A
    // parser that set it instead of adding to it would give 14.
    uint32_t key = 0, offset = 2;
    EXPECT_EQ(profile.parse(inner.data(), inner.data() + inner.size(), key, offset), &profile);
    EXPECT_EQ(key, 0x0806u);
    EXPECT_EQ(offset, 16u);
}

// A refusal must leave key and offset as they were, so that the caller can go on with them. The
// frames end within the EtherType, straight after a tag, one octet into the EtherType behind a
// tag, and within the fifteenth tag.
TEST(EthernetParseTest, RefusesAFrameShorterThanItsHeader) {
    Ethernet profile;
    const Bytes shorts[] = {
        Cat({kDst, kSrc, {0x08}}),
        Cat({kDst, kSrc, Tag(0x8100, 5)}),
        Cat({kDst, kSrc, Tag(0x8100, 5), {0x08}}),
        Cat({kDst, kSrc, Tags(14, 0x8100), {0x91, 0x00, 0x00}}),
    };
    for (const Bytes& frame : shorts) {
        // 7 is a marker that no frame here would produce, so an early write to the key shows up.
        uint32_t key = 7, offset = 0;
        EXPECT_EQ(profile.parse(frame.data(), frame.data() + frame.size(), key, offset), nullptr)
            << frame.size();
        EXPECT_EQ(key, 7u);
        EXPECT_EQ(offset, 0u);
        CContext context;
        EXPECT_EQ(Encode(profile, context, frame).returned, 0u) << frame.size();
    }
}

// Compares frames with one stored context: a unicast header with a single 0x8100 tag, VLAN 0x123,
// and IPv4 behind it, 18 octets in total.
class EthernetMatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Encode(m_profile, m_context,
               Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x0800), kPayload}));
    }
    struct Result {
        bool exact;
        int32_t hlen, static_total, bytes;
        uint32_t flags;
    };
    // The totals start at 5 and 1 and the flags at 0x05 so that the checks can tell adding from
    // overwriting, and setting the upper bits from clearing the lower ones.
    Result Match(const Bytes& frame) {
        MssgBuf* buffer = MssgBuf::Allocate("test", 16);
        EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()));
        l2_rohc::SpwpBufAdapter packet(buffer);
        Result r{false, 0, 5, 1, 0x05};
        r.exact = m_profile.match(&m_context, packet, r.hlen, r.static_total, r.bytes, r.flags);
        MssgBuf::Release(buffer, "test");
        return r;
    }
    Ethernet m_profile;
    CContext m_context;
};

// The two upper flag bits tell how much agreed: 0x40 the whole header, 0x80 the addresses, 0xC0
// addresses and tags, neither of them nothing. The replication test hands the same values to the
// encoder as what a reference may supply.
TEST_F(EthernetMatchTest, ReportsHowFarTheHeaderMatched) {
    const int32_t chain = static_cast<int32_t>(m_context.static_length);
    Result r = Match(Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x0800), kPayload}));
    EXPECT_TRUE(r.exact);
    EXPECT_EQ(r.flags, 0x45u);
    // `bytes` grows by the octets that agreed, 18 here. Below it grows by 12 for the addresses
    // alone and by 16 for the addresses with one tag.
    EXPECT_EQ(r.bytes, 1 + 18);
    EXPECT_EQ(r.hlen, 18);
    EXPECT_EQ(r.static_total, 5 + chain);
    // Priority bits are not kept.
    r = Match(Cat({kDst, kSrc, Tag(0x8100, 0xE123), Type(0x0800)}));
    EXPECT_TRUE(r.exact);

    // One VLAN bit differs, so the match stops at the addresses. The static total stays at 5
    // because the chain length is added for a full match.
    r = Match(Cat({kDst, kSrc, Tag(0x8100, 0x0124), Type(0x0800)}));
    EXPECT_FALSE(r.exact);
    EXPECT_EQ(r.flags, 0x85u);
    EXPECT_EQ(r.bytes, 1 + 12);
    EXPECT_EQ(r.static_total, 5);
    r = Match(Cat({kDst, kSrc, Tag(0x88A8, 0x0123), Type(0x0800)}));
    EXPECT_FALSE(r.exact);
    EXPECT_EQ(r.flags, 0x85u);

    // The addresses and the tag agree and the EtherType does not, which is the case where a new
    // chain needs to carry little more than the type.
    r = Match(Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x86DD)}));
    EXPECT_FALSE(r.exact);
    EXPECT_EQ(r.flags, 0xC5u);
    EXPECT_EQ(r.bytes, 1 + 16);

    // With a different destination nothing is counted, although the source, the tag and the type
    // are the same.
    r = Match(Cat({kBroadcast, kSrc, Tag(0x8100, 0x0123), Type(0x0800)}));
    EXPECT_FALSE(r.exact);
    EXPECT_EQ(r.flags, 0x05u);
    EXPECT_EQ(r.bytes, 1);
}

// The frames are cut within the source address, within the tag and within the EtherType. A field
// that is not there in full counts as different, and the fields before it still count as matched.
TEST_F(EthernetMatchTest, AShortFrameMatchesOnlyAsFarAsItGoes) {
    EXPECT_EQ(Match(Cat({kDst, {0x02}})).flags, 0x05u);
    Result r = Match(Cat({kDst, kSrc, {0x81, 0x00, 0x01}}));
    EXPECT_FALSE(r.exact);
    EXPECT_EQ(r.flags, 0x85u);
    r = Match(Cat({kDst, kSrc, Tag(0x8100, 0x0123), {0x08}}));
    EXPECT_FALSE(r.exact);
    EXPECT_EQ(r.flags, 0xC5u);
}

// With a reference, 0x80 and 0x40 in the first octet say what comes from it, in the values match()
// reports. 0x80 therefore does not stand for a broadcast destination here, and the decoder needs
// the same reference to read the chain correctly.
TEST(EthernetReplicationTest, ChainsLeaveOutWhatTheReferenceHolds) {
    Ethernet profile;
    const Bytes ref_header = Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x0800)});
    CContext ref_context;
    const Bytes ref_chain = Encode(profile, ref_context, Cat({ref_header, kPayload})).chain;
    DContext ref_decoded;
    ASSERT_EQ(Decode(profile, ref_decoded, ref_chain), ref_header);

    struct {
        uint32_t flags;
        Bytes header;
        Bytes chain;
    } const cases[] = {
        // The whole header: one flags byte with the tag count.
        {0x40, ref_header, {0x41}},
        // MACs and tags: the EtherType by its flags.
        {0xC0, Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x86DD)}), {0xD1, 0x11}},
        {0xC0, Cat({kDst, kSrc, Tag(0x8100, 0x0123), Type(0x88CC)}), {0xC1, 0x88, 0xCC}},
        // MACs only: the tags are written.
        {0x80, Cat({kDst, kSrc, Tag(0x88A8, 0x0042), Type(0x0800)}), {0xB1, 0x19, 0x00, 0x42}},
        {0x80, Cat({kDst, kSrc, Type(0x0806)}), {0x90, 0x0E}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // The extra low bit must not leak into the chain, where the low bits are the tag count.
        // The untagged case shows it: flags 0x81 have to give 0x90, not 0x91.
        Ethernet::ReplicateCompressorContext reference{&ref_context, c.flags | 0x01};
        CContext context;
        const Encoded encoded = Encode(profile, context, Cat({c.header, kPayload}), &reference);
        EXPECT_EQ(encoded.chain, c.chain);
        // However short the chain is, the cursor still has to pass the frame's whole header, or
        // header octets would be sent again as payload.
        EXPECT_EQ(encoded.consumed, c.header.size());
        DContext decoded;
        EXPECT_EQ(Decode(profile, decoded, c.chain, &ref_decoded), c.header);
    }
}

// The first part feeds codes that stand for nothing usable. The second cuts each known chain at
// every length from empty to one octet short.
TEST(EthernetDecodeTest, RefusesWhatItCannotRebuild) {
    Ethernet profile;
    const Bytes bad[] = {
        Cat({{0x10}, kDst, kSrc, {0x63}}),              // EtherType code outside the table
        Cat({{0x11}, kDst, kSrc, {0x0D, 0x00, 0x01}}),  // tag code that is no TPID
        Cat({{0x01}, kDst, kSrc, {0x00, 0x00, 0x01}}),  // tag code 0
    };
    for (const Bytes& chain : bad) {
        DContext context;
        const Bytes packet = chain;  // no payload: the chain is all there is
        context.working_header.assign(256, 0xBB);
        const uint8_t* cursor = packet.data();
        uint32_t remaining = static_cast<uint32_t>(packet.size());
        EXPECT_EQ(
            profile.decode_static_part(&context, nullptr, kPacketIr, context.working_header.data(),
                                       cursor, packet.data() + packet.size(), remaining),
            nullptr);
    }
    // Every chain cut short fails without reading past its end.
    for (const ChainCase& c : ChainCases()) {
        for (size_t n = 0; n < c.chain.size(); ++n) {
            // The copy holds exactly `n` octets, so a read past the cut leaves the vector's own
            // data and a memory checker can report it.
            const Bytes cut(c.chain.begin(), c.chain.begin() + static_cast<ptrdiff_t>(n));
            DContext context;
            context.working_header.assign(256, 0xBB);
            const uint8_t* cursor = cut.data();
            uint32_t remaining = static_cast<uint32_t>(cut.size());
            EXPECT_EQ(profile.decode_static_part(&context, nullptr, kPacketIr,
                                                 context.working_header.data(), cursor,
                                                 cut.data() + cut.size(), remaining),
                      nullptr)
                << c.what << " cut to " << n;
        }
    }
}

TEST(EthernetDecodeTest, RefusesToOverrunTheWorkingHeaderOrTrustAShortReference) {
    Ethernet profile;
    // Rebuilds to 12 + 4 + 2 = 18 octets, which the two sizes below enclose from either side.
    const Bytes chain = Cat({{0x11}, kDst, kSrc, {0x0F, 0x01, 0x23}, {0x11}});
    DContext small;
    small.working_header.assign(17, 0xBB);  // one short of the 18-byte header
    EXPECT_EQ(Decode(profile, small, chain), Bytes{});
    // Sized again by hand because Decode fills the working header only when it is empty. Exactly
    // 18 octets must be enough.
    small.working_header.assign(18, 0xBB);
    EXPECT_EQ(Decode(profile, small, chain).size(), 18u);

    DContext reference;
    reference.working_header.assign(256, 0xBB);
    // Twelve octets cover the addresses but no EtherType, so a chain that takes the whole header
    // from this reference has to fail.
    reference.header_length = 12;
    DContext context;
    EXPECT_EQ(Decode(profile, context, {0x40}, &reference), Bytes{});
    // The length claims more than the 256 octets that are there. Copying by it without a look at
    // the vector's size would read past its end.
    reference.header_length = 300;  // beyond its working header
    EXPECT_EQ(Decode(profile, context, {0xC0, 0x0E}, &reference), Bytes{});
}

// Ethernet has nothing that changes from packet to packet, so both parts return the output pointer
// unmoved. The encoder still has to step over the 18 header octets of the frame.
TEST(EthernetCompressedTest, FieldsAreEmptyAndNameTheContext) {
    Ethernet profile;
    const Bytes frame = Cat({kDst, kSrc, Tag(0x8100, 7), Type(0x0800), kPayload});
    CContext context;
    Encode(profile, context, frame);
    uint8_t out[4];
    for (uint8_t given : {uint8_t{0xFF}, uint8_t{0x80}}) {
        uint8_t type = given;
        const uint8_t* cursor = frame.data();
        const uint8_t* end = frame.data() + frame.size();
        EXPECT_EQ(profile.encode_irregular_part(&context, type, out, cursor, end), out);
        // An incoming 0xFF is replaced by 0x00, while a type that is already set, here 0x80, is
        // kept for the layer that chose it.
        EXPECT_EQ(type, given == 0xFF ? 0x00 : 0x80);
        EXPECT_EQ(cursor, frame.data() + 18);
        cursor = frame.data();
        EXPECT_EQ(profile.encode_dynamic_part(&context, kPacketIr, out, cursor, end), out);
        EXPECT_EQ(cursor, frame.data() + 18);
    }
    // A frame shorter than the context's header is refused.
    const Bytes short_frame(frame.begin(), frame.begin() + 17);
    // One octet short of the 18 the context knows. The type must also stay at 0xFF, so a refused
    // frame leaves no half-made decision behind.
    uint8_t type = 0xFF;
    const uint8_t* cursor = short_frame.data();
    const uint8_t* end = short_frame.data() + short_frame.size();
    EXPECT_EQ(profile.encode_irregular_part(&context, type, out, cursor, end), nullptr);
    EXPECT_EQ(type, 0xFF);

    DContext decoded;
    uint32_t remaining = 10;
    const uint8_t* read = short_frame.data();
    decoded.working_header.assign(256, 0xBB);
    // No header rebuilt yet.
    EXPECT_EQ(profile.decode_irregular_part(&decoded, 0, decoded.working_header.data(), read, read,
                                            remaining),
              nullptr);
    // With a header length set, decoding is just a step over the header already in the working
    // buffer. Cursor and end are the same pointer, so a decoder that needed input would fail here.
    decoded.header_length = 18;
    EXPECT_EQ(profile.decode_irregular_part(&decoded, 0, decoded.working_header.data(), read, read,
                                            remaining),
              decoded.working_header.data() + 18);
    EXPECT_EQ(
        profile.decode_dynamic_part(&decoded, decoded.working_header.data(), read, read, remaining),
        decoded.working_header.data() + 18);
    EXPECT_EQ(read, short_frame.data());
    EXPECT_EQ(remaining, 10u);
}

// Collects what a dump prints, so that it can be compared as one string. The text grows over
// several calls until a test clears it.
class TextStream : public rohc_stream {
  public:
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        // vsnprintf cuts a line at 511 characters but returns its full length, and that is what
        // the caller gets.
        const int n = vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

TEST(EthernetContextTest, DumpsCloneAndNewContexts) {
    Ethernet profile;
    EXPECT_STREQ(profile.name(), "Ethernet");
    EXPECT_EQ(profile.id, 0xF0);
    // The factory returns an owning raw pointer of the base type, hence the unique_ptr and the
    // dynamic_cast that shows which class was really made.
    std::unique_ptr<Ethernet::Base::CompressorContext> fresh(profile.new_compressor_context());
    auto* ethernet_context = dynamic_cast<CContext*>(fresh.get());
    ASSERT_NE(ethernet_context, nullptr);
    EXPECT_EQ(fresh->state, 5u);
    EXPECT_EQ(ethernet_context->header_length, 0u);
    EXPECT_TRUE(ethernet_context->vlan_chain.empty());
    std::unique_ptr<Ethernet::Base::DecompressorContext> dfresh(profile.new_decompressor_context());
    ASSERT_NE(dynamic_cast<DContext*>(dfresh.get()), nullptr);

    CContext context;
    context.profile = &profile;
    context.cid = 4;
    context.used = 2;
    // The tag goes in as 0x3123 and is dumped as 0x0123, since the context stores the masked TCI.
    // The addresses are kept destination first but printed source first.
    Encode(profile, context, Cat({kBroadcast, kSrc, Tag(0x8100, 0x3123), Type(0x0800)}));
    TextStream stream;
    context.dump(stream, 1, true);
    EXPECT_EQ(stream.text,
              "[ 4] [Ethernet] [used: 2]\n"
              "- 02:00:00:00:00:01 > ff:ff:ff:ff:ff:ff, vlan 0x8100(0x0123), ethertype 0x0800\n");
    stream.text.clear();
    // Level 0 gives the heading line alone.
    context.dump(stream, 0, true);
    EXPECT_EQ(stream.text, "[ 4] [Ethernet] [used: 2]\n");

    CContext copy;
    // Set to something other than 0 beforehand, so that the 0 after clone_from() shows that the
    // call really wrote it.
    copy.pc_mode = 2;
    copy.clone_from(context);
    EXPECT_EQ(copy.pc_mode, 0u);
    EXPECT_EQ(copy.header_length, 18u);
    EXPECT_EQ(copy.vlan_chain, context.vlan_chain);
    EXPECT_EQ(copy.ethertype, 0x0800);
    EXPECT_EQ(copy.static_length, context.static_length);
    EXPECT_EQ(Bytes(copy.macs, copy.macs + 12), Cat({kBroadcast, kSrc}));

    DContext decoded;
    decoded.profile = &profile;
    decoded.cid = 4;
    ASSERT_FALSE(
        Decode(profile, decoded, Cat({{0x11}, kDst, kSrc, {0x0F, 0x00, 0x07}, {0x0E}})).empty());
    // The far end's dump gives the size of the tag chain, 4 octets for one tag, where the
    // compressor's lists TPID and VLAN.
    stream.text.clear();
    decoded.dump(stream, 1, true);
    EXPECT_EQ(stream.text,
              "[ 4] [Ethernet] [used: 0]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55, vlan chain 4B, ethertype 0x0806\n");
}

}  // namespace
}  // namespace rohc
