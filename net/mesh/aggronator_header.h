// Morvane::AggronatorHeader: the 4-byte header in front of every packet of an
// aggregated mesh IP buffer, and the zero padding a sender puts behind one.
//
// An aggregated buffer is a run of elements, each a header word (big-endian:
// bits 31-30 the padding behind the packet, 0 to 3 bytes; bits 29-0 the packet
// length), the packet and its padding. The accessors read the word in place.
#pragma once

#include <cstdint>

class MssgBuf;

namespace Morvane {

class AggronatorHeader {
  public:
    static constexpr uint32_t kSize = 4;
    static constexpr uint32_t kMaxLength = 0x3FFFFFFF;

    virtual ~AggronatorHeader();

    // Both read the kSize bytes at header.
    static uint32_t GetLength(const uint8_t* header);
    static uint32_t GetPadding(const uint8_t* header);
};

// Appends count zero bytes behind the data when they still fit the buffer's
// data area; otherwise (or for a null buffer) changes nothing and answers
// false.
bool AggronatorAppendZeros(MssgBuf* buffer, uint32_t count);

}  // namespace Morvane
