#include "net/ipv6/ipv6_ext_headers.h"

#include <cstring>

#include "foundation/net/checksum.h"
#include "messages/xdr/xdr_helpers.h"

namespace {

constexpr uint32_t kTcpChecksumOffset = 16;
constexpr uint32_t kUdpChecksumOffset = 6;
constexpr uint32_t kUdpHeaderLength = 8;
constexpr uint32_t kIcmpChecksumOffset = 2;
constexpr uint32_t kOptionsStart = 2;
constexpr uint32_t kMinimumMtuBody = 1280 - kIpv6HeaderLength;

// The packet's end as an offset from ip: the bytes present, cut to the fixed
// header and its payload; 0 without a whole fixed header.
uint32_t PacketEnd(const uint8_t* ip, uint32_t available) {
    if (ip == nullptr || available < kIpv6HeaderLength) return 0;
    uint32_t claimed = kIpv6HeaderLength + LoadBe16(ip + 4);
    return available < claimed ? available : claimed;
}

bool IsExtension(uint8_t type) {
    return type == kIpv6HopByHop || type == kIpv6Routing || type == kIpv6Fragment ||
           type == kIpv6DestOptions || type == kIpv6Auth;
}

// The whole length of the extension header of that type at offset, or 0 when
// its length byte lies at or past end or the header passes end.
uint32_t ExtLength(const uint8_t* ip, uint32_t end, uint32_t offset, uint8_t type) {
    if (offset + 2 > end) return 0;
    uint32_t units = ip[offset + 1];
    uint32_t length = type == kIpv6Auth ? (units + 2) * 4 : (units + 1) * 8;
    return offset + length <= end ? length : 0;
}

// One step of the chain: from the header at offset (0: the fixed header),
// whose type is type, to the header behind it, whose type it then holds. False
// at 59 and where a header would pass end; an extension header reached must
// lie whole before end, any other header must have a byte there.
bool Step(const uint8_t* ip, uint32_t end, uint32_t* offset, uint8_t* type) {
    uint32_t next;
    uint8_t next_type;
    if (*offset == 0) {
        next = kIpv6HeaderLength;
        next_type = ip[6];
    } else {
        if (!IsExtension(*type)) return false;
        uint32_t length = ExtLength(ip, end, *offset, *type);
        if (length == 0) return false;
        next = *offset + length;
        next_type = ip[*offset];
    }
    *type = next_type;
    if (next_type == kIpv6NoNext || next >= end) return false;
    if (IsExtension(next_type) && ExtLength(ip, end, next, next_type) == 0) return false;
    *offset = next;
    return true;
}

// The offset of the upper-layer header and its type, or 0.
uint32_t UpperLayer(const uint8_t* ip, uint32_t end, uint8_t* type) {
    *type = kIpv6NoNext;
    if (end == 0) return 0;
    uint32_t offset = 0;
    while (Step(ip, end, &offset, type)) {
        if (!IsExtension(*type)) return offset;
    }
    return 0;
}

uint32_t ExtHeader(const uint8_t* ip, uint32_t end, uint8_t wanted) {
    if (end == 0) return 0;
    uint32_t offset = 0;
    uint8_t type = 0;
    while (Step(ip, end, &offset, &type) && IsExtension(type)) {
        if (type == wanted) return offset;
        if (type == kIpv6Fragment) return 0;
    }
    return 0;
}

const uint8_t* FindProtocol(const uint8_t* ip, uint32_t available, uint8_t protocol,
                            uint16_t* length) {
    uint8_t type = 0;
    const uint8_t* upper = Ipv6FindUpperLayer(ip, available, &type, length);
    if (upper != nullptr && type == protocol) return upper;
    *length = 0;
    return nullptr;
}

uint16_t AddFolded(uint32_t a, uint32_t b) {
    uint32_t sum = a + b;
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>((sum & 0xFFFF) + (sum >> 16));
}

// The message's checksum with its field at field taken as zero: the sums on
// either side of the field (both at even offsets, so the words line up).
uint16_t Checksum(const uint8_t* ip, uint32_t available, const uint8_t* message, uint16_t length,
                  uint32_t field, uint8_t protocol) {
    uint16_t sum = Ipv6PseudoHeaderSum(ip, available, length, protocol);
    sum = AddFolded(sum, OnesComplementSum(message, static_cast<uint16_t>(field)));
    sum = AddFolded(
        sum, OnesComplementSum(message + field + 2, static_cast<uint16_t>(length - field - 2)));
    uint16_t value = static_cast<uint16_t>(~sum);
    return value == 0 ? 0xFFFF : value;
}

// The message of that protocol, its summed length and checksum field; false
// when the packet carries another or the field does not fit.
bool Message(const uint8_t* ip, uint32_t available, uint8_t protocol, const uint8_t** message,
             uint16_t* length, uint32_t* field) {
    *message = FindProtocol(ip, available, protocol, length);
    if (*message == nullptr) return false;
    if (protocol == kIpv6Udp) {
        *field = kUdpChecksumOffset;
        if (*length < kUdpHeaderLength) return false;
        uint16_t udp = LoadBe16(*message + 4);
        if (udp < kUdpHeaderLength || udp > *length) return false;
        *length = udp;
        return true;
    }
    *field = protocol == kIpv6Tcp ? kTcpChecksumOffset : kIcmpChecksumOffset;
    return *length >= *field + 2;
}

uint16_t Calc(const uint8_t* ip, uint32_t available, uint8_t protocol) {
    const uint8_t* message;
    uint16_t length;
    uint32_t field;
    if (!Message(ip, available, protocol, &message, &length, &field)) return 0;
    return Checksum(ip, available, message, length, field, protocol);
}

bool Set(uint8_t* ip, uint32_t available, uint8_t protocol) {
    const uint8_t* message;
    uint16_t length;
    uint32_t field;
    if (!Message(ip, available, protocol, &message, &length, &field)) return false;
    uint16_t value = Checksum(ip, available, message, length, field, protocol);
    StoreBe16(ip + (message - ip) + field, value);
    return true;
}

bool Verify(const uint8_t* ip, uint32_t available, uint8_t protocol) {
    const uint8_t* message;
    uint16_t length;
    uint32_t field;
    if (!Message(ip, available, protocol, &message, &length, &field)) return false;
    return LoadBe16(message + field) == Checksum(ip, available, message, length, field, protocol);
}

// The options header's end: its own length, or 0 when that passes available.
uint32_t OptionsEnd(const uint8_t* header, uint32_t available) {
    if (header == nullptr || available < 2) return 0;
    uint32_t length = (uint32_t{header[1]} + 1) * 8;
    return length <= available ? length : 0;
}

bool IsPadding(uint8_t type) { return (type & 0xFE) == 0; }

// The size of the option at offset, or 0 when it starts at end or runs past.
uint32_t OptionSize(const uint8_t* header, uint32_t end, uint32_t offset) {
    if (offset >= end) return 0;
    if (header[offset] == 0) return 1;
    if (offset + 2 > end) return 0;
    uint32_t size = uint32_t{header[offset + 1]} + 2;
    return offset + size <= end ? size : 0;
}

// Walks every option: calls visit(offset, size) for each and returns true when
// they fill the header exactly, false at one that runs past its end.
template <class Visit>
bool WalkOptions(const uint8_t* header, uint32_t end, Visit visit) {
    if (end == 0) return false;
    uint32_t offset = kOptionsStart;
    while (offset < end) {
        uint32_t size = OptionSize(header, end, offset);
        if (size == 0) return false;
        if (!visit(offset, size)) return true;
        offset += size;
    }
    return true;
}

// Pad1 for one byte, PadN for more, nothing for none.
void Pad(uint8_t* at, uint32_t size) {
    if (size == 0) return;
    if (size == 1) {
        at[0] = 0;
        return;
    }
    at[0] = 1;
    at[1] = static_cast<uint8_t>(size - 2);
    memset(at + 2, 0, size - 2);
}

uint32_t CopyInvoking(uint8_t* message, uint32_t available, uint32_t offset, const uint8_t* packet,
                      uint32_t count) {
    if (message == nullptr || packet == nullptr || available <= offset) return 0;
    uint32_t most = kMinimumMtuBody - offset;
    if (count > most) count = most;
    if (count > available - offset) count = available - offset;
    memmove(message + offset, packet, count);
    return count;
}

}  // namespace

