// Packets from the satellite into a decompressor loaded with every profile,
// the tunnel handlers and nested headers, whose contexts 0-3 were set up by
// valid IRs of the Ethernet profile (a unicast frame, a broadcast one, two
// tags, three tags of the third TPID) and 4-9 by IRs of the IP family (RTP
// over IPv4, UDP over IPv6, ESP, a G-PDU with IPv4 inside, IPv4 in GRE, IPv6
// in IPv4). Records: a flags byte (bits 0-4 the pseudowire header's
// ROHC flags), a length byte, then the packet. Checks that what is rebuilt
// stays within its buffer and that every buffer goes back to the pool once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/rohc/compressor.h"
#include "pwe/rohc/decompressor.h"
#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/profile_classes.h"
#include "pwe/rohc/profile_loading.h"
#include "pwe/rohc/spwp_adapter.h"

namespace {

using Buf = l2_rohc::SpwpBufAdapter;
using Channel = l2_rohc::point_to_point_channel_t;
using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// An option's enumerator, cast to int, is the index into values, so the initialisers must stay in
// the order of the enumerators.
struct Options : l2_rohc::RohcOptionSource {
    int32_t GetRohcOption(l2_rohc::RohcOption option) const override {
        return values[static_cast<int>(option)];
    }
    int32_t values[l2_rohc::kRohcOptionCount] = {4,    5000, 5000, 5000, 10,
                                                 0x7B, 0x7B, 0x33, 0x33, 0};
};

Options& TheOptions() {
    static Options options;
    return options;
}
// The channel keeps a pointer to the options. Calling TheOptions() in the initialiser completes
// that static first, so it is destroyed after the channel and the pointer never dangles.
Channel& TheChannel() {
    static Channel channel{&TheOptions()};
    return channel;
}

// The IRs a compressor sends for the first frame of four flows.
const std::vector<Bytes>& Irs() {
    static const std::vector<Bytes> irs = [] {
        const Bytes mac_a = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        const Bytes mac_b = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
        // The parentheses matter: with braces this would be a vector of the two octets 06 FF, not
        // six octets FF.
        const Bytes broadcast(6, 0xFF);
        auto cat = [](std::initializer_list<Bytes> parts) {
            Bytes out;
            for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
            return out;
        };
        // The total length covers header and payload: 8 octets of payload give 28, stored as 00
        // 1C.
        auto ipv4 = [](uint8_t protocol, const Bytes& payload) {
            const uint32_t total = static_cast<uint32_t>(20 + payload.size());
            Bytes h = {0x45,
                       0,
                       static_cast<uint8_t>(total >> 8),
                       static_cast<uint8_t>(total),
                       0x12,
                       0x34,
                       0x40,
                       0,
                       64,
                       protocol,
                       0,
                       0,
                       10,
                       0,
                       0,
                       1,
                       10,
                       0,
                       0,
                       2};
            // Summed while octets 10 and 11 are still zero, as the IPv4 checksum demands, and
            // stored only afterwards.
            const uint16_t checksum = rohc::ip_checksum(20, h.data());
            h[10] = static_cast<uint8_t>(checksum >> 8);
            h[11] = static_cast<uint8_t>(checksum);
            h.insert(h.end(), payload.begin(), payload.end());
            return h;
        };
        auto ipv6 = [](uint8_t next, const Bytes& payload) {
            const uint32_t length = static_cast<uint32_t>(payload.size());
            Bytes h = {
                0x60, 0, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                next, 64};
            // Two 16-octet addresses, zero but for their last octets, where i is 15 and 31: the
            // source ends in 0F, the destination in 1F.
            for (int i = 0; i < 32; ++i) h.push_back(static_cast<uint8_t>(i % 16 == 15 ? i : 0));
            h.insert(h.end(), payload.begin(), payload.end());
            return h;
        };
        // The payload argument is a count, not data. The caller has to append exactly that many
        // octets or the length field is wrong: for RTP, 12 of header and 20 of payload make the 32
        // passed below.
        auto udp = [](uint16_t source, uint16_t destination, uint32_t payload) {
            const uint32_t length = 8 + payload;
            return Bytes{static_cast<uint8_t>(source >> 8),
                         static_cast<uint8_t>(source),
                         static_cast<uint8_t>(destination >> 8),
                         static_cast<uint8_t>(destination),
                         static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length),
                         0x11,
                         0x22};
        };
        auto rtp = [] { return Bytes{0x80, 0x08, 0x03, 0xE8, 0, 0, 0x1F, 0x40, 1, 2, 3, 4}; };
        // A frame shares its index with its entry in ids and with its IR in the result, so a frame
        // added or moved here needs the same change there. Nested lengths are worked by hand: in
        // the G-PDU frame the inner packet has 20 + 8 = 28 octets, 00 1C in the tunnel header, and
        // the outer UDP payload has 8 + 28 = 36.
        const std::vector<Bytes> frames = {
            cat({mac_b, mac_a, {0x08, 0x00}, Bytes(40, 0x45)}),
            cat({broadcast, mac_a, {0x08, 0x06}, Bytes(28, 0x01)}),
            cat({mac_a,
                 mac_b,
                 {0x88, 0xA8, 0x00, 0x10, 0x81, 0x00, 0x00, 0x20, 0x12, 0x34},
                 Bytes(20, 0x33)}),
            cat({mac_b,
                 mac_a,
                 {0x91, 0x00, 0x0F, 0xFF, 0x91, 0x00, 0x00, 0x01, 0x91, 0x00, 0x00, 0x02, 0x86,
                  0xDD},
                 Bytes(60, 0x60)}),
            cat({mac_b,
                 mac_a,
                 {0x08, 0x00},
                 ipv4(17, cat({udp(4000, 5004, 32), rtp(), Bytes(20, 7)}))}),
            cat({mac_b, mac_a, {0x86, 0xDD}, ipv6(17, cat({udp(1000, 2000, 10), Bytes(10, 9)}))}),
            cat({mac_b,
                 mac_a,
                 {0x08, 0x00},
                 ipv4(50, cat({{0, 0, 1, 0, 0, 0, 0, 9}, Bytes(16, 5)}))}),
            cat({mac_b,
                 mac_a,
                 {0x08, 0x00},
                 ipv4(17, cat({udp(2152, 2152, 8 + 28),
                               {0x30, 0xFF, 0x00, 0x1C, 0, 0, 0, 5},
                               ipv4(253, Bytes(8, 3))}))}),
            cat({mac_b,
                 mac_a,
                 {0x08, 0x00},
                 ipv4(47, cat({{0x30, 0x00, 0x08, 0x00, 0, 0, 0, 7, 0, 0, 0, 1},
                               ipv4(253, Bytes(8, 4))}))}),
            cat({mac_b, mac_a, {0x08, 0x00}, ipv4(41, ipv6(253, Bytes(8, 2)))}),
        };
        auto& classes = rohc::IpProfileClasses<Buf, Channel>::instance();
        static rohc::PwRohcEngines<Buf, Channel> near(classes);
        near.load(&TheChannel());
        rohc::Compressor<Buf, Channel>& compressor = *near.compressor;
        // The profile each IR must name.
        const uint8_t ids[] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF5, 0xF3, 0xF2, 0x90, 0xF1, 0xF1};
        // An id is one octet, so sizeof gives the number of entries. Equal counts keep
        // ids[out.size()] in range.
        Check(frames.size() == sizeof ids);
        std::vector<Bytes> out;
        for (const Bytes& frame : frames) {
            MssgBuf* buffer = MssgBuf::Allocate("fuzz", 64);
            Check(buffer != nullptr &&
                  buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()));
            Buf packet(buffer);
            uint32_t flags = 0;
            // The flags must come back as zero because the IRs are later given to the decompressor
            // with flags 0.
            Check(compressor.compress(packet, &TheChannel(), flags) && flags == 0);
            // The IR is appended to out only afterwards, so out.size() is the index of the current
            // frame. The profile id is octet 2, behind the type and a one-octet CID; the length is
            // tested first to keep that read inside the packet.
            Check(packet.length() > 2 && packet.data()[2] == ids[out.size()]);
            out.emplace_back(packet.data(), packet.data() + packet.length());
            MssgBuf::Release(buffer, "fuzz");
        }
        return out;
    }();
    return irs;
}

