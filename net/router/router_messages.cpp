#include "net/router/router_messages.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "net/ipv4/checksum.h"
#include "net/ipv4/ipv4_header.h"

namespace Morvane::Router {

namespace {

constexpr uint32_t kHeadroom = 128;
constexpr uint32_t kPrefix = 4;
constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kIcmpHeader = 8;

void PutU16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void PutU32(uint8_t* at, uint32_t value) {
    PutU16(at, value >> 16);
    PutU16(at + 2, value);
}

// The VLAN word, the EtherType and an IPv4 header of ihl words without its
// checksum; the total length is written by the caller.
void PutFrame(uint8_t* data, uint16_t vid, uint8_t ihl, uint8_t ttl, uint8_t protocol,
              IpAddr source, IpAddr destination) {
    PutU16(data, vid & 0x0FFFu);
    PutU16(data + 2, 0x0800);
    uint8_t* ip = data + kPrefix;
    memset(ip, 0, ihl * 4u);
    ip[0] = static_cast<uint8_t>(0x40 | ihl);
    PutU16(ip + 4, IpNextIdentification());
    ip[6] = 0x40;
    ip[8] = ttl;
    ip[9] = protocol;
    PutU32(ip + 12, source.ToU32());
    PutU32(ip + 16, destination.ToU32());
}

}  // namespace

MssgBuf* BuildIcmp(uint16_t vid, IpAddr destination, IpAddr source, uint8_t type, uint8_t code,
                   uint32_t extra, const uint8_t* data, uint32_t data_length) {
    if (data_length > kIcmpMaxData || (data_length != 0 && data == nullptr)) return nullptr;
    MssgBuf* buffer = MssgBuf::Allocate("ICMP", kHeadroom);
    if (buffer == nullptr) return nullptr;
    uint8_t* frame = buffer->Data();
    PutFrame(frame, vid, 5, 255, 1, source, destination);
    uint8_t* ip = frame + kPrefix;
    const uint32_t total = kIpHeader + kIcmpHeader + data_length;
    PutU16(ip + 2, total);
    uint8_t* icmp = ip + kIpHeader;
    icmp[0] = type;
    icmp[1] = code;
    PutU16(icmp + 2, 0);
    PutU32(icmp + 4, extra);
    if (data_length) memcpy(icmp + kIcmpHeader, data, data_length);
    if (!buffer->Append(kPrefix + total)) {
        MssgBuf::Release(buffer, "ICMP");
        return nullptr;
    }
    Ipv4SetHeaderChecksum(ip);
    IcmpSetChecksum(ip);
    return buffer;
}

// The IGMP builders land with the IGMP message objects.
MssgBuf* BuildIgmpV2(uint16_t, IpAddr, IpAddr, uint8_t, IpAddr, Morvane::string* error) {
    if (error) *error = "Unknown IGMP v2 type";
    return nullptr;
}

MssgBuf* BuildIgmpV3(uint16_t, IpAddr, IpAddr, uint8_t, IpAddr, Morvane::string* error) {
    if (error) *error = "Unknown IGMP v3 type";
    return nullptr;
}

}  // namespace Morvane::Router
