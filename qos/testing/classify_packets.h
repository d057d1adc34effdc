#pragma once

// Packets and option stores for the classifier's tests, fuzz targets and
// benchmarks, written byte by byte. Header-only, and nothing here is used by
// the library itself.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"

namespace Morvane::ClassifyTesting {

using Bytes = std::vector<uint8_t>;

struct Ipv4Fields {
    uint32_t src = 0x0A000001;
    uint32_t dst = 0x0A000002;
    uint8_t protocol = 6;
    uint8_t tos = 0;
    uint16_t sport = 1024;
    uint16_t dport = 80;
    uint16_t vlan = 0;
};

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v);
}

// A 20-byte IPv4 header (checksum left 0) and 8 bytes of transport header
// whose first four hold the ports.
inline Bytes Ipv4(const Ipv4Fields& f) {
    Bytes b = {0x45, f.tos, 0x00, 28, 0x00, 0x01, 0x00, 0x00, 0x40, f.protocol, 0x00, 0x00};
    Put32(b, f.src);
    Put32(b, f.dst);
    Put16(b, f.sport);
    Put16(b, f.dport);
    Put32(b, 0x00080000);
    return b;
}

// The stack's internal form: VLAN word, EtherType 0x0800, the IPv4 packet.
inline Bytes Internal(const Ipv4Fields& f) {
    Bytes b;
    Put16(b, f.vlan);
    Put16(b, 0x0800);
    Bytes ip = Ipv4(f);
    b.insert(b.end(), ip.begin(), ip.end());
    return b;
}

// A whole Ethernet frame: MACs, an optional 802.1Q tag, type 0x0800, IPv4.
inline Bytes Frame(const Ipv4Fields& f, uint64_t dst_mac, uint64_t src_mac, bool tagged) {
    Bytes b;
    for (int i = 5; i >= 0; --i) b.push_back(static_cast<uint8_t>(dst_mac >> (8 * i)));
    for (int i = 5; i >= 0; --i) b.push_back(static_cast<uint8_t>(src_mac >> (8 * i)));
    if (tagged) {
        Put16(b, 0x8100);
        Put16(b, f.vlan & 0x0FFF);
    }
    Put16(b, 0x0800);
    Bytes ip = Ipv4(f);
    b.insert(b.end(), ip.begin(), ip.end());
    return b;
}

inline MssgBuf* Buffer(const Bytes& bytes, uint32_t flags = 0, const char* owner = "test") {
    MssgBuf* buffer = MssgBuf::Allocate(owner, 64);
    if (buffer == nullptr) return nullptr;
    if (!bytes.empty() && !buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
        MssgBuf::Release(buffer, owner);
        return nullptr;
    }
    buffer->m_flags = flags;
    return buffer;
}

using Keys = std::vector<std::pair<std::string, std::string>>;

inline void SetGroup(Options& options, const std::string& group, const Keys& keys) {
    options.GetGroup(group.c_str(), true);
    for (const auto& [key, value] : keys)
        options.SetValue(group.c_str(), key.c_str(), value.c_str());
}

}  // namespace Morvane::ClassifyTesting
