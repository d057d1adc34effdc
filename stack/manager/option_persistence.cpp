// Writing and re-reading the main options and the extras.
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"
#include "pki/ca/ca_handler.h"
#include "pki/store/cert_stores.h"
#include "stack/manager/manager_texts.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/startup/startup_helpers.h"

namespace Morvane {

namespace {

namespace T = ManagerTexts;

inline constexpr const char kExtrasPattern[] = "%s/talvor_extras.opt";
inline constexpr const char kBackupSuffix[] = ".bak";

TalvorStackMgr* ManagerOf(OptionsCommandControlObj* control) {
    return static_cast<TalvorStackMgr*>(control->m_context);
}

// A fresh file object takes the write, so that a failed one leaves no
// pending error on the source: FileOptions::Save refuses a set that has one.
bool SaveCopy(const Options& options, const string& path) {
    FileOptions file;
    static_cast<Options&>(file) = options;
    return file.Save(path.c_str());
}

const char* ErrorOrUnknown(const FileOptions& file) {
    return file.GetError() != nullptr ? file.GetError() : T::kUnknownError;
}

// The file gets the empty set first, so that no old content is left under
// the name should the removal fail.
void EmptyAndRemove(const Options& empty, const string& path) {
    FileOptions file(path.c_str(), true);
    static_cast<Options&>(file) = empty;
    file.Save(path.c_str());
    RemoveTree(path);
}

}  // namespace

string TalvorStackMgr::ExtrasPath() {
    return SysPath(string::Format(kExtrasPattern, kConfigDirectory).c_str());
}

bool TalvorStackMgr::SaveOptions() { return SaveCopy(m_options, SysPath(kTalvorOptionFile)); }

void TalvorStackMgr::OnRxOptionsPackage(const Options& options, bool& ok) {
    ok = SaveCopy(options, SysPath(kTalvorOptionFile));
    if (!ok) TraceLevelPrintf(0, "%s", T::kRxOptionsWriteFailed);
}

bool TalvorStackMgr::FlashOptionsAction(OptionsCommandControlObj* control, Writable* session) {
    const bool ok = ManagerOf(control)->SaveOptions();
    session->Puts(ok ? T::kOptionsWritten : T::kOptionsWriteFailed);
    return ok;
}

bool TalvorStackMgr::ReloadOptionsAction(OptionsCommandControlObj* control, Writable* session) {
    FileOptions file;
    if (!file.Load(SysPath(kTalvorOptionFile).c_str(), true)) {
        session->Printf(T::kOptionsReadFailed, ErrorOrUnknown(file));
        return false;
    }
    ManagerOf(control)->m_options = file;
    session->Puts(T::kOptionsRead);
    return true;
}

bool TalvorStackMgr::FlashExtrasAction(OptionsCommandControlObj*, Writable* session) {
    const bool ok = SaveCopy(GetExtrasFileOptions(), ExtrasPath());
    session->Puts(ok ? T::kExtrasWritten : T::kExtrasWriteFailed);
    return ok;
}

bool TalvorStackMgr::ReloadExtrasAction(OptionsCommandControlObj*, Writable* session) {
    FileOptions file;
    if (!file.Load(ExtrasPath().c_str(), true)) {
        session->Printf(T::kExtrasReadFailed, ErrorOrUnknown(file));
        return false;
    }
    // The options and the remembered path both move over.
    GetExtrasFileOptions() = file;
    session->Puts(T::kExtrasRead);
    return true;
}

void TalvorStackMgr::EraseConfiguration() {
    m_options.Clear();
    const string main_file = SysPath(kTalvorOptionFile);
    EmptyAndRemove(m_options, main_file);
    string backup = main_file;
    backup.Append(kBackupSuffix);
    EmptyAndRemove(m_options, backup);

    GetHostCert().Erase(GetCaHandler().CertDirectory());
    GetCustomerCert().Erase();
    GetCorporateCert().Erase();
}

}  // namespace Morvane
