#include "pwe/rohc/ip_profile.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "pwe/rohc/flow_test_support.h"

namespace rohc {
namespace {

using namespace flow_test;

class TextStream : public rohc_stream {
  public:
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        const int n = vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

Bytes V4Frame(const V4& f, size_t payload = 16, uint8_t seed = 0) {
    return Cat({Ethernet(0x0800), Ipv4(f, payload), Payload(payload, seed)});
}
Bytes V6Frame(const V6& f, size_t payload = 16, uint8_t seed = 0) {
    return Cat({Ethernet(0x86DD), Ipv6(f, payload), Payload(payload, seed)});
}

TEST(WlsbTest, IntervalsAndTheirEdges) {
    // k=4, p=-1: the sixteen values after the reference.
    EXPECT_FALSE(ip::wlsb_fits(100, 100, 4, -1));
    EXPECT_TRUE(ip::wlsb_fits(100, 101, 4, -1));
    EXPECT_TRUE(ip::wlsb_fits(100, 116, 4, -1));
    EXPECT_FALSE(ip::wlsb_fits(100, 117, 4, -1));
    // Across the wrap.
    EXPECT_TRUE(ip::wlsb_fits(0xFFF8, 0x0007, 4, -1));
    uint16_t value = 0;
    ASSERT_TRUE(ip::wlsb_decode(0xFFF8, 0x7, 4, -1, value));
    EXPECT_EQ(value, 0x0007);
    // p=3 reaches three back.
    EXPECT_TRUE(ip::wlsb_fits(100, 97, 4, 3));
    EXPECT_FALSE(ip::wlsb_fits(100, 96, 4, 3));
    ASSERT_TRUE(ip::wlsb_decode(100, 97 & 0x0F, 4, 3, value));
    EXPECT_EQ(value, 97);
    EXPECT_FALSE(ip::wlsb_decode(100, 0x10, 4, 3, value)) << "more bits than k";
    // The MSN's p per reorder ratio.
    EXPECT_EQ(ip::msn_p(4, 0), -1);
    EXPECT_EQ(ip::msn_p(4, 3), 11);
    EXPECT_EQ(ip::msn_p(6, 1), 15);
    EXPECT_EQ(ip::msn_p(6, 2), 31);
    EXPECT_EQ(ip::msn_p(8, 3), 191);
}

// One IPv4 flow written out by hand: the IR, the co_common chain the
// sequential IP-ID starts, then pt_0_crc3.
TEST(IpProfileTest, Ipv4FlowAgainstHandWrittenPackets) {
    FixedMsn msn(0x0100);
    Pipe pipe;
    pipe.options.Of(RohcOption::kCompressorN) = 0;  // one IR
    const Bytes payload = Payload(8);
    V4 f;
    auto frame_of = [&](uint16_t id) {
        f.id = id;
        return Cat({Ethernet(0x0800), Ipv4(f, 8), payload});
    };
    const Bytes first = frame_of(0x1000);
    Pipe::Trip trip = pipe.Send(first);
    const Bytes ir = Cat({{0xFD, 0x00, 0xF1, crc8(0xFF, first.data(), 34)},
                          {0x30},
                          kDstMac,
                          kSrcMac,
                          {0x40, 0xFD},
                          kHostA,
                          kHostB,
                          {0x03, 0x00, 0x40, 0x10, 0x00, 0x01, 0x01},
                          payload});
    EXPECT_EQ(trip.packet, ir);
    EXPECT_EQ(trip.out, first);

    // Sequential from the second packet: the change starts ten co_common
    // packets, the later nine with every field again.
    for (int i = 1; i <= 10; ++i) {
        const Bytes frame = frame_of(static_cast<uint16_t>(0x1000 + i));
        trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame) << i;
        ASSERT_GE(trip.packet.size(), 3u);
        const uint8_t crc = crc7(0x7F, frame.data(), 34);
        const Bytes msn_bytes = Be16(0x0101 + i);
        const Bytes fields =
            i == 1 ? Cat({{static_cast<uint8_t>(0x80 | crc), 0x80, 0x01}, msn_bytes, {0x0E, 0xFF}})
                   : Cat({{static_cast<uint8_t>(0x80 | crc), 0xE0, 0x01, 0x00, 0x40},
                          msn_bytes,
                          {0x0E, 0xFF}});
        EXPECT_EQ(trip.packet, Cat({{0xFA, 0x00}, fields, payload})) << i;
    }
    const Bytes frame = frame_of(0x100B);
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    EXPECT_EQ(trip.packet,
              Cat({{static_cast<uint8_t>(0x0C << 3 | crc3(7, frame.data(), 34)), 0x00}, payload}));
}

TEST(IpProfileTest, Ipv6FlowAgainstHandWrittenPackets) {
    FixedMsn msn(0x2000);
    Pipe pipe;
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    const Bytes payload = Payload(4);
    V6 f;
    f.flow_label = 0x12345;
    f.traffic_class = 0xB8;
    const Bytes frame = Cat({Ethernet(0x86DD), Ipv6(f, 4), payload});
    Pipe::Trip trip = pipe.Send(frame);
    // EtherType code 17, flow label present: flags 0xC0 | 0x10 | 0x1.
    const Bytes ir = Cat({{0xFD, 0x00, 0xF1, crc8(0xFF, frame.data(), 54)},
                          {0x10},
                          kDstMac,
                          kSrcMac,
                          {0x11},
                          {0xD1, 0x23, 0x45, 0xFD},
                          kHostA6,
                          kHostB6,
                          {0xB8, 0x40, 0x00, 0x20, 0x01},
                          payload});
    EXPECT_EQ(trip.packet, ir);
    EXPECT_EQ(trip.out, frame);
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    EXPECT_EQ(trip.packet,
              Cat({{static_cast<uint8_t>(0x02 << 3 | crc3(7, frame.data(), 54)), 0x00}, payload}));
    // A new hop limit: co_common with it, then nine more without flags.
    f.hop_limit = 63;
    const Bytes lower = Cat({Ethernet(0x86DD), Ipv6(f, 4), payload});
    trip = pipe.Send(lower);
    EXPECT_EQ(trip.out, lower);
    EXPECT_EQ(trip.packet,
              Cat({{0xFA, 0x00, crc7(0x7F, lower.data(), 54), 0x40, 0x3F, 0x20, 0x03}, payload}));
    trip = pipe.Send(lower);
    EXPECT_EQ(trip.out, lower);
    EXPECT_EQ(trip.packet,
              Cat({{0xFA, 0x00, crc7(0x7F, lower.data(), 54), 0x00, 0x20, 0x04}, payload}));
}

// Long flows, every frame rebuilt bit for bit, each IP-ID behaviour found.
TEST(IpProfileTest, IpIdBehavioursOverLongFlows) {
    struct Case {
        const char* what;
        uint16_t (*ip_id)(int);
        uint32_t behaviour;
    };
    const Case cases[] = {
        {"sequential", [](int i) { return static_cast<uint16_t>(0x4000 + i); }, 1},
        {"sequential, byte-swapped",
         [](int i) { return ip::swap16(static_cast<uint16_t>(0x0100 + i)); }, 2},
        {"constant", [](int) { return static_cast<uint16_t>(0x7777); }, 0},
        {"random", [](int i) { return static_cast<uint16_t>(i * 40503u + 17); }, 3},
        {"zero", [](int) { return static_cast<uint16_t>(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedMsn msn(0xFFC0);  // the MSN wraps inside the flow
        Pipe pipe;
        V4 f;
        f.df = true;
        size_t header_bytes = 0;
        for (int i = 0; i < 300; ++i) {
            f.id = c.ip_id(i);
            const Bytes frame = V4Frame(f, 16 + i % 5, static_cast<uint8_t>(i));
            const Pipe::Trip trip = pipe.Send(frame);
            ASSERT_EQ(trip.out, frame) << i;
            ASSERT_FALSE(trip.packet.empty()) << i;
            if (i >= 100) header_bytes += trip.packet.size() - (frame.size() - 34);
        }
        const auto* ethernet = pipe.near.compressor->roots.at(0);
        ASSERT_EQ(ethernet->children.size(), 1u);
        const auto* context = dynamic_cast<const IpEth::CompressorContext*>(ethernet->children[0]);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->ip_id_behaviour, c.behaviour);
        // Type and CID, and the IP-ID of a random flow.
        EXPECT_EQ(header_bytes, 200u * (c.behaviour == 3 ? 4 : 2));
    }
}

TEST(IpProfileTest, Ipv6LongFlowWithChanges) {
    FixedMsn msn(0xFF00);
    Pipe pipe;
    V6 f;
    f.flow_label = 0xABCDE;
    for (int i = 0; i < 400; ++i) {
        if (i % 97 == 0) f.hop_limit = static_cast<uint8_t>(f.hop_limit - 1);
        if (i % 151 == 0) f.traffic_class = static_cast<uint8_t>(f.traffic_class + 4);
        const Bytes frame = V6Frame(f, 10 + i % 7, static_cast<uint8_t>(i));
        const Pipe::Trip trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame) << i;
        ASSERT_FALSE(trip.packet.empty());
    }
    EXPECT_GT(pipe.Count(PacketKind::kPt0Crc3), 300u);
}

TEST(IpProfileTest, TtlTosAndDfChangesRideCoCommonChains) {
    FixedMsn msn(1);
    Pipe pipe;
    pipe.options.Of(RohcOption::kCoCommonChain) = 4;
    V4 f;
    auto send = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++f.id;
            const Bytes frame = V4Frame(f);
            const Pipe::Trip trip = pipe.Send(frame);
            ASSERT_EQ(trip.out, frame);
        }
    };
    send(20);
    const uint64_t before = pipe.Count(PacketKind::kCoCommon);
    f.ttl = 3;
    send(10);
    EXPECT_EQ(pipe.Count(PacketKind::kCoCommon) - before, 4u);
    f.tos = 0x10;
    f.df = true;
    send(10);
    EXPECT_EQ(pipe.Count(PacketKind::kCoCommon) - before, 8u);
    f.df = false;
    send(1);
    EXPECT_EQ(pipe.Count(PacketKind::kCoCommon) - before, 9u);
}

TEST(IpProfileTest, SequentialOffsetJumpsAndLargeMsnSteps) {
    FixedMsn msn(0x0010);
    Pipe pipe;
    V4 f;
    for (int i = 0; i < 40; ++i) {
        ++f.id;
        const Bytes frame = V4Frame(f);
        ASSERT_EQ(pipe.Send(frame).out, frame);
    }
    // A jump of the offset inside the window stays sequential, through
    // co_common.
    f.id = static_cast<uint16_t>(f.id + 20);
    for (int i = 0; i < 30; ++i) {
        ++f.id;
        const Bytes frame = V4Frame(f);
        ASSERT_EQ(pipe.Send(frame).out, frame);
    }
    const auto* context =
        dynamic_cast<const IpEth::CompressorContext*>(pipe.near.compressor->roots[0]->children[0]);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->ip_id_behaviour, 1u);
}

