// The console password change.
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

int TalvorStackMgr::PasswdCommand(Console::Session*, int, const char* const[]) { return 0; }

}  // namespace Morvane
