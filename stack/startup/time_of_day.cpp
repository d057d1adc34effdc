#include "stack/startup/time_of_day.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/options/file_options.h"
#include "foundation/options/tree_options.h"
#include "stack/startup/startup_texts.h"

namespace Morvane {

namespace {

constexpr mode_t kStateFileMode = 0744;

// The node's text read with format; false when empty or not of that form.
bool ReadTime(const TreeOptions* node, const char* format, tm* out) {
    if (node == nullptr || node->GetValue().IsEmpty()) return false;
    memset(out, 0, sizeof(*out));
    const char* end = strptime(node->GetValue().c_str(), format, out);
    return end != nullptr;
}

bool Exists(const string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int64_t PackageSummaryTime(const string& path) {
    TreeOptions tree;
    string error;
    if (!SAXReaderIf::ParseFile(&tree, path.c_str(), error)) return 0;
    const TreeOptions* info = tree.FindChildConst("creation_info");
    if (info == nullptr) return 0;
    tm when;
    if (!ReadTime(info->FindChildConst("date"), "%a %b %d, %Y, %H:%M:%S", &when)) return 0;
    // The summary's date carries no zone: it is the board's local time.
    when.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&when));
}

}  // namespace

int64_t ReadSavedTimeOfDay() {
    TreeOptions tree;
    string error;
    if (!SAXReaderIf::ParseFile(&tree, SysPath(kPersistentStateFile).c_str(), error)) return 0;
    tm when;
    if (!ReadTime(tree.FindChildConst("utc_time"), "%Y-%m-%d %H:%M:%S", &when)) return 0;
    // Written with gmtime, so read back as UTC whatever the zone.
    return static_cast<int64_t>(timegm(&when));
}

int64_t LoadTimeFromPackageSummaryFile() {
    string dir_path = SysPath(kPackageDirectory);
    DIR* dir = opendir(dir_path.c_str());
    if (dir == nullptr) {
        TraceLevelPrintf(0, StartupTexts::kPkgDirOpenFailed, "LoadTimeFromPackageSummaryFile",
                         kPackageDirectory);
        return 0;
    }
    int64_t newest = 0;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        string candidate = dir_path;
        candidate.Append(entry->d_name);
        if (strcmp(entry->d_name, kPackageSummaryName) != 0) {
            struct stat st;
            if (stat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            candidate.Append("/");
            candidate.Append(kPackageSummaryName);
        }
        if (!Exists(candidate)) continue;
        int64_t when = PackageSummaryTime(candidate);
        if (when > newest) newest = when;
    }
    closedir(dir);
    return newest;
}

string BuildTimeOfDayXml(int64_t time) {
    // A 32-bit time_t cannot hold every int64_t; refuse rather than wrap.
    time_t when = static_cast<time_t>(time);
    if (static_cast<int64_t>(when) != time) return string();
    tm utc;
    if (gmtime_r(&when, &utc) == nullptr) return string();
    char text[64];
    if (strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc) == 0) return string();
    TreeOptions tree("time-of-day");
    tree.AddChild("utc_time", text);
    return tree.ToXml(0);
}

bool SaveTimeToFile(int64_t time) {
    const string text = BuildTimeOfDayXml(time);
    if (text.IsEmpty()) return false;
    // The next start reads only the persistent file, so the stop replaces it
    // too; each replacement is whole or leaves the old file, and one failing
    // does not keep the other from being written.
    const bool runtime = WriteFileReplacing(SysPath(kRuntimeStateFile).c_str(), text.c_str(),
                                            text.Length(), kStateFileMode);
    const bool persistent = WriteFileReplacing(SysPath(kPersistentStateFile).c_str(), text.c_str(),
                                               text.Length(), kStateFileMode);
    if (!runtime || !persistent) return false;
    TracePrintf("%s", StartupTexts::kTimeSaved);
    return true;
}

}  // namespace Morvane