// The MSN steps the engine never makes by itself, through the profile: with
// an unchanged sequential offset, steps above 64 need pt_2_seq_id, steps
// above 256 co_common.
TEST(IpProfileTest, PacketKindByMsnStep) {
    IpEth profile;
    struct Case {
        uint16_t step;
        uint8_t kind_bits;  // the top three bits of the type octet
        bool free;
    };
    const Case cases[] = {
        {1, 0x00, true},   {16, 0x00, true},  {17, 0x80, true}, {64, 0x80, true},  {65, 0xC0, true},
        {256, 0xC0, true}, {257, 0xE0, true}, {1, 0x80, false}, {65, 0xC0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << (c.free ? " free" : " no pt_0_crc3"));
        IpEth::CompressorContext context;
        context.profile = &profile;
        V4 f;
        f.id = 0x3000;
        Bytes frame = V4Frame(f);
        Workarea work;
        const uint8_t* cursor = frame.data();
        const uint8_t* end = frame.data() + frame.size();
        ASSERT_NE(profile.encode_static_part(work, &context, nullptr, kPacketIr, cursor, end), 0u);
        cursor = frame.data();
        uint8_t out[64];
        ASSERT_NE(profile.encode_dynamic_part(&context, kPacketIr, out, cursor, end), nullptr);
        context.ip_id_behaviour = 1;
        context.co_common_left = 0;
        // The next packet keeps the offset: the IP-ID moves with the MSN.
        const uint16_t msn = static_cast<uint16_t>(context.msn + c.step);
        context.msn = static_cast<uint16_t>(msn - 1);
        f.id = static_cast<uint16_t>(0x3000 + c.step);
        frame = V4Frame(f);
        cursor = frame.data();
        end = frame.data() + frame.size();
        uint8_t type = c.free ? kPacketUndecided : kPacketPt0Crc7;
        ASSERT_NE(profile.encode_irregular_part(&context, type, out, cursor, end), nullptr);
        EXPECT_EQ(type & (c.kind_bits == 0 ? 0x80 : 0xE0), c.kind_bits);
        EXPECT_EQ(context.msn, msn);
    }
}

