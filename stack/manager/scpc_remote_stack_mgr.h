// Morvane::ScpcRemoteTalvorStackMgr: the stack manager of a remote whose
// return channel is a continuous SCPC carrier. It is the remote stack with
// the SCPC OOB layer, a pull engine that pulls at all times instead of
// waiting for burst slots, a fixed 1500-byte payload for the satellite
// column's QoS core and the transmit driver's write limit kept at five
// cycles; it loads the FPGAs with the SCPC image and registers "scpc_ucp".
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "stack/manager/remote_stack_mgr.h"

namespace Morvane {

class ScpcRemoteTalvorStackMgr : public RemoteTalvorStackMgr {
  public:
    static constexpr uint32_t kPayloadSize = 1500;
    // "write_limit" in "cycle_time"s.
    static constexpr int32_t kWriteLimitCycles = 5;

    ScpcRemoteTalvorStackMgr();
    ~ScpcRemoteTalvorStackMgr() override;

    // The virtual operations this class overrides, in slot order.
    bool Init(const Options& options) override;
    int GetModemTypeCode() const override { return 32; }
    bool Reload(const Options& options) override;
    bool LoadFpgas() override;
    // A continuous carrier has no slot to size a pull to.
    void SetPullSize(uint32_t) override {}
};

}  // namespace Morvane
