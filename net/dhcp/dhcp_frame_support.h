// DHCP messages in the stack's frame form for the server's tests, fuzz
// targets and benchmarks: the VLAN word, the EtherType, an IPv4 header (with
// room for options when asked), the UDP header and the message, checksums set.
// Header only; nothing here is built into the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/net/checksum.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/dhcp/dhcp_message.h"

namespace Morvane::DhcpTesting {

struct FrameSpec {
    uint16_t m_vlan_word = 1;
    IpAddr m_source = IP_ADDR_ANY;
    IpAddr m_destination = IP_ADDR_BROADCAST;
    uint16_t m_source_port = kDhcpClientPort;
    uint16_t m_destination_port = kDhcpServerPort;
    uint8_t m_ihl_words = 5;  // above 5: IPv4 options (zero bytes) in the header
    uint16_t m_identification = 0x1234;
    uint8_t m_ttl = 64;
    uint8_t m_protocol = 17;
};

// The frame of the message as the UDP multiplexer hands it down.
inline std::vector<uint8_t> UdpFrame(const std::vector<uint8_t>& message,
                                     const FrameSpec& spec = FrameSpec()) {
    const uint32_t ihl = spec.m_ihl_words * 4u;
    const uint32_t udp_length = 8 + static_cast<uint32_t>(message.size());
    std::vector<uint8_t> frame(kDhcpFramePrefix + ihl + udp_length, 0);
    uint8_t* at = frame.data();
    StoreBe16(at, spec.m_vlan_word);
    StoreBe16(at + 2, 0x0800);
    uint8_t* ip = at + kDhcpFramePrefix;
    ip[0] = static_cast<uint8_t>(0x40 | spec.m_ihl_words);
    StoreBe16(ip + 2, static_cast<uint16_t>(ihl + udp_length));
    StoreBe16(ip + 4, spec.m_identification);
    ip[8] = spec.m_ttl;
    ip[9] = spec.m_protocol;
    std::memcpy(ip + 12, spec.m_source.m_bytes, 4);
    std::memcpy(ip + 16, spec.m_destination.m_bytes, 4);
    uint8_t* udp = ip + ihl;
    StoreBe16(udp, spec.m_source_port);
    StoreBe16(udp + 2, spec.m_destination_port);
    StoreBe16(udp + 4, static_cast<uint16_t>(udp_length));
    if (!message.empty()) std::memcpy(udp + 8, message.data(), message.size());
    Ipv4SetHeaderChecksum(ip);
    if (spec.m_protocol == 17) UdpSetChecksum(ip);
    return frame;
}

}  // namespace Morvane::DhcpTesting
