#pragma once

// The packet streams the header-compression benchmarks share, so that their
// figures compare: G.711 and G.729 RTP at 20 ms, with and without UDP
// checksums, and a stream of small plain UDP datagrams (status reports of 40
// bytes). Each packet is in the stack's form: the 4-byte prefix (VLAN word 5,
// EtherType 0x0800), then an IPv4 header without options (DF, TTL 64, the
// identification one up per packet), the UDP header and, for RTP, a 12-byte
// RTP header (sequence one up, timestamp 160 up, one SSRC, the marker on
// the first packet). Checksums are right. Header only, no GoogleTest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Testing {

struct VoiceStream {
    const char* name;
    bool rtp;
    uint8_t payload_type;    // RTP only
    uint32_t payload_bytes;  // behind the RTP header, or the UDP header
    bool udp_checksum;
};

inline const std::vector<VoiceStream>& VoiceStreams() {
    static const std::vector<VoiceStream> streams = {
        {"g711", true, 0, 160, true},  {"g711_nocsum", true, 0, 160, false},
        {"g729", true, 18, 20, true},  {"g729_nocsum", true, 18, 20, false},
        {"small", false, 0, 40, true}, {"small_nocsum", false, 0, 40, false},
    };
    return streams;
}

namespace VoiceDetail {
inline uint32_t Sum(const uint8_t* data, size_t length, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t{data[i]} << 8 | data[i + 1];
    if (length & 1) sum += uint32_t{data[length - 1]} << 8;
    return sum;
}
inline uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v);
}
}  // namespace VoiceDetail

// Packet i of the stream, from 10.0.0.2:5004 to 192.0.2.9:6000 (RTP) or
// 10.0.0.2:5005 to 192.0.2.9:6001 (plain). The payload is noise-like bytes,
// as coded speech is.
inline std::vector<uint8_t> VoicePacket(const VoiceStream& s, uint32_t i) {
    using namespace VoiceDetail;
    const size_t rtp = s.rtp ? 12 : 0;
    const size_t udp_length = 8 + rtp + s.payload_bytes;
    const size_t total = 20 + udp_length;
    std::vector<uint8_t> b(4 + total, 0);
    b[1] = 5;
    b[2] = 0x08;
    uint8_t* ip = b.data() + 4;
    ip[0] = 0x45;
    Put16(ip + 2, static_cast<uint32_t>(total));
    Put16(ip + 4, 1000 + i);
    ip[6] = 0x40;
    ip[8] = 64;
    ip[9] = 17;
    Put32(ip + 12, 0x0A000002);
    Put32(ip + 16, 0xC0000209);
    Put16(ip + 10, Fold(Sum(ip, 20)));
    uint8_t* udp = ip + 20;
    Put16(udp, s.rtp ? 5004 : 5005);
    Put16(udp + 2, s.rtp ? 6000 : 6001);
    Put16(udp + 4, static_cast<uint32_t>(udp_length));
    if (s.rtp) {
        uint8_t* r = udp + 8;
        r[0] = 0x80;
        r[1] = static_cast<uint8_t>((i == 0 ? 0x80 : 0) | s.payload_type);
        Put16(r + 2, 30000 + i);
        Put32(r + 4, 1600000 + 160 * i);
        Put32(r + 8, 0x5EED0001);
    }
    uint32_t x = 0x9E3779B9u ^ (i * 2654435761u);
    for (size_t k = 8 + rtp; k < udp_length; ++k) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        udp[k] = static_cast<uint8_t>(x >> 24);
    }
    if (s.udp_checksum) {
        uint8_t pseudo[12] = {0};
        for (int k = 0; k < 8; ++k) pseudo[k] = ip[12 + k];
        pseudo[9] = 17;
        Put16(pseudo + 10, static_cast<uint32_t>(udp_length));
        uint16_t sum = Fold(Sum(udp, udp_length, Sum(pseudo, 12)));
        Put16(udp + 6, sum == 0 ? 0xFFFF : sum);
    }
    return b;
}

// The header bytes of a packet as it leaves the LAN host: IPv4, UDP and RTP.
inline uint32_t VoiceHeaderBytes(const VoiceStream& s) { return 20 + 8 + (s.rtp ? 12 : 0); }

}  // namespace Morvane::Testing
