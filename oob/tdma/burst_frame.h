// OOB::Frame and the BTP record: one TDMA frame of this remote as the time
// plans build it. The frame marks, per time unit, where a burst of this
// remote starts; the BTP record is the compact form the transmit driver
// copies (bytes, big-endian, so it reads the same on every CPU).
#pragma once

#include <cstdint>
#include <cstring>

class Writable;

namespace Morvane {
namespace OOB {

class Frame {
  public:
    static constexpr uint32_t kEntries = 8192;
    static constexpr uint32_t kWindows = 8;
    static constexpr uint32_t kUsedWindows = 4;

    // No initialisers of its own: a frame sets all 8192 at once by copying a
    // blank frame's, since one by one they cost more than the plan that fills
    // them. kBlankEntry is what each holds then.
    struct Entry {
        uint8_t m_in_use;
        uint8_t m_last_in_subframe;
        uint32_t m_vrid;
        uint32_t m_freq_index;
        uint32_t m_reserved;
        uint32_t m_frame_id;
        uint8_t m_traffic;
    };
    static constexpr Entry kBlankEntry{0, 0, 0xFFFF, 0, 0, 0, 0};
    struct SubFrame {
        uint32_t m_all = 0;
        uint32_t m_star = 0;
        uint32_t m_slot_start = 0;
        uint8_t m_bitmap[128] = {};
    };

    Frame() { Clear(); }
    Frame& operator=(const Frame& other);
    Frame(const Frame& other) { *this = other; }

    void Clear();
    void Dump(Writable* out) const;

    uint8_t m_valid = 0;
    uint32_t m_seq = 0;
    uint32_t m_tx_state = 0;
    uint8_t m_window = 0;
    Entry m_slot[kEntries];
    SubFrame m_sub_frame[kWindows];

  private:
    struct BlankTag {};
    explicit Frame(BlankTag);
};

// What the transmit driver names when it asks for a frame: the third word is
// the ring position.
struct CurrentSubFrame {
    uint16_t m_words[4] = {};
};

namespace Btp {

constexpr uint32_t kWords = 2048;
constexpr uint32_t kWordsOffset = 11;
constexpr uint32_t kRecordSize = kWordsOffset + 4 * kWords;  // 8203
constexpr uint32_t kLengthOffset = 2;
constexpr uint32_t kCountOffset = 4;
constexpr uint32_t kSeqOffset = 6;
constexpr uint32_t kAppliedOffset = 8;
constexpr uint32_t kVridAnyOffset = 9;

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void Store16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

}  // namespace Btp

}  // namespace OOB
}  // namespace Morvane