const uint8_t* Ipv6NextHeader(const uint8_t* ip, uint32_t available, uint8_t* type,
                              const uint8_t* current) {
    uint32_t end = PacketEnd(ip, available);
    if (end == 0) return nullptr;
    uint32_t offset = 0;
    if (current != nullptr) {
        if (current < ip + kIpv6HeaderLength || current >= ip + end) return nullptr;
        offset = static_cast<uint32_t>(current - ip);
    }
    uint8_t reached = *type;
    bool found = Step(ip, end, &offset, &reached);
    *type = reached;
    return found ? ip + offset : nullptr;
}

const uint8_t* Ipv6FindUpperLayer(const uint8_t* ip, uint32_t available, uint8_t* type,
                                  uint16_t* length) {
    uint32_t end = PacketEnd(ip, available);
    uint32_t offset = UpperLayer(ip, end, type);
    if (offset == 0) {
        *length = 0;
        return nullptr;
    }
    // end is at most 40 + 65535 and offset at least 40.
    *length = static_cast<uint16_t>(end - offset);
    return ip + offset;
}

const uint8_t* Ipv6FindTcp(const uint8_t* ip, uint32_t available, uint16_t* length) {
    return FindProtocol(ip, available, kIpv6Tcp, length);
}

const uint8_t* Ipv6FindUdp(const uint8_t* ip, uint32_t available, uint16_t* length) {
    return FindProtocol(ip, available, kIpv6Udp, length);
}

