// OOB::SiParser: the hub's SI tables (SCT, FCT, TCT) as the remote keeps
// them. A new version fills the pending set until its three tables agree on
// version and inroute group; then the sets rotate, so that the new version is
// current and the one it replaces stays reachable as the previous set while
// time plans of both are still in the air. Lookups by version search the
// current set, then the previous one.
//
// Owned by the remote OOB layer; event-loop thread only. The record SCT
// shares its name with a type of the TLS library's headers, so a file that
// includes those cannot include this one.
#pragma once

#include <cstdint>

#include "board/si_table_parser.h"
#include "foundation/loop/callback.h"
#include "messages/records/si_tables.h"

class Writable;

namespace Morvane {
namespace OOB {

class SiParser : public SiTableParser {
  public:
    // A timeslot total above this makes an inroute count as 0 for the
    // frame geometry.
    static constexpr uint32_t kMaxInrouteSlots = 2048;

    using SlotLimitListener = CallbackHandle<CallbackBuffer1<unsigned>>;

    struct TableSet {
        SCT m_sct;
        TCT m_tct;
        FCT m_fct;
        bool m_valid = false;
        // Which tables of a pending set have arrived since it was cleared,
        // and whether the set has ever been made current.
        bool m_has_sct = false;
        bool m_has_fct = false;
        bool m_has_tct = false;
        bool m_loaded = false;

        void Clear();
    };

    SiParser() = default;
    SiParser(const SiParser&) = delete;
    SiParser& operator=(const SiParser&) = delete;

    // One table message each; true when it decoded.
    bool ProcessSct(const uint8_t* data, uint32_t length);
    bool ProcessFct(const uint8_t* data, uint32_t length);
    bool ProcessTct(const uint8_t* data, uint32_t length);

    // The table of that version, from the current set, else the previous one.
    SCT* GetSct(uint8_t version) override;
    FCT* GetFct(uint8_t version) override;
    TCT* GetTct(uint8_t version) override;
    uint16_t GetLastSlotIndex() const override { return m_last_index; }
    // The time-plan handler's last slot index, for the transmit chain.
    void SetLastSlotIndex(uint16_t index) { m_last_index = index; }

    void PrintSct(Writable* out) override { DumpSct(out); }
    void PrintFct(Writable* out) override { DumpFct(out); }
    void PrintTct(Writable* out) override { DumpTct(out); }
    void PrintInfo(Writable* out) override { ShowVersions(out); }

    // Clears the tables of all three sets.
    void Reset();
    void SetGroup(int32_t group);
    void UpdateSlotLimit();
    void SetSlotLimitListener(const SlotLimitListener& listener) { m_slot_limit = listener; }

    void DumpSct(Writable* out);
    void DumpFct(Writable* out);
    void DumpTct(Writable* out);
    void ShowVersions(Writable* out);

    int32_t GetGroup() const { return m_group; }
    int32_t GetVersion() const { return m_version; }
    uint32_t GetMaxSlots() const { return m_max_slots; }
    uint32_t GetMaxSlotsDuration() const { return m_max_slots_duration; }
    TableSet& Current() { return m_sets[m_current]; }
    TableSet& Previous() { return m_sets[m_previous]; }
    TableSet& Pending() { return m_sets[m_pending]; }

  private:
    bool IsOwnGroup(uint32_t group) const { return static_cast<int32_t>(group) == m_group; }
    void TrySwitch();
    static void MergeTct(const TCT& from, TCT* into, bool new_ids_only);
    void PruneCurrent();
    // The set holding that version, current first; null for none.
    TableSet* SetOf(uint8_t version, int which);

    TableSet m_sets[3];
    int m_previous = 0;
    int m_current = 1;
    int m_pending = 2;
    int32_t m_group = -1;
    int32_t m_version = -1;
    uint32_t m_max_slots = 0;
    uint32_t m_max_slots_duration = 0;
    uint16_t m_last_index = 0;
    SlotLimitListener m_slot_limit;
};

}  // namespace OOB
}  // namespace Morvane
