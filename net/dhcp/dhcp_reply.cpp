#include "net/dhcp/dhcp_reply.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/text_helpers.h"
#include "foundation/net/checksum.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/dhcp/dhcp_message.h"

namespace Morvane {

namespace {

constexpr uint32_t kReplyHeadroom = 128;
constexpr uint16_t kReplyIpLength = 576;
constexpr uint16_t kReplyUdpLength = 556;
constexpr uint16_t kReplyIdentification = 0xBABE;
constexpr uint8_t kReplyTtl = 35;
constexpr uint8_t kProtocolUdp = 17;
// An option holds at most 255 bytes: 63 addresses.
constexpr uint32_t kMaxOptionAddresses = 255 / 4;

uint8_t* IpHeaderOf(MssgBuf* frame) { return frame->Data() + kDhcpFramePrefix; }

void SetDestination(MssgBuf* frame, IpAddr destination) {
    DhcpWriteAddr(IpHeaderOf(frame) + 16, destination);
}

// OFFER and ACK: broadcast when the client asks for it, else its own address
// when it has one, else the address it is given.
IpAddr GrantDestination(const uint8_t* request, IpAddr given) {
    if (request[kDhcpFlags] & kDhcpBroadcastFlag) return IP_ADDR_BROADCAST;
    const IpAddr ciaddr = DhcpReadAddr(request + kDhcpCiaddr);
    if (!(ciaddr == IP_ADDR_ANY)) return ciaddr;
    return given;
}

// op, htype, hlen, xid, chaddr and the cookie of every reply, and the empty
// option list.
void FillCommon(uint8_t* reply, const uint8_t* request) {
    reply[kDhcpOp] = 2;
    reply[kDhcpHtype] = 1;
    reply[kDhcpHlen] = 6;
    std::memcpy(reply + kDhcpXid, request + kDhcpXid, 4);
    std::memcpy(reply + kDhcpChaddr, request + kDhcpChaddr, kDhcpChaddrSize);
    std::memcpy(reply + kDhcpCookie, kDhcpMagicCookie, 4);
    reply[kDhcpOptions] = kDhcpOptEnd;
}

// The text, cut to the field without a terminator when it fills it.
void CopyField(uint8_t* field, uint32_t size, const Morvane::string& text) {
    const uint32_t length = text.Length();
    std::memcpy(field, text.c_str(), length < size ? length : size);
}

bool AddAddressOption(uint8_t* reply, int code, IpAddr address) {
    return AddOption(reply, code, 4, address.m_bytes);
}

}  // namespace

DhcpResponder::DhcpResponder(uint16_t vlan_id) : m_vlan_id(vlan_id) {}

DhcpResponder::~DhcpResponder() = default;

MssgBuf* DhcpResponder::AllocResponse() {
    MssgBuf* frame = MssgBuf::Allocate("DHCP Resp", kReplyHeadroom);
    if (frame == nullptr) return nullptr;
    uint8_t prefix[kDhcpFramePrefix];
    StoreBe16(prefix, m_vlan_id & 0x0FFF);
    StoreBe16(prefix + 2, 0x0800);
    uint8_t ip[20] = {0x45, 0};
    StoreBe16(ip + 2, kReplyIpLength);
    StoreBe16(ip + 4, kReplyIdentification);
    ip[8] = kReplyTtl;
    ip[9] = kProtocolUdp;
    DhcpWriteAddr(ip + 12, m_own_address);
    uint8_t udp[8] = {};
    StoreBe16(udp, kDhcpServerPort);
    StoreBe16(udp + 2, kDhcpClientPort);
    StoreBe16(udp + 4, kReplyUdpLength);
    if (!frame->Append(sizeof prefix, prefix) || !frame->Append(sizeof ip, ip) ||
        !frame->Append(sizeof udp, udp) || !frame->Append(kDhcpMessageSize)) {
        MssgBuf::Release(frame, "error dhcp");
        return nullptr;
    }
    std::memset(ResponsePayload(frame), 0, kDhcpMessageSize);
    return frame;
}

uint8_t* DhcpResponder::ResponsePayload(MssgBuf* frame) {
    return frame->Data() + kDhcpReplyHeaders;
}

bool DhcpResponder::SendResponse(MssgBuf* frame) {
    uint8_t* ip = IpHeaderOf(frame);
    Ipv4SetHeaderChecksum(ip);
    UdpSetChecksum(ip);
    if (DeliverReply(frame)) return true;
    DhcpTrace(0, "Failed to send response!!!!: SendUp() returned false\n");
    MssgBuf::Release(frame, "Failed to send response");
    return false;
}

void DhcpResponder::FillGrant(uint8_t* reply, const uint8_t* request, uint32_t request_length,
                              IpAddr address, uint8_t type) {
    FillCommon(reply, request);
    DhcpWriteAddr(reply + kDhcpYiaddr, address);
    DhcpWriteAddr(reply + kDhcpSiaddr, m_next_server);
    CopyField(reply + kDhcpSname, kDhcpSnameSize, m_server_hostname);
    CopyField(reply + kDhcpFile, kDhcpFileSize, m_boot_filename);

    (void)AddOption(reply, kDhcpOptMessageType, 1, &type);
    (void)AddAddressOption(reply, kDhcpOptServerId, m_own_address);
    uint8_t lease[4];
    StoreBe32(lease, m_lease_seconds);
    (void)AddOption(reply, kDhcpOptLeaseTime, 4, lease);
    (void)AddAddressOption(reply, kDhcpOptSubnetMask, m_netmask);
    (void)AddAddressOption(reply, kDhcpOptRouter, m_gateway);
    uint8_t dns[8];
    DhcpWriteAddr(dns, m_dns1);
    DhcpWriteAddr(dns + 4, m_dns2);
    (void)AddOption(reply, kDhcpOptDnsServers, 8, dns);

    if (const uint8_t* list = GetOption(request, kDhcpOptParameterList, request_length)) {
        DhcpTrace(1, "Option DHCP_PARAMETER_LIST (0x37) requested:\n");
        const uint32_t count = list[-1];
        for (uint32_t i = 0; i < count; ++i) {
            if (list[i] == kDhcpOptTftpServerName && !m_tftp_server_name.IsEmpty()) {
                if (AddOption(reply, kDhcpOptTftpServerName,
                              static_cast<int>(m_tftp_server_name.Length()),
                              m_tftp_server_name.c_str()))
                    DhcpTrace(1, "   Option DHCP_TFTP_SERVER_NAME (0x42) added to response\n");
            } else if (list[i] == kDhcpOptTftpServerAddress) {
                if (AddAddressOption(reply, kDhcpOptTftpServerAddress, m_option_150))
                    DhcpTrace(1, "   Option DHCP_TFTP_SERVER_ADDR (0x96) added to response\n");
            }
        }
    }

    for (auto* node = m_extensions.First(); node != nullptr; node = m_extensions.Next(node)) {
        const dhcp_extensions& extension = node->m_value;
        if (extension.m_code < 1 || extension.m_code > 255) continue;
        if (std::strcmp(extension.m_type.c_str(), "ipv4_address") == 0) {
            DhcpTrace(1, "   ########Request to use m_ext_address.  This may not work.\n");
            uint8_t data[4 * kMaxOptionAddresses];
            uint32_t count = 0;
            bool fits = true;
            for (auto* range = m_ext_address.First(); range != nullptr && fits;
                 range = m_ext_address.Next(range)) {
                uint32_t at = range->m_value.m_low.ToU32();
                const uint32_t high = range->m_value.m_high.ToU32();
                while (fits) {
                    if (count == kMaxOptionAddresses) {
                        fits = false;  // more than an option can hold: refused
                        break;
                    }
                    DhcpWriteAddr(data + 4 * count++, IpAddr(at));
                    if (at == high) break;
                    ++at;
                }
            }
            if (fits) (void)AddOption(reply, extension.m_code, static_cast<int>(4 * count), data);
        } else if (std::strcmp(extension.m_type.c_str(), "string") == 0) {
            const uint32_t length = extension.m_data.Length();
            if (length <= 255)
                (void)AddOption(reply, extension.m_code, static_cast<int>(length),
                                extension.m_data.c_str());
        } else if (std::strcmp(extension.m_type.c_str(), "hex_binary") == 0) {
            const uint32_t length = (extension.m_data.Length() + 1) / 2;
            if (length <= 255) {
                uint8_t data[256];
                HexToBytes(data, extension.m_data.c_str());
                (void)AddOption(reply, extension.m_code, static_cast<int>(length), data);
            }
        }
    }
}

bool DhcpResponder::SendOffer(const uint8_t* request, uint32_t request_length, IpAddr address) {
    MssgBuf* frame = AllocResponse();
    if (frame == nullptr) {
        DhcpTrace(1, "Failed to allocate DHCP response buffer\n");
        return false;
    }
    if (address == IP_ADDR_ANY) {
        DhcpTrace(1, "OFFER abandoned -- no IP addresses\n");
        MssgBuf::Release(frame, "OFFER abandoned");
        return false;
    }
    FillGrant(ResponsePayload(frame), request, request_length, address, kDhcpOffer);
    const IpAddr destination = GrantDestination(request, address);
    SetDestination(frame, destination);
    DhcpTrace(1, "Sending Offer to %s\n", FormatIpv4Static(destination.ToU32()));
    return SendResponse(frame);
}

bool DhcpResponder::SendAck(const uint8_t* request, IpAddr address, uint32_t request_length) {
    MssgBuf* frame = AllocResponse();
    if (frame == nullptr) {
        DhcpTrace(1, "Failed to allocate DHCP response buffer\n");
        return false;
    }
    uint8_t* reply = ResponsePayload(frame);
    FillGrant(reply, request, request_length, address, kDhcpAck);
    std::memcpy(reply + kDhcpCiaddr, request + kDhcpCiaddr, 4);
    SetDestination(frame, GrantDestination(request, address));
    DhcpTrace(1, "Sending ACK\n");
    return SendResponse(frame);
}

bool DhcpResponder::SendNak(const uint8_t* request) {
    MssgBuf* frame = AllocResponse();
    if (frame == nullptr) {
        DhcpTrace(1, "Failed to allocate DHCP response buffer\n");
        return false;
    }
    uint8_t* reply = ResponsePayload(frame);
    FillCommon(reply, request);
    std::memcpy(reply + kDhcpCiaddr, request + kDhcpCiaddr, 4);
    const uint8_t type = kDhcpNak;
    (void)AddOption(reply, kDhcpOptMessageType, 1, &type);
    (void)AddAddressOption(reply, kDhcpOptServerId, m_own_address);
    SetDestination(frame, IP_ADDR_BROADCAST);
    DhcpTrace(1, "Sending NAK\n");
    return SendResponse(frame);
}

}  // namespace Morvane
