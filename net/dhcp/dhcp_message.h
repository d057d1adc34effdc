// The DHCP message as the server and relay see it: the stack frame around it,
// the fixed BOOTP fields, the options with their walk (GetOption) and their
// append (AddOption), the message type names, the client key of the lease
// table and the shared debug level of the DHCP traces.
//
// A frame inside the stack is the 16-bit VLAN word, the EtherType 0x0800, the
// IPv4 header (IHL x 4 bytes), the 8-byte UDP header and the DHCP message. All
// multi-byte fields are big-endian. Every function here reads only the bytes
// it is told the message has; a message being built is always 548 bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/core/ip_addr.h"

namespace Morvane {

// Offsets inside the DHCP message.
inline constexpr uint32_t kDhcpOp = 0;
inline constexpr uint32_t kDhcpHtype = 1;
inline constexpr uint32_t kDhcpHlen = 2;
inline constexpr uint32_t kDhcpHops = 3;
inline constexpr uint32_t kDhcpXid = 4;
inline constexpr uint32_t kDhcpSecs = 8;
inline constexpr uint32_t kDhcpFlags = 10;  // bit 15, the top bit of this byte: broadcast
inline constexpr uint32_t kDhcpCiaddr = 12;
inline constexpr uint32_t kDhcpYiaddr = 16;
inline constexpr uint32_t kDhcpSiaddr = 20;
inline constexpr uint32_t kDhcpGiaddr = 24;
inline constexpr uint32_t kDhcpChaddr = 28;
inline constexpr uint32_t kDhcpSname = 44;
inline constexpr uint32_t kDhcpFile = 108;
inline constexpr uint32_t kDhcpCookie = 236;
inline constexpr uint32_t kDhcpOptions = 240;
inline constexpr uint32_t kDhcpChaddrSize = 16;
inline constexpr uint32_t kDhcpSnameSize = 64;
inline constexpr uint32_t kDhcpFileSize = 128;
// The size of every message the server builds, and of its queued copies.
inline constexpr uint32_t kDhcpMessageSize = 548;
inline constexpr uint8_t kDhcpMagicCookie[4] = {99, 130, 83, 99};
inline constexpr uint8_t kDhcpBroadcastFlag = 0x80;

// The stack frame of a reply: prefix, a 20-byte IPv4 header, the UDP header.
inline constexpr uint32_t kDhcpFramePrefix = 4;
inline constexpr uint32_t kDhcpReplyHeaders = kDhcpFramePrefix + 20 + 8;
inline constexpr uint16_t kDhcpServerPort = 67;
inline constexpr uint16_t kDhcpClientPort = 68;

enum DhcpOptionCode : uint8_t {
    kDhcpOptPad = 0,
    kDhcpOptSubnetMask = 1,
    kDhcpOptRouter = 3,
    kDhcpOptDnsServers = 6,
    kDhcpOptRequestedAddress = 50,
    kDhcpOptLeaseTime = 51,
    kDhcpOptMessageType = 53,
    kDhcpOptServerId = 54,
    kDhcpOptParameterList = 55,
    kDhcpOptTftpServerName = 66,
    kDhcpOptTftpServerAddress = 150,
    kDhcpOptEnd = 255,
};

enum DhcpMessageType : uint8_t {
    kDhcpDiscover = 1,
    kDhcpOffer = 2,
    kDhcpRequest = 3,
    kDhcpDecline = 4,
    kDhcpAck = 5,
    kDhcpNak = 6,
    kDhcpRelease = 7,
    kDhcpInform = 8,
};

// The name of types 1 to 7 in traces ("DISCOVER" ... "RELEASE"); "UNKNOWN" for
// any other value, so that no caller indexes past the table.
const char* DhcpMessageTypeName(int type);

// The data of the first option with that code among the options of the
// message's first length bytes, its length byte just before it; null when the
// walk meets the end marker or the end of the message first, when the option
// (its length byte included) does not end within the message, and for a code
// above 255. Pads (0) are skipped; no byte at or past length is read.
const uint8_t* GetOption(const uint8_t* message, int code, uint32_t length);

// Appends one option to a 548-byte message being built, whose options end
// with the end marker, and writes the end marker behind it. Code 255 writes
// only the marker, code 0 a pad and the marker. Refused (false, the message
// unchanged) for a code or length outside 0-255, a message whose end marker
// is not found within its 308 option bytes, and an option that would not fit
// there together with the new end marker.
bool AddOption(uint8_t* message, int code, int length, const void* data);

// The lease table's key of a client: the 16 bytes of a hardware address.
struct DhcpHwAddr {
    uint8_t m_bytes[kDhcpChaddrSize] = {};

    bool operator<(const DhcpHwAddr& other) const {
        return std::memcmp(m_bytes, other.m_bytes, sizeof m_bytes) < 0;
    }
    bool operator==(const DhcpHwAddr& other) const {
        return std::memcmp(m_bytes, other.m_bytes, sizeof m_bytes) == 0;
    }
};

// The MAC address padded with ten zero bytes: how every lease is stored.
DhcpHwAddr DhcpHwAddrOfMac(const uint8_t mac[6]);
// The key of the client that sent the message: the first six chaddr bytes and
// ten zeros. Leases are stored under this key, so every look-up by a message
// (DISCOVER, REQUEST, RELEASE, the queue's duplicate test) must use it too:
// clients that fill the other ten bytes would otherwise never find their lease.
inline DhcpHwAddr DhcpClientKey(const uint8_t* message) {
    return DhcpHwAddrOfMac(message + kDhcpChaddr);
}

// The address stored at that offset of a message.
inline IpAddr DhcpReadAddr(const uint8_t* at) {
    IpAddr address;
    std::memcpy(address.m_bytes, at, 4);
    return address;
}
inline void DhcpWriteAddr(uint8_t* at, IpAddr address) { std::memcpy(at, address.m_bytes, 4); }

// The level of the DHCP traces, shared by every server and the front layer; -1
// (the start) prints none, the console sets it.
extern int32_t DhcpDebugLevel;
// Prints through ConsolePrintf when DhcpDebugLevel is at least level.
void DhcpTrace(int32_t level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Morvane
