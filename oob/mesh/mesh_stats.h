// The mesh remote's statistics: the bytes heard on the mesh receiver by kind
// of link frame ("ota"), the bursts exchanged with at most two followed peers
// reported every 20 seconds ("meshdebug"), and the FPGA's transfer and HDLC
// counters read from its /proc files ("dma", "hdlc").
//
// The stack manager owns the two statistics objects and registers the
// consoles; the mesh layer counts into them. Event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Group;
class Writable;

namespace Morvane {

class MeshOtaStats {
  public:
    enum Param : int { kInrouteOverhead, kMeshInrouteOverhead, kParamCount };
    enum Stat : int {
        kRxReliableByte,
        kTxReliableByte,
        kRxUnreliableByte,
        kTxUnreliableByte,
        kRxOobByte,
        kTxOobByte,
        kStatCount
    };

    MeshOtaStats();
    virtual ~MeshOtaStats();
    virtual bool Reload(Group* group);

    void CountRx(uint32_t length, uint8_t control);
    // "ota": argv[0] is the command word.
    int HandleCommand(Writable* console, int argc, const char* const argv[]);

    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
};

struct MeshDebugEntry {
    uint16_t hdlc = 0;
    uint32_t requester = 0;  // 0: the console
    uint32_t tx_attempts = 0;
    uint32_t tx_bursts = 0;
    uint32_t rx_bursts = 0;
    uint32_t rx_dropped = 0;
};

inline constexpr char kMeshDebugUsage[] =
    "Usage: meshdebug on hdlc\r\n       meshdebug off [hdlc]\r\n";

class MeshDebugStats : public Timer::Periodic {
  public:
    static constexpr uint32_t kSlots = 2;
    static constexpr uint32_t kPeriodMs = 20000;
    enum Error : int { kDone = 0, kTooMany = 3, kOtherRequester = 5, kNoRecord = 6 };

    MeshDebugStats();
    ~MeshDebugStats() override;

    int Enable(uint16_t hdlc, uint32_t requester, int& error);
    int Disable(uint16_t hdlc, uint32_t requester);
    int DisableAll();
    void CountRx(bool delivered, uint16_t hdlc);
    void OnTimeout(uint32_t now) override;
    // "meshdebug": the words behind the command word.
    int HandleCommand(Writable* console, int argc, const char* const argv[]);

    uint32_t GetCount() const { return m_count; }
    const MeshDebugEntry* Find(uint16_t hdlc) const;

  private:
    MeshDebugEntry* FindEntry(uint16_t hdlc) const;

    uint32_t m_count = 0;
    std::unique_ptr<MeshDebugEntry> m_slots[kSlots];
};

// One counter file of folder into buffer (size bytes, the line end cut): ""
// and false when it cannot be opened, "???" when it is empty.
bool ReadFpgaCounter(char* buffer, size_t size, const char* name, const char* folder);
// The same from the FPGA's interrupt counters.
bool ReadFpgaCounter(char* buffer, size_t size, const char* name);

// "dma stats" and "hdlc stats [reset]"; argv[0] is the command word.
int DmaStatsCommand(Writable* console, int argc, const char* const argv[]);
int HdlcStatsCommand(Writable* console, int argc, const char* const argv[]);

}  // namespace Morvane
