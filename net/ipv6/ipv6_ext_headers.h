// The IPv6 extension-header chain (RFC 2460), its hop-by-hop and destination
// options, the TCP, UDP and ICMPv6 checksums over the IPv6 pseudo-header, and
// the invoking-packet copy of ICMPv6 error bodies. Stateless.
//
// Every function takes, beside each pointer, the number of bytes present
// there. A packet ends at the smaller of those bytes and 40 + its payload
// length; a packet shorter than its 40-byte fixed header has no chain. An
// extension header, option or UDP length that passes the end gives null, false
// or 0, so bytes from the network can never make a walk leave the buffer. Each
// step of a walk moves at least 8 bytes, so none runs for ever.
//
// Extension-header lengths: (byte 1 + 1) x 8 for hop-by-hop (0), routing (43),
// fragment (44) and destination options (60); (byte 1 + 2) x 4 for the
// authentication header (51, RFC 4302). 59 ends the chain; any other value is
// an upper-layer protocol (6 TCP, 17 UDP, 58 ICMPv6 are handled here).
//
// Options headers are up to 2048 bytes long (length byte 255) and their
// offsets are held wide.
#pragma once

#include <cstdint>

constexpr uint8_t kIpv6HopByHop = 0;
constexpr uint8_t kIpv6Tcp = 6;
constexpr uint8_t kIpv6Udp = 17;
constexpr uint8_t kIpv6Routing = 43;
constexpr uint8_t kIpv6Fragment = 44;
constexpr uint8_t kIpv6Auth = 51;
constexpr uint8_t kIpv6Icmp = 58;
constexpr uint8_t kIpv6NoNext = 59;
constexpr uint8_t kIpv6DestOptions = 60;

constexpr uint32_t kIpv6HeaderLength = 40;
constexpr uint32_t kIpv6MaxOptionsHeader = 2048;

// Chain walking.

// With no current header: reports the fixed header's next-header value in
// type and returns ip + 40. With a current extension header, whose type the
// caller gives in type (what the call that found it reported): reports its
// next-header byte and returns the header behind it. Null for 59, for a
// current header that is no extension header or passes the end, and for a
// header behind that starts at the end or, being an extension header, passes
// it.
const uint8_t* Ipv6NextHeader(const uint8_t* ip, uint32_t available, uint8_t* type,
                              const uint8_t* current);
// Follows the chain to the first header that is no extension header: its
// pointer, type, and length = the bytes from it to the end of the packet.
// Null and length 0 when the chain ends with 59 or a header passes the end.
const uint8_t* Ipv6FindUpperLayer(const uint8_t* ip, uint32_t available, uint8_t* type,
                                  uint16_t* length);
// Ipv6FindUpperLayer for one protocol; null and length 0 for any other.
const uint8_t* Ipv6FindTcp(const uint8_t* ip, uint32_t available, uint16_t* length);
const uint8_t* Ipv6FindUdp(const uint8_t* ip, uint32_t available, uint16_t* length);
const uint8_t* Ipv6FindIcmp(const uint8_t* ip, uint32_t available, uint16_t* length);
// The extension header behind current (null: behind the fixed header), null
// when the header behind is none or current is not on the chain.
const uint8_t* Ipv6NextExtHeader(const uint8_t* ip, uint32_t available, const uint8_t* current);
// The first extension header of that type. The search stops at a fragment
// header: what follows one is not looked at.
const uint8_t* Ipv6FindExtHeader(const uint8_t* ip, uint32_t available, uint8_t type);
bool Ipv6IsFragment(const uint8_t* ip, uint32_t available);
// What lies behind the routing header, else behind the hop-by-hop header, else
// behind the fixed header; length counts from there to the end. Null and
// length 0 when nothing lies there.
const uint8_t* Ipv6FragmentablePart(const uint8_t* ip, uint32_t available, uint32_t* length);
// ip, with length the bytes before the fragmentable part; null and length 0
// without a fixed header.
const uint8_t* Ipv6UnfragmentablePart(const uint8_t* ip, uint32_t available, uint32_t* length);

// Checksums (RFC 2460 section 8.1): the complement of the sum over the
// pseudo-header and the message with its checksum field taken as zero, 0xFFFF
// for a computed 0. TCP and ICMPv6 sum the upper-layer length, UDP its length
// field. 0 when the packet carries another protocol or the message is too
// short for its checksum field (UDP: a length field below 8 or past the end).
// The packet is only read.
uint16_t Ipv6TcpCalcChecksum(const uint8_t* ip, uint32_t available);
uint16_t Ipv6UdpCalcChecksum(const uint8_t* ip, uint32_t available);
uint16_t Ipv6IcmpCalcChecksum(const uint8_t* ip, uint32_t available);
// Store the calculated value; false, and the packet unchanged, where the
// calculation gives 0.
bool Ipv6TcpSetChecksum(uint8_t* ip, uint32_t available);
bool Ipv6UdpSetChecksum(uint8_t* ip, uint32_t available);
bool Ipv6IcmpSetChecksum(uint8_t* ip, uint32_t available);
// The stored field equals the calculated value.
bool Ipv6TcpVerifyChecksum(const uint8_t* ip, uint32_t available);
bool Ipv6UdpVerifyChecksum(const uint8_t* ip, uint32_t available);
bool Ipv6IcmpVerifyChecksum(const uint8_t* ip, uint32_t available);
// The folded sum of source, destination, length (32 bits) and protocol; 0
// without the 40 header bytes.
uint16_t Ipv6PseudoHeaderSum(const uint8_t* ip, uint32_t available, uint32_t length,
                             uint8_t protocol);