const uint8_t* Ipv6FindIcmp(const uint8_t* ip, uint32_t available, uint16_t* length) {
    return FindProtocol(ip, available, kIpv6Icmp, length);
}

const uint8_t* Ipv6NextExtHeader(const uint8_t* ip, uint32_t available, const uint8_t* current) {
    uint32_t end = PacketEnd(ip, available);
    if (end == 0) return nullptr;
    // The type of current is known only from the chain that leads to it.
    uint32_t offset = 0;
    uint8_t type = 0;
    while (current != nullptr && ip + offset != current) {
        if (!Step(ip, end, &offset, &type) || !IsExtension(type)) return nullptr;
    }
    if (!Step(ip, end, &offset, &type) || !IsExtension(type)) return nullptr;
    return ip + offset;
}

const uint8_t* Ipv6FindExtHeader(const uint8_t* ip, uint32_t available, uint8_t type) {
    uint32_t offset = ExtHeader(ip, PacketEnd(ip, available), type);
    return offset == 0 ? nullptr : ip + offset;
}

bool Ipv6IsFragment(const uint8_t* ip, uint32_t available) {
    return Ipv6FindExtHeader(ip, available, kIpv6Fragment) != nullptr;
}

const uint8_t* Ipv6FragmentablePart(const uint8_t* ip, uint32_t available, uint32_t* length) {
    *length = 0;
    uint32_t end = PacketEnd(ip, available);
    if (end == 0) return nullptr;
    uint32_t start = kIpv6HeaderLength;
    uint32_t behind = ExtHeader(ip, end, kIpv6Routing);
    uint8_t type = kIpv6Routing;
    if (behind == 0) {
        behind = ExtHeader(ip, end, kIpv6HopByHop);
        type = kIpv6HopByHop;
    }
    if (behind != 0) start = behind + ExtLength(ip, end, behind, type);
    if (start >= end) return nullptr;
    *length = end - start;
    return ip + start;
}

const uint8_t* Ipv6UnfragmentablePart(const uint8_t* ip, uint32_t available, uint32_t* length) {
    uint32_t end = PacketEnd(ip, available);
    if (end == 0) {
        *length = 0;
        return nullptr;
    }
    uint32_t fragmentable = 0;
    Ipv6FragmentablePart(ip, available, &fragmentable);
    *length = end - fragmentable;
    return ip;
}

uint16_t Ipv6TcpCalcChecksum(const uint8_t* ip, uint32_t available) {
    return Calc(ip, available, kIpv6Tcp);
}

uint16_t Ipv6UdpCalcChecksum(const uint8_t* ip, uint32_t available) {
    return Calc(ip, available, kIpv6Udp);
}

uint16_t Ipv6IcmpCalcChecksum(const uint8_t* ip, uint32_t available) {
    return Calc(ip, available, kIpv6Icmp);
}

bool Ipv6TcpSetChecksum(uint8_t* ip, uint32_t available) { return Set(ip, available, kIpv6Tcp); }

bool Ipv6UdpSetChecksum(uint8_t* ip, uint32_t available) { return Set(ip, available, kIpv6Udp); }

bool Ipv6IcmpSetChecksum(uint8_t* ip, uint32_t available) { return Set(ip, available, kIpv6Icmp); }

bool Ipv6TcpVerifyChecksum(const uint8_t* ip, uint32_t available) {
    return Verify(ip, available, kIpv6Tcp);
}

bool Ipv6UdpVerifyChecksum(const uint8_t* ip, uint32_t available) {
    return Verify(ip, available, kIpv6Udp);
}

bool Ipv6IcmpVerifyChecksum(const uint8_t* ip, uint32_t available) {
    return Verify(ip, available, kIpv6Icmp);
}

