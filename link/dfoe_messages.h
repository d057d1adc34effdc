// The DFOE messages: their link framing, types, fixed sizes and the pieces
// both ends build and read. All multi-byte fields are big-endian.
//
// Framing: every DFOE message follows a six-byte link header of a kind the
// link layer never sends: the address word (0x8000 OR the HDLC address for
// unicast, 0xFFFD for the rx-only multicast), then the marker 0x7FDC0000.
// The message proper starts with its type byte:
//   0 Solicit, 1 SolicitAck: type, local map version, peer map version,
//       options version (13 bytes);
//   3 FeaturesList: type, map version, list index u16, list count u16, then
//       category groups {category u16, n u16, n x (module u16, version u16)};
//   4 FeaturesRsp: type, local map version, peer map version, then one bit
//       per feature of the peer map in key order, most significant first;
//   5 options segment: type, options version, then a segment of the
//       assembler (8-byte header, up to 1481 payload bytes);
//   6 rx-only: type, the addressed remote's device id, then 5-byte records
//       {option type 0, base u16, bitmap u16}.
#pragma once

#include <cstdint>
#include <vector>

#include "link/features_map.h"

class MemberSet;

namespace Morvane::Dfoe {

inline constexpr uint32_t kMarker = 0x7FDC0000u;
inline constexpr uint32_t kLinkHeaderSize = 6;
inline constexpr uint16_t kUnicastBit = 0x8000;
inline constexpr uint16_t kMulticastAddress = 0xFFFD;
// The flag word's bit of a link control message.
inline constexpr uint32_t kLinkControlFlag = 0x20000000u;
// The service-level word of control traffic.
inline constexpr uint32_t kControlServiceLevel = 188;
inline constexpr uint32_t kHeadroom = 128;

enum Type : uint8_t {
    kSolicit = 0,
    kSolicitAck = 1,
    kFeaturesList = 3,
    kFeaturesRsp = 4,
    kOptionsSegment = 5,
    kRxOnly = 6,
};

inline constexpr uint32_t kSolicitSize = 13;
inline constexpr uint32_t kFeaturesListHeaderSize = 9;
inline constexpr uint32_t kFeaturesRspHeaderSize = 9;
inline constexpr uint32_t kOptionsHeaderSize = 5;
inline constexpr uint32_t kRxOnlyHeaderSize = 5;
inline constexpr uint32_t kRxOnlyRecordSize = 5;
inline constexpr uint32_t kGroupHeaderSize = 4;
inline constexpr uint32_t kEntrySize = 4;

// The options assembler on both ends.
inline constexpr int32_t kSegmentSlots = 64;
inline constexpr int32_t kSegmentPayload = 1481;
inline constexpr uint32_t kMaxOptionsEncoded = 64u * 1481u;  // 94784

// A list body takes no entry once it passed this, and no new category group
// once it passed kListGroupLimit: so it never passes 1485 bytes.
inline constexpr uint32_t kListEntryLimit = 1481;
inline constexpr uint32_t kListGroupLimit = 1477;
// The whole FeaturesRsp at most: 1491 bitmap bytes, 11928 features.
inline constexpr uint32_t kMaxFeaturesRsp = 1500;

// Frames of at least seven bytes whose bytes 2-5 hold the marker.
bool IsDfoeFrame(const uint8_t* data, uint32_t length);

struct SolicitFields {
    uint8_t m_type = 0;
    uint32_t m_local = 0;
    uint32_t m_peer = 0;
    uint32_t m_options = 0;
};
void WriteSolicit(uint8_t out[kSolicitSize], const SolicitFields& fields);
// False for fewer than 13 bytes.
bool ReadSolicit(const uint8_t* data, uint32_t length, SolicitFields* fields);

// The FeaturesList bodies of a map: its features in key order but the
// DISABLED ones, cut as above; an empty map gives one body of four zero bytes.
// Each category header and feature entry written is traced at level 12 on
// the channel, when one is given.
std::vector<std::vector<uint8_t>> BuildFeaturesListBodies(const FeaturesMap::Entries& features,
                                                          MemberSet* trace = nullptr);

// The rx-only message with one multicast record: base and bitmap keep their
// low 16 bits.
std::vector<uint8_t> BuildRxOnlyMessage(uint32_t did, uint32_t base, uint32_t bitmap);

}  // namespace Morvane::Dfoe
