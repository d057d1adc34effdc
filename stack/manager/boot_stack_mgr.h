// Morvane::BootTalvorStackMgr: the stack of the boot modem type, the LAN side
// of the base manager and no satellite path.
#pragma once

#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

class BootTalvorStackMgr : public TalvorStackMgr {
  public:
    BootTalvorStackMgr();
    ~BootTalvorStackMgr() override;

    bool Init(const Options& options) override;
    bool Reload(const Options& options) override;
    bool SetupRoutes() override;
};

}  // namespace Morvane