uint16_t Ipv6PseudoHeaderSum(const uint8_t* ip, uint32_t available, uint32_t length,
                             uint8_t protocol) {
    if (ip == nullptr || available < kIpv6HeaderLength) return 0;
    uint16_t sum = OnesComplementSum(ip + 8, 32);
    sum = AddFolded(sum, length >> 16);
    sum = AddFolded(sum, length & 0xFFFF);
    return AddFolded(sum, protocol);
}

const uint8_t* Ipv6NextOption(const uint8_t* header, uint32_t available, const uint8_t* current) {
    uint32_t end = OptionsEnd(header, available);
    if (end == 0) return nullptr;
    uint32_t offset = kOptionsStart;
    if (current != nullptr) {
        if (current < header + kOptionsStart || current >= header + end) return nullptr;
        uint32_t at = static_cast<uint32_t>(current - header);
        uint32_t size = OptionSize(header, end, at);
        if (size == 0) return nullptr;
        offset = at + size;
    }
    return OptionSize(header, end, offset) == 0 ? nullptr : header + offset;
}

const uint8_t* Ipv6FindOption(const uint8_t* header, uint32_t available, uint8_t type) {
    const uint8_t* found = nullptr;
    WalkOptions(header, OptionsEnd(header, available), [&](uint32_t offset, uint32_t) {
        if (header[offset] != type) return true;
        found = header + offset;
        return false;
    });
    return found;
}

bool Ipv6OptionsAllPadding(const uint8_t* header, uint32_t available) {
    bool padding = true;
    bool whole = WalkOptions(header, OptionsEnd(header, available), [&](uint32_t offset, uint32_t) {
        padding = IsPadding(header[offset]);
        return padding;
    });
    return whole && padding;
}

uint32_t Ipv6OptionSetData(uint8_t* option, uint32_t available, const uint8_t* data,
                           uint8_t count) {
    if (option == nullptr || data == nullptr || available < 2 || IsPadding(option[0])) return 0;
    uint32_t room = option[1];
    if (room + 2 > available) return 0;
    uint32_t copied = count < room ? count : room;
    memmove(option + 2, data, copied);
    return copied;
}

uint8_t* Ipv6AddOption(uint8_t* header, uint32_t available, uint8_t optionLength, uint8_t alignX,
                       uint8_t alignY) {
    if (alignX == 0 || optionLength < 2) return nullptr;
    uint32_t start = kOptionsStart;
    bool whole =
        WalkOptions(header, OptionsEnd(header, available), [&](uint32_t offset, uint32_t size) {
            if (!IsPadding(header[offset])) start = offset + size;
            return true;
        });
    if (!whole) return nullptr;
    uint32_t base = start / alignX * alignX;
    uint32_t offset = start - base > alignY ? base + alignX + alignY : base + alignY;
    uint32_t option_end = offset + optionLength;
    uint32_t rounded = (option_end + 7) / 8 * 8;
    uint32_t room = available < kIpv6MaxOptionsHeader ? available : kIpv6MaxOptionsHeader;
    if (rounded > room) return nullptr;
    Pad(header + start, offset - start);
    Pad(header + offset, optionLength);
    Pad(header + option_end, rounded - option_end);
    header[1] = static_cast<uint8_t>(rounded / 8 - 1);
    return header + offset;
}

uint8_t* Ipv6AddOptionCopy(uint8_t* header, uint32_t available, const uint8_t* source,
                           uint32_t sourceAvailable, uint8_t alignX, uint8_t alignY) {
    if (source == nullptr || sourceAvailable < 2) return nullptr;
    uint32_t size = uint32_t{source[1]} + 2;
    if (size > sourceAvailable || size > 255) return nullptr;
    // Adding may overwrite a source inside the header.
    uint8_t copy[255];
    memcpy(copy, source, size);
    uint8_t* option = Ipv6AddOption(header, available, static_cast<uint8_t>(size), alignX, alignY);
    if (option == nullptr) return nullptr;
    memcpy(option, copy, size);
    return option;
}

bool Ipv6InitOptionsHeader(uint8_t* header, uint32_t available) {
    if (header == nullptr || available < 8) return false;
    header[0] = kIpv6NoNext;
    memset(header + 1, 0, 7);
    return true;
}

uint32_t Icmpv6CopyInvokingPacket(uint8_t* message, uint32_t available, const uint8_t* packet,
                                  uint32_t count) {
    return CopyInvoking(message, available, 8, packet, count);
}

uint32_t Icmpv6CopyInvokingPacketAt4(uint8_t* message, uint32_t available, const uint8_t* packet,
                                     uint32_t count) {
    return CopyInvoking(message, available, 4, packet, count);
}
