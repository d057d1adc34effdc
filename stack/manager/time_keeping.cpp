// The wall clock kept to the network's time: a received hub time steps or
// slews the clock as the time-service option says, and a new day's worth of
// change is saved to the state file for the next start.
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "mgmt/console_session.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

namespace {

namespace TimeTexts {
inline constexpr const char kMovesBackwards[] = "System Time Moves Backwards from %ld to %ld!!!\n";
inline constexpr const char kAdjustFailed[] = "Failed to adjust system time [%s]\n";
inline constexpr const char kClockAdjusted[] = "System clock adjusted from %ld: %s to \n %ld: %s\n";
inline constexpr const char kSaveFailed[] = "Failed to save time\n";

inline constexpr const char kDebugUsage[] =
    "usage: date\n   unix time   \t\tset the time using unix time\n   disable     \t\tdisable "
    "time service\n   immediately \t\tsyn to net time immediately\n   gradually   \t\ttry to syn "
    "time gradually\n";
inline constexpr const char kUsage[] = "usage: date\n   No arguments permitted";
inline constexpr const char kCurrentDate[] = "current date: %ld, %s \n";
inline constexpr const char kLastTimestamp[] = "most recently received timestamp: %ld, %s";
inline constexpr const char kUpdateHeartbeat[] = "update heartbeat: %s\n";
inline constexpr const char* const kServiceOptions[] = {
    "time service option: disable\n",
    "time service option: immediately\n",
    "time service option: gradually\n",
};
// (ours) "date <seconds>" when the clock refused the new time.
inline constexpr const char kSetFailed[] = "Failed to set time [%s]\n";
}  // namespace TimeTexts

constexpr uint32_t kServiceDisable = 0;
constexpr uint32_t kServiceImmediately = 1;
constexpr uint32_t kServiceGradually = 2;

constexpr int64_t kLatestTimestamp = 0x7FFFFFFE;
// How far behind the clock a received time may be before the step is worth
// a warning, and how far off it must be for the change to be logged.
constexpr int64_t kNoticeableShift = 3600;
constexpr int64_t kSavePeriod = 86400;

// The time the state file was last given; -1 before the first, so that the
// first accepted time is always saved.
int64_t g_last_saved_time = -1;

int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// ctime's text (with its newline); empty for a time it cannot show.
struct CTimeText {
    explicit CTimeText(int64_t seconds) {
        const time_t when = static_cast<time_t>(seconds);
        if (ctime_r(&when, m_text) == nullptr) m_text[0] = '\0';
    }
    char m_text[32];
};

int64_t ClockSeconds() {
    timeval now{};
    GetWallClock(&now);
    return static_cast<int64_t>(now.tv_sec);
}

}  // namespace

int64_t TalvorStackMgr::LastSavedTime() { return g_last_saved_time; }

void TalvorStackMgr::ResetLastSavedTime() { g_last_saved_time = -1; }

bool TalvorStackMgr::SetTimeFromTimestamp(int64_t received, int64_t now) {
    if (m_time_service_option == kServiceDisable) return true;
    if (received < 0 || received > kLatestTimestamp) return false;
    m_last_timestamp = received;

    bool step = m_time_service_option == kServiceImmediately;
    if (!step && SlewSystemTime(static_cast<int32_t>(received)) != 0) {
        // Too far to slew: stepping is the only way left.
        if (errno != EINVAL) return false;
        step = true;
    }
    if (step) {
        if (received + kNoticeableShift < now)
            TracePrintf(TimeTexts::kMovesBackwards, static_cast<long>(now),
                        static_cast<long>(received));
        if (SetSystemTime(static_cast<int32_t>(received)) != 0) {
            TracePrintf(TimeTexts::kAdjustFailed, strerror(errno));
            return false;
        }
        // After a step the heartbeat file's time is off by it as the watchdog
        // sees it, so beat now; the root timer is due on the wall clock.
        if (m_heartbeat != nullptr && m_update_heartbeat) m_heartbeat->BeatNow();
        if (m_root_timer != nullptr) m_root_timer->Arm(TimeToNext());
    }

    if (Distance(received, now) > kNoticeableShift) {
        const int64_t after = ClockSeconds();
        TraceLevelPrintf(0, TimeTexts::kClockAdjusted, static_cast<long>(now),
                         CTimeText(now).m_text, static_cast<long>(after), CTimeText(after).m_text);
    }

    if (g_last_saved_time < 0 || Distance(received, g_last_saved_time) >= kSavePeriod) {
        if (!SaveTimeOfDay(received)) {
            TracePrintf("%s", TimeTexts::kSaveFailed);
            return false;
        }
        g_last_saved_time = received;
    }
    return true;
}

int TalvorStackMgr::DateCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    const bool debug = session->IsDebugMode();
    const char* usage = debug ? TimeTexts::kDebugUsage : TimeTexts::kUsage;
    if (argc >= 3 || (argc == 2 && !debug)) {
        session->Printf("%s", usage);
        return 0;
    }
    if (argc == 2) {
        const char* word = argv[1];
        if (strcmp(word, "disable") == 0) {
            m_time_service_option = kServiceDisable;
            return 0;
        }
        if (strcmp(word, "gradually") == 0) {
            m_time_service_option = kServiceGradually;
            return 0;
        }
        if (strcmp(word, "immediately") == 0) {
            m_time_service_option = kServiceImmediately;
            return 0;
        }
        const long long seconds = strtoll(word, nullptr, 10);
        // The clock takes 32-bit seconds: a larger number would wrap.
        if (seconds < 1 || seconds > INT32_MAX) {
            session->Printf("%s", usage);
            return 0;
        }
        if (SetSystemTime(static_cast<int32_t>(seconds)) != 0)
            session->Printf(TimeTexts::kSetFailed, strerror(errno));
        if (m_root_timer != nullptr) m_root_timer->Arm(TimeToNext());
    }

    const int64_t now = ClockSeconds();
    session->Printf(TimeTexts::kCurrentDate, static_cast<long>(now), CTimeText(now).m_text);
    session->Printf(TimeTexts::kLastTimestamp, static_cast<long>(m_last_timestamp),
                    CTimeText(m_last_timestamp).m_text);
    session->Printf(TimeTexts::kUpdateHeartbeat, m_update_heartbeat ? "Yes" : "No");
    if (m_time_service_option <= kServiceGradually)
        session->Printf("%s", TimeTexts::kServiceOptions[m_time_service_option]);
    return 0;
}

}  // namespace Morvane
