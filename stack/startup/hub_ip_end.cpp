#include "stack/startup/hub_ip_end.h"

#include <utility>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"

namespace Morvane {

namespace {

const char kOwner[] = "HubIpEnd";
constexpr uint32_t kPrefix = kStackPrefixLength;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kVidBits = 0x0FFF;
constexpr uint32_t kMinIpv4Header = 20;

// An IPv4 packet, or one of the two forms the remote's spoofer sends its
// peer in place of one: a compressed segment stands on a 20-byte header, a
// compressed acknowledgement is a record of its own length.
bool HoldsPacket(const uint8_t* ip, uint32_t length) {
    if (ip[0] == kSpoofDegenerateAckMark) return length >= kSpoofDegenerateAckLength;
    if (ip[0] == kSpoofCompressedMark) return length >= kMinIpv4Header;
    return (ip[0] >> 4) == 4 && length >= kMinIpv4Header;
}

}  // namespace

bool PutStackPrefix(MssgBuf* packet, uint16_t vlan) {
    if (!packet->Prepend(kPrefix)) return false;
    StoreBe16(packet->Data(), vlan & kVidBits);
    StoreBe16(packet->Data() + 2, kEtherTypeIpv4);
    return true;
}

HubIpEnd::HubIpEnd(SendFunction send)
    : m_send(std::move(send)),
      m_chop_stats(QoS::Distributor::kChopStatCount, m_chop_values,
                   QoS::Distributor::kChopStatDefs),
      m_top(this),
      m_bottom(this),
      m_upper(&m_vlan) {
    m_chop_stats.Reset();
    m_vlan.SetUpper(&m_top);
    m_vlan.SetLower(&m_bottom);
    m_top.SetLower(&m_vlan);
    m_bottom.SetUpper(&m_vlan);
}

HubIpEnd::~HubIpEnd() {
    m_vlan.SetUpper(nullptr);
    m_vlan.SetLower(nullptr);
}

bool HubIpEnd::Reload(Group* vlan) { return m_vlan.Reload(vlan); }

void HubIpEnd::Receive(MssgBuf* frame) {
    if (frame == nullptr) return;
    ++m_counts[kFramesIn];
    if (m_payload_size != 0 && frame->m_length > m_payload_size)
        (void)frame->Shorten(m_payload_size);
    if (m_chopped) {
        m_assembler.Process(frame, this);
        return;
    }
    // The VLAN layer drops what cannot hold its field uncounted: count it here.
    if (frame->m_length < kPrefix || !m_vlan.PushUp(frame)) {
        ++m_counts[kDropNotIpv4];
        MssgBuf::Release(frame, kOwner);
    }
}

bool HubIpEnd::Send(MssgBuf* packet, uint16_t vlan) { return Down(packet, vlan, false); }

bool HubIpEnd::SendMulticast(MssgBuf* packet, uint16_t vlan) { return Down(packet, vlan, true); }

bool HubIpEnd::Down(MssgBuf* packet, uint16_t vlan, bool multicast) {
    if (packet == nullptr) return false;
    if (!PutStackPrefix(packet, vlan)) {
        ++m_counts[kDropNoRoom];
        MssgBuf::Release(packet, kOwner);
        return false;
    }
    packet->m_vlan_id = vlan & kVidBits;
    // The bottom counts what the send function refused; a refusal here is
    // the VLAN layer's, and the packet is still ours.
    m_multicast = multicast;
    const bool taken = m_vlan.PushDown(packet);
    m_multicast = false;
    if (taken) return m_bottom_sent;
    ++m_counts[kDropRefused];
    MssgBuf::Release(packet, kOwner);
    return false;
}

bool HubIpEnd::Top::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint8_t* data = buffer->Data();
    if (buffer->m_length < kPrefix + kSpoofDegenerateAckLength ||
        LoadBe16(data + 2) != kEtherTypeIpv4 ||
        !HoldsPacket(data + kPrefix, buffer->m_length - kPrefix)) {
        ++m_end->m_counts[kDropNotIpv4];
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    const uint16_t vid = LoadBe16(data) & kVidBits;
    if (m_sink == nullptr) {
        ++m_end->m_counts[kDropNoSink];
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    (void)buffer->StripFront(kPrefix);
    ++m_end->m_counts[kPacketsUp];
    m_sink->OnPacket(buffer, vid);
    return true;
}

bool HubIpEnd::Bottom::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const bool multicast = m_end->m_multicast;
    const SendFunction& send = multicast ? m_end->m_send_multicast : m_end->m_send;
    // The send function takes the buffer either way.
    const bool sent = send && send(buffer);
    if (!send) MssgBuf::Release(buffer, kOwner);
    m_end->m_bottom_sent = sent;
    ++m_end->m_counts[!sent ? kDropRefused : multicast ? kMulticastDown : kPacketsDown];
    return true;
}

}  // namespace Morvane
