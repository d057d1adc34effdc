// The console password change.
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

int TalvorStackMgr::PasswdCommand(Console::Session*, int, const char* const[]) { return 0; }

void TalvorStackMgr::OnPasswordDialogDone(Console::Session*, Console::ChgPwdRecord*) {}

void TalvorStackMgr::ChangeConsolePassword(Console::Session*, Console::ChgPwdRecord*) {}

bool TalvorStackMgr::GetStoredPasswordHash(uint32_t, string*) { return false; }

}  // namespace Morvane
