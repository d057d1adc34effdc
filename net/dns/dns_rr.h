// ExtractRR: the DNS proxy's parser of one question or resource record.
//
// A record is read in place inside its message (RFC 1035 section 4.1): the
// name, with compression pointers that may point anywhere behind the 12-byte
// header, then type and class, and for a resource record TTL, data length and
// data. Every byte read lies inside [message, record + remaining): a label, a
// pointer, a field or record data that would run past that end refuses the
// record, as does a name text or PTR text over 255 characters.
//
// The name's text is each label followed by '.' ("." for the root name); it
// is the key of the pending forwards and of the cache, compared byte for byte.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class MemberSet;

namespace Morvane {

// Longest name text and PTR text the parser gives.
inline constexpr uint32_t kDnsTextMax = 255;
// Room a caller gives the PTR text: the longest text and its terminator.
inline constexpr uint32_t kDnsPtrTextSize = kDnsTextMax + 1;
// Pointers followed in one name before it is refused.
inline constexpr int kDnsMaxPointers = 64;
// Bytes of the message header, where no name pointer may point.
inline constexpr uint32_t kDnsHeaderBytes = 12;

inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr uint16_t kDnsTypePtr = 12;
inline constexpr uint16_t kDnsTypeAxfr = 252;
inline constexpr uint16_t kDnsClassIn = 1;

// Parses the record at `record`, `remaining` bytes before the end of the
// message that starts at `message`. Returns the bytes the record occupies
// there (the name up to its first pointer or its terminating zero, 4 for
// type and class, and for a resource record 6 and the data), or -1 with a
// level-3 line on `trace` (null: no trace). name, rrClass and rrType are
// always filled on success; ttl when not null and the record is not a
// question. With both address and ptrText given, address (first byte most
// significant) is set from a type-A record's four data bytes and ptrText
// (kDnsPtrTextSize bytes) from a PTR record's data, else both read empty.
int ExtractRR(MemberSet* trace, const uint8_t* record, int remaining, const uint8_t* message,
              string& name, uint16_t* rrClass, uint16_t* rrType, uint32_t* ttl, uint32_t* address,
              bool questionOnly, char* ptrText);

}  // namespace Morvane
