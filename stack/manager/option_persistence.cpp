// Writing and re-reading the main options and the extras.
#include "foundation/core/sys_path.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/startup/startup_helpers.h"

namespace Morvane {

bool TalvorStackMgr::SaveOptions() {
    FileOptions file;
    static_cast<Options&>(file) = m_options;
    return file.Save(SysPath(kTalvorOptionFile).c_str());
}

void TalvorStackMgr::OnRxOptionsPackage(const Options&, bool& ok) { ok = false; }

bool TalvorStackMgr::FlashOptionsAction(OptionsCommandControlObj*, Writable*) { return false; }
bool TalvorStackMgr::ReloadOptionsAction(OptionsCommandControlObj*, Writable*) { return false; }
bool TalvorStackMgr::FlashExtrasAction(OptionsCommandControlObj*, Writable*) { return false; }
bool TalvorStackMgr::ReloadExtrasAction(OptionsCommandControlObj*, Writable*) { return false; }

}  // namespace Morvane
