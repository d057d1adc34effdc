// The Internet checksum (RFC 1071) and the checksums of IPv4 headers and of the
// TCP, UDP, ICMP and VRRP messages they carry; a 32-bit additive checksum.
//
// The packet functions take a pointer to the first byte of an IPv4 header in a
// writable buffer and read every length they need from the header: the header
// length (IHL x 4) and the total length, whose difference is the length of the
// upper-layer message. Where a pseudo-header is needed it is written in place
// over header bytes 8-19 (TTL := 0, header checksum := message length; the
// protocol and both addresses stay), summed, and the bytes restored before the
// function returns, so no copy of the packet is made. Nobody else may read the
// packet while one of these runs.
//
// Bytes read from the network cannot be trusted, so a header shorter than 20
// bytes, a total length below the header length, or a message too short to
// hold its own checksum field makes a calculation give 0 and store nothing and
// a verification give false. Within those bounds the buffer must hold the
// whole datagram (total length bytes); the caller checks that against what it
// received.
//
// Calculations give 0xFFFF for a computed 0, so that a UDP sender never
// announces "no checksum" by accident.
#pragma once

#include <cstdint>

// The folded ones'-complement sum of the data read as big-endian 16-bit words
// (an odd last byte as the high byte of a final word); not inverted.
uint16_t OnesComplementSum(const void* data, uint16_t length);

// Zeroes bytes 10-11, sums the header, stores the complement (0 stays 0) and
// returns the sum, not the stored value.
uint16_t Ipv4SetHeaderChecksum(uint8_t* ip);
// The value that belongs in bytes 10-11; the header is not changed.
uint16_t Ipv4CalcHeaderChecksum(const uint8_t* ip);
// The header sums to 0xFFFF with its checksum field in place.
bool Ipv4VerifyHeaderChecksum(const uint8_t* ip);

// TCP: checksum at message bytes 16-17, over the pseudo-header and the whole
// IPv4 payload.
uint16_t TcpCalcChecksum(uint8_t* ip);
uint16_t TcpSetChecksum(uint8_t* ip);
bool TcpVerifyChecksum(uint8_t* ip);

// UDP: checksum at message bytes 6-7, over the pseudo-header and the UDP
// length (bytes 4-5). A calculation gives 0 (the setter stores 0, "no
// checksum") when the UDP length differs from the IPv4 payload length. A
// verification fails for a UDP length below 8 or beyond the payload, accepts a
// zero checksum field without summing, and ignores bytes behind the datagram.
uint16_t UdpCalcChecksum(uint8_t* ip);
uint16_t UdpSetChecksum(uint8_t* ip);
bool UdpVerifyChecksum(uint8_t* ip);
// 1 when the UDP length equals the IPv4 payload length, 2 when it is at least 8
// and shorter, 0 otherwise.
int UdpCheckLength(const uint8_t* ip);

// ICMP: checksum at message bytes 2-3 over the IPv4 payload, no pseudo-header.
uint16_t IcmpCalcChecksum(uint8_t* ip);
uint16_t IcmpSetChecksum(uint8_t* ip);
// The whole IPv4 payload sums to 0xFFFF (how ICMP messages are verified).
bool Ipv4PayloadChecksumOk(const uint8_t* ip);

// VRRP version 2: checksum at bytes 6-7 over exactly 20 message bytes, no
// pseudo-header. Another length is logged at trace level 0 and gives 0, which
// the setter stores.
uint16_t VrrpV2CalcChecksum(uint8_t* ip);
uint16_t VrrpV2SetChecksum(uint8_t* ip);
bool VrrpV2VerifyChecksum(const uint8_t* ip);

// VRRP version 3: checksum at bytes 6-7 over the pseudo-header (length 12) and
// exactly 12 message bytes; another length is logged at trace level 0 and
// gives 0 or false.
uint16_t VrrpV3CalcChecksum(uint8_t* ip);
uint16_t VrrpV3SetChecksum(uint8_t* ip);
bool VrrpV3VerifyChecksum(uint8_t* ip);

// Adds the first length / 4 big-endian 32-bit words modulo 2^32 and, when asked,
// stores the sum big-endian at offset length (the buffer has room for it; the
// key records keep length a multiple of 4). Returns the sum; a null buffer or
// negative length sums nothing and stores nothing.
uint32_t Sum32Append(uint8_t* buffer, int length, bool append);
// The word at offset length equals the sum of the words before it.
bool Sum32Verify(const uint8_t* buffer, int length);
