#include "net/router/router_messages.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/igmp/igmp_header.h"
#include "net/ipv4/ipv4_header.h"

namespace Morvane::Router {

namespace {

constexpr uint32_t kHeadroom = 128;
constexpr uint32_t kPrefix = 4;
constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kIcmpHeader = 8;

// The VLAN word, the EtherType and an IPv4 header of ihl words without its
// checksum; the total length is written by the caller.
void PutFrame(uint8_t* data, uint16_t vid, uint8_t ihl, uint8_t ttl, uint8_t protocol,
              IpAddr source, IpAddr destination) {
    StoreBe16(data, static_cast<uint16_t>(vid & 0x0FFFu));
    StoreBe16(data + 2, 0x0800);
    uint8_t* ip = data + kPrefix;
    memset(ip, 0, ihl * 4u);
    ip[0] = static_cast<uint8_t>(0x40 | ihl);
    StoreBe16(ip + 4, IpNextIdentification());
    ip[6] = 0x40;
    ip[8] = ttl;
    ip[9] = protocol;
    StoreBe32(ip + 12, source.ToU32());
    StoreBe32(ip + 16, destination.ToU32());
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
    StoreBe16(ip + 2, static_cast<uint16_t>(total));
    uint8_t* icmp = ip + kIpHeader;
    icmp[0] = type;
    icmp[1] = code;
    StoreBe16(icmp + 2, 0);
    StoreBe32(icmp + 4, extra);
    if (data_length) memcpy(icmp + kIcmpHeader, data, data_length);
    if (!buffer->Append(kPrefix + total)) {
        MssgBuf::Release(buffer, "ICMP");
        return nullptr;
    }
    Ipv4SetHeaderChecksum(ip);
    IcmpSetChecksum(ip);
    return buffer;
}

namespace {

constexpr uint32_t kIgmpIpHeader = 24;
constexpr uint32_t kRouterAlert = 0x94040000u;
// The IGMP message may fill the data area up to the 28 bytes of prefix and
// IPv4 header, less the headroom in front of the frame.
constexpr uint32_t kIgmpRoomEnd = MssgBuf::kDataSize - kPrefix - kIgmpIpHeader;

void SetError(Morvane::string* error, const Morvane::string& text) {
    if (error) *error = text;
}

// The frame of an IGMP packet: IHL 6 with the router alert, TTL 1, protocol 2.
uint8_t* PutIgmpFrame(MssgBuf* buffer, uint16_t vid, IpAddr source, IpAddr destination) {
    uint8_t* frame = buffer->Data();
    PutFrame(frame, vid, 6, 1, 2, source, destination);
    StoreBe32(frame + kPrefix + kIpHeader, kRouterAlert);
    return frame + kPrefix + kIgmpIpHeader;
}

// Sets the lengths and both checksums of an IGMP packet whose message of
// length bytes stands behind the frame.
bool FinishIgmp(MssgBuf* buffer, uint32_t length, Morvane::string* error) {
    uint8_t* ip = buffer->Data() + kPrefix;
    const uint32_t total = kIgmpIpHeader + length;
    StoreBe16(ip + 2, static_cast<uint16_t>(total));
    if (!buffer->Append(kPrefix + total)) return false;
    Ipv4SetHeaderChecksum(ip);
    Morvane::string text;
    if (!IgmpSetChecksum(ip + kIgmpIpHeader, length, text)) {
        SetError(error, text);
        return false;
    }
    return true;
}

}  // namespace

MssgBuf* BuildIgmpV2(uint16_t vid, IpAddr destination, IpAddr source, uint8_t type, IpAddr group,
                     Morvane::string* error) {
    MssgBuf* buffer = MssgBuf::Allocate("IGMPV2", kHeadroom);
    if (buffer == nullptr) {
        SetError(error, "Could not allocate Message Buffer for IGMP v2 packet");
        return nullptr;
    }
    IgmpHeader header;
    header.m_type = type;
    switch (type) {
        case kIgmpQuery:
            header.m_maxRespTime = 100;
            break;
        case kIgmpReportV1:
        case kIgmpReportV2:
        case kIgmpLeave:
            break;
        default:
            SetError(error, "Unknown IGMP v2 type");
            MssgBuf::Release(buffer, "Unknown IGMP v2 type");
            return nullptr;
    }
    header.m_group = group;
    uint8_t* message = PutIgmpFrame(buffer, vid, source, destination);
    uint32_t length = kIgmpRoomEnd - buffer->m_headroom;
    Morvane::string text;
    if (!header.Encode(message, length, text) || !FinishIgmp(buffer, length, &text)) {
        SetError(error, text);
        MssgBuf::Release(buffer, "IGMP Header formatting failed");
        return nullptr;
    }
    return buffer;
}

MssgBuf* BuildIgmpV3(uint16_t vid, IpAddr destination, IpAddr source, uint8_t type, IpAddr group,
                     Morvane::string* error) {
    MssgBuf* buffer = MssgBuf::Allocate("IGMPV3", kHeadroom);
    if (buffer == nullptr) {
        SetError(error, "Could not allocate Message Buffer for IGMP v3 packet");
        return nullptr;
    }
    if (type != kIgmpQuery && type != kIgmpReportV3 && type != kIgmpLeave) {
        SetError(error, "Unknown IGMP v3 type");
        MssgBuf::Release(buffer, "Unknown IGMP v3 type");
        return nullptr;
    }
    uint8_t* message = PutIgmpFrame(buffer, vid, source, destination);
    uint32_t length = kIgmpRoomEnd - buffer->m_headroom;
    Morvane::string text;
    bool ok;
    if (type == kIgmpQuery) {
        IgmpQueryHeader query;
        query.SetMaxRespCode(100);
        query.m_group = group;
        query.m_sQrv = 2;
        query.m_qqic = 125;
        ok = query.Encode(message, length, text);
    } else {
        // A join reports MODE_IS_EXCLUDE with no sources, a leave
        // CHANGE_TO_INCLUDE_MODE with none: the whole group either way.
        IgmpReportHeader report;
        report.SetNumGroupRecords(1);
        IgmpReportHeader::GroupRecord record;
        record.m_recordType = type == kIgmpReportV3 ? 2 : 3;
        record.m_multicastAddress = group;
        ok = report.AddGroupRecord(record) != nullptr && report.Encode(message, length, text);
    }
    if (!ok || !FinishIgmp(buffer, length, &text)) {
        SetError(error, text);
        MssgBuf::Release(buffer, "IGMP v3 Report Header formatting failed");
        return nullptr;
    }
    return buffer;
}

}  // namespace Morvane::Router
