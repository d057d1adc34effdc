#include "stack/manager/level_reset.h"

#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

void PerformLevelReset(int) {}
void SetResetActions(const ResetActions&) {}
void ResetResetActionsForTest() {}
void RestartServiceNow() {}
void RebootNow() {}

void TalvorStackMgr::OSLevelReset(bool) {}
void TalvorStackMgr::ServiceLevelReset() {}
bool TalvorStackMgr::ConfigLevelReset() { return false; }

}  // namespace Morvane
