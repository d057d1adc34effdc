// The start-up code's own texts: those the program's interface fixes and,
// marked (ours), those this build chose where nothing fixed them.
#pragma once

namespace Morvane::StartupTexts {

// Console commands.
inline constexpr const char kFipsUsage[] = "usage:\n\t fips show|off\n";
inline constexpr const char kFipsShow[] = "FIPS mode is %s\n";
inline constexpr const char kFipsDisabled[] =
    "FIPS disabled, please type \"reset board\" to reboot and disable FIPS mode.\n";
// (ours) "fips off" when the option file could not be read or written back.
inline constexpr const char kFipsOffFailed[] =
    "Failed to disable FIPS mode: %s %s: %s\n";  // "load"/"save", path, error
inline constexpr const char kDscUsage[] = "usage:\n\tDSC sleep <seconds>\n\tDSC poll <second>\n";
inline constexpr const char kDscRange[] = "time in seconds must be between 1 and 500\n";
inline constexpr const char kRandomLine[] = "%d %d %d %d\n";
inline constexpr const char kRandomFailure[] = "Morvane_RAND failure\n";

inline constexpr const char kFipsHelp[] = "enable/disable fips mode";
inline constexpr const char kDscHelp[] = "DEBUG_SLEEP_COMMAND: TODO:remove this";
inline constexpr const char kRandomHelp[] = "Test Random Number Generator";
inline constexpr const char kTlsMncHelp[] = "TLS MnC server command";
inline constexpr const char kSystrayHelp[] = "Systray status sender command";

// Helpers.
inline constexpr const char kConsoleInitFailed[] = "Fail to initialize console server in %s\n";
inline constexpr const char kClockInitialized[] = "initialize system clock to %s";
inline constexpr const char kClockSetFailed[] = "Failed to set time to %s";
inline constexpr const char kBeamStateLoadFailed[] =
    "Failed to load beam state %s!:%s\nusing beam 0\n";
inline constexpr const char kAltDsSelected[] =
    "Alternative DS feature is enabled and selected beam:%d\n";
inline constexpr const char kAssertFailed[] = "Assertion Failed: %s[%u] ==> '%s'\r\n";
inline constexpr const char kPkgDirOpenFailed[] = "%s: couldn't open the dir %s\n";
inline constexpr const char kTimeSaved[] = "Time saved\n";
inline constexpr const char kSaveTimestamp[] = "Save timestamp %ld\n";
inline constexpr const char kSaveTimestampFailed[] =
    "Failed to dump last received timestamp before quit\n";

}  // namespace Morvane::StartupTexts

namespace Morvane::StartupTexts {

// The command line.
inline constexpr const char kUsage[] =
    "usage:\n\ttalvor [debug]\n\ttalvor recovery(Enter Recovery state directly)\n\ttalvor --help "
    "\n\ttalvor -cfg <config file path with name> \n\ttalvor --version\n\n\tdebug: dont run as "
    "daemon";
inline constexpr const char kVersionCode[] = "Code Version: %s\n";
inline constexpr const char kVersionComment[] = "Build Comment: %s\n";
inline constexpr const char kVersionLabel[] = "Build Label: %s\n";
inline constexpr const char kVersionBanner[] = "~~~~~~~~\n%s\n~~~~~~~~\n";

// (ours) Where the console listens, once it does.
inline constexpr const char kConsoleListening[] = "Console listening on TCP port %u and on %s\n";
// (ours) The management server's port, when the kernel picked it.
inline constexpr const char kTlsMncListening[] = "tls_mnc_server listening on port %u\n";
// (ours) Where the syslog copies go under a simulated root.
inline constexpr const char kSimulatedSyslogFile[] = "/var/log/syslog";

}  // namespace Morvane::StartupTexts
