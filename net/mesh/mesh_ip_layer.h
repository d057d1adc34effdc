// Morvane::MeshIPLayer: the top of the mesh receive path. It hands the packets
// the deaggregator splits off to the LAN router layer above it or, in mode 1,
// turns them back down, and counts what each neighbour took and refused.
// A refused buffer stays with the caller. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"

class Writable;

namespace Morvane {

class MeshIPLayer : public Protocol {
  public:
    enum Mode : uint32_t { kModeTurnDown = 1 };
    enum StatIndex : int { kNumTx = 0, kNumTxFail, kNumRx, kNumRxFail, kStatCount };

    // Named "MeshIPLayer", the counters at 0. Mode 1 turns packets back down;
    // every other mode passes them up.
    explicit MeshIPLayer(uint32_t mode);
    ~MeshIPLayer() override;

    // The neighbour's answer (false without one, and for a null buffer).
    bool PushUp(MssgBuf* buffer) override;

    // The "meship" console, argv[0] the command word. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The same as a console handler, context the layer.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    uint32_t GetMode() const { return m_mode; }
    ParamSet& Stats() { return m_stats; }

  private:
    const uint32_t m_mode;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
};

}  // namespace Morvane