// Options of a hop-by-hop or destination-options header (RFC 2460 section
// 4.2): byte 0 next header, byte 1 length in 8-byte units beyond the first 8,
// options from offset 2. Pad1 (type 0) is one byte, every other option type,
// length, data. Types 0 and 1 (PadN) are padding. A header whose length
// passes the bytes available has no options.

// The first option (current null) or the one behind current; null when it
// starts at the header's end or runs past it.
const uint8_t* Ipv6NextOption(const uint8_t* header, uint32_t available, const uint8_t* current);
const uint8_t* Ipv6FindOption(const uint8_t* header, uint32_t available, uint8_t type);
// Every option is padding (also when there are none) and they fill the header
// exactly.
bool Ipv6OptionsAllPadding(const uint8_t* header, uint32_t available);
// Copies min(count, the option's data length) bytes into its data and returns
// how many; 0 for a padding option, null data or an option passing available.
uint32_t Ipv6OptionSetData(uint8_t* option, uint32_t available, const uint8_t* data, uint8_t count);
// Appends an option of optionLength bytes (type and length included) at the
// first offset behind the last non-padding option with offset = alignX x n +
// alignY, as a PadN placeholder with zero data for the caller to fill; pads the
// gap before it and the header's end to a multiple of 8 and sets the length
// byte. Null, and the header unchanged, when alignX is 0, optionLength is
// below 2, the header does not walk, or the new header would pass available
// or 2048 bytes.
uint8_t* Ipv6AddOption(uint8_t* header, uint32_t available, uint8_t optionLength, uint8_t alignX,
                       uint8_t alignY);
// Ipv6AddOption with the size of the source option, whose type, length and
// data are then copied; null for a null source, one passing sourceAvailable,
// or a failed add. The source may lie in the header itself.
uint8_t* Ipv6AddOptionCopy(uint8_t* header, uint32_t available, const uint8_t* source,
                           uint32_t sourceAvailable, uint8_t alignX, uint8_t alignY);
// An empty 8-byte header: next header 59, length 0, six Pad1; false when
// fewer than 8 bytes are available.
bool Ipv6InitOptionsHeader(uint8_t* header, uint32_t available);

// ICMPv6 error bodies: copy at most as much of the invoking packet as keeps
// the message within the minimum IPv6 MTU (1280 with the 40-byte header):
// 1232 bytes to offset 8, or 1236 to offset 4, and no more than the message
// has room for. Return the number copied.
uint32_t Icmpv6CopyInvokingPacket(uint8_t* message, uint32_t available, const uint8_t* packet,
                                  uint32_t count);
uint32_t Icmpv6CopyInvokingPacketAt4(uint8_t* message, uint32_t available, const uint8_t* packet,
                                     uint32_t count);

// The walks on a writable packet give writable pointers.
inline uint8_t* Ipv6NextHeader(uint8_t* ip, uint32_t available, uint8_t* type, uint8_t* current) {
    return const_cast<uint8_t*>(
        Ipv6NextHeader(static_cast<const uint8_t*>(ip), available, type, current));
}
inline uint8_t* Ipv6FindUpperLayer(uint8_t* ip, uint32_t available, uint8_t* type,
                                   uint16_t* length) {
    return const_cast<uint8_t*>(
        Ipv6FindUpperLayer(static_cast<const uint8_t*>(ip), available, type, length));
}
inline uint8_t* Ipv6FindTcp(uint8_t* ip, uint32_t available, uint16_t* length) {
    return const_cast<uint8_t*>(Ipv6FindTcp(static_cast<const uint8_t*>(ip), available, length));
}
inline uint8_t* Ipv6FindUdp(uint8_t* ip, uint32_t available, uint16_t* length) {
    return const_cast<uint8_t*>(Ipv6FindUdp(static_cast<const uint8_t*>(ip), available, length));
}
inline uint8_t* Ipv6FindIcmp(uint8_t* ip, uint32_t available, uint16_t* length) {
    return const_cast<uint8_t*>(Ipv6FindIcmp(static_cast<const uint8_t*>(ip), available, length));
}
inline uint8_t* Ipv6NextExtHeader(uint8_t* ip, uint32_t available, uint8_t* current) {
    return const_cast<uint8_t*>(
        Ipv6NextExtHeader(static_cast<const uint8_t*>(ip), available, current));
}
inline uint8_t* Ipv6FindExtHeader(uint8_t* ip, uint32_t available, uint8_t type) {
    return const_cast<uint8_t*>(
        Ipv6FindExtHeader(static_cast<const uint8_t*>(ip), available, type));
}
inline uint8_t* Ipv6FragmentablePart(uint8_t* ip, uint32_t available, uint32_t* length) {
    return const_cast<uint8_t*>(
        Ipv6FragmentablePart(static_cast<const uint8_t*>(ip), available, length));
}
inline uint8_t* Ipv6NextOption(uint8_t* header, uint32_t available, uint8_t* current) {
    return const_cast<uint8_t*>(
        Ipv6NextOption(static_cast<const uint8_t*>(header), available, current));
}
inline uint8_t* Ipv6FindOption(uint8_t* header, uint32_t available, uint8_t type) {
    return const_cast<uint8_t*>(
        Ipv6FindOption(static_cast<const uint8_t*>(header), available, type));
}
