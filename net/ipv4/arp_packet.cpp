/*
 * Places each ARP address by the length bytes read from the body on every call; a null body or
 * address leaves the body unchanged.
 */
#include "net/ipv4/arp_packet.h"

#include <cstring>

namespace {

constexpr uint32_t kAddressesOffset = 8;

}  // namespace

void ArpPacket::Copy(uint32_t offset, uint32_t length, const uint8_t* address) {
    if (!m_body || !address) return;
    memcpy(m_body + offset, address, length);
}

void ArpPacket::SetSenderHwAddr(const uint8_t* address) {
    // Copy's own check would come too late, as its arguments already read m_body[4].
    if (!m_body) return;
    Copy(kAddressesOffset, m_body[4], address);
}

void ArpPacket::SetSenderProtoAddr(const uint8_t* address) {
    if (!m_body) return;
    Copy(kAddressesOffset + m_body[4], m_body[5], address);
}

void ArpPacket::SetTargetHwAddr(const uint8_t* address) {
    if (!m_body) return;
    Copy(kAddressesOffset + m_body[4] + m_body[5], m_body[4], address);
}

void ArpPacket::SetTargetProtoAddr(const uint8_t* address) {
    if (!m_body) return;
    // With lengths 6 and 4 the offset is 8 + 12 + 4 = 24.
    Copy(kAddressesOffset + 2u * m_body[4] + m_body[5], m_body[5], address);
}
