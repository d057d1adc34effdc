// SPWP packets written out byte by byte, for the tests to feed a layer and to
// compare with what it sends.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/testing/packet_support.h"

namespace Morvane::Testing {

// Header byte 0: version 3, the type, the PW id.
inline uint8_t H0(uint8_t type, int pw_id) {
    return static_cast<uint8_t>(0xC0 | type << 4 | (pw_id & 15));
}
inline Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Control packets (header, message header word, fields).
inline Bytes PwRequestBytes(int header_pw, uint8_t version, uint16_t hw, uint8_t pw_id,
                            uint32_t svn, uint8_t pw_type, uint8_t compression, uint8_t flags) {
    return Cat({{H0(3, header_pw), 0x00, 0x00, 0x00, 0x05, 0xAA, version, uint8_t(hw >> 8),
                 uint8_t(hw), pw_id},
                Be32(svn),
                {pw_type, compression, flags}});
}
inline Bytes PwReplyBytes(int header_pw, uint8_t version, uint8_t pw_id, uint8_t code) {
    return {H0(3, header_pw), 0x00, 0x00, 0x00, 0x05, 0xAB, version, pw_id, code};
}
inline Bytes PwConnectedBytes(int header_pw, uint8_t version, uint8_t pw_id, uint8_t code) {
    return {H0(3, header_pw), 0x00, 0x00, 0x00, 0x05, 0xAC, version, pw_id, code};
}
inline Bytes PwTerminateBytes(int header_pw, uint8_t pw_id, uint8_t code) {
    return {H0(3, header_pw), 0x00, 0x00, 0x00, 0x05, 0xAD, pw_id, code};
}
inline Bytes ConnRequestBytes(int header_pw, uint8_t id, const Bytes& dmac, const Bytes& smac,
                              uint8_t ce_id) {
    return Cat({{H0(3, header_pw), 0x00, 0x00, 0x00, 0x05, 0xAE, id},
                dmac,
                {0x00, 0x00},
                smac,
                {0x00, 0x00, ce_id}});
}
inline Bytes ConnReplyBytes(int header_pw, uint8_t id, uint8_t code) {
    return {H0(3, header_pw), 0x00, 0x00, 0x00, 0x05, 0xAF, id, code};
}
inline Bytes ConnConnectedBytes(int header_pw, uint8_t id, uint8_t code) {
    return {H0(3, header_pw), 0x00, 0x00, 0x00, 0x05, 0xB0, id, code};
}
inline Bytes ConnTerminateBytes(int header_pw, uint8_t id, uint8_t code) {
    return {H0(3, header_pw), 0x00, 0x00, 0x00, 0x05, 0xB1, id, code};
}
inline Bytes L2RequestBytes() { return {0xF0, 0x00, 0x00, 0x00, 0x05, 0xC8, 0x00, 0x00}; }

inline const Bytes kMacA = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const Bytes kMacB = {0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};
inline const Bytes kMacC = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0C};
inline const Bytes kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A 20-byte IPv4 header (protocol UDP) with payload bytes behind it.
inline Bytes Ipv4Packet(uint8_t fill = 0x5A, size_t payload = 8) {
    const uint8_t header[20] = {0x45, 0x00, 0x00, uint8_t(20 + payload),
                                0x00, 0x01, 0x00, 0x00,
                                0x40, 0x11, 0x00, 0x00,
                                10,   0,    0,    1,
                                10,   0,    0,    2};
    Bytes ip(20 + payload, fill);
    std::memcpy(ip.data(), header, sizeof header);
    return ip;
}
inline Bytes Frame(const Bytes& dmac, const Bytes& smac, uint16_t ethertype, const Bytes& body) {
    return Cat({dmac, smac, {uint8_t(ethertype >> 8), uint8_t(ethertype)}, body});
}

}  // namespace Morvane::Testing
