// The wall clock kept to the network's time.
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

bool TalvorStackMgr::SetTimeFromTimestamp(int64_t, int64_t) { return false; }

int TalvorStackMgr::DateCommand(Console::Session*, int, const char* const[]) { return 0; }

}  // namespace Morvane
