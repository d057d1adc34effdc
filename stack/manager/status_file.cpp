// The state file that keeps the last network time across a restart.
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

bool TalvorStackMgr::SaveTimeOfDay(int64_t) { return false; }

void TalvorStackMgr::OnStatusFileWritten(StatusFileIO*) {}

}  // namespace Morvane
