// The two saved times the clock is moved forward to at start: the hub time
// the last run saved in the persistent state file, and the newest creation
// date of the installed packages.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

namespace Morvane {

inline constexpr const char kPersistentStateFile[] = "/etc/morvane/talvor/talvor_state.xml";
inline constexpr const char kRuntimeStateFile[] = "/var/run/morvane/talvor_state.xml";
inline constexpr const char kPackageDirectory[] = "/pkg/";
inline constexpr const char kPackageSummaryName[] = "package_summary.xml";

// "utc_time" of the state file, read as UTC; 0 when absent or unreadable.
int64_t ReadSavedTimeOfDay();

// The newest "creation_info/date" of the package summaries in /pkg/ or one
// folder below it; 0 when there is none.
int64_t LoadTimeFromPackageSummaryFile();

// The state file's text for time: root "time-of-day", child "utc_time" in
// UTC as "%Y-%m-%d %H:%M:%S"; empty when the time cannot be formatted.
string BuildTimeOfDayXml(int64_t time);

// Saves time synchronously to the state files (at stop); true when written.
bool SaveTimeToFile(int64_t time);

}  // namespace Morvane
