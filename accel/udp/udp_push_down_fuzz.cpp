// LAN datagrams down into a header-compression manager, three times each
// (identification, RTP sequence and timestamp moving on), and what leaves up
// into the far manager. The first byte picks the setup (bit 0: passthru,
// bit 1: payload_comp, bit 2: bypass_bad_checksum_packets, bit 3:
// force_udp_fullheader and force_rtp_fullheader, bit 4: the lengths, the
// protocol and both checksums are made right first, bit 5: with a zero UDP
// checksum, bit 6: a trace member, bit 7: max_fullheader_packet_count 1);
// the rest is the datagram from its 4-byte prefix on. A datagram made right,
// without IPv4 options, reaches the far LAN exactly as it was sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "accel/testing/udp_pair.h"
#include "accel/udp/udp_session_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Lengths, protocol and checksums right, where the bytes hold the headers.
bool MakeRight(Bytes& b, bool zero_checksum) {
    if (b.size() < 4 + 20 + 8) return false;
    uint8_t* ip = b.data() + 4;
    ip[0] = static_cast<uint8_t>(0x40 | (ip[0] & 0x0F));
    const size_t ihl = (ip[0] & 0x0F) * 4u;
    if (ihl < 20 || b.size() < 4 + ihl + 8 || b.size() - 4 > 0xFFFF) return false;
    StoreBe16(ip + 2, static_cast<uint16_t>(b.size() - 4));
    ip[9] = 17;
    StoreBe16(ip + 10, IpChecksumOf(ip));
    uint8_t* udp = ip + ihl;
    StoreBe16(udp + 4, static_cast<uint16_t>(b.size() - 4 - ihl));
    StoreBe16(udp + 6, zero_checksum ? 0 : UdpChecksumOf(ip));
    return true;
}

void NextPacket(Bytes& b, bool right, bool zero_checksum) {
    if (b.size() < 4 + 20) return;
    uint8_t* ip = b.data() + 4;
    StoreBe16(ip + 4, static_cast<uint16_t>(LoadBe16(ip + 4) + 1));
    const size_t ihl = (ip[0] & 0x0F) * 4u;
    if (ihl >= 20 && b.size() >= 4 + ihl + 8 + 12) {
        uint8_t* rtp = ip + ihl + 8;
        StoreBe16(rtp + 2, static_cast<uint16_t>(LoadBe16(rtp + 2) + 1));
        StoreBe32(rtp + 4, LoadBe32(rtp + 4) + 160);
    }
    if (right) MakeRight(b, zero_checksum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SilenceTraces(), WatchPoolComplaints(), true);
    (void)quiet;
    if (size < 1 || size - 1 > MssgBuf::kDataSize - 128) return 0;
    const uint8_t setup = data[0];
    const uint32_t before = Outstanding();
    {
        std::string options = "[UDP]\n";
        options += (setup & 1) ? "passthru=1\n" : "passthru=0\n";
        if (setup & 2) options += "payload_comp=1\n";
        if (setup & 4) options += "bypass_bad_checksum_packets=1\n";
        if (setup & 8) options += "force_udp_fullheader=1\nforce_rtp_fullheader=1\n";
        if (setup & 128) options += "max_fullheader_packet_count=1\n";
        UdpPair pair(options.c_str());
        RecordingWritable trace;
        if (setup & 64) pair.Remote().Trace().AddMember(9, &trace);
        const bool zero = (setup & 32) != 0;
        Bytes packet(data + 1, data + size);
        const bool right = (setup & 16) != 0 && MakeRight(packet, zero);
        const bool exact = right && (packet[4] & 0x0F) == 5;
        for (int round = 0; round < 3; ++round) {
            MssgBuf* buffer = BufferOf(packet, 128, "fuzz");
            if (buffer == nullptr) buffer = MssgBuf::Allocate("fuzz", 128);
            Check(buffer != nullptr);
            if (!pair.Remote().PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
            pair.m_hub_lan.Clear();
            pair.DeliverToHub();
            if (exact) {
                const std::vector<Bytes> got = pair.m_hub_lan.Packets();
                Check(got.size() == 1 && got[0] == packet);
            }
            NextPacket(packet, right, zero);
        }
        pair.Advance(60000);
        Check(pair.Leaked() >= 0);
    }
    Check(!PoolComplained());
    Check(Outstanding() == before);
    return 0;
}
