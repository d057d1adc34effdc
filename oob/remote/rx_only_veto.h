// The release veto of RX-only mode that the remote OOB layer installs: on a
// Kestrom outdoor unit whose external Tx-disable input is active, nothing may
// take the remote out of RX-only mode.
#pragma once

#include "foundation/loop/callback.h"

namespace Morvane {

class ExtIntf;

namespace OOB {

class KestromReleaseVeto : public CallbackBufferRt {
  public:
    explicit KestromReleaseVeto(ExtIntf* facade) : m_facade(facade) {}
    // True while the input is active; false without a facade or board answers.
    bool invoke() override;

  private:
    ExtIntf* m_facade;
};

// Installs the veto over facade in the process's RX-only state (replacing any
// other); null removes it.
void InstallKestromReleaseVeto(ExtIntf* facade);

}  // namespace OOB
}  // namespace Morvane