TEST(IpProfileTest, StrictLengthAndEthernetPadding) {
    V4 f;
    // 28 octets of IPv4 in a frame padded to 60.
    const Bytes unpadded = Cat({Ethernet(0x0800), Ipv4(f, 8), Payload(8)});
    Bytes padded = unpadded;
    padded.resize(60, 0);
    {
        Pipe strict(3, 0x01);
        const Pipe::Trip trip = strict.Send(padded);
        ASSERT_GE(trip.packet.size(), 3u);
        EXPECT_EQ(trip.packet[2], 0xF0) << "the Ethernet context alone takes it";
        EXPECT_EQ(trip.out, padded);
    }
    {
        Pipe loose(3, 0x00);
        for (int i = 0; i < 20; ++i) {
            const Pipe::Trip trip = loose.Send(padded);
            ASSERT_GE(trip.packet.size(), 3u);
            if (i == 0) {
                EXPECT_EQ(trip.packet[2], 0xF1);
            }
            EXPECT_EQ(trip.out, unpadded) << i;
        }
        // An IP length longer than the frame is refused even so.
        Bytes cut = unpadded;
        cut.pop_back();
        const Pipe::Trip trip = loose.Send(cut);
        EXPECT_EQ(trip.out, cut);
    }
}

TEST(IpProfileTest, HeadersTheProfileRefuses) {
    struct Case {
        const char* what;
        Bytes frame;
    };
    auto with = [](size_t at, uint8_t value) {
        Bytes frame = V4Frame(V4{});
        frame[at] = value;
        // Keep the checksum right, so that only the tested field differs.
        frame[24] = frame[25] = 0;
        const uint16_t checksum = ip_checksum(20, frame.data() + 14);
        frame[24] = static_cast<uint8_t>(checksum >> 8);
        frame[25] = static_cast<uint8_t>(checksum);
        return frame;
    };
    auto head = [](const Bytes& bytes, size_t n) {
        return Bytes(bytes.begin(), bytes.begin() + n);
    };
    Bytes zero_checksum = V4Frame(V4{});
    zero_checksum[24] = zero_checksum[25] = 0;
    Bytes ones_checksum = V4Frame(V4{});
    ones_checksum[24] = ones_checksum[25] = 0xFF;
    const Case cases[] = {
        {"more fragments", with(20, 0x20)},
        {"fragment offset", with(21, 0x01)},
        {"reserved flag", with(20, 0x80)},
        {"options", with(14, 0x46)},
        {"version 5", with(14, 0x55)},
        {"checksum 0x0000", zero_checksum},
        {"checksum 0xFFFF", ones_checksum},
        {"wrong checksum",
         [&] {
             Bytes frame = V4Frame(V4{});
             frame[25] ^= 0x01;
             return frame;
         }()},
        {"total length beyond the frame", with(17, 0x30)},
        {"total length short of the frame", with(17, 0x20)},
        {"IPv4 cut inside its header", Cat({Ethernet(0x0800), head(Ipv4(V4{}, 0), 19)})},
        {"IPv6 cut inside its header", Cat({Ethernet(0x86DD), head(Ipv6(V6{}, 0), 39)})},
        {"IPv6 payload length beyond the frame",
         Cat({Ethernet(0x86DD), Ipv6(V6{}, 20), Payload(16)})},
        {"IPv4 EtherType over version 6", Cat({Ethernet(0x0800), Ipv6(V6{}, 16), Payload(16)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        const Pipe::Trip trip = pipe.Send(c.frame);
        ASSERT_GE(trip.packet.size(), 3u);
        EXPECT_EQ(trip.packet[2], 0xF0);
        EXPECT_EQ(trip.out, c.frame);
    }
}

// A flow beside an established one on the same Ethernet header is set up
// through an IR-CR that takes the Ethernet header from it.
TEST(IpProfileTest, ReplicatedFromAFlowOfTheSameHosts) {
    FixedMsn msn(0x0500);
    Pipe pipe;
    V4 f;
    for (int i = 0; i < 10; ++i) {
        ++f.id;
        const Bytes frame = V4Frame(f);
        ASSERT_EQ(pipe.Send(frame).out, frame);
    }
    V4 other = f;
    other.protocol = 252;
    const Bytes frame = V4Frame(other);
    const Pipe::Trip trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    ASSERT_GE(trip.packet.size(), 8u);
    EXPECT_EQ(trip.packet[0], kPacketIrCr);
    // Ethernet flags 0x40 (all from the reference), then the whole IP part.
    EXPECT_EQ(Bytes(trip.packet.begin() + 5, trip.packet.begin() + 8), (Bytes{0x40, 0x40, 0xFC}));
    for (int i = 0; i < 20; ++i) {
        ++other.id;
        const Bytes next = V4Frame(other);
        ASSERT_EQ(pipe.Send(next).out, next) << i;
    }
}

TEST(IpProfileTest, DecodersStopAtThePacketsEnd) {
    FixedMsn msn(0x0100);
    Pipe pipe;
    V4 f;
    std::vector<Bytes> packets;
    for (int i = 0; i < 14; ++i) {
        ++f.id;
        if (i == 12) f.ttl = 9;
        const Pipe::Trip trip = pipe.Send(V4Frame(f, 0));
        packets.push_back(trip.packet);
    }
    // Each packet cut short of its fields: nothing rebuilt, nothing read
    // beyond.
    for (const Bytes& packet : packets) {
        for (size_t n = 2; n < packet.size(); ++n) {
            Pipe far;
            for (const Bytes& earlier : packets) {
                if (&earlier == &packet) break;
                (void)far.Decompress(Pipe::Sent{earlier, 0});
            }
            const Bytes cut(packet.begin(), packet.begin() + static_cast<ptrdiff_t>(n));
            EXPECT_FALSE(far.Decompress(Pipe::Sent{cut, 0}).has_value()) << n;
        }
    }
}

TEST(IpProfileTest, ContextDumpsByLevel) {
    FixedMsn msn(0x0100);
    Pipe pipe;
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    V4 f;
    for (int i = 0; i < 3; ++i) {
        ++f.id;
        (void)pipe.Send(V4Frame(f));
    }
    const auto* context = pipe.near.compressor->roots[0]->children[0];
    TextStream zero;
    context->dump(zero, 0, true);
    EXPECT_EQ(zero.text, "[ 0] [IP/Ethernet] [used: 3]\n");
    TextStream one;
    context->dump(one, 1, true);
    EXPECT_EQ(one.text,
              "[ 0] [IP/Ethernet] [used: 3]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2, p=253\n");
    TextStream two;
    context->dump(two, 2, true);
    EXPECT_EQ(two.text,
              "[ 0] [IP/Ethernet] [used: 3]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2, i=1 "
              "ip-id-beh=1 (ref=f00), r=0, p=253\n");

    const auto& far_context = *pipe.far.decompressor->contexts.at(0);
    TextStream far;
    far_context.dump(far, 2, true);
    EXPECT_EQ(far.text,
              "[ 0] [IP/Ethernet] [used: 3]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2, i=1 "
              "ip-id-beh=1 (ref=f00), r=0, p=253\n");
}

TEST(IpProfileTest, LayerThreeFamily) {
    IpL3 profile;
    EXPECT_EQ(profile.id, 0x71);
    EXPECT_STREQ(profile.name(), "IP");
    IpEth ethernet;
    EXPECT_EQ(ethernet.id, 0xF1);
    EXPECT_STREQ(ethernet.name(), "IP/Ethernet");
    // The tree a default load builds: the layer-3 IP profile is the inner
    // profile of the layer-2 one.
    Pipe pipe;
    auto* ip = dynamic_cast<IpEth*>(pipe.near.layer2.at(ProfileSlot::kIp));
    ASSERT_NE(ip, nullptr);
    ASSERT_EQ(ip->inner_l3.tops.size(), 1u);
    EXPECT_EQ(ip->inner_l3.tops[0], pipe.near.layer3.at(ProfileSlot::kIp));
    EXPECT_EQ(ip->inner_l3.tops[0]->id, 0x71);
}

}  // namespace
}  // namespace rohc
