// The ICMP and IGMP message builders of the router.
//
// Each builds one whole packet in the stack's form (VLAN word, EtherType
// 0x0800, IPv4 header with don't-fragment and the next process-wide
// identification, then the message) in a buffer with 128 bytes of headroom,
// and answers it or null; the buffer is the caller's.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"

class MssgBuf;

namespace Morvane::Router {

// The most data an ICMP message can carry behind its two headers.
inline constexpr uint32_t kIcmpMaxData = 1756 - 128 - 4 - 28;

// TTL 255; extra is the second word of the ICMP header. Null when the pool is
// empty or the data does not fit the buffer.
MssgBuf* BuildIcmp(uint16_t vid, IpAddr destination, IpAddr source, uint8_t type, uint8_t code,
                   uint32_t extra, const uint8_t* data, uint32_t data_length);
// IGMPv1/v2 query (0x11), reports (0x12, 0x16) and leave (0x17), with the
// router-alert option and TTL 1; error says why on null.
MssgBuf* BuildIgmpV2(uint16_t vid, IpAddr destination, IpAddr source, uint8_t type, IpAddr group,
                     Morvane::string* error);
// IGMPv3 query (0x11), join (0x22) and leave (0x17, sent as a report).
MssgBuf* BuildIgmpV3(uint16_t vid, IpAddr destination, IpAddr source, uint8_t type, IpAddr group,
                     Morvane::string* error);

}  // namespace Morvane::Router