bool Decompress(rohc::Decompressor<Buf, Channel>& engine, const uint8_t* bytes, size_t n,
                uint32_t flags) {
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", MssgBuf::kNormalHeadroom);
    Check(buffer != nullptr);
    // A record of length zero skips only the append and still reaches the decompressor, as an
    // empty packet.
    if (n > 0) Check(buffer->Append(static_cast<uint32_t>(n), bytes));
    Buf packet(buffer);
    const bool ok = engine.decompress(packet, flags);
    // Checked whatever decompress returned, so a packet refused halfway is held to the same bound.
    Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
    MssgBuf::Release(buffer, "fuzz");
    return ok;
}

// Whatever would reach the console goes nowhere: the inputs fail often.
class Quiet : public Writable {
  public:
    int Write(const char*, uint32_t length) override { return static_cast<int>(length); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet console;
    // The comma operator runs the three calls from left to right, and the final true only gives
    // the static a value, so the setup happens once, on the first input.
    static const bool quiet =
        (Morvane::Testing::SilenceTraces(), Morvane::Testing::WatchPoolComplaints(),
         SetConsoleOutput(&console), true);
    (void)quiet;
    Morvane::Testing::PoolComplained() = false;
    // Counted before this input takes a buffer. On the first input that includes the compressor
    // inside Irs(), which stays alive, so a buffer it held on to would show up as a difference
    // below.
    const uint32_t outstanding = Morvane::Testing::Outstanding();
    {
        const std::vector<Bytes>& irs = Irs();
        // New engines for each input, so contexts changed by one input do not affect the next. The
        // enclosing block destroys them before the buffers are counted again.
        rohc::PwRohcEngines<Buf, Channel> far(rohc::IpProfileClasses<Buf, Channel>::instance());
        far.load(&TheChannel());
        rohc::Decompressor<Buf, Channel>& engine = *far.decompressor;
        for (const Bytes& ir : irs) Check(Decompress(engine, ir.data(), ir.size(), 0));
        // Equal sizes mean that each IR had a CID of its own; two IRs for one CID would leave
        // fewer contexts.
        Check(engine.contexts.size() == irs.size());

        size_t at = 0;
        // A lone last octet is no record and is ignored. Input 01 03 AA BB CC 00 gives the packet
        // AA BB CC with flags 1; then at is 5, and 5 + 2 > 6 ends the loop.
        while (at + 2 <= size) {
            const uint32_t flags = data[at] & 31u;
            const size_t length = data[at + 1];
            at += 2;
            // A length beyond the end is cut to what is left: 200 with 5 octets remaining takes 5.
            // The loop keeps at no larger than size, so the subtraction cannot wrap.
            const size_t take = length < size - at ? length : size - at;
            Decompress(engine, data + at, take, flags);
            at += take;
        }
    }
    Check(Morvane::Testing::Outstanding() == outstanding);
    Check(!Morvane::Testing::PoolComplained());
    return 0;
}
