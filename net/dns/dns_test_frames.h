// Frames for the DNS proxy's tests, fuzz targets and benchmarks: a DNS
// message in the stack's form (VLAN word, EtherType, IPv4, UDP) as the UDP
// multiplexer hands it over, and the messages themselves. The results a test
// expects are written out by hand in the test; these only make its inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/net/checksum.h"

namespace Morvane::DnsTestFrames {

using Bytes = std::vector<uint8_t>;

// A name in RFC 1035 labels: "a.b" gives 01 'a' 01 'b' 00.
inline Bytes Labels(const std::string& name) {
    Bytes out;
    size_t at = 0;
    while (at < name.size()) {
        size_t dot = name.find('.', at);
        if (dot == std::string::npos) dot = name.size();
        out.push_back(static_cast<uint8_t>(dot - at));
        out.insert(out.end(), name.begin() + at, name.begin() + dot);
        at = dot + 1;
    }
    out.push_back(0);
    return out;
}

// Header and one question; flags 0x0100 is a recursive query.
inline Bytes Query(uint16_t id, const std::string& name, uint16_t type = 1,
                   uint16_t flags = 0x0100) {
    Bytes out = {static_cast<uint8_t>(id >> 8),
                 static_cast<uint8_t>(id),
                 static_cast<uint8_t>(flags >> 8),
                 static_cast<uint8_t>(flags),
                 0,
                 1,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0};
    const Bytes labels = Labels(name);
    out.insert(out.end(), labels.begin(), labels.end());
    const uint8_t tail[] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 1};
    out.insert(out.end(), tail, tail + 4);
    return out;
}

// The query answered (QR, RD, RA, RCODE rcode) with one A record per address
// (a pointer to the question's name, the TTL given).
inline Bytes Answer(uint16_t id, const std::string& name, const std::vector<uint32_t>& addresses,
                    uint32_t ttl = 3600, uint8_t rcode = 0) {
    Bytes out = Query(id, name);
    out[2] = 0x81;
    out[3] = static_cast<uint8_t>(0x80 | rcode);
    out[7] = static_cast<uint8_t>(addresses.size());
    for (uint32_t address : addresses) {
        const uint8_t record[] = {0xc0,
                                  0x0c,
                                  0,
                                  1,
                                  0,
                                  1,
                                  static_cast<uint8_t>(ttl >> 24),
                                  static_cast<uint8_t>(ttl >> 16),
                                  static_cast<uint8_t>(ttl >> 8),
                                  static_cast<uint8_t>(ttl),
                                  0,
                                  4,
                                  static_cast<uint8_t>(address >> 24),
                                  static_cast<uint8_t>(address >> 16),
                                  static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address)};
        out.insert(out.end(), record, record + sizeof record);
    }
    return out;
}

// The message in a UDP datagram from source:sport to destination:dport on the
// VLAN, behind an IPv4 header of ihl words (options zero), with valid sums.
inline Bytes Frame(uint32_t source, uint16_t sport, uint32_t destination, const Bytes& message,
                   uint16_t dport = 53, uint16_t vlan = 1, uint8_t ihl = 5) {
    const uint32_t header = ihl * 4u;
    const uint32_t total = header + 8 + static_cast<uint32_t>(message.size());
    Bytes out(4 + header + 8, 0);
    out[0] = static_cast<uint8_t>(vlan >> 8);
    out[1] = static_cast<uint8_t>(vlan);
    out[2] = 0x08;
    uint8_t* ip = out.data() + 4;
    ip[0] = static_cast<uint8_t>(0x40 | ihl);
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    ip[8] = 64;
    ip[9] = 17;
    for (int i = 0; i < 4; ++i) {
        ip[12 + i] = static_cast<uint8_t>(source >> (24 - 8 * i));
        ip[16 + i] = static_cast<uint8_t>(destination >> (24 - 8 * i));
    }
    uint8_t* udp = ip + header;
    udp[0] = static_cast<uint8_t>(sport >> 8);
    udp[1] = static_cast<uint8_t>(sport);
    udp[2] = static_cast<uint8_t>(dport >> 8);
    udp[3] = static_cast<uint8_t>(dport);
    udp[4] = static_cast<uint8_t>((total - header) >> 8);
    udp[5] = static_cast<uint8_t>(total - header);
    out.insert(out.end(), message.begin(), message.end());
    Ipv4SetHeaderChecksum(out.data() + 4);
    UdpSetChecksum(out.data() + 4);
    return out;
}

}  // namespace Morvane::DnsTestFrames
