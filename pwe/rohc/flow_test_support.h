// For the tests of the IP-family profiles: frames built field by field and a
// pair of engines loaded as a pseudowire loads them, one compressing into
// the other.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "pwe/rohc/codings.h"
#include "pwe/rohc/esp_profile.h"
#include "pwe/rohc/gtp_profile.h"
#include "pwe/rohc/ip_profile.h"
#include "pwe/rohc/profile_classes.h"
#include "pwe/rohc/profile_loading.h"
#include "pwe/rohc/rtp_profile.h"
#include "pwe/rohc/spwp_adapter.h"
#include "pwe/rohc/udp_profile.h"

namespace rohc::flow_test {

using Buf = l2_rohc::SpwpBufAdapter;
using Channel = l2_rohc::point_to_point_channel_t;
using Bytes = std::vector<uint8_t>;
using l2_rohc::RohcOption;
using Engines = PwRohcEngines<Buf, Channel>;
using Classes = IpProfileClasses<Buf, Channel>;
using IpEth = Profile_IP<Buf, Channel, Profile_Ethernet<Buf, Channel>>;
using IpL3 = Profile_IP<Buf, Channel, Profile_L3<Buf, Channel>>;
using UdpEth = Profile_UDP<Buf, Channel, Profile_Ethernet<Buf, Channel>>;
using RtpEth = Profile_RTP<Buf, Channel, Profile_Ethernet<Buf, Channel>>;
using EspEth = Profile_ESP<Buf, Channel, Profile_Ethernet<Buf, Channel>>;
using GtpEth = Profile_GTP<Buf, Channel, Profile_Ethernet<Buf, Channel>>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Takes 32 bits and keeps the low 16, which lets Be32 pass its value unmasked: 0x11223344 becomes
// 11 22 from the shifted half and 33 44 from the other.
inline Bytes Be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes Be32(uint32_t v) { return Cat({Be16(v >> 16), Be16(v)}); }

const Bytes kDstMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kSrcMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kHostA = {10, 0, 0, 1};
const Bytes kHostB = {10, 0, 0, 2};
// From 2001:db8::/32, the prefix set aside for documentation.
const Bytes kHostA6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
const Bytes kHostB6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};

inline Bytes Ethernet(uint16_t type) { return Cat({kDstMac, kSrcMac, Be16(type)}); }

// The defaults give an unfragmented packet between the two test hosts. A test changes just the
// fields it is about.
struct V4 {
    uint8_t tos = 0;
    uint16_t id = 0x1000;
    bool df = false;
    uint8_t ttl = 64;
    uint8_t protocol = 253;  // experimental: no profile above IP takes it
    Bytes source = kHostA;
    Bytes destination = kHostB;
};

// An IPv4 header for `payload` bytes, with its checksum.
inline Bytes Ipv4(const V4& f, size_t payload) {
    // `payload` counts everything behind the 20 octets, a transport header included. The checksum
    // octets have to be 0 while the sum is taken and are filled in afterwards.
    Bytes h = Cat({{0x45, f.tos},
                   Be16(static_cast<uint32_t>(20 + payload)),
                   Be16(f.id),
                   {static_cast<uint8_t>(f.df ? 0x40 : 0x00), 0x00, f.ttl, f.protocol, 0, 0},
                   f.source,
                   f.destination});
    const uint16_t checksum = ip_checksum(20, h.data());
    h[10] = static_cast<uint8_t>(checksum >> 8);
    h[11] = static_cast<uint8_t>(checksum);
    return h;
}

struct V6 {
    uint8_t traffic_class = 0;
    uint32_t flow_label = 0;
    uint8_t next_header = 253;
    uint8_t hop_limit = 64;
    Bytes source = kHostA6;
    Bytes destination = kHostB6;
};

// The traffic class straddles the first two octets: class 0xB8 with label 0x12345 gives 6B 81 23
// 45. The length field leaves out the 40-octet header, unlike the IPv4 one, which includes its 20.
inline Bytes Ipv6(const V6& f, size_t payload) {
    return Cat({{static_cast<uint8_t>(0x60 | f.traffic_class >> 4),
                 static_cast<uint8_t>((f.traffic_class & 0x0F) << 4 | (f.flow_label >> 16 & 0x0F))},
                Be16(f.flow_label & 0xFFFF),
                Be16(static_cast<uint32_t>(payload)),
                {f.next_header, f.hop_limit},
                f.source,
                f.destination});
}

// The checksum is written as given and not computed. The default of 0 means "no checksum" over
// IPv4.
inline Bytes Udp(uint16_t source, uint16_t destination, size_t payload, uint16_t checksum = 0) {
    return Cat({Be16(source), Be16(destination), Be16(static_cast<uint32_t>(8 + payload)),
                Be16(checksum)});
}

struct Rtp {
    bool padding = false;
    bool extension = false;
    bool marker = false;
    uint8_t payload_type = 8;
    uint16_t sequence = 1000;
    uint32_t timestamp = 8000;
    uint32_t ssrc = 0x11223344;
    std::vector<uint32_t> csrc;
};

// The CSRC count shares its octet with the flags, so `csrc` may hold 15 entries at most, and
// `payload_type` has to stay below 0x80 or it would set the marker. `extension` sets the bit
// alone; the extension's own octets are up to the caller.
inline Bytes RtpHeader(const Rtp& f) {
    Bytes h = {static_cast<uint8_t>(0x80 | (f.padding ? 0x20 : 0) | (f.extension ? 0x10 : 0) |
                                    f.csrc.size()),
               static_cast<uint8_t>((f.marker ? 0x80 : 0) | f.payload_type)};
    h = Cat({h, Be16(f.sequence), Be32(f.timestamp), Be32(f.ssrc)});
    for (uint32_t c : f.csrc) h = Cat({h, Be32(c)});
    return h;
}

