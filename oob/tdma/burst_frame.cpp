#include "oob/tdma/burst_frame.h"

#include "foundation/core/trace.h"

namespace Morvane {
namespace OOB {

Frame& Frame::operator=(const Frame& other) {
    if (this == &other) return *this;
    m_valid = other.m_valid;
    m_seq = other.m_seq;
    m_tx_state = other.m_tx_state;
    std::memcpy(m_slot, other.m_slot, sizeof m_slot);
    std::memcpy(m_sub_frame, other.m_sub_frame, sizeof m_sub_frame);
    return *this;
}

Frame::Frame(BlankTag) {
    for (Entry& entry : m_slot) entry = kBlankEntry;
}

void Frame::Clear() {
    m_valid = 0;
    m_seq = 0;
    m_tx_state = 0;
    m_window = 0;
    // One copy from a blank frame: a new frame sequence clears 8192 entries,
    // which one by one cost more than the plan that fills them.
    static const Frame* const blank = new Frame(BlankTag{});
    std::memcpy(m_slot, blank->m_slot, sizeof m_slot);
    std::memcpy(m_sub_frame, blank->m_sub_frame, sizeof m_sub_frame);
}

void Frame::Dump(Writable* out) const {
    if (out == nullptr) return;
    if (m_valid == 0) {
        out->Printf("Frame not valid\n");
        return;
    }
    for (uint32_t i = 0; i < kEntries; ++i) {
        const Entry& entry = m_slot[i];
        if (!entry.m_in_use) continue;
        out->Printf("Seq = 0x%4x slot# = %3d Vrid# = %3d Freq Index= %2d %s\n",
                    static_cast<unsigned>(m_seq), static_cast<int>(i),
                    static_cast<int>(entry.m_vrid), static_cast<int>(entry.m_freq_index),
                    entry.m_last_in_subframe ? "last slot in subframe" : "");
    }
    for (uint32_t w = 0; w < kUsedWindows; ++w) {
        const SubFrame& sub = m_sub_frame[w];
        out->Printf("Window = %d Slot_start = %d all = %d star = %d\n", static_cast<int>(w),
                    static_cast<int>(sub.m_slot_start), static_cast<int>(sub.m_all),
                    static_cast<int>(sub.m_star));
    }
}

}  // namespace OOB
}  // namespace Morvane
