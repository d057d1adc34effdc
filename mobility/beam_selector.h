// BeamSelector: the process's beam selector, which decides when a mobile
// remote moves to another satellite beam.
//
// The remote stack manager installs its switch hook; the selector calls it
// with the old and the new beam and the new beam's options when it switches,
// and the manager announces the switch to the hub and carries it out. The
// manager tells the selector whenever the remote enters or leaves the
// network. One instance per process (GetBeamSelector). Event-loop thread
// only.
#pragma once

#include <cstdint>

#include "foundation/loop/callback.h"

class Options;

namespace Morvane {

class BeamSelector {
  public:
    struct BeamPair {
        int32_t m_from = 0;
        int32_t m_to = 0;
    };
    // The manager's OnBeamSwitch: the pair and the new beam's options, which
    // the hook may copy but does not keep.
    using SwitchHook = CallbackHandle<CallbackBuffer2<BeamPair, Options*>>;

    void SetSwitchHook(const SwitchHook& hook) { m_switch_hook = hook; }
    const SwitchHook& GetSwitchHook() const { return m_switch_hook; }

    // Hands the switch to the hook; false, nothing done, without one.
    bool Switch(int32_t from, int32_t to, Options* options);

    // In (true) or out of the network.
    void NetStateChanged(bool up);
    bool IsNetUp() const { return m_net_up; }

    // The hook dropped and the state as at start.
    void ResetForTest();

  private:
    SwitchHook m_switch_hook;
    bool m_net_up = false;
};

// The process-wide selector; never null.
BeamSelector* GetBeamSelector();

}  // namespace Morvane