// Steps of 7 modulo 256 run through all 256 values before repeating, so shifted or lost octets
// show. Two packets with different seeds differ in every octet.
inline Bytes Payload(size_t n, uint8_t seed = 0) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + 7 * i);
    return out;
}

// Stands in for a pseudowire's settings with a plain array, indexed by the option's number. Of()
// gives write access, so a test can change an option after the Pipe is built; whether that takes
// effect depends on when the engines read it.
struct Options : l2_rohc::RohcOptionSource {
    int32_t GetRohcOption(RohcOption option) const override {
        return values[static_cast<int>(option)];
    }
    int32_t& Of(RohcOption option) { return values[static_cast<int>(option)]; }
    // No periodic refresh unless a test asks for one.
    int32_t values[l2_rohc::kRohcOptionCount] = {4, 0, 5000, 5000, 10, 3, 2, 1, 1, 0};
};

// The near end compresses, the far end rebuilds, with nothing lost between.
class Pipe {
  public:
    // The flags have to travel with the packet, since decompress() takes them as an argument and
    // not from the packet's octets.
    struct Sent {
        Bytes packet;
        uint32_t flags = 0;
    };

    explicit Pipe(int32_t profiles_l2 = 3, int32_t options_l2 = 1, int32_t profiles_l3 = 2,
                  int32_t options_l3 = 1)
        : channel{&options}, near(Classes::instance()), far(Classes::instance()) {
        // The options are written before the engines load, because loading works from the channel
        // that points to them. Both ends load from the same channel and so get the same settings.
        options.Of(RohcOption::kProfilesL2) = profiles_l2;
        options.Of(RohcOption::kOptionsL2) = options_l2;
        options.Of(RohcOption::kProfilesL3) = profiles_l3;
        options.Of(RohcOption::kOptionsL3) = options_l3;
        near.load(&channel);
        far.load(&channel);
    }

    // The packet, or nothing when the frame goes uncompressed.
    std::optional<Sent> Compress(const Bytes& frame) {
        MssgBuf* buffer = MssgBuf::Allocate("test", 64);
        std::optional<Sent> out;
        if (buffer == nullptr || !buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()))
            return out;
        // Compression works on the buffer behind the adapter, so the result is read back through
        // the same adapter and copied out before the buffer is released.
        Buf adapter(buffer);
        uint32_t flags = 0;
        if (near.compressor->compress(adapter, &channel, flags)) {
            out = Sent{Bytes(adapter.data(), adapter.data() + adapter.length()), flags};
        }
        MssgBuf::Release(buffer, "test");
        return out;
    }
    // Nothing is returned when the far end refuses the packet, which is different from returning
    // an empty frame.
    std::optional<Bytes> Decompress(const Sent& sent) {
        MssgBuf* buffer = MssgBuf::Allocate("test", MssgBuf::kNormalHeadroom);
        std::optional<Bytes> out;
        if (buffer == nullptr ||
            !buffer->Append(static_cast<uint32_t>(sent.packet.size()), sent.packet.data()))
            return out;
        Buf adapter(buffer);
        if (far.decompressor->decompress(adapter, sent.flags)) {
            out = Bytes(adapter.data(), adapter.data() + adapter.length());
        }
        MssgBuf::Release(buffer, "test");
        return out;
    }
    // Across; the packet it went as (empty when it went uncompressed) and
    // what came out (the frame itself when it went uncompressed).
    struct Trip {
        Bytes packet;
        std::optional<Bytes> out;
    };
    // There are three outcomes: an empty `packet` with the frame itself when it went uncompressed,
    // a packet with the rebuilt frame, and a packet with no `out` when the far end refused it.
    // Getting the frame back therefore does not prove that it was compressed; look at `packet` or
    // Count() for that.
    Trip Send(const Bytes& frame) {
        const std::optional<Sent> sent = Compress(frame);
        if (!sent) return Trip{{}, frame};
        return Trip{sent->packet, Decompress(*sent)};
    }
    uint64_t Count(PacketKind kind) const {
        return near.compressor->counters[static_cast<int>(kind)];
    }

    // Declared ahead of `channel`, which is built from its address, and of the engines, which load
    // through that channel.
    Options options;
    Channel channel;
    Engines near;
    Engines far;
};

// Starts every new flow's MSN at a value the test chooses.
class FixedMsn {
  public:
    // The old source is saved before it is replaced. The source is process-wide, so it affects all
    // engines while the object lives, and it returns the same number for each new flow until
    // value() is changed.
    explicit FixedMsn(uint16_t start) : m_saved(ip::random_msn_source()) {
        value() = start;
        ip::random_msn_source() = [] { return value(); };
    }
    ~FixedMsn() { ip::random_msn_source() = m_saved; }
    // A copy would put the saved source back a second time, possibly while another object still
    // relies on its own.
    FixedMsn(const FixedMsn&) = delete;
    FixedMsn& operator=(const FixedMsn&) = delete;
    // A static, so the replacement lambda can reach it without a capture. The number outlives the
    // object; the destructor restores the source and not this.
    static uint16_t& value() {
        static uint16_t start = 0;
        return start;
    }

  private:
    ip::RandomMsn m_saved;
};

}  // namespace rohc::flow_test
