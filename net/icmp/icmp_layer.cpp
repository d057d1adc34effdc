#include "net/icmp/icmp_layer.h"

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/router/router_messages.h"

namespace Morvane::ICMP {

namespace {

constexpr const char* kOwner = "ICMP";
constexpr uint32_t kPrefix = 4;  // VLAN word and EtherType
constexpr uint32_t kMinIpHeader = 20;
constexpr uint32_t kIcmpHeader = 8;
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;

// The checksum reads the whole datagram: a header or total length beyond the
// bytes received cannot be verified and counts as a failed check.
bool HoldsDatagram(const MssgBuf* buffer) {
    if (buffer->m_length < kPrefix + kMinIpHeader) return false;
    const uint8_t* ip = buffer->Data() + kPrefix;
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    return header >= kMinIpHeader && total >= header && MssgBuf::CheckIpLength(buffer, ip);
}

}  // namespace

Layer::Layer(VLAN::Interface* vlans) : Protocol("ICMP"), m_vlans(vlans) {}

Layer::~Layer() = default;

void Layer::ReportEchoReply(uint16_t identifier, uint16_t sequence) {
    m_echo_reply_listener.invoke(static_cast<uint32_t>(identifier) << 16 | sequence);
}

bool Layer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (!HoldsDatagram(buffer) || !Ipv4PayloadChecksumOk(buffer->Data() + kPrefix)) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    const uint8_t* frame = buffer->Data();
    const uint8_t* ip = frame + kPrefix;
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    const uint32_t message_length = LoadBe16(ip + 2) - header;
    // Too short for identifier and sequence: there is nothing to answer with.
    if (message_length < kIcmpHeader) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    const uint8_t* icmp = ip + header;
    const uint16_t vid = LoadBe16(frame) & 0x0FFFu;
    const uint8_t type = icmp[0];

    if (type == kEchoReply) {
        ReportEchoReply(LoadBe16(icmp + 4), LoadBe16(icmp + 6));
        return false;
    }
    if (vid == 1) return false;

    if (type == kEchoRequest) {
        const IpAddr source(LoadBe32(ip + 12));
        const IpAddr destination(LoadBe32(ip + 16));
        MssgBuf* reply =
            Router::BuildIcmp(vid, source, destination, kEchoReply, 0, LoadBe32(icmp + 4),
                              icmp + kIcmpHeader, message_length - kIcmpHeader);
        if (reply != nullptr && (m_upper == nullptr || !m_upper->PushUp(reply)))
            MssgBuf::Release(reply, kOwner);
    }
    MssgBuf::Release(buffer, kOwner);
    return true;
}

}  // namespace Morvane::ICMP
