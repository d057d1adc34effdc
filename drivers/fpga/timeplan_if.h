// Morvane::OOB::timeplan_if: the time plan of one TDMA frame, as the OOB remote
// layer fills it for the transmit driver's burst writer.
//
// It lives here, below the OOB layer, because the driver owns the record and
// lends it to the layer's callback once per frame. The record is bytes, every
// multi-byte field big-endian, so it reads the same on every CPU:
//   0-1   not used here
//   2-3   total slots of the frame
//   4-5   slots assigned to this remote
//   6-7   frame sequence the plan is asked for (written by the driver)
//   8     valid flag (set by the driver, cleared by the layer without a plan)
//   9-11  not used here
//   12+4i slot entry i: byte 1 bit 7 set = the slot is this remote's; byte 1
//         bits 0-4 and byte 2 bits 0-5 travel in the slot's pull request
// There is room for kMaxSlots entries, the burst-event table's limit; a plan
// that counts more slots is served as kMaxSlots, so no entry outside the
// record is ever read.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/core/byte_order.h"

namespace Morvane::OOB {

struct timeplan_if {
    static constexpr uint32_t kMaxSlots = 2048;
    static constexpr uint32_t kEntriesOffset = 12;
    static constexpr uint32_t kEntrySize = 4;
    static constexpr uint32_t kSize = kEntriesOffset + kEntrySize * kMaxSlots;
    // Entry byte 1: the slot belongs to this remote.
    static constexpr uint8_t kAssignedBit = 0x80;

    uint16_t TotalSlots() const { return LoadBe16(m_bytes + 2); }
    void SetTotalSlots(uint16_t slots) { StoreBe16(m_bytes + 2, slots); }
    uint16_t AssignedSlots() const { return LoadBe16(m_bytes + 4); }
    void SetAssignedSlots(uint16_t slots) { StoreBe16(m_bytes + 4, slots); }
    uint16_t Sequence() const { return LoadBe16(m_bytes + 6); }
    void SetSequence(uint16_t sequence) { StoreBe16(m_bytes + 6, sequence); }
    bool Valid() const { return m_bytes[8] != 0; }
    void SetValid(bool valid) { m_bytes[8] = valid ? 1 : 0; }

    // Entry i, or null beyond the record's room.
    uint8_t* Entry(uint32_t i) {
        return i < kMaxSlots ? m_bytes + kEntriesOffset + kEntrySize * i : nullptr;
    }
    const uint8_t* Entry(uint32_t i) const {
        return i < kMaxSlots ? m_bytes + kEntriesOffset + kEntrySize * i : nullptr;
    }
    void Clear() { std::memset(m_bytes, 0, sizeof m_bytes); }

    uint8_t m_bytes[kSize] = {};
};

}  // namespace Morvane::OOB
