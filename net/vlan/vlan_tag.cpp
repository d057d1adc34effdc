/*
 * Adds and removes a 4-byte VLAN tag in place by moving the payload's start within the buffer. The
 * twelve address bytes move, and the bytes behind the tag stay where they are. InsertVlanTag takes
 * the VLAN id from the buffer's VLAN word, and StripVlanTag puts the removed id back into it.
 */
#include "net/vlan/vlan_tag.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"

namespace {

constexpr uint32_t kMacBytes = 12;
constexpr uint16_t kVlanIdMask = 0xFFF;

// A payload that would leave the data area is never touched.
bool PayloadInArea(const MssgBuf* buffer) {
    // The headroom is checked first so that the subtraction below cannot wrap.
    return buffer != nullptr && buffer->m_headroom <= MssgBuf::kDataSize &&
           buffer->m_length <= MssgBuf::kDataSize - buffer->m_headroom;
}

bool IsTagged(const MssgBuf* buffer) {
    if (!PayloadInArea(buffer) || buffer->m_length < kVlanTaggedHeader) return false;
    const uint8_t* frame = buffer->Data();
    return (static_cast<uint16_t>(frame[12]) << 8 | frame[13]) == kVlanTpid;
}

uint16_t TagVlanId(const uint8_t* frame) {
    return static_cast<uint16_t>((frame[14] << 8 | frame[15]) & kVlanIdMask);
}

}  // namespace

void SetMssgSvn(MssgBuf* buffer, uint32_t outer, uint32_t inner) {
    if (buffer == nullptr) return;
    // Outer 2 and inner 5 give 0x20005; outer 5000 and inner 0 give the one-part 5000.
    buffer->m_vlan_word = inner != 0 ? (inner | outer << 16) : outer;
}

uint16_t GetMssgVlanId(const MssgBuf* buffer) {
    return buffer != nullptr ? static_cast<uint16_t>(buffer->m_vlan_word & kVlanIdMask) : 0;
}

uint16_t GetFrameVlanId(const MssgBuf* buffer) {
    return IsTagged(buffer) ? TagVlanId(buffer->Data()) : 0;
}

void InsertVlanTag(MssgBuf* buffer) {
    if (!PayloadInArea(buffer) || buffer->m_length < kUntaggedHeader ||
        buffer->m_headroom < kVlanTagSize)
        return;
    const uint8_t* old_start = buffer->Data();
    const uint8_t ether_type[2] = {old_start[12], old_start[13]};
    buffer->m_headroom -= kVlanTagSize;
    buffer->m_length += kVlanTagSize;
    uint8_t* frame = buffer->Data();
    // Source and target overlap by 8 bytes, so memcpy would not do.
    memmove(frame, frame + kVlanTagSize, kMacBytes);
    const uint16_t vlan_id = GetMssgVlanId(buffer);
    frame[12] = static_cast<uint8_t>(kVlanTpid >> 8);
    frame[13] = static_cast<uint8_t>(kVlanTpid & 0xFF);
    frame[14] = static_cast<uint8_t>(vlan_id >> 8);
    frame[15] = static_cast<uint8_t>(vlan_id & 0xFF);
    frame[16] = ether_type[0];
    frame[17] = ether_type[1];
}

void StripVlanTag(MssgBuf* buffer) {
    if (!IsTagged(buffer)) return;
    uint8_t* frame = buffer->Data();
    // Read before the move, which overwrites bytes 4 to 15 and with them the tag.
    const uint16_t vlan_id = TagVlanId(frame);
    memmove(frame + kVlanTagSize, frame, kMacBytes);
    buffer->m_headroom += kVlanTagSize;
    buffer->m_length -= kVlanTagSize;
    // The old low half moves up: word 7 and tag id 5 give 0x70005. The old upper half is shifted
    // out.
    buffer->m_vlan_word = vlan_id | buffer->m_vlan_word << 16;
}
