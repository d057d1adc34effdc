/*
 * Answers ICMP echo requests for one IPv4 address by turning the received packet into its own
 * reply. OnPacket lets Check judge the packet, and the verdict doubles as the index of the counter
 * to raise. A refused packet is released at once; an accepted one is rewritten in place and handed
 * to the send function with its VLAN.
 */
#include "stack/startup/hub_echo_responder.h"

#include <utility>

#include "foundation/core/byte_order.h"
#include "foundation/net/checksum.h"

namespace Morvane {

namespace {

const char kOwner[] = "HubEchoResponder";
constexpr uint32_t kMinHeader = 20;
constexpr uint32_t kIcmpHeader = 8;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr uint16_t kMoreFragments = 0x2000;
constexpr uint16_t kOffsetBits = 0x1FFF;

}  // namespace

HubEchoResponder::HubEchoResponder(IpAddr address, SendFunction send)
    : m_address(address), m_send(std::move(send)) {}

uint32_t HubEchoResponder::Dropped() const {
    uint32_t dropped = 0;
    for (Stat stat : {kDropMalformed, kDropChecksum, kDropNotOurs, kDropFragment, kDropNotEcho})
        dropped += m_counts[stat];
    return dropped;
}

HubEchoResponder::Stat HubEchoResponder::Check(MssgBuf* packet) const {
    const uint8_t* ip = packet->Data();
    const uint32_t length = packet->m_length;
    if (length < kMinHeader || (ip[0] >> 4) != 4) return kDropMalformed;
    // The low nibble counts 32-bit words: a first byte of 0x45 gives 5 × 4 = 20 bytes.
    const uint32_t header = (ip[0] & 0x0F) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    if (header < kMinHeader || total < header || total > length) return kDropMalformed;
    if (!Ipv4VerifyHeaderChecksum(ip)) return kDropChecksum;
    if (!(IpAddr(LoadBe32(ip + 16)) == m_address)) return kDropNotOurs;
    const uint16_t fragment = LoadBe16(ip + 6);
    // The don't-fragment bit, 0x4000, is outside both masks and is accepted.
    if ((fragment & (kMoreFragments | kOffsetBits)) != 0) return kDropFragment;
    if (ip[9] != kProtocolIcmp) return kDropNotEcho;
    if (total - header < kIcmpHeader) return kDropMalformed;
    if (ip[header] != kEchoRequest || ip[header + 1] != 0) return kDropNotEcho;
    if (!Ipv4PayloadChecksumOk(ip)) return kDropChecksum;
    return kRequests;
}

void HubEchoResponder::OnPacket(MssgBuf* packet, uint16_t vlan) {
    if (packet == nullptr) return;
    const Stat verdict = Check(packet);
    ++m_counts[verdict];
    if (verdict != kRequests) {
        MssgBuf::Release(packet, kOwner);
        return;
    }
    uint8_t* ip = packet->Data();
    const uint32_t header = (ip[0] & 0x0F) * 4u;
    // Bytes behind the datagram are no part of the reply.
    (void)packet->Shorten(LoadBe16(ip + 2));
    const uint32_t source = LoadBe32(ip + 12);
    StoreBe32(ip + 12, LoadBe32(ip + 16));
    StoreBe32(ip + 16, source);
    ip[8] = kReplyTtl;
    ip[header] = kEchoReply;
    IcmpSetChecksum(ip);
    // Has to follow the new TTL and addresses, which this checksum covers.
    Ipv4SetHeaderChecksum(ip);
    if (m_send && m_send(packet, vlan)) {
        ++m_counts[kReplies];
    } else {
        // Once m_send has been called the packet is not released here, even if it returned false.
        if (!m_send) MssgBuf::Release(packet, kOwner);
        ++m_counts[kDropUnsent];
    }
}

}  // namespace Morvane
