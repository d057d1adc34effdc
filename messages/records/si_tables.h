// The return-link signalling tables the hub sends: the superframe (SCT),
// frame (FCT) and timeslot (TCT) composition tables, plus the newer TCT
// record whose entries also carry a roll-off factor and a full 32-bit symbol
// rate (Tctv1::TCT).
//
// These are plain records. The table messages read them when encoding and
// fill them through the operations below when decoding; the SI parser keeps
// sets of them and looks timeslots and inroutes up by id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class SCT {
  public:
    static constexpr uint8_t kDefaultId = 0xA0;

    // Keeps the low 10 bits of high and derives m_ncrBase in 27 MHz ticks:
    // the 33-bit base (high << 23 | low >> 9) times 300 plus the 9-bit
    // extension (low & 0x1FF).
    void SetNcr(uint16_t high, uint32_t low);
    uint64_t GetNcrBase() const { return m_ncrBase; }
    // Appends unless the id is already listed, so each inroute is named once.
    void AddFrameId(uint16_t frameId);
    // Back to the state of a new table.
    void Clear() { *this = SCT(); }

    uint8_t m_id = kDefaultId;
    uint32_t m_networkId = 0;
    uint32_t m_inrouteGroupId = 0;
    uint8_t m_version = 1;
    uint16_t m_ncrHigh = 0;  // only the low 10 bits are ever set
    uint32_t m_ncrLow = 0;
    uint64_t m_ncrBase = 0;
    uint16_t m_sequenceNumber = 0;
    uint32_t m_superframeCenterFreq = 0;
    uint32_t m_inrouteDuration = 0;    // NCR ticks of one frame
    std::vector<uint16_t> m_inroutes;  // frame ids in arrival order, no repeats
};

class FCT {
  public:
    static constexpr uint8_t kDefaultId = 0xA1;

    struct TimeslotGroup {
        uint8_t m_timeslotId = 0;  // a TCT entry
        uint16_t m_count = 0;      // the group stands for count + 1 timeslots

        bool operator==(const TimeslotGroup&) const = default;
    };

    class Frame {
      public:
        uint16_t m_id = 0;
        uint32_t m_cf = 0;
        uint32_t m_dur = 0;
        uint16_t m_tc = 0;
        std::vector<TimeslotGroup> m_groups;  // in the order sent
    };

    FCT() = default;
    // Copies every frame: a table set takes its own copy of a received table.
    FCT(const FCT& other);
    FCT& operator=(const FCT& other);
    FCT(FCT&&) = default;
    FCT& operator=(FCT&&) = default;

    // Files the frame under its id and keeps it; a frame already filed under
    // that id is freed and replaced. A null frame is ignored.
    void AddFrame(std::unique_ptr<Frame> frame);
    const Frame* FindInroute(uint16_t inrouteId) const;
    void Clear() { *this = FCT(); }

    uint8_t m_id = kDefaultId;
    uint32_t m_networkId = 0;
    uint32_t m_inrouteGroupId = 0;
    uint8_t m_version = 1;
    uint16_t m_frameCount = 0;                              // frames in the last decoded message
    std::map<uint16_t, std::unique_ptr<Frame>> m_inroutes;  // ascending frame id
};

class TCT {
  public:
    static constexpr uint8_t kDefaultId = 0xA2;
    // The FEC type of a block size and code pair that has none.
    static constexpr uint32_t kNoFecType = 51;

    struct TimeslotEntry {
        uint8_t m_id = 0;  // the table's key; not part of the contents
        uint32_t m_symbolRate = 0;
        uint32_t m_timeslotDuration = 0;  // NCR ticks
        uint32_t m_upstreamModeType = 0;
        uint32_t m_blockSize = 0;
        uint32_t m_fec = 9;
        uint32_t m_threshold_c_n = 0;
        uint32_t m_burstOffset = 0;
        uint32_t m_spread = 32;  // the factor itself, not its exponent
        uint32_t m_modulation = 11;
        uint8_t m_preamble_length = 0;
        uint8_t m_postamble_length = 0;
        uint16_t m_pilot_period = 0;  // 12 bits
        uint8_t m_pilot_block_len = 1;
        uint16_t m_pilot_sum = 0;
        uint16_t m_pilot_polynomial = 0;
        uint16_t m_pilot_init = 0;

        // Every field but the id.
        bool SameContents(const TimeslotEntry& other) const;
    };

    static void InitTimeslotEntry(TimeslotEntry* entry);
    // Files the entry under its own id, which the frame table's groups name.
    // An entry with the same contents as one held is not added: its id then
    // resolves to the held one. Answers the id the contents are held under.
    int32_t AddTimeslotEntry(const TimeslotEntry& entry);
    // The entry of an id, or of the entry an id of identical contents
    // resolves to; null for neither.
    const TimeslotEntry* FindTimeslot(uint8_t id) const;
    // Removes the entry of an id with every id that resolves to it.
    void RemoveTimeslot(uint8_t id);
    // 23 + 8 x block size + FEC - 1 for block sizes 0 to 2 and FEC 1 to 8,
    // kNoFecType for any other pair.
    static uint32_t GetFecType(const TimeslotEntry& entry);
    void Clear() { *this = TCT(); }

    uint8_t m_id = kDefaultId;
    uint32_t m_networkId = 0;
    uint32_t m_inrouteGroupId = 0;
    uint8_t m_version = 1;
    uint8_t m_timeslotLoopCount = 0;  // the count byte last received: entries - 1
    std::map<uint8_t, TimeslotEntry> m_timeslots;
    // Ids sent with the contents of a held entry, and the id holding them;
    // never an id of m_timeslots.
    std::map<uint8_t, uint8_t> m_aliases;
};

namespace Tctv1 {

class TCT {
  public:
    static constexpr uint8_t kDefaultId = 0xA2;

    class TimeslotEntry {
      public:
        TimeslotEntry() = default;

        // Every field but the id.
        bool SameContents(const TimeslotEntry& other) const;

        uint8_t m_id = 0;
        uint32_t m_symbolRate = 0;
        uint32_t m_timeslotDuration = 0;
        uint32_t m_rollOffFactor = 3;
        uint32_t m_upstreamModeType = 0;
        uint32_t m_blockSize = 0;
        uint32_t m_fec = 9;
        uint32_t m_threshold_c_n = 0;
        uint32_t m_burstOffset = 0;
        uint32_t m_spread = 32;
        uint32_t m_modulation = 11;
        uint8_t m_preamble_length = 0;
        uint8_t m_postamble_length = 0;
        uint16_t m_pilot_period = 0;
        uint8_t m_pilot_block_len = 1;
        uint16_t m_pilot_sum = 0;
        uint16_t m_pilot_polynomial = 0;
        uint16_t m_pilot_init = 0;
    };

    // As ::TCT::AddTimeslotEntry.
    int32_t AddTimeslot(const TimeslotEntry& entry);
    const TimeslotEntry* FindTimeslot(uint8_t id) const;
    void Clear() { *this = TCT(); }

    uint8_t m_id = kDefaultId;
    uint32_t m_networkId = 0;
    uint32_t m_inrouteGroupId = 0;
    uint8_t m_version = 1;
    uint8_t m_timeslotLoopCount = 0;
    std::map<uint8_t, TimeslotEntry> m_timeslots;
};

}  // namespace Tctv1
