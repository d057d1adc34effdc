#include "stack/manager/boot_stack_mgr.h"

namespace Morvane {

BootTalvorStackMgr::BootTalvorStackMgr() = default;
BootTalvorStackMgr::~BootTalvorStackMgr() = default;

bool BootTalvorStackMgr::Init(const Options& options) { return TalvorStackMgr::Init(options); }
bool BootTalvorStackMgr::Reload(const Options& options) { return TalvorStackMgr::Reload(options); }
bool BootTalvorStackMgr::SetupRoutes() { return TalvorStackMgr::SetupRoutes(); }

}  // namespace Morvane
